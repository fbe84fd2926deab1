// Relayed calls end to end on loopback: the stand-in relay sends "request" messages over the link to
// the relay connector, which passes each through the gate to a handler that answers at once and sends
// the "response" back. Over ws and wss, one request at a time and eight in flight. Reported: p50_ms
// and p99_ms of the round trip as the relay sees it (goal: p99 below 5 ms in a release build), and for
// the long run rss_growth_kib, the resident memory after all round trips less that after the first
// 1,000 (goal: within 2 MiB after 100,000).
//
// NALTO_RELAY_BENCH_TRIPS sets the round trips of the latency runs (10,000) and
// NALTO_RELAY_BENCH_MEMORY_TRIPS those of the memory run (100,000).

#include "brisko/relay/mcp_remote_client.h"

#include "bench_env.h"
#include "relay_server.h"
#include "relay_test_app.h"
#include "platform/defaults/user_defaults.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <vector>

using namespace brisko;

namespace {

void ensureApplication()
{
    static int argc = 1;
    static char name[] = "relay_roundtrip_bench";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

qint64 residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    qint64 size = 0;
    qint64 resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

bool waitUntil(const std::function<bool()>& condition)
{
    QDeadlineTimer deadline(30000);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// A connected client over a relay of the given transport, its token in memory.
struct Link {
    QTemporaryDir folder;
    platform::UserDefaults defaults{folder.filePath("Nalto.conf")};
    testsupport::RelayServer relay;
    std::unique_ptr<MCPRemoteClient> client;
    QString failure;

    explicit Link(testsupport::RelayServer::Transport transport) : relay(transport)
    {
        if (!relay.start(&failure))
            return;
        relay.setWelcome("bench-device");
        relay.setRecording(false);
        const RelayIdentity identity = relaytest::relayIdentity(relay.baseURL());
        MCPDeviceTokenStore tokens{
            [] { return Result<std::optional<QString>, KeychainError>(std::optional<QString>("token-1")); },
            [](const QString&) { return Status<KeychainError>(); }, [] {}};
        MCPRemoteAccount account(identity, defaults, tokens, [] { return QStringLiteral("Bench"); });
        account.setEnabled(true);
        MCPRemoteClient::Options options;
        options.tls = testsupport::RelayServer::clientTls();
        options.wakeWatch = [](std::function<void()>) { return std::unique_ptr<QObject>(); };
        options.networkWatch = options.wakeWatch;
        client = std::make_unique<MCPRemoteClient>(relaytest::server(), identity, account, options);
        client->setEventSink([](const MCPRemoteEvent&) {});
        client->configure(
            [](const QByteArray&, const MCPRemoteCalls::Reply& reply) {
                reply(R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":"[]"}]}})");
            },
            {}, {});
        client->setEnabled(true);
        if (!waitUntil([this] { return client->phase().kind == MCPRemoteSession::Phase::Kind::connected; }))
            failure = QStringLiteral("the client did not connect");
    }
};

QByteArray requestMessage(qint64 rid)
{
    return QByteArrayLiteral(R"({"type":"request","rid":")") + QByteArray::number(rid)
           + QByteArrayLiteral(R"(","client":"Bench","payload":{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"list_meetings","arguments":{}}}})");
}

// Runs `trips` round trips with `inFlight` requests outstanding; the latency of each in nanoseconds.
std::vector<qint64> roundTrips(Link& link, qint64 trips, int inFlight, const std::function<void(qint64 done)>& progress = {})
{
    std::vector<qint64> latencies;
    latencies.reserve(static_cast<size_t>(trips));
    QHash<qint64, qint64> sentAt;
    QElapsedTimer clock;
    clock.start();
    qint64 next = 0;
    const auto sendOne = [&] {
        sentAt.insert(next, clock.nsecsElapsed());
        link.relay.send(requestMessage(next));
        ++next;
    };
    link.relay.onMessage = [&](int, const QByteArray& message) {
        const qsizetype at = message.indexOf("\"rid\":\"");
        if (at < 0)
            return;
        const qsizetype end = message.indexOf('"', at + 7);
        const qint64 rid = message.mid(at + 7, end - at - 7).toLongLong();
        latencies.push_back(clock.nsecsElapsed() - sentAt.take(rid));
        if (progress)
            progress(static_cast<qint64>(latencies.size()));
        if (next < trips)
            sendOne();
    };
    for (int i = 0; i < inFlight && next < trips; ++i)
        sendOne();
    waitUntil([&] { return static_cast<qint64>(latencies.size()) >= trips; });
    link.relay.onMessage = nullptr;
    return latencies;
}

double percentileMs(std::vector<qint64> values, double fraction)
{
    if (values.empty())
        return 0;
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(fraction * static_cast<double>(values.size())));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(index), values.end());
    return static_cast<double>(values[index]) / 1e6;
}

// range(0): 0 ws, 1 wss; range(1): requests in flight.
void BM_RelayRoundTrip(benchmark::State& state)
{
    ensureApplication();
    Link link(state.range(0) == 0 ? testsupport::RelayServer::Transport::plain : testsupport::RelayServer::Transport::tls);
    if (!link.failure.isEmpty()) {
        state.SkipWithError(qPrintable(link.failure));
        return;
    }
    const qint64 trips = benchenv::number("NALTO_RELAY_BENCH_TRIPS", 10000);
    std::vector<qint64> latencies;
    for (auto _ : state) {
        latencies = roundTrips(link, trips, static_cast<int>(state.range(1)));
        if (static_cast<qint64>(latencies.size()) < trips) {
            state.SkipWithError("round trips went unanswered");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * trips);
    state.counters["p50_ms"] = percentileMs(latencies, 0.50);
    state.counters["p99_ms"] = percentileMs(latencies, 0.99);
}
BENCHMARK(BM_RelayRoundTrip)
    ->ArgNames({"wss", "in_flight"})
    ->Args({0, 1})
    ->Args({0, 8})
    ->Args({1, 1})
    ->Args({1, 8})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_RelayRoundTripMemory(benchmark::State& state)
{
    ensureApplication();
    Link link(testsupport::RelayServer::Transport::plain);
    if (!link.failure.isEmpty()) {
        state.SkipWithError(qPrintable(link.failure));
        return;
    }
    const qint64 trips = std::max(1000, benchenv::number("NALTO_RELAY_BENCH_MEMORY_TRIPS", 100000));
    qint64 afterFirst = 0;
    qint64 afterAll = 0;
    for (auto _ : state) {
        const std::vector<qint64> latencies = roundTrips(link, trips, 8, [&](qint64 done) {
            if (done == 1000)
                afterFirst = residentBytes();
        });
        afterAll = residentBytes();
        if (static_cast<qint64>(latencies.size()) < trips) {
            state.SkipWithError("round trips went unanswered");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * trips);
    state.counters["rss_growth_kib"] = static_cast<double>(afterAll - afterFirst) / 1024.0;
}
BENCHMARK(BM_RelayRoundTripMemory)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
