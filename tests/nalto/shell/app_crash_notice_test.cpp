// A crash of the real program is mentioned at its next start: the program's own crash capture leaves
// its record, and the next launch's diagnostics hub finds it, queues it and asks about it.

#include "app_environment.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>

namespace {

class CrashAtLastRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = testsupport::freshDir("crash-notice");
        env = apptest::isolatedEnvironment(root);
        // The sanitizers leave the fatal signals to the program's own handler.
        env.insert("ASAN_OPTIONS", "handle_segv=0:handle_sigbus=0:handle_abort=0:handle_sigill=0:handle_sigfpe=0:"
                                   "use_sigaltstack=0:detect_leaks=0");
        // This is a developer build: it asks only where uploads from developer builds are allowed.
        QDir().mkpath(root + "/config/app.nalto");
        QFile settings(root + "/config/app.nalto/Nalto.ini");
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write("[General]\ndiagnostics.uploadDevBuilds=true\n");
    }

    // Starts the program and waits until its log has `line`; the log read so far is in `log`.
    bool launchUntil(QProcess& app, QByteArray& log, const QByteArray& line)
    {
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(NALTO_PROGRAM, {});
        return app.waitForStarted() && waitForLine(app, log, line);
    }
    static bool waitForLine(QProcess& app, QByteArray& log, const QByteArray& line)
    {
        for (int i = 0; i < 600 && !log.contains(line) && app.state() == QProcess::Running; ++i) {
            app.waitForReadyRead(100);
            log += app.readAll();
        }
        log += app.readAll();
        return log.contains(line);
    }
    QStringList files(const QString& folder, const QString& pattern) const
    {
        return QDir(root + "/data/app.nalto/Data/Diagnostics/" + folder).entryList({pattern}, QDir::Files);
    }

    QString root;
    QProcessEnvironment env;
};

TEST_F(CrashAtLastRun, TheNextStartAsksAboutTheCrash)
{
    QByteArray firstLog;
    QProcess first;
    // Once it is up: its data folder is in place.
    ASSERT_TRUE(launchUntil(first, firstLog, "Start-up work done")) << firstLog.constData();
    ::kill(pid_t(first.processId()), SIGSEGV);
    ASSERT_TRUE(first.waitForFinished(30000));
    EXPECT_EQ(first.exitStatus(), QProcess::CrashExit);
    ASSERT_EQ(files("raw", "*.crash").size(), 1) << firstLog.constData();

    QByteArray log;
    QProcess next;
    ASSERT_TRUE(launchUntil(next, log, "Asking what to do with the 1 crash or hang reports left by the last runs"))
        << log.constData();
    // The record became one report waiting for the answer, and nothing of it is left to deliver.
    EXPECT_EQ(files("pending", "*.json").size(), 1);
    EXPECT_TRUE(files("raw", "*").isEmpty());

    next.terminate();
    if (!next.waitForFinished(20000)) {
        next.kill();
        next.waitForFinished(5000);
    }
}

} // namespace
