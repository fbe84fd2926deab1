// Round trip of the --mcp bridge loop: "tools/list" lines in through a pipe, the answers (the app's
// full catalogue) out through another, as an AI app drives it. Reports the time per line.
#include "brisko/mcp/mcp_relay_session.h"
#include "nalto/mcp/app_identities.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int lineCount = 10000;

// Reads one answer line (up to its newline) from the bridge's output.
bool readAnswer(int fd, QByteArray& pending)
{
    char buffer[1 << 16];
    for (;;) {
        const qsizetype newline = pending.indexOf('\n');
        if (newline >= 0) {
            pending.remove(0, newline + 1);
            return true;
        }
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        pending.append(buffer, n);
    }
}

// An AI app asking one question at a time: each line is written only after the previous answer
// came back, so the time per line is the bridge's round-trip latency.
void BM_BridgeToolsListRoundTrip(benchmark::State& state)
{
    const brisko::MCPServer& server = AppIdentities::mcpServer();
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::int64_t answered = 0;

    for (auto _ : state) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
            state.SkipWithError("pipe failed");
            break;
        }
        std::thread bridge([&] {
            brisko::MCPRelay::serve(server, in[0], out[1], devNull);
            ::close(out[1]);
        });
        QByteArray pending;
        for (int i = 0; i < lineCount; ++i) {
            const QByteArray line = R"({"jsonrpc":"2.0","id":)" + QByteArray::number(i) + R"(,"method":"tools/list"})" "\n";
            if (::write(in[1], line.constData(), static_cast<size_t>(line.size())) != line.size()
                || !readAnswer(out[0], pending))
                break;
            ++answered;
        }
        ::close(in[1]);
        bridge.join();
        ::close(in[0]);
        ::close(out[0]);
    }
    ::close(devNull);
    if (answered != lineCount * static_cast<std::int64_t>(state.iterations()))
        state.SkipWithError("not every line was answered");
    state.SetItemsProcessed(answered);
    // Seconds per line (printed with an SI prefix: 25u is 25 microseconds).
    state.counters["per_line"] =
        benchmark::Counter(static_cast<double>(answered), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_BridgeToolsListRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();
