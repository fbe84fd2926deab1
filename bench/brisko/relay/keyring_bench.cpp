// The sign-in state as the app asks for it: the menu bar and the first-run steps ask whether this
// computer is registered on every change of the recording's state, and the answer is the relay's
// device token in the keyring. Against a private gnome-keyring on its own session bus.
// Goal: no job of the main thread waits over 16 ms while the state is asked for again and again and
// the item is rewritten from another thread every 20 ms ("longest_main_thread_wait_ms"); for
// comparison, the time of one question answered from memory and of one keyring call.

#include "brisko/core/keychain.h"
#include "brisko/relay/mcp_remote_account.h"
#include "platform/defaults/user_defaults.h"

#include "bench_env.h"
#include "main_thread_probe.h"
#include "services.h"
#include "test_env.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <thread>
#include <vector>

namespace {

brisko::RelayIdentity relay()
{
    brisko::RelayIdentity identity;
    identity.baseURL = QUrl(QStringLiteral("https://relay.example.com/"));
    identity.defaultsPrefix = QStringLiteral("bench");
    identity.keychainService = QStringLiteral("app.nalto.bench.relay");
    identity.keychainAccountPrefix = QStringLiteral("bench");
    return identity;
}

void SignInStateWhileTheTokenChanges(benchmark::State& state)
{
    if (!testsupport::keyring().ready) {
        state.SkipWithError("no keyring: gnome-keyring-daemon could not be started");
        return;
    }
    platform::UserDefaults defaults(testsupport::freshDir() + QStringLiteral("/Nalto.conf"));
    brisko::MCPRemoteAccount account(relay(), defaults);
    const brisko::Keychain keychain(relay().keychainService);
    const QString tokenAccount = relay().deviceTokenAccount();
    if (!keychain.save(QStringLiteral("token-0"), tokenAccount)) {
        state.SkipWithError("the keyring refused the token");
        return;
    }

    // One plain keyring call, for comparison.
    std::vector<double> direct;
    for (int i = 0; i < 200; ++i) {
        QElapsedTimer timer;
        timer.start();
        benchmark::DoNotOptimize(keychain.read(tokenAccount));
        direct.push_back(double(timer.nsecsElapsed()) / 1000.0);
    }

    const double idle = orchestratorbench::idleLongestWaitMs(300);
    std::vector<double> asked;
    size_t registered = 0;
    double longest = 0;
    for (auto _ : state) {
        std::atomic<bool> writing{true};
        std::jthread writer([&] {
            for (int n = 1; writing; ++n) {
                (void)keychain.save(QStringLiteral("token-%1").arg(n), tokenAccount);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        orchestratorbench::Probe probe;
        QElapsedTimer round;
        round.start();
        // A state change every 2 ms for two seconds, each asking as the menu bar does.
        QTimer change;
        QObject::connect(&change, &QTimer::timeout, [&] {
            QElapsedTimer timer;
            timer.start();
            registered += account.isRegistered() ? 1 : 0;
            asked.push_back(double(timer.nsecsElapsed()) / 1000.0);
        });
        change.start(2);
        orchestratorbench::runUntil([&] { return round.elapsed() >= 2000; }, 10000);
        change.stop();
        writing = false;
        longest = std::max(longest, probe.longestMs());
    }
    state.counters["longest_main_thread_wait_ms"] = longest;
    state.counters["idle_longest_wait_ms"] = idle;
    state.counters["asked_p50_us"] = benchenv::percentile(asked, 0.5);
    state.counters["asked_p99_us"] = benchenv::percentile(asked, 0.99);
    state.counters["asked_max_us"] = benchenv::percentile(asked, 1.0);
    state.counters["keyring_call_p50_us"] = benchenv::percentile(direct, 0.5);
    state.counters["keyring_call_p99_us"] = benchenv::percentile(direct, 0.99);
    std::printf("sign-in state: longest main-thread wait %.1f ms (idle %.1f ms); %zu questions, p50 %.1f us, "
                "p99 %.1f us, max %.1f us, all registered: %s; one keyring call p50 %.1f us, p99 %.1f us\n",
                longest, idle, asked.size(), benchenv::percentile(asked, 0.5), benchenv::percentile(asked, 0.99), benchenv::percentile(asked, 1.0),
                registered == asked.size() ? "yes" : "no", benchenv::percentile(direct, 0.5), benchenv::percentile(direct, 0.99));
}
BENCHMARK(SignInStateWhileTheTokenChanges)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
