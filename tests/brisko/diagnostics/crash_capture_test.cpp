// Crashes of a real child process and stalls of this test's own main thread, through the raw
// records, their delivery and the queue's ingest to pending reports.

#include "brisko/diagnostics/captured_reports.h"
#include "brisko/diagnostics/crash_capture.h"
#include "brisko/diagnostics/payload_scrub.h"

#include "queued_work.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTest>

#define UNW_LOCAL_ONLY
#include <libunwind.h>

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include <sys/resource.h>

namespace {

using namespace std::chrono_literals;
using brisko::diagnostics::ActivityLabel;
using brisko::diagnostics::CrashCapture;
using brisko::diagnostics::deliverCapturedReports;
using brisko::diagnostics::DiagnosticsQueue;
using brisko::diagnostics::HangCapture;
using brisko::diagnostics::MainThreadWatchdog;
using brisko::diagnostics::PayloadFacts;
using brisko::diagnostics::QueuedDiagnostic;

const PayloadFacts facts = PayloadFacts::running(QStringLiteral("app.nalto"));

// The frames of a report's one stack, innermost first.
std::vector<QJsonObject> frames(const QueuedDiagnostic& record)
{
    std::vector<QJsonObject> list;
    const QJsonObject payload = record.payload.object();
    QJsonValue frame = payload[u"callStackTree"][u"callStacks"][0][u"callStackRootFrames"][0];
    while (frame.isObject()) {
        list.push_back(frame.toObject());
        frame = frame[u"subFrames"][0];
    }
    return list;
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

std::optional<QString> buildIdByReadelf(const QString& path)
{
    QProcess readelf;
    readelf.start(QStringLiteral("readelf"), {QStringLiteral("-n"), path});
    if (!readelf.waitForFinished(30000))
        return std::nullopt;
    const auto match = QRegularExpression(QStringLiteral("Build ID: ([0-9a-f]+)"))
                           .match(QString::fromLatin1(readelf.readAllStandardOutput()));
    return match.hasMatch() ? std::optional(match.captured(1)) : std::nullopt;
}

class CapturedReports : public ::testing::Test {
protected:
    QString root = testsupport::freshDir(QStringLiteral("Diagnostics"));
    QString records = root + QStringLiteral("/raw");
    DiagnosticsQueue queue{root};
    int arrivals = 0;

    int deliver(bool collects)
    {
        return deliverCapturedReports(records, queue, collects, facts, [this] { ++arrivals; });
    }

    // Starts the child in `mode` with the sanitizers' settings it needs.
    void startChild(QProcess& child, const char* mode, bool collecting)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The sanitizers leave the fatal signals to the program's own handler.
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           QStringLiteral("handle_segv=0:handle_sigbus=0:handle_abort=0:handle_sigill=0:"
                                          "handle_sigfpe=0:use_sigaltstack=0:detect_leaks=0"));
        child.setProcessEnvironment(environment);
        child.setChildProcessModifier([] {
            const rlimit noCore{0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
        });
        child.start(QStringLiteral(NALTO_CRASH_CHILD),
                    {records, QString::fromLatin1(mode), collecting ? QStringLiteral("1") : QStringLiteral("0")});
    }

    // Runs the crashing child; gives the signal it died of, or 0.
    int crashChild(const char* mode, bool collecting)
    {
        QProcess child;
        startChild(child, mode, collecting);
        EXPECT_TRUE(child.waitForFinished(60000));
        if (child.exitStatus() != QProcess::CrashExit) {
            ADD_FAILURE() << "the child exited with " << child.exitCode() << ": "
                          << child.readAllStandardError().toStdString();
            return 0;
        }
        return child.exitCode();
    }
};

struct CrashCase {
    const char* mode;
    int signal;
};

class Crashes : public CapturedReports, public ::testing::WithParamInterface<CrashCase> {};

TEST_P(Crashes, BecomeOnePendingCrashReport)
{
    ASSERT_EQ(crashChild(GetParam().mode, true), GetParam().signal);
    ASSERT_EQ(entries(records).size(), 1);

    EXPECT_EQ(deliver(true), 1);
    EXPECT_EQ(arrivals, 1);
    EXPECT_TRUE(entries(records).isEmpty());
    queue.ingest(QStringLiteral("1.0"), QStringLiteral("dev"));
    const auto pending = queue.pending();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].kind, "crash");
    const QJsonObject metadata = pending[0].payload.object()[u"diagnosticMetaData"].toObject();
    EXPECT_EQ(metadata[u"signal"], GetParam().signal);
    EXPECT_TRUE(metadata[u"exceptionCode"].isDouble());
    EXPECT_EQ(metadata[u"bundleIdentifier"], "app.nalto");
    EXPECT_EQ(metadata[u"platformArchitecture"], QSysInfo::currentCpuArchitecture());
    EXPECT_FALSE(metadata[u"osVersion"].toString().isEmpty());
    EXPECT_TRUE(metadata[u"appBuildVersion"] == "dev" || metadata[u"appBuildVersion"] == "release");

    const auto buildId = buildIdByReadelf(QStringLiteral(NALTO_CRASH_CHILD));
    ASSERT_TRUE(buildId);
    const auto stack = frames(pending[0]);
    ASSERT_FALSE(stack.empty());
    int own = 0;
    for (const QJsonObject& frame : stack) {
        EXPECT_FALSE(frame[u"binaryName"].toString().contains(u'/'));
        if (frame[u"binaryName"] == "crash_child") {
            ++own;
            EXPECT_EQ(frame[u"binaryUUID"], *buildId);
            EXPECT_GE(frame[u"offsetIntoBinaryTextSegment"].toDouble(), 0);
        }
    }
    EXPECT_GE(own, 1);
    if (QLatin1String(GetParam().mode) == "overflow") { // deeper than a report keeps
        EXPECT_EQ(int(stack.size()), brisko::diagnostics::maxFrameDepth);
    }

    QFile stored(queue.pendingFolder() + u'/' + pending[0].id + ".json");
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(stored.readAll());
    for (const QString& home : {QDir::homePath(), brisko::diagnostics::runningUserHome(), QStringLiteral("/home/")})
        if (home.size() > 1) {
            EXPECT_FALSE(text.contains(home)) << qPrintable(home);
        }
}

INSTANTIATE_TEST_SUITE_P(CapturedReports, Crashes,
                         ::testing::Values(CrashCase{"null", SIGSEGV}, CrashCase{"abort", SIGABRT},
                                           CrashCase{"overflow", SIGSEGV}),
                         [](const auto& info) { return std::string(info.param.mode); });

TEST_F(CapturedReports, NothingIsLeftWithoutCollecting)
{
    ASSERT_EQ(crashChild("null", false), SIGSEGV);
    EXPECT_TRUE(entries(records).isEmpty());
    EXPECT_EQ(deliver(true), 0);
    EXPECT_EQ(arrivals, 0);

    // A record written while collecting was on goes unread once it is off.
    ASSERT_EQ(crashChild("abort", true), SIGABRT);
    ASSERT_EQ(entries(records).size(), 1);
    EXPECT_EQ(deliver(false), 0);
    EXPECT_EQ(arrivals, 0);
    EXPECT_TRUE(entries(records).isEmpty());
    EXPECT_TRUE(entries(queue.incomingFolder()).isEmpty());
}

TEST_F(CapturedReports, PassOverWhatIsNotARecord)
{
    ASSERT_TRUE(QDir().mkpath(records));
    for (const char* name : {"short.crash", "left.crash.partial", "other.txt"}) {
        QFile file(records + u'/' + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("NALTORAW");
    }
    EXPECT_EQ(deliver(true), 0);
    EXPECT_EQ(arrivals, 1);
    EXPECT_EQ(entries(records), QStringList({"other.txt"}));
}

TEST_F(CapturedReports, AProcessKilledWhileHungLeavesTheTimeWaitedSoFar)
{
    QProcess child;
    const auto started = std::chrono::steady_clock::now();
    startChild(child, "hang", true);
    ASSERT_TRUE(child.waitForStarted(30000));
    // The record appears once the stall passes the threshold (0.3 s), and is rewritten with the time
    // waited at every tick (on a 0.1 s grid, none early): killed after five rewrites, however slowly they come.
    const auto deadline = started + 30s;
    QByteArray record;
    int rewrites = -1;
    while (rewrites < 5 && std::chrono::steady_clock::now() < deadline) {
        const QStringList hangs = entries(records).filter(QRegularExpression(QStringLiteral("\\.hang$")));
        QFile file(hangs.isEmpty() ? QString() : records + u'/' + hangs.front());
        if (file.open(QIODevice::ReadOnly))
            if (const QByteArray now = file.readAll(); !now.isEmpty() && now != record) {
                record = now;
                ++rewrites;
            }
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(rewrites, 5) << "the record was not rewritten as the stall went on";
    child.kill();
    ASSERT_TRUE(child.waitForFinished(30000));
    const double lived = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    EXPECT_EQ(deliver(true), 1);
    queue.ingest(QStringLiteral("1.0"), QStringLiteral("dev"));
    const auto pending = queue.pending();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].kind, "hang");
    const double waited = pending[0].payload.object()[u"diagnosticMetaData"][u"hangDuration"].toDouble();
    // What the last rewrite held at least, more than the first record held: the time waited so far.
    EXPECT_GT(waited, 0.6);
    EXPECT_LT(waited, lived);
    EXPECT_FALSE(frames(pending[0]).empty());
}

[[gnu::noinline]] void blockMainThread(std::chrono::milliseconds length)
{
    std::this_thread::sleep_for(length);
}

// The start of the function holding a code address, from its unwind information.
std::optional<unw_word_t> functionStart(double address)
{
    unw_proc_info_t info{};
    if (unw_get_proc_info_by_ip(unw_local_addr_space, unw_word_t(address), &info, nullptr) != 0)
        return std::nullopt;
    return info.start_ip;
}

TEST_F(CapturedReports, AStalledMainThreadGivesOneHangWithItsStack)
{
    constexpr auto block = 1500ms;
    constexpr auto period = 100ms;
    for (const bool collecting : {false, true}) {
        CrashCapture::setCollecting(collecting);
        ActivityLabel label;
        int stalls = 0;
        MainThreadWatchdog watchdog(300ms, label, [&](double, const QString&) { ++stalls; }, period);
        watchdog.setWitness(std::make_shared<HangCapture>(records));
        watchdog.start();
        // The pings come and are answered: the second goes only once the first has run.
        ASSERT_TRUE(QTest::qWaitFor([&] { return watchdog.pingsSent() >= 2; }, 10000));
        blockMainThread(block);
        // The ping that waited out the block runs first thing after it; whatever else the watchdog
        // posted meanwhile was queued before the block ended and has run once the work queued now has.
        ASSERT_TRUE(QTest::qWaitFor([&] { return stalls > 0; }, 10000));
        ASSERT_TRUE(testsupport::runQueuedWork());
        watchdog.stop();
        EXPECT_EQ(stalls, 1);
        EXPECT_EQ(entries(records).size(), collecting ? 1 : 0);
    }
    CrashCapture::setCollecting(false);

    EXPECT_EQ(deliver(true), 1);
    queue.ingest(QStringLiteral("1.0"), QStringLiteral("dev"));
    const auto pending = queue.pending();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].kind, "hang");
    const double duration = pending[0].payload.object()[u"diagnosticMetaData"][u"hangDuration"].toDouble();
    // The ping in flight was sent within a period after the block began (a timer tick may come a
    // fifth of a period late), and runs as soon as it ends.
    EXPECT_GE(duration, std::chrono::duration<double>(block - period - period / 5).count());
    EXPECT_LT(duration, std::chrono::duration<double>(block + 500ms).count());
    bool blocking = false;
    for (const QJsonObject& frame : frames(pending[0]))
        blocking = blocking || functionStart(frame[u"address"].toDouble()) == unw_word_t(&blockMainThread);
    EXPECT_TRUE(blocking);
}

} // namespace
