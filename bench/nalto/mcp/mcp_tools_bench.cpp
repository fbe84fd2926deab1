// The meeting tools as an AI app meets them: each call is one connection to the app's socket (as the
// bridge makes them), answered by the tools (their reads on the tools' read thread). A library of 10,000 meetings
// (NALTO_BENCH_MEETINGS for a quicker run) holding one 3-hour meeting of 2,000 turns on both tracks
// with a summary and 10 files. Latency percentiles are reported as counters; goals: get_meeting,
// get_transcript and list_dictionary p99 < 10 ms, list_meetings (limit 25) p99 < 20 ms over 1,000
// meetings, reported over the whole library beside a bare allSessions(). get_attachment: a text page of
// a 1 MB text file attached to the 3-hour meeting p99 < 10 ms; an image of one page of a 20-page PDF
// within 10% + 2 ms of a bare AttachmentReader::read of the same request. search_meetings through the
// index over the search benchmark's corpus (NALTO_BENCH_MEETINGS meetings of 200 turns, written through
// the store and indexed): 100 queries of 3 to 8 letters, p50 < 20 ms and p99 < 100 ms, beside the bare
// SearchIndex search of the same queries. get_meeting through the MCP hub (an allowed app, its activity
// recorded) within 1 ms at p99 of the bare request handler, measured side by side in one run. While
// list_meetings over the whole library, search_meetings over every stored turn (no index) and
// get_transcript are answered, the main thread never waits over 16 ms (the main-thread probe).
#include "base/uuid_text.h"
#include "bench_env.h"
#include "main_thread_probe.h"
#include "brisko/mcp/mcp_socket.h"
#include "brisko/mcp/mcp_socket_server.h"
#include "meeting_library.h"
#include "nalto/mcp/app_identities.h"
#include "nalto/attachments/session_attachments.h"
#include "nalto/files/data_directory.h"
#include "nalto/mcp/mcp_service.h"
#include "nalto/mcp/tool_dispatch.h"
#include "platform/clock/clock.h"
#include "platform/defaults/user_defaults.h"
#include "platform/sqlite/connection.h"
#include "services.h"
#include "test_env.h"
#include "nalto/search/search_index_client.h"
#include "nalto/search/store_index_source.h"
#include "attachment_fixtures.h"
#include "search_corpus.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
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

// The tools' settings: the user Ana in Berlin, attachments readable, corrections off.
ToolDispatch::Settings settings(QStringList dictionary)
{
    return {[] { return QStringLiteral("Ana"); }, [] { return QTimeZone("Europe/Berlin"); },
            [dictionary] { return dictionary; }, [](const QStringList&) {}, [] { return false; }, [] { return true; }};
}

// The socket server an AI app's bridge reaches the tools through.
std::unique_ptr<brisko::MCPSocketServer> serve(ToolDispatch& tools, const QString& path)
{
    auto server = std::make_unique<brisko::MCPSocketServer>(
        AppIdentities::server(), path,
        [handler = tools.requestHandler()](const QByteArray& line, const brisko::MCPPeer&,
                                           brisko::MCPSocketServer::Reply reply) { handler(line, std::move(reply)); },
        brisko::MCPPeerPolicy::sameUser);
    if (!server->start().ok())
        qFatal("mcp_tools_bench: the socket server did not start");
    return server;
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
        QJsonObject longMeeting =
            MeetingLibrary::generated("long", "Quarterly planning", first.addDays(-1), 3 * 3600.0, 2000, 10);
        QJsonArray files = longMeeting.value("attachments").toArray();
        for (const QJsonValue& file : sealedFiles(longMeeting))
            files.append(file);
        longMeeting.insert("attachments", files);
        list.append(longMeeting);
        for (int i = 1; i < meetingCount; ++i)
            list.append(MeetingLibrary::generated(QString::number(i), QStringLiteral("Meeting %1").arg(i),
                                                  first.addSecs(qint64(i) * 3600), 1800, 0, 0));
        meetings->add(QJsonObject{{"meetings", list}});
        longId = brisko::uuidText(meetings->id("long"));
        makeTools();
    }

    // Two files of the long meeting sealed in this root's Attachments folder with a key of the bench's
    // own: a text of about 1 MB and a PDF of 20 pages.
    QJsonArray sealedFiles(QJsonObject& longMeeting)
    {
        const QUuid session = QUuid::createUuid();
        longMeeting.insert("id", brisko::uuidText(session));
        key.bytes.fill(7);
        attachmentsFolder = DataDirectory::attachmentsURL();
        QByteArray notes;
        for (int i = 0; notes.size() < 1'000'000; ++i)
            notes += "Line " + QByteArray::number(i) + " of the meeting notes, with a few words of what was agreed.\n";
        std::vector<fixtures::PdfPage> pages(20);
        for (std::size_t i = 0; i < pages.size(); ++i)
            pages[i].text = "Slide " + QByteArray::number(int(i + 1)) + " of the quarterly deck";
        QJsonArray rows;
        for (const auto& [name, bytes] : {std::pair{QStringLiteral("notes.txt"), notes},
                                          std::pair{QStringLiteral("deck.pdf"), fixtures::makePdf(pages)}}) {
            const QString path = root.path() + "/" + name;
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
                qFatal("mcp_tools_bench: cannot write %s", qPrintable(path));
            file.close();
            const auto candidate = SessionAttachments::candidate(path);
            const QUuid id = QUuid::createUuid();
            const auto stored = SessionAttachments::store(std::get<SessionAttachments::Candidate>(candidate), bytes, id,
                                                          session, attachmentsFolder, key);
            if (!stored.ok())
                qFatal("mcp_tools_bench: cannot seal %s", qPrintable(name));
            QJsonObject row{{"id", brisko::uuidText(id)}, {"name", stored->fileName},
                            {"type", stored->typeIdentifier}, {"kind", AttachmentKinds::rawValue(stored->kind)},
                            {"bytes", qint64(stored->byteCount)}, {"addedAt", "2024-01-01T07:00:00Z"}};
            if (stored->pageCount)
                row.insert("pages", *stored->pageCount);
            (stored->kind == AttachmentKind::Pdf ? pdfId : notesId) = brisko::uuidText(id);
            rows.append(row);
        }
        return rows;
    }

    // The reader as the tools run it, with this library's key and folder.
    AttachmentReader::ReadResult<AttachmentReader::Content> read(const AttachmentReader::Request& request) const
    {
        return AttachmentReader::read(
            request, [key = key] { return brisko::Result<AudioSeal::Key, KeyError>(key); }, attachmentsFolder);
    }

    void makeTools()
    {
        tools = std::make_unique<ToolDispatch>(meetings->store(), meetings->container(), nullptr,
                                               settings({"Nalto", "Jürgen", "Zoë", "roadmap"}));
        server = serve(*tools, root.path() + "/mcp.sock");
        tools->setAttachmentRead([this](const AttachmentReader::Request& request) { return read(request); });
    }

    AudioSeal::Key key;
    QString attachmentsFolder;
    QString notesId;
    QString pdfId;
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
    // The data root is the library's in use: a library made since for another size moved it, and the
    // tools look for this library's attached files there.
    qputenv("NALTO_DATA_HOME", slot->root.path().toUtf8());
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

// The main thread's longest wait while the heaviest reads are answered, one after the other.
void MainThreadDuringReads(benchmark::State& state)
{
    Library& lib = library(libraryMeetings());
    const QList<QByteArray> lines{
        request("list_meetings", {{"limit", 100}}),
        request("search_meetings", {{"query", "roadmap"}}),
        request("get_transcript", {{"id", lib.longId}, {"format", "segments"}}),
    };
    orchestratorbench::Probe probe;
    double longest = 0;
    for (auto _ : state) {
        probe.takeLongestMs();
        for (const QByteArray& line : lines) {
            const QByteArray answer = callThroughSocket(lib.server->path(), line);
            if (!answer.contains(R"("isError":false)")) {
                state.SkipWithError(answer.left(300).constData());
                return;
            }
        }
        longest = std::max(longest, probe.takeLongestMs());
    }
    state.counters["longest_stall_ms"] = longest;
    state.counters["meetings"] = lib.count;
}
BENCHMARK(MainThreadDuringReads)->Unit(benchmark::kMillisecond);

// The store's own fetch of every meeting, the floor under list_meetings.
void BareAllSessions(benchmark::State& state)
{
    Library& lib = library(libraryMeetings());
    std::vector<double> millis;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto all = lib.meetings->store().reads().allSessions();
        benchmark::DoNotOptimize(all);
        millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    reportLatencies(state, std::move(millis));
    state.counters["meetings"] = lib.count;
}
BENCHMARK(BareAllSessions)->Unit(benchmark::kMillisecond);

// ---- the anchors: the same rows read with SQLite statements alone ----------------------------------

// Runs each statement (its first `columns` columns read; with the long meeting's id as ?1 when it
// names one) on a connection of its own to the library's store file and reads every column of every
// row, as text or a number; the latencies of preparing and running them go in the counters.
struct Bare {
    QString sql;
    int columns = 1;
};

void measureStatements(benchmark::State& state, Library& lib, const std::vector<Bare>& statements)
{
    auto connection =
        platform::sqlite::Connection::open(lib.root.path() + "/default.store", {.create = false, .readOnly = true});
    if (!connection.ok()) {
        state.SkipWithError("the store file did not open");
        return;
    }
    std::vector<double> millis;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const Bare& bare : statements) {
            auto statement = connection->prepare(bare.sql);
            if (!statement.ok()) {
                state.SkipWithError(qPrintable(statement.error().message));
                return;
            }
            if (bare.sql.contains(QLatin1String("?1")))
                (void)statement->bindText(1, lib.longId.toUpper());
            qint64 cells = 0;
            const auto ran = statement->run([&](const platform::sqlite::Statement& row) {
                for (int column = 0; column < bare.columns; ++column) {
                    benchmark::DoNotOptimize(row.text(column));
                    ++cells;
                }
                return true;
            });
            if (!ran.ok() || cells == 0) {
                state.SkipWithError("the statement read nothing");
                return;
            }
        }
        millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    reportLatencies(state, std::move(millis));
    state.counters["meetings"] = lib.count;
}

void measureStatement(benchmark::State& state, Library& lib, const QString& sql, int columns)
{
    measureStatements(state, lib, {{sql, columns}});
}

// list_meetings' total and its rows (limit 25), in the order the store reads them: newest first, and
// of meetings that started in the same millisecond the later made first.
void BareListMeetingsStatement(benchmark::State& state)
{
    Library& lib = library(state.range(0) == 0 ? libraryMeetings() : std::min<int>(int(state.range(0)), libraryMeetings()));
    const QString finished = QStringLiteral("FROM MeetingSession t WHERE t.stateRaw = 'done' AND t.endedAt IS NOT NULL");
    measureStatements(state, lib, {
        {QStringLiteral("SELECT count(*) ") + finished, 1},
        {QStringLiteral(
             "SELECT t.id, t.title, t.startedAt, t.endedAt, t.platformRaw, t.localeIdentifier, t.resolvedLocaleIdentifier, "
             "t.attendeeNames, t.summaryMarkdown IS NOT NULL, t.calendarEventTitle, t.calendarEventStart, t.calendarEventEnd, "
             "(SELECT count(*) FROM MeetingAttachment a WHERE a.session = t.pk) ") + finished +
             QStringLiteral(" ORDER BY t.startedAt DESC, t.pk DESC LIMIT 25"), 13},
    });
}
BENCHMARK(BareListMeetingsStatement)->Arg(1000)->Arg(0)->Unit(benchmark::kMillisecond);

// get_meeting's and get_transcript's rows: the meeting with every one of its turns.
void BareMeetingStatement(benchmark::State& state)
{
    Library& lib = library(libraryMeetings());
    measureStatement(state, lib, QStringLiteral(
        "SELECT m.id, m.title, m.startedAt, m.endedAt, m.platformRaw, m.attendeeNames, m.participantNames, "
        "m.speakerNames, m.summaryMarkdown, m.onScreenMarkdown, s.start, s.end, s.speaker, s.text, s.trackRaw, "
        "s.confidence, s.editedAt, s.editorRaw "
        "FROM MeetingSession m JOIN TranscriptSegment s ON s.session = m.pk WHERE m.id = ?1 ORDER BY s.start"), 18);
}
BENCHMARK(BareMeetingStatement)->Unit(benchmark::kMillisecond);

// ---- get_attachment ----------------------------------------------------------------------------

void GetAttachmentTextPage(benchmark::State& state)
{
    Library& lib = library(libraryMeetings());
    measureCalls(state, lib, request("get_attachment", {{"id", lib.longId}, {"attachment", lib.notesId}, {"cursor", "t7000"}}));
}
BENCHMARK(GetAttachmentTextPage)->Unit(benchmark::kMillisecond);

QJsonObject pdfPageArguments(const Library& lib)
{
    return {{"id", lib.longId}, {"attachment", lib.pdfId}, {"format", "image"}, {"page", 10}};
}

void GetAttachmentPdfPageImage(benchmark::State& state)
{
    Library& lib = library(libraryMeetings());
    measureCalls(state, lib, request("get_attachment", pdfPageArguments(lib)));
}
BENCHMARK(GetAttachmentPdfPageImage)->Unit(benchmark::kMillisecond);

// The same request straight to the reader: the floor under the image call.
void BareAttachmentRead(benchmark::State& state)
{
    Library& lib = library(libraryMeetings());
    AttachmentReader::Request request;
    request.attachment = {*brisko::parseUuid(lib.pdfId), QStringLiteral("deck.pdf"), AttachmentKind::Pdf, {}, {}, false};
    request.session = *brisko::parseUuid(lib.longId);
    request.format = AttachmentFormats::Format::Image;
    request.page = 10;
    request.maxEdge = 2576;
    std::vector<double> millis;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto content = lib.read(request);
        millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (!content.ok()) {
            state.SkipWithError("the reader refused the page");
            break;
        }
        benchmark::DoNotOptimize(content);
    }
    reportLatencies(state, std::move(millis));
}
BENCHMARK(BareAttachmentRead)->Unit(benchmark::kMillisecond);

// ---- search_meetings through the index ---------------------------------------------------------

// The search benchmark's corpus written through the store into a data root of its own, indexed by
// the client the tools search through.
struct IndexedLibrary {
    QTemporaryDir root;
    Corpus corpus;
    std::unique_ptr<MeetingLibrary> meetings;
    std::unique_ptr<StoreIndexSource> source;
    std::unique_ptr<SearchIndex> index;
    std::unique_ptr<SerialQueue> executor; // ends, running what it holds, before the index goes
    std::unique_ptr<SearchIndexClient> client;
    std::unique_ptr<ToolDispatch> tools;
    std::unique_ptr<brisko::MCPSocketServer> server;

    explicit IndexedLibrary(int count) : corpus(count)
    {
        application();
        meetings = MeetingLibrary::open(root.path() + "/default.store");
        for (int first = 0; first < count; first += 100) {
            QJsonArray list;
            for (int n = first; n < std::min(count, first + 100); ++n) {
                const SearchDocument d = corpus.meeting(n);
                QJsonArray turns;
                for (const auto& turn : d.turns)
                    turns.append(QJsonObject{{"start", turn.start},
                                             {"end", turn.start + 5},
                                             {"track", turn.track == AudioTrack::Mic ? "mic" : "remote"},
                                             {"speaker", "Speaker 2"},
                                             {"text", turn.text}});
                list.append(QJsonObject{{"key", QString::number(n)},
                                        {"id", brisko::uuidText(d.id)},
                                        {"title", QStringLiteral("Meeting %1").arg(n)},
                                        {"start", d.startedAt.toString(Qt::ISODate)},
                                        {"seconds", 1800},
                                        {"turns", turns}});
            }
            meetings->add(QJsonObject{{"meetings", list}});
        }
        source = std::make_unique<StoreIndexSource>(meetings->container());
        index = std::make_unique<SearchIndex>(*source, root.path() + "/SearchIndex/index.sqlite");
        executor = std::make_unique<SerialQueue>(QStringLiteral("app.nalto.search-index"));
        client = std::make_unique<SearchIndexClient>(*index, *executor, [] { return QStringLiteral("Ana"); },
                                                                    nullptr);
        QEventLoop loop;
        QObject::connect(client.get(), &SearchIndexClient::started, &loop, &QEventLoop::quit);
        client->start();
        loop.exec();
        tools = std::make_unique<ToolDispatch>(meetings->store(), meetings->container(), client.get(), settings({}));
        server = serve(*tools, root.path() + "/mcp.sock");
    }
};

IndexedLibrary& indexedLibrary()
{
    static std::unique_ptr<IndexedLibrary> slot;
    if (!slot) {
        slot = std::make_unique<IndexedLibrary>(libraryMeetings());
        static const bool closing = std::atexit([] { slot.reset(); }) == 0;
        (void)closing;
    }
    return *slot;
}

void SearchMeetingsIndexed(benchmark::State& state)
{
    IndexedLibrary& lib = indexedLibrary();
    std::vector<double> millis;
    for (auto _ : state) {
        millis.clear();
        for (const QString& query : lib.corpus.queries) {
            const auto start = std::chrono::steady_clock::now();
            const QByteArray answer =
                callThroughSocket(lib.server->path(), request("search_meetings", {{"query", query}}));
            millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            if (!answer.contains(R"("transcriptsSearched":true)")) {
                state.SkipWithError(("\"" + query.toUtf8() + "\": " + answer.left(300)).constData());
                return;
            }
        }
    }
    reportLatencies(state, std::move(millis));
    state.counters["meetings"] = lib.corpus.meetings;
}
BENCHMARK(SearchMeetingsIndexed)->Iterations(1)->Unit(benchmark::kMillisecond);

// The index's own search of the same queries on its worker, counts only, as the tool asks first.
void BareIndexSearch(benchmark::State& state)
{
    IndexedLibrary& lib = indexedLibrary();
    std::vector<double> millis;
    for (auto _ : state) {
        millis.clear();
        for (const QString& query : lib.corpus.queries) {
            SearchIndex::SearchRequest request;
            request.query = query;
            request.userName = QStringLiteral("Ana");
            request.includeScreens = true;
            const auto start = std::chrono::steady_clock::now();
            lib.executor->sync([&] { benchmark::DoNotOptimize(lib.index->search(request)); });
            millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
    }
    reportLatencies(state, std::move(millis));
    state.counters["meetings"] = lib.corpus.meetings;
}
BENCHMARK(BareIndexSearch)->Iterations(1)->Unit(benchmark::kMillisecond);


// ---- get_meeting through the hub ---------------------------------------------------------------

// The hub over the library's store, in the private keyring, with one AI app allowed.
struct HubLibrary {
    platform::UserDefaults defaults{testsupport::freshDir() + "/Nalto.conf"};
    brisko::DesktopWebAuthenticator authenticator{[](const QUrl&) { return false; }, platform::clock::systemClock()};
    QNetworkAccessManager network;
    std::unique_ptr<MCPService> hub;
    const MCPService::Client client{std::nullopt, QStringLiteral("ai"), QStringLiteral("/usr/bin/ai")};

    explicit HubLibrary(Library& lib)
    {
        MCPService::Setup setup = MCPService::appSetup(lib.meetings->store(), lib.meetings->container(), nullptr, defaults, authenticator, network);
        setup.approvalsService = QStringLiteral("app.nalto.bench.hub");
        setup.relay.baseURL = QUrl(QStringLiteral("http://127.0.0.1:9/"));
        setup.relay.keychainService = setup.approvalsService;
        setup.question = [](const QString&, const QString&, std::function<void(bool)> answer) { answer(true); };
        hub = std::make_unique<MCPService>(std::move(setup));
        bool allowed = false;
        hub->approve(client, true, [&](bool answer) { allowed = answer; });
        if (!allowed || !hub->approvalsLoaded() || hub->approvalsError())
            qFatal("mcp_tools_bench: the hub did not keep the allowed app");
    }
};

void GetMeetingThroughHub(benchmark::State& state)
{
    if (!testsupport::keyring().ready) {
        state.SkipWithError(qPrintable(testsupport::keyring().message));
        return;
    }
    Library& lib = library(libraryMeetings());
    static HubLibrary hubbed(lib);
    const QByteArray line = request("get_meeting", {{"id", lib.longId}});
    std::vector<double> throughHub;
    std::vector<double> bare;
    const auto time = [](auto call) {
        QByteArray answer;
        const auto start = std::chrono::steady_clock::now();
        call([&](const QByteArray& reply) { answer = reply; });
        // Both answer get_meeting before they return; the loop only guards against a later answer.
        while (answer.isEmpty())
            QCoreApplication::processEvents();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        return std::pair{ms, answer};
    };
    for (auto _ : state) {
        const auto [hubMs, hubAnswer] =
            time([&](auto reply) { hubbed.hub->handleLocal(line, hubbed.client, std::move(reply)); });
        const auto [bareMs, bareAnswer] = time([&](auto reply) { hubbed.hub->tools().respond(line, std::move(reply)); });
        if (hubAnswer != bareAnswer || !hubAnswer.contains(R"("isError":false)")) {
            state.SkipWithError(hubAnswer.left(300).constData());
            break;
        }
        throughHub.push_back(hubMs);
        bare.push_back(bareMs);
    }
    std::sort(bare.begin(), bare.end());
    reportLatencies(state, throughHub);
    if (!bare.empty())
        state.counters["bare_p99_ms"] = bare[std::min(bare.size() - 1, std::size_t(0.99 * double(bare.size())))];
    state.counters["activity_entries"] = double(hubbed.hub->activityLog().entries().size());
}
BENCHMARK(GetMeetingThroughHub)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // A private world with its own keyring for the hub's allowed apps.
    testsupport::setUpPrivateEnvironment();
    application();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    testsupport::stopServices();
    testsupport::tearDownPrivateEnvironment();
    return 0;
}
