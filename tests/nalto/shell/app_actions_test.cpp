// The `nalto --action …` verb against the real program: the app is started in the background when
// none runs, the running app answers, and a refusal goes to standard error with status 1.

#include "app_environment.h"
#include "app_process.h"
#include "capture_fixture.h"
#include "notification_server.h"
#include "services.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

struct Outcome {
    int status = -1;
    QString out;
    QString err;
};

class AppActions : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString root = testsupport::freshDir("actions");
        env = apptest::isolatedEnvironment(root);
        marker = root + "/data";
    }
    void TearDown() override
    {
        // Only the app this test started in the background: it is the one process that runs the
        // program with this test's own data folder.
        for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
            bool number = false;
            const int id = pid.toInt(&number);
            if (!number)
                continue;
            QFile environ("/proc/" + pid + "/environ");
            if (QFile::symLinkTarget("/proc/" + pid + "/exe") != QFileInfo(NALTO_PROGRAM).canonicalFilePath()
                || !environ.open(QIODevice::ReadOnly))
                continue;
            if (environ.readAll().split('\0').contains(("NALTO_DATA_HOME=" + marker).toUtf8())) {
                ::kill(id, SIGTERM);
                for (int i = 0; i < 100 && QFile::exists("/proc/" + pid); ++i)
                    QThread::msleep(50);
            }
        }
    }
    Outcome action(const QString& verb)
    {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(NALTO_PROGRAM, {"--action", verb});
        EXPECT_TRUE(process.waitForFinished(120000));
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

    QProcessEnvironment env;
    QString marker;
};

TEST_F(AppActions, AnActionStartsTheAppAndPrintsItsAnswer)
{
    const Outcome pause = action("pause");
    EXPECT_EQ(pause.status, 0) << qPrintable(pause.err);
    EXPECT_EQ(pause.out, "Nalto isn't transcribing.\n");
    // The app now runs: the next action is answered by the same process.
    const Outcome latest = action("open-latest");
    EXPECT_EQ(latest.status, 0) << qPrintable(latest.err);
    EXPECT_EQ(latest.out, "There are no finished meetings in Nalto yet.\n");
}

TEST_F(AppActions, AFailedStartIsARefusalOnStandardError)
{
    // No audio server here: the start fails, and says why.
    const Outcome start = action("start");
    EXPECT_EQ(start.status, 1);
    EXPECT_TRUE(start.out.isEmpty()) << qPrintable(start.out);
    EXPECT_FALSE(start.err.trimmed().isEmpty());
    EXPECT_FALSE(start.err.startsWith("nalto: Nalto did not answer")) << qPrintable(start.err);
}

// Run in a terminal (a pseudo-terminal that is the action's controlling terminal, its output piped as in
// `nalto --action pause | cat`), an action answers there and posts no notification; the same action
// started by the desktop, in no terminal, shows its answer as a notification too.
TEST_F(AppActions, AnActionRunInATerminalAnswersThereOnly)
{
    NALTO_NEED_SERVICE(testsupport::sessionBus());
    testsupport::NotificationServer server;
    ASSERT_TRUE(server.isRunning());
    env.insert("DBUS_SESSION_BUS_ADDRESS", qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const QByteArray terminal = ::ptsname(master);

    // The app runs first, in no terminal of the test's.
    QProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(NALTO_PROGRAM, {});
    QByteArray log;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            log += app.readAll();
            return log.contains("Start-up work done");
        },
        60000))
        << log.constData();

    // Runs the action in a session of its own, with `tty` as its controlling terminal when given.
    const auto run = [&](const QByteArray& tty) {
        QProcess process;
        process.setProcessEnvironment(env);
        process.setChildProcessModifier([tty] {
            ::setsid();
            if (!tty.isEmpty())
                ::open(tty.constData(), O_RDWR); // the first terminal a session leader opens is its own
        });
        process.start(NALTO_PROGRAM, {"--action", "pause"});
        EXPECT_TRUE(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 120000));
        return Outcome{process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                       QString::fromUtf8(process.readAllStandardError())};
    };
    const Outcome inTerminal = run(terminal);
    EXPECT_EQ(inTerminal.status, 0) << qPrintable(inTerminal.err);
    EXPECT_EQ(inTerminal.out, "Nalto isn't transcribing.\n");
    const Outcome fromTheDesktop = run({});
    EXPECT_EQ(fromTheDesktop.out, "Nalto isn't transcribing.\n");

    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.notices().empty(); }, 20000));
    // A notice for the first would have come before the second's, over the app's one connection.
    ASSERT_EQ(server.notices().size(), 1u);
    EXPECT_EQ(server.notices().front().body, "Nalto isn't transcribing.");

    app.terminate();
    EXPECT_TRUE(app.waitForFinished(20000));
    ::close(master);
}

// A start the desktop ran (a key bound to `nalto --action start`: no terminal) that records: the app
// posts its recording notice, which says what the answer says, so the answer is printed and not
// shown as a second notice beside it. The stop that follows has no notice of its own and shows its
// answer.
class RecordingActions : public ::testing::Test, protected apptest::AppProcess {
protected:
    void SetUp() override
    {
        NALTO_NEED_SERVICE(testsupport::pipewire());
        NALTO_NEED_SERVICE(testsupport::sessionBus());
        mic = capturetest::virtualMic(QStringLiteral("action-mic"));
        ASSERT_TRUE(mic) << "no virtual microphone";
        ASSERT_EQ(testsupport::runCommand("pw-metadata", {"-n", "default", "0", "default.configured.audio.source",
                                                          R"({ "name": "action-mic" })"}),
                  0);
        prepare(QStringLiteral("recording-actions"), QStringLiteral("offscreen"), false);
        if (HasFatalFailure())
            return;
        platform::UserDefaults settings(root + "/config/app.nalto/Nalto.ini");
        settings.set(AppSettings::Key::recordingReminder, true);
        settings.sync();
    }
    void TearDown() override { stop(20000); }

    // `nalto --action <verb>` in a session of its own with no terminal, as the desktop runs it.
    Outcome fromTheDesktop(const QString& verb)
    {
        QProcess process;
        process.setProcessEnvironment(env);
        process.setChildProcessModifier([] { ::setsid(); });
        process.start(NALTO_PROGRAM, {"--action", verb});
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                app->readAll(); // a full pipe would stop the app from answering
                return process.state() == QProcess::NotRunning;
            },
            150000));
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

    std::unique_ptr<capturetest::Child> mic;
};

TEST_F(RecordingActions, AStartTheDesktopRanShowsOneNotice)
{
    testsupport::NotificationServer server;
    ASSERT_TRUE(server.isRunning());
    ASSERT_TRUE(start());

    const Outcome started = fromTheDesktop("start");
    ASSERT_EQ(started.status, 0) << qPrintable(started.err);
    EXPECT_EQ(started.out, "Nalto is transcribing.\n");
    const Outcome stopped = fromTheDesktop("stop");
    ASSERT_EQ(stopped.status, 0) << qPrintable(stopped.err);
    EXPECT_EQ(stopped.out, "Nalto stopped transcribing.\n");

    // The stop's answer comes over the app's one connection after everything the start posted.
    const auto stopAnswered = [&] {
        for (const testsupport::NotifyCall& notice : server.notices())
            if (notice.body == "Nalto stopped transcribing.")
                return true;
        return false;
    };
    ASSERT_TRUE(QTest::qWaitFor(stopAnswered, 20000));
    QStringList shown;
    for (const testsupport::NotifyCall& notice : server.notices()) {
        shown << notice.title + " | " + notice.body;
        if (notice.body == "Nalto stopped transcribing.")
            break;
    }
    EXPECT_EQ(shown, (QStringList{"Nalto is transcribing | Let the others know. Click to copy a message for the "
                                  "chat, with a link explaining how Nalto works.",
                                  "Nalto | Nalto stopped transcribing."}));
}

TEST_F(AppActions, AnUnknownActionIsRejectedBeforeAnythingStarts)
{
    const Outcome run = action("record");
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.err.contains("--action record")) << qPrintable(run.err);
}

TEST_F(AppActions, ALaterLaunchHandsItsLinkOrItsReopenToTheRunningApp)
{
    QProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(NALTO_PROGRAM, {});
    ASSERT_TRUE(app.waitForStarted());
    QByteArray log;
    auto waitForLine = [&](const QByteArray& line) {
        for (int i = 0; i < 600 && !log.contains(line); ++i) {
            app.waitForReadyRead(100);
            log += app.readAll();
        }
        return log.contains(line);
    };
    ASSERT_TRUE(waitForLine(" started")) << log.constData();

    auto launch = [&](const QStringList& arguments) {
        QProcess later;
        later.setProcessEnvironment(env);
        later.start(NALTO_PROGRAM, arguments);
        EXPECT_TRUE(later.waitForFinished(60000));
        EXPECT_EQ(later.exitCode(), 0) << later.readAllStandardError().constData();
    };
    // Any letter case and a trailing slash: the meeting is shown.
    launch({"nalto://MEETING/0e984725-c51c-4bf4-9960-e1c80e27aba0/"});
    EXPECT_TRUE(waitForLine("Showing meeting 0E984725-C51C-4BF4-9960-E1C80E27ABA0")) << log.constData();
    // A web address names no meeting.
    launch({"https://example.com/meeting"});
    EXPECT_TRUE(waitForLine("Ignored a link that names no meeting")) << log.constData();
    // No arguments: a click on the launcher, which reopens the dashboard the app has registered.
    launch({});
    EXPECT_TRUE(waitForLine("Another launch asked for the app (0 arguments)")) << log.constData();
    for (int i = 0; i < 20; ++i) {
        app.waitForReadyRead(100);
        log += app.readAll();
    }
    EXPECT_FALSE(log.contains("No dashboard window is there to open yet")) << log.constData();

    app.terminate();
    EXPECT_TRUE(app.waitForFinished(20000));
}

} // namespace
