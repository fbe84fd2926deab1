// The real program recording on a private PipeWire: SIGTERM ends it in order, with both tracks closed
// and readable; the next start processes the meeting, and a quit during that processing does not wait
// for it.

#include "base/uuid_text.h"
#include "nalto/files/data_directory.h"
#include "nalto/files/model_store.h"
#include "nalto/sessions/orchestrator/interrupted_runs.h"
#include "nalto/sessions/orchestrator/session_orchestrator.h"
#include "nalto/store/meeting_schema.h"
#include "nalto/store/session_store.h"
#include "nalto/system/app_settings.h"
#include "nalto/transcription/whisper_speech.h"
#include "platform/defaults/user_defaults.h"
#include "platform/objectstore/container.h"

#include "app_process.h"
#include "capture_fixture.h"
#include "services.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>

namespace {

class RecordingApp : public ::testing::Test, protected apptest::AppProcess {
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
        prepare(QStringLiteral("quit"), QStringLiteral("offscreen"), false);
        env.remove("DBUS_SESSION_BUS_ADDRESS");
    }
    void TearDown() override { stop(20000); }
    void recordThenTerminate();
    std::vector<SessionStore::MeetingPtr> meetings(std::unique_ptr<objectstore::Container>& container)
    {
        auto opened = objectstore::Container::open(root + "/data/app.nalto/Data/default.store", makeMeetingSchema(), {});
        EXPECT_TRUE(opened.ok());
        if (!opened.ok())
            return {};
        container = std::move(*opened);
        store = std::make_unique<SessionStore>(container->mainContext());
        auto all = store->reads().allSessions();
        EXPECT_TRUE(all);
        return all ? *all : std::vector<SessionStore::MeetingPtr>{};
    }

    std::unique_ptr<capturetest::Child> mic;
    std::unique_ptr<capturetest::Child> feed;
    std::unique_ptr<SessionStore> store;
};

// Records for three seconds, then sends SIGTERM; the app must exit 0 with both tracks closed.
void RecordingApp::recordThenTerminate()
{
    ASSERT_TRUE(start());
    int status = -1;
    const QString started = action("start", &status);
    ASSERT_EQ(status, 0) << qPrintable(started) << "\n" << app->readAll().constData();
    ASSERT_EQ(started, "Nalto is transcribing.") << app->readAll().constData();
    // The app answers once it records: from here to the signal, every buffer captured must reach the files.
    QElapsedTimer recording;
    recording.start();
    QTest::qWait(3000);
    const double recordedFor = recording.elapsed() / 1000.0;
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
        // The meeting's span runs from before the capture started (the meeting is made first) to after
        // the stop closed both files, so the tracks never run past it. They hold at least what was
        // captured while the app was known to record, up to the signal, but for the last buffer of the
        // audio server (at most 8192 frames at 48 kHz): a track cut short by the signal misses more.
        EXPECT_LE(seconds, wall + 0.1) << "wall " << wall;
        EXPECT_GE(seconds, recordedFor - 0.2) << "recorded for " << recordedFor << ", wall " << wall;
    }
    store.reset();
    container.reset();
}

TEST_F(RecordingApp, SigtermClosesBothTracksOfTheRecording)
{
    recordThenTerminate();
}

// The next start recovers the cut-off meeting and processes it to its end. Started without a display,
// the app cannot ask for the calendars; the question fails (logged) and the meeting goes on without
// them rather than waiting for an answer nobody can give. The speech model cannot be fetched here, so the
// meeting ends failed, saying why.
TEST_F(RecordingApp, TheNextStartProcessesAMeetingLeftWaiting)
{
    recordThenTerminate();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(start());
    QElapsedTimer waited;
    waited.start();
    QString state = "processing";
    std::optional<QString> error;
    QUuid id;
    // A start under a busy machine (the sanitizers' build, other tests' audio) has been seen to take
    // most of a minute before the run fails: the wait is for the state, with room to spare.
    while (state == "processing" && waited.elapsed() < 180000) {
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
    app->terminate();
    ASSERT_TRUE(app->waitForFinished(30000));
    const QString log = QString::fromUtf8(app->readAll());
    EXPECT_EQ(app->exitCode(), 0) << qPrintable(log);
    ASSERT_EQ(state, "failed") << qPrintable(log);
    ASSERT_TRUE(error && !error->isEmpty()) << "a failed meeting says why";
    // It names the model by what it is; the log names its file.
    EXPECT_TRUE(error->contains("the speech model (1.6 GB)", Qt::CaseInsensitive)) << qPrintable(*error);
    EXPECT_FALSE(error->contains("ggml-")) << qPrintable(*error);
    EXPECT_TRUE(log.contains("Processing failed: " + *error)) << qPrintable(log);
    const qsizetype logged = log.indexOf("Download of whisper-large-v3-turbo failed: ");
    ASSERT_GE(logged, 0) << qPrintable(log);
    const QString line = log.mid(logged, log.indexOf('\n', logged) - logged);
    EXPECT_TRUE(line.contains("ggml-large-v3-turbo.bin")) << qPrintable(line);
    EXPECT_TRUE(log.contains("Recovering interrupted session " + brisko::uuidText(id))) << qPrintable(log);
    EXPECT_TRUE(log.contains("Calendar access request failed: There is no display to show the question on."))
        << qPrintable(log);
}

// Quitting while a meeting is transcribed ends the app at once, in order: the run is stopped rather than
// waited for, and the meeting stays "processing" for the next start.
// A quit is no crash: the run's mark goes with it, so the next start takes the run up again without
// counting a cut-off run (two of which give a meeting up), and the meeting gets done.
TEST_F(RecordingApp, QuittingWhileAMeetingIsTranscribedDoesNotWaitForTheRunNorCountIt)
{
    recordThenTerminate();
    if (HasFatalFailure())
        return;
    // The post-call speech model with random weights, whose runs take long (they decode nonsense to the
    // end of every window).
    installModel(WhisperModels::modelRow(models.url("/")));
    if (HasFatalFailure())
        return;
    QString folder;
    {
        std::unique_ptr<objectstore::Container> container;
        const auto recorded = meetings(container);
        ASSERT_EQ(recorded.size(), 1u);
        folder = DataDirectory::sessionFolder(recorded.front()->id(), root + "/data/app.nalto/Data");
        store.reset();
    }
    ASSERT_TRUE(start());
    QString log;
    // The run has its mark, and then the speech model is checked and the run begins.
    const QString mark = QDir(folder).filePath(InterruptedRuns::fileName);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        log += QString::fromUtf8(app->readAll());
        return QFile::exists(mark) || app->state() != QProcess::Running;
    }, 120000)) << qPrintable(log);
    ASSERT_TRUE(QFile::exists(mark)) << qPrintable(log);
    ::kill(app->processId(), SIGTERM);
    // A run of this model takes long here; the app ends before it.
    ASSERT_TRUE(app->waitForFinished(30000)) << qPrintable(log);
    log += QString::fromUtf8(app->readAll());
    EXPECT_EQ(app->exitStatus(), QProcess::NormalExit) << qPrintable(log);
    EXPECT_EQ(app->exitCode(), 0) << qPrintable(log);
    QUuid id;
    {
        std::unique_ptr<objectstore::Container> container;
        const auto recorded = meetings(container);
        ASSERT_EQ(recorded.size(), 1u);
        EXPECT_EQ(recorded.front()->stateRaw(), "processing") << qPrintable(log);
        id = recorded.front()->id();
        store.reset();
    }
    EXPECT_EQ(DataDirectory::sessionFolder(id, root + "/data/app.nalto/Data"), folder);
    EXPECT_FALSE(QFile::exists(mark)) << "the quit left the run's mark";

    ASSERT_TRUE(start());
    QString state = "processing";
    QElapsedTimer waited;
    waited.start();
    while (state == "processing" && waited.elapsed() < 300000) {
        QTest::qWait(500);
        std::unique_ptr<objectstore::Container> again;
        if (const auto now = meetings(again); now.size() == 1)
            state = now.front()->stateRaw();
        store.reset();
    }
    app->terminate();
    ASSERT_TRUE(app->waitForFinished(30000)) << "the meeting is " << qPrintable(state) << "; the app said:\n"
                                             << app->readAll().constData();
    log = QString::fromUtf8(app->readAll());
    EXPECT_EQ(state, "done") << qPrintable(log);
    EXPECT_TRUE(log.contains("Recovering interrupted session " + brisko::uuidText(id))) << qPrintable(log);
    EXPECT_FALSE(log.contains(AfterCallWork::interruptedTwice)) << qPrintable(log);
}

} // namespace
