// A recording through the coordinator on the test's private audio server: a virtual microphone
// speaking espeak-ng text, and a stand-in meeting app named "zoom" that records from it and plays a
// tone. Start, five seconds of capture, stop: two five-second tracks, the meeting queued for
// processing, the lock and the notice gone.
#include "../store/store_fixture.h"
#include "capture_fixture.h"
#include "nalto/files/data_directory.h"
#include "nalto/sessions/orchestrator/session_orchestrator.h"
#include "notification_server.h"
#include "platform/defaults/user_defaults.h"
#include "platform/notifications/notification_center.h"
#include "services.h"

#include <QCoroTask>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

using namespace capturetest;

namespace {

using Field = SessionOrchestrator::Field;

bool runEventsUntil(const std::function<bool()>& condition, int timeoutMs = 20000)
{
    return waitFor(
        [&] {
            QCoreApplication::processEvents();
            return condition();
        },
        timeoutMs);
}

class SessionOrchestratorCaptureTest : public StoreFixture {};

TEST_F(SessionOrchestratorCaptureTest, AMeetingAppCallIsRecordedForFiveSecondsAndQueued)
{
    NALTO_NEED_SERVICE(testsupport::sessionBus());
    NALTO_NEED_SERVICE(testsupport::pipewire());
    ASSERT_TRUE(virtualSpeaker(QStringLiteral("call-speaker")));
    auto mic = virtualMic(QStringLiteral("call-mic"));
    ASSERT_TRUE(mic);
    const QString speech = speechFile(QStringLiteral(
        "Good morning everyone. Let us go through the plan for the next release and the open questions from "
        "the last review. Anna checks the numbers, and Ben writes the notes for Friday."));
    auto talking = play(QStringLiteral("call-mic-in"), speech);
    auto zoomPlays = play(QStringLiteral("call-speaker"), toneFile(440, 30), QStringLiteral("zoom"));
    Child zoomListens(QDir(QFileInfo(zoomPlays->process().program()).path()).filePath(QStringLiteral("zoom")),
                      {"--record", "--target", "call-mic", QDir(testsupport::freshDir()).filePath("in.wav")});
    ASSERT_TRUE(waitFor([&] {
        auto all = AudioProcess::all();
        if (!all)
            return false;
        int playing = 0, recording = 0;
        for (const auto& p : all.value())
            if (p.identity == u"zoom") {
                playing += p.isRunningOutput;
                recording += p.isRunningInput;
            }
        return playing == 1 && recording == 1;
    }));

    testsupport::NotificationServer server;
    ASSERT_TRUE(server.isRunning());
    platform::notifications::NotificationCenter center(QStringLiteral("Nalto"), QStringLiteral("app.nalto"));

    const QString root = DataDirectory::root();
    platform::UserDefaults defaults(testsupport::freshDir() + QStringLiteral("/settings.conf"));
    SessionStore store(context());
    SessionOrchestrator::Services services;
    services.store = &store;
    services.defaults = &defaults;
    SessionOrchestrator coordinator(std::move(services));
    RecordingEnvironment env;
    env.recorder.mic.source = QStringLiteral("call-mic");
    env.postNotice = [&](bool automatic, const std::optional<QString>& app) {
        center.add({QString::fromLatin1(RecordingNotice::identifier), QString::fromLatin1(RecordingNotice::identifier),
                    RecordingNotice::title(automatic, app), RecordingNotice::body(), {}, {}},
                   [](const std::optional<QString>&) {});
    };
    env.removeNotice = [&] { center.remove({QString::fromLatin1(RecordingNotice::identifier)}); };
    coordinator.setRecordingEnvironment(std::move(env));

    QStringList order;
    bool gateWhileStarting = false;
    QObject::connect(&coordinator, &SessionOrchestrator::changed, [&](Field field) {
        if (field == Field::startQueued)
            order << QStringLiteral("queued %1").arg(coordinator.startQueued());
        if (field == Field::isStarting)
            order << QStringLiteral("starting %1").arg(coordinator.isStarting());
        if (field == Field::phase) {
            order << QStringLiteral("recording %1").arg(coordinator.phase().isRecording());
            gateWhileStarting = coordinator.recordingGate()->state();
        }
    });
    QElapsedTimer wholeAttempt;
    wholeAttempt.start();
    coordinator.startRecording();
    ASSERT_TRUE(runEventsUntil([&] { return !coordinator.startQueued() && !coordinator.isStarting(); }));
    ASSERT_TRUE(coordinator.phase().isRecording()) << coordinator.phase().message().toStdString();
    EXPECT_EQ(order, (QStringList{"queued 1", "queued 0", "starting 1", "recording 1", "starting 0"}));
    EXPECT_TRUE(gateWhileStarting);

    const SessionStore::MeetingPtr meeting = coordinator.currentSession();
    ASSERT_TRUE(meeting);
    EXPECT_EQ(meeting->title(), QStringLiteral("Zoom meeting"));
    EXPECT_EQ(coordinator.captureDescription(), QStringLiteral("Capturing Zoom"));
    const QString lock = QDir(root).filePath(QStringLiteral("recording.lock"));
    EXPECT_TRUE(QFile::exists(lock));
    ASSERT_TRUE(runEventsUntil([&] { return !server.notices().empty(); }));
    EXPECT_EQ(server.notices().front().title, QStringLiteral("Nalto is transcribing"));

    QElapsedTimer recorded;
    recorded.start();
    runEventsUntil([&] { return recorded.elapsed() >= 5000; }, 6000);
    coordinator.stopRecording();
    ASSERT_TRUE(runEventsUntil([&] { return !coordinator.phase().isRecording(); }));
    const double outerSeconds = wholeAttempt.elapsed() / 1000.0;

    const QString folder = DataDirectory::sessionFolder(meeting->id(), root);
    for (const char* name : {"mic.caf", "remote.caf"}) {
        SCOPED_TRACE(name);
        const TrackFile track = readTrack(QDir(folder).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(track.ok);
        // Five seconds passed between the end of the start and the stop's request; the track cannot
        // be longer than the whole attempt from the start's request to the end of the stop.
        const double length = double(track.frames()) / track.sampleRate;
        EXPECT_GE(length, 4.9);
        EXPECT_LE(length, outerSeconds);
    }
    EXPECT_FALSE(meeting->micWarning());
    EXPECT_FALSE(meeting->remoteWarning());
    EXPECT_EQ(meeting->state(), SessionState::processing);
    EXPECT_TRUE(meeting->endedAt());
    ASSERT_EQ(coordinator.processingQueue().size(), 1u);
    EXPECT_FALSE(QFile::exists(lock));
    EXPECT_EQ(coordinator.revision(), 2);
    EXPECT_TRUE(runEventsUntil([&] { return server.openCount() == 0; }));
}

// Without any microphone on the audio server the start fails for the microphone, and no meeting is
// left behind.
TEST_F(SessionOrchestratorCaptureTest, WithoutAnyMicrophoneTheStartFailsAndLeavesNoMeeting)
{
    NALTO_NEED_SERVICE(testsupport::pipewire());
    platform::UserDefaults defaults(testsupport::freshDir() + QStringLiteral("/settings.conf"));
    SessionStore store(context());
    SessionOrchestrator::Services services;
    services.store = &store;
    services.defaults = &defaults;
    SessionOrchestrator coordinator(std::move(services));
    coordinator.setRecordingEnvironment(RecordingEnvironment{});

    const std::optional<QString> answer = QCoro::waitFor(coordinator.startRecordingAndWait());
    ASSERT_TRUE(coordinator.phase().isFailed());
    EXPECT_EQ(coordinator.phase().failure(), SessionOrchestrator::StartFailure::microphone);
    EXPECT_EQ(answer, nalto::system::PermissionsError{}.description());
    auto all = store.allSessions();
    ASSERT_TRUE(all.ok());
    EXPECT_TRUE(all->empty());
    EXPECT_FALSE(coordinator.recordingGate()->state());
}

// The meetings' folder on a 1 MiB file system: the track files fill it within seconds, the writer
// fails, and the stop marks the meeting failed with the writer's sentence instead of queueing it.
TEST_F(SessionOrchestratorCaptureTest, AWriterThatRunsOutOfRoomFailsTheMeetingInsteadOfQueueingIt)
{
    NALTO_NEED_SERVICE(testsupport::pipewire());
    ASSERT_TRUE(virtualSpeaker(QStringLiteral("full-speaker")));
    auto mic = virtualMic(QStringLiteral("full-mic"));
    ASSERT_TRUE(mic);
    auto talking = play(QStringLiteral("full-mic-in"), toneFile(300, 30));
    auto zoomPlays = play(QStringLiteral("full-speaker"), toneFile(440, 30, 2), QStringLiteral("zoom"));
    auto zoomListens = listen(QStringLiteral("full-mic"), QStringLiteral("zoom"));

    const QString sessions = QDir(DataDirectory::root()).filePath(QStringLiteral("Sessions"));
    ASSERT_TRUE(QDir().mkpath(sessions));
    if (testsupport::runCommand(QStringLiteral("mount"), {"-t", "tmpfs", "-o", "size=1m", "tmpfs", sessions}) != 0)
        GTEST_SKIP() << "a small file system cannot be mounted here";
    struct Unmount {
        QString path;
        ~Unmount() { testsupport::runCommand(QStringLiteral("umount"), {"-l", path}); }
    } unmount{sessions};

    platform::UserDefaults defaults(testsupport::freshDir() + QStringLiteral("/settings.conf"));
    SessionStore store(context());
    SessionOrchestrator::Services services;
    services.store = &store;
    services.defaults = &defaults;
    SessionOrchestrator coordinator(std::move(services));
    RecordingEnvironment env;
    env.recorder.mic.source = QStringLiteral("full-mic");
    env.speakers.makeReader = [](const SpeakerReaderChoice&) { return std::unique_ptr<SpeakerActivitySource>(); };
    coordinator.setRecordingEnvironment(std::move(env));

    coordinator.startRecording();
    ASSERT_TRUE(runEventsUntil([&] { return !coordinator.startQueued() && !coordinator.isStarting(); }));
    ASSERT_TRUE(coordinator.phase().isRecording()) << coordinator.phase().message().toStdString();
    const SessionStore::MeetingPtr meeting = coordinator.currentSession();
    QElapsedTimer recorded;
    recorded.start();
    runEventsUntil([&] { return recorded.elapsed() >= 5000; }, 6000);
    coordinator.stopRecording();
    ASSERT_TRUE(runEventsUntil([&] { return !coordinator.phase().isRecording(); }));

    EXPECT_EQ(meeting->state(), SessionState::failed);
    ASSERT_TRUE(meeting->errorMessage());
    EXPECT_FALSE(meeting->errorMessage()->isEmpty());
    EXPECT_TRUE(coordinator.processingQueue().empty());
    EXPECT_EQ(coordinator.revision(), 2) << "the start and the failure raised it, no queued run";
    EXPECT_TRUE(coordinator.lastProcessingError()) << "the user is told the meeting failed";
}

} // namespace
