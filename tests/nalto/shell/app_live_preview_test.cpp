// The real program on a private display and PipeWire, as a user meets the live transcript: a recording
// started with `nalto --action start` while speech plays into the microphone shows lines in the panel
// the tray item opens. The live model is the small random-weight one, so the lines say nothing; that
// they come is what is shown. A picture of the panel is kept in <build>/screenshots/shell/.

#include "nalto/files/model_store.h"
#include "nalto/system/app_settings.h"
#include "nalto/transcription/whisper_speech.h"
#include "platform/defaults/user_defaults.h"

#include "app_process.h"
#include "capture_fixture.h"
#include "services.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>


namespace {

class LivePreviewApp : public ::testing::Test, protected apptest::AppProcess {
protected:
    void SetUp() override
    {
        NALTO_NEED_SERVICE(testsupport::pipewire());
        NALTO_NEED_SERVICE(testsupport::display());
        if (QStandardPaths::findExecutable(QStringLiteral("status-notifier-watcher")).isEmpty())
            GTEST_SKIP() << "status-notifier-watcher is missing (haskell-status-notifier-item-utils)";
        startTray();
        mic = capturetest::virtualMic(QStringLiteral("live-app-mic"));
        ASSERT_TRUE(mic) << "no virtual microphone";
        ASSERT_EQ(testsupport::runCommand("pw-metadata", {"-n", "default", "0", "default.configured.audio.source",
                                                          R"({ "name": "live-app-mic" })"}),
                  0);
        prepare(QStringLiteral("live-app"), QStringLiteral("xcb"), true);
        if (HasFatalFailure())
            return;
        // The live model as a finished download leaves it.
        installModel(WhisperModels::modelRow(models.url("/"), QString::fromLatin1(WhisperModels::liveSize)));
    }
    void TearDown() override
    {
        if (watcher) {
            watcher->terminate();
            watcher->waitForFinished(3000);
        }
        stop(90000);
    }

    // The desktop's tray: the real StatusNotifierWatcher with a host registered, as a panel's tray
    // area registers itself, so that the app shows its owl rather than its stand-in window.
    void startTray()
    {
        const QString watcherName = QStringLiteral("org.kde.StatusNotifierWatcher");
        watcher = std::make_unique<QProcess>();
        watcher->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        watcher->start(QStringLiteral("status-notifier-watcher"), {});
        ASSERT_TRUE(watcher->waitForStarted());
        QDBusConnection bus = QDBusConnection::sessionBus();
        const QString host = QStringLiteral("org.kde.StatusNotifierHost-%1").arg(QCoreApplication::applicationPid());
        ASSERT_TRUE(bus.registerService(host));
        QDBusMessage call = QDBusMessage::createMethodCall(watcherName, QStringLiteral("/StatusNotifierWatcher"),
                                                           watcherName, QStringLiteral("RegisterStatusNotifierHost"));
        call << host;
        // The watcher takes its bus name a moment before it serves its object: ask until it answers.
        QDBusMessage reply;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                reply = bus.call(call, QDBus::BlockWithGui);
                return reply.type() != QDBusMessage::ErrorMessage;
            },
            30000))
            << qPrintable(reply.errorMessage());
    }

    std::unique_ptr<QProcess> watcher;
    std::unique_ptr<capturetest::Child> mic;
};

TEST_F(LivePreviewApp, ARecordingStartedFromTheCommandLineShowsLiveLinesInThePanel)
{
    ASSERT_TRUE(start());
    int status = -1;
    const QString started = action("start", &status);
    ASSERT_EQ(status, 0) << qPrintable(started);
    const auto speech = capturetest::play(
        QStringLiteral("live-app-mic-in"),
        capturetest::speechFile(QStringLiteral(
            "Good morning everyone. Let us go through the plan for the next release and the open questions "
            "from the last review. Anna checks the numbers, and Ben writes the notes for Friday. The design "
            "review moves to Thursday, and the budget stays as it is. Questions go to the shared document "
            "before noon, and we meet again next week at the same time.")));

    // The tray item opens the panel, as a click on the owl does.
    const QString item = QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(app->processId());
    ASSERT_TRUE(QTest::qWaitFor([&] { return QDBusConnection::sessionBus().interface()->isServiceRegistered(item); },
                                30000));
    QDBusMessage activate = QDBusMessage::createMethodCall(item, "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                                                           "Activate");
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    activate << int(screen.right() - 16) << 15;
    ASSERT_EQ(QDBusConnection::sessionBus().call(activate).type(), QDBusMessage::ReplyMessage);

    // The panel says in the log when its first line shows.
    QString log;
    ASSERT_TRUE(waitForOutput("Live transcript: the panel shows its first line", log, 120000)) << qPrintable(log);

    // The panel with its lines, kept for review: the top right corner of the screen, where it opens
    // below the owl.
    // The line is drawn after the log says so: the picture is taken once the corner has changed.
    const QString shots = QStringLiteral(NALTO_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(shots));
    const QRect corner = QRect(screen.right() - 480, 0, 480, 520).intersected(screen);
    const auto grab = [&] {
        return QGuiApplication::primaryScreen()->grabWindow(0, corner.x(), corner.y(), corner.width(), corner.height());
    };
    const QImage before = grab().toImage();
    QPixmap picture;
    // A line drawn before the first picture leaves the corner as it is: then the wait runs out.
    (void)QTest::qWaitFor(
        [&] {
            picture = grab();
            return picture.toImage() != before;
        },
        5000);
    ASSERT_FALSE(picture.isNull());
    EXPECT_TRUE(picture.save(shots + "/live-preview-panel.png"));
}

} // namespace
