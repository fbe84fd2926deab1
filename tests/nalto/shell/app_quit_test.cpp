// The real program recording on a private PipeWire: SIGTERM ends it in order, with both tracks closed
// and readable, and the next start picks the meeting up for processing.

#include "base/uuid_text.h"
#include "nalto/files/data_directory.h"
#include "nalto/store/meeting_schema.h"
#include "nalto/store/session_store.h"
#include "platform/objectstore/container.h"

#include "capture_fixture.h"
#include "services.h"
#include "test_env.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

namespace {

class RecordingApp : public ::testing::Test {
protected:
    void SetUp() override
    {
        NALTO_NEED_SERVICE(testsupport::pipewire());
        mic = capturetest::virtualMic(QStringLiteral("quit-mic"));
        ASSERT_TRUE(mic) << "no virtual microphone";
        // The app records from the default input, as it does on a desktop.
        ASSERT_EQ(testsupport::runCommand("pw-metadata", {"-n", "default", "0", "default.configured.audio.source",
                                                          R"({ "name": "quit-mic" })"}),
                  0);
        feed = capturetest::play(QStringLiteral("quit-mic-in"), capturetest::toneFile(440, 30));
        root = testsupport::freshDir("quit");
        env = QProcessEnvironment::systemEnvironment();
        env.insert("NALTO_DATA_HOME", root + "/data");
        env.insert("XDG_CONFIG_HOME", root + "/config");
        env.insert("HOME", root + "/home");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        // Recordings start by hand only, and no notice is posted.
        QDir().mkpath(root + "/config/app.nalto");
        QFile settings(root + "/config/app.nalto/Nalto.ini");
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write("[General]\nautoRecord=false\nrecordingReminder=false\nliveTranscription=false\n");
    }
    void TearDown() override
    {
        if (app && app->state() != QProcess::NotRunning) {
            app->terminate();
            app->waitForFinished(20000);
        }
    }
    std::unique_ptr<QProcess> startApp()
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start(NALTO_PROGRAM, {});
        // Up once it listens for later launches.
        for (int i = 0; i < 300 && !QFile::exists(env.value("XDG_RUNTIME_DIR") + "/app.nalto/instance.sock"); ++i)
            QTest::qWait(100);
        return process;
    }
    QString action(const QString& verb, int* status)
    {
        QProcess cli;
        cli.setProcessEnvironment(env);
        cli.start(NALTO_PROGRAM, {"--action", verb});
        EXPECT_TRUE(cli.waitForFinished(60000));
        *status = cli.exitCode();
        const QString out = QString::fromUtf8(cli.readAllStandardOutput()).trimmed();
        return out.isEmpty() ? QString::fromUtf8(cli.readAllStandardError()).trimmed() : out;
    }
    void recordThenTerminate();
    std::vector<SessionStore::MeetingPtr> meetings(std::unique_ptr<objectstore::Container>& container)
    {
        auto opened = objectstore::Container::open(root + "/data/app.nalto/Data/default.store", makeMeetingSchema(), {});
        EXPECT_TRUE(opened.ok());
        if (!opened.ok())
            return {};
        container = std::move(*opened);
        store = std::make_unique<SessionStore>(container->mainContext());
        auto all = store->allSessions();
        EXPECT_TRUE(all);
        return all ? *all : std::vector<SessionStore::MeetingPtr>{};
    }

    std::unique_ptr<capturetest::Child> mic;
    std::unique_ptr<capturetest::Child> feed;
    QString root;
    QProcessEnvironment env;
    std::unique_ptr<QProcess> app;
    std::unique_ptr<SessionStore> store;
};

// Records for three seconds, then sends SIGTERM; the app must exit 0 with both tracks closed.
void RecordingApp::recordThenTerminate()
{
    app = startApp();
    ASSERT_TRUE(app->waitForStarted());
    int status = -1;
    const QString started = action("start", &status);
    ASSERT_EQ(status, 0) << qPrintable(started) << "\n" << app->readAll().constData();
    ASSERT_EQ(started, "Nalto is transcribing.");
    QTest::qWait(3000);
    ::kill(app->processId(), SIGTERM);
    ASSERT_TRUE(app->waitForFinished(30000));
    const QByteArray log = app->readAll();
    EXPECT_EQ(app->exitStatus(), QProcess::NormalExit) << log.constData();
    EXPECT_EQ(app->exitCode(), 0) << log.constData();

    std::unique_ptr<objectstore::Container> container;
    const auto recorded = meetings(container);
    ASSERT_EQ(recorded.size(), 1u) << log.constData();
    const SessionStore::MeetingPtr& meeting = recorded.front();
    EXPECT_EQ(meeting->stateRaw(), "processing");
    ASSERT_TRUE(meeting->endedAt().has_value());
    const double wall = meeting->startedAt().msecsTo(*meeting->endedAt()) / 1000.0;
    const QString folder = DataDirectory::sessionFolder(meeting->id(), root + "/data/app.nalto/Data");
    for (const char* track : {"mic.caf", "remote.caf"}) {
        SCOPED_TRACE(track);
        const capturetest::TrackFile file = capturetest::readTrack(QDir(folder).filePath(track));
        ASSERT_GT(file.frames(), 0u);
        const double seconds = double(file.frames()) / file.sampleRate;
        // The meeting's end is stamped once the stop has closed both files, so the wall time runs past
        // the last buffer by the time the stop takes; a track cut short by the signal would miss far more.
        EXPECT_LE(seconds, wall + 0.1) << "wall " << wall;
        EXPECT_GE(seconds, wall - 0.5) << "wall " << wall;
    }
    store.reset();
    container.reset();
}

TEST_F(RecordingApp, SigtermClosesBothTracksOfTheRecording)
{
    recordThenTerminate();
}

// The next start recovers the cut-off meeting and processes it to its end: transcribed, or failed with
// the reason for the user. Started without a display, the app cannot ask for the calendars; the
// question fails (logged) and the meeting goes on without them rather than waiting for an answer.
TEST_F(RecordingApp, TheNextStartProcessesAMeetingLeftWaiting)
{
    recordThenTerminate();
    if (HasFatalFailure())
        return;
    app = startApp();
    ASSERT_TRUE(app->waitForStarted());
    QElapsedTimer waited;
    waited.start();
    QString state = "processing";
    std::optional<QString> error;
    QUuid id;
    while (state == "processing" && waited.elapsed() < 60000) {
        QTest::qWait(500);
        std::unique_ptr<objectstore::Container> again;
        const auto now = meetings(again);
        if (now.size() == 1) {
            state = now.front()->stateRaw();
            error = now.front()->errorMessage();
            id = now.front()->id();
        }
        store.reset();
    }
    // Whatever follows (a summary, reading attachments) is not waited for.
    app->terminate();
    ASSERT_TRUE(app->waitForFinished(30000));
    const QString log = QString::fromUtf8(app->readAll());
    EXPECT_EQ(app->exitCode(), 0) << qPrintable(log);
    std::printf("meeting processed: %s%s\n", qPrintable(state), error ? qPrintable(" (" + *error + ")") : "");
    ASSERT_TRUE(state == "done" || state == "failed") << qPrintable(state) << "\n" << qPrintable(log);
    if (state == "failed") {
        EXPECT_FALSE(error.value_or(QString()).isEmpty()) << "a failed meeting says why";
    }
    EXPECT_TRUE(log.contains("Recovering interrupted session " + brisko::uuidText(id))) << qPrintable(log);
    EXPECT_TRUE(log.contains("Calendar access request failed: There is no display to show the question on."))
        << qPrintable(log);
}

} // namespace
