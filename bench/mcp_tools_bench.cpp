// The meeting tools as an AI app meets them: each call is one connection to the app's socket (as the
// bridge makes them), answered by the tools on the main thread. A library of 10,000 meetings
// (NALTO_BENCH_MEETINGS for a quicker run) holding one 3-hour meeting of 2,000 turns on both tracks
// with a summary and 10 files. Latency percentiles are reported as counters; goals: get_meeting,
// get_transcript and list_dictionary p99 < 10 ms, list_meetings (limit 25) p99 < 20 ms over 1,000
// meetings, reported over the whole library beside a bare allSessions().
#include "base/uuid_text.h"
#include "bench_env.h"
#include "brisko/mcp/mcp_socket.h"
#include "brisko/mcp/mcp_socket_server.h"
#include "meeting_library.h"
#include "nalto/mcp/app_identities.h"
#include "nalto/mcp/tool_dispatch.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <thread>
#include <unistd.h>

using mcptest::MeetingLibrary;

namespace {

int libraryMeetings()
{
    return benchenv::number("NALTO_BENCH_MEETINGS", 10000);
}

QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "mcp_tools_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// A store in a temporary data root, the tools over it and their socket server.
struct Library {
    QTemporaryDir root;
    std::unique_ptr<MeetingLibrary> meetings;
    std::unique_ptr<ToolDispatch> tools;
    std::unique_ptr<brisko::MCPSocketServer> server;
    QString longId;
    int count = 0;

    explicit Library(int meetingCount) : count(meetingCount)
    {
        application();
        qputenv("NALTO_DATA_HOME", root.path().toUtf8());
        meetings = MeetingLibrary::open(root.path() + "/default.store");
        const QDateTime first = QDateTime::fromString("2024-01-01T08:00:00Z", Qt::ISODate);
        QJsonArray list;
        list.append(MeetingLibrary::generated("long", "Quarterly planning", first.addDays(-1), 3 * 3600.0, 2000, 10));
        for (int i = 1; i < meetingCount; ++i)
            list.append(MeetingLibrary::generated(QString::number(i), QStringLiteral("Meeting %1").arg(i),
                                                  first.addSecs(qint64(i) * 3600), 1800, 0, 0));
        meetings->add(QJsonObject{{"meetings", list}});
        longId = brisko::uuidText(meetings->id("long"));
        tools = std::make_unique<ToolDispatch>(
            meetings->store(), nullptr,
            ToolDispatch::Settings{[] { return QStringLiteral("Ana"); }, [] { return QTimeZone("Europe/Berlin"); },
                                   [] { return QStringList{"Nalto", "Jürgen", "Zoë", "roadmap"}; },
                                   [](const QStringList&) {}, [] { return false; }, [] { return true; }});
        server = std::make_unique<brisko::MCPSocketServer>(
            AppIdentities::server(), root.path() + "/mcp.sock",
            [handler = tools->requestHandler()](const QByteArray& line, const brisko::MCPPeer&,
                                                brisko::MCPSocketServer::Reply reply) { handler(line, std::move(reply)); },
            brisko::MCPPeerPolicy::sameUser);
        if (!server->start().ok())
            qFatal("mcp_tools_bench: the socket server did not start");
    }
};

Library& library(int meetingCount)
{
    static std::map<int, std::unique_ptr<Library>> libraries;
    auto& slot = libraries[meetingCount];
    if (!slot) {
        slot = std::make_unique<Library>(meetingCount);
        // Closed at exit before the statics the socket server made while starting are destroyed.
        static const bool closing = std::atexit([] { libraries.clear(); }) == 0;
        (void)closing;
    }
    return *slot;
}

// One call through its own connection, made on a thread of its own while the main thread's event
// loop runs the tools. Returns the answer line.
QByteArray callThroughSocket(const QString& path, const QByteArray& line)
{
    QByteArray answer;
    QEventLoop loop;
    std::thread client([&] {
        const auto address = brisko::MCPSocketAddress::make(path);
        const auto connected = platform::posix::connectTo(*address);
        if (connected.fd >= 0) {
            brisko::MCPSocketIO::configure(connected.fd, 5);
            if (brisko::MCPSocketIO::writeLine(line, connected.fd))
                answer = brisko::MCPSocketIO::readLine(connected.fd).value_or(QByteArray());
            ::close(connected.fd);
        }
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    client.join();
    return answer;
}

QByteArray request(const QString& tool, const QJsonObject& arguments)
{
    return QJsonDocument(QJsonObject{{"jsonrpc", "2.0"},
                                     {"id", 1},
                                     {"method", "tools/call"},
                                     {"params", QJsonObject{{"name", tool}, {"arguments", arguments}}}})
        .toJson(QJsonDocument::Compact);
}

void reportLatencies(benchmark::State& state, std::vector<double> millis)
{
    if (millis.empty())
        return;
    std::sort(millis.begin(), millis.end());
    const auto at = [&](double p) { return millis[std::min(millis.size() - 1, std::size_t(p * double(millis.size())))]; };
    state.counters["p50_ms"] = at(0.50);
    state.counters["p99_ms"] = at(0.99);
}

void measureCalls(benchmark::State& state, Library& lib, const QByteArray& line)
{
    std::vector<double> millis;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const QByteArray answer = callThroughSocket(lib.server->path(), line);
        millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (!answer.contains(R"("isError":false)")) {
            state.SkipWithError(answer.left(300).constData());
            break;
        }
    }
    reportLatencies(state, std::move(millis));
    state.counters["meetings"] = lib.count;
}

void GetMeeting(benchmark::State& state)
{
    Library& lib = library(libraryMeetings());
    measureCalls(state, lib, request("get_meeting", {{"id", lib.longId}}));
}
BENCHMARK(GetMeeting)->Unit(benchmark::kMillisecond);

// Arguments: format (0 markdown, 1 segments), page (0 first, 1 a middle page).
void GetTranscript(benchmark::State& state)
{
    Library& lib = library(libraryMeetings());
    const bool segments = state.range(0) == 1;
    QJsonObject arguments{{"id", lib.longId}, {"format", segments ? "segments" : "markdown"}};
    if (state.range(1) == 1)
        arguments.insert("cursor", segments ? "s1000" : "m500");
    measureCalls(state, lib, request("get_transcript", arguments));
}
BENCHMARK(GetTranscript)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"segments", "middle"})->Unit(benchmark::kMillisecond);

void ListDictionary(benchmark::State& state)
{
    Library& lib = library(libraryMeetings());
    measureCalls(state, lib, request("list_dictionary", {}));
}
BENCHMARK(ListDictionary)->Unit(benchmark::kMillisecond);

// Argument: library size (0 the whole library, else that many meetings).
void ListMeetings(benchmark::State& state)
{
    Library& lib = library(state.range(0) == 0 ? libraryMeetings() : std::min<int>(int(state.range(0)), libraryMeetings()));
    measureCalls(state, lib, request("list_meetings", {{"limit", 25}}));
}
BENCHMARK(ListMeetings)->Arg(1000)->Arg(0)->Unit(benchmark::kMillisecond);

// The store's own fetch of every meeting, the floor under list_meetings.
void BareAllSessions(benchmark::State& state)
{
    Library& lib = library(libraryMeetings());
    std::vector<double> millis;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto all = lib.meetings->store().allSessions();
        benchmark::DoNotOptimize(all);
        millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    reportLatencies(state, std::move(millis));
    state.counters["meetings"] = lib.count;
}
BENCHMARK(BareAllSessions)->Unit(benchmark::kMillisecond);

} // namespace
