// A recording through the coordinator on the test's private audio server: a virtual microphone
// speaking espeak-ng text, and a stand-in meeting app named "zoom" that records from it and plays a
// tone. Start, five seconds of capture, stop: two five-second tracks, the meeting queued for
// processing, the lock and the notice gone.
#include "../../store/store_fixture.h"
#include "base/uuid_text.h"
#include "capture_fixture.h"
#include "log_capture.h"
#include "nalto/capture/audio_recorder.h"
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
#include <QtEndian>

#include <algorithm>

using namespace capturetest;

namespace {

using Field = SessionOrchestrator::Field;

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
    ASSERT_TRUE(waitFor([] { return isInACall(QStringLiteral("zoom")); }));

    testsupport::NotificationServer server;
    ASSERT_TRUE(server.isRunning());
    platform::notifications::NotificationCenter center(QStringLiteral("Nalto"), QStringLiteral("app.nalto"));

    const QString root = DataDirectory::root();
    platform::UserDefaults defaults(testsupport::freshDir() + QStringLiteral("/settings.conf"));
    SessionStore store(context());
    SessionOrchestrator::Services services;
    services.key = KeySource::keyring();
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
    QObject::connect(&coordinator.recording(), &MeetingRecorder::changed, [&](MeetingRecorder::Field field) {
        using Field = MeetingRecorder::Field;
        if (field == Field::startQueued)
            order << QStringLiteral("queued %1").arg(coordinator.recording().startQueued());
        if (field == Field::isStarting)
            order << QStringLiteral("starting %1").arg(coordinator.recording().isStarting());
        if (field == Field::phase) {
            order << QStringLiteral("recording %1").arg(coordinator.recording().phase().isRecording());
            gateWhileStarting = coordinator.recordingGate()->state();
        }
    });
    QElapsedTimer wholeAttempt;
    wholeAttempt.start();
    coordinator.recording().startRecording();
    ASSERT_TRUE(runEventsUntil([&] { return !coordinator.recording().startQueued() && !coordinator.recording().isStarting(); }));
    ASSERT_TRUE(coordinator.recording().phase().isRecording()) << coordinator.recording().phase().message().toStdString();
    EXPECT_EQ(order, (QStringList{"queued 1", "queued 0", "starting 1", "recording 1", "starting 0"}));
    EXPECT_TRUE(gateWhileStarting);

    const SessionStore::MeetingPtr meeting = coordinator.recording().currentSession();
    ASSERT_TRUE(meeting);
    EXPECT_EQ(meeting->title(), QStringLiteral("Zoom meeting"));
    EXPECT_EQ(coordinator.recording().captureDescription(), QStringLiteral("Capturing Zoom"));
    const QString lock = QDir(root).filePath(QStringLiteral("recording.lock"));
    EXPECT_TRUE(QFile::exists(lock));
    ASSERT_TRUE(runEventsUntil([&] { return !server.notices().empty(); }));
    EXPECT_EQ(server.notices().front().title, QStringLiteral("Nalto is transcribing"));

    QElapsedTimer recorded;
    recorded.start();
    runEventsUntil([&] { return recorded.elapsed() >= 5000; }, 6000);
    coordinator.recording().stopRecording();
    ASSERT_TRUE(runEventsUntil([&] { return !coordinator.recording().phase().isRecording(); }));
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
    ASSERT_EQ(coordinator.work().processingQueue().size(), 1u);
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
    services.key = KeySource::keyring();
    services.store = &store;
    services.defaults = &defaults;
    SessionOrchestrator coordinator(std::move(services));
    coordinator.setRecordingEnvironment(RecordingEnvironment{});

    const std::optional<QString> answer = QCoro::waitFor(coordinator.recording().startRecordingAndWait());
    ASSERT_TRUE(coordinator.recording().phase().isFailed());
    EXPECT_EQ(coordinator.recording().phase().failure(), SessionOrchestrator::StartFailure::microphone);
    EXPECT_EQ(answer, PermissionsError{}.description());
    auto all = store.reads().allSessions();
    ASSERT_TRUE(all.ok());
    EXPECT_TRUE(all->empty());
    EXPECT_FALSE(coordinator.recordingGate()->state());
}

// What a CAF file's header says its audio takes, and the bytes of audio the file holds after the
// header; both -1 when the file has no audio chunk.
struct CafAudio {
    qint64 declared = -1;
    qint64 present = -1;
};

CafAudio cafAudio(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    qint64 at = 8; // after "caff", the version and the flags
    while (at + 12 <= bytes.size()) {
        const qint64 size = qFromBigEndian<qint64>(bytes.constData() + at + 4);
        // The audio chunk starts with a four-byte edit count.
        if (bytes.mid(at, 4) == "data")
            return {size - 4, bytes.size() - (at + 12 + 4)};
        if (size < 0)
            return {};
        at += 12 + size;
    }
    return {};
}

// The meetings' folder on a 1 MiB file system: the track files fill it within seconds and the writer
// fails; the stop keeps what the files hold (their headers cover every whole frame on disk), queues the
// meeting and tells the user why its recording ends early. On a file system with no room for a single
// file nothing is recorded, and the meeting fails with the writer's sentence as before.
TEST_F(SessionOrchestratorCaptureTest, AWriterThatRunsOutOfRoomKeepsWhatItWroteAndQueuesTheMeeting)
{
    NALTO_NEED_SERVICE(testsupport::pipewire());
    ASSERT_TRUE(virtualSpeaker(QStringLiteral("full-speaker")));
    auto mic = virtualMic(QStringLiteral("full-mic"));
    ASSERT_TRUE(mic);
    auto talking = play(QStringLiteral("full-mic-in"), toneFile(300, 30));
    auto zoomPlays = play(QStringLiteral("full-speaker"), toneFile(440, 30, 2), QStringLiteral("zoom"));
    auto zoomListens = listen(QStringLiteral("full-mic"), QStringLiteral("zoom"));
    ASSERT_TRUE(waitFor([] { return isInACall(QStringLiteral("zoom")); }));

    const QString sessions = QDir(DataDirectory::root()).filePath(QStringLiteral("Sessions"));
    ASSERT_TRUE(QDir().mkpath(sessions));
    platform::UserDefaults defaults(testsupport::freshDir() + QStringLiteral("/settings.conf"));
    SessionStore store(context());

    struct Case {
        const char* name;
        const char* mountOptions;
        bool audioKept;
    };
    // Three inodes: the folder itself, its backup tag and the meeting's folder; no track file after them.
    for (const Case& c : {Case{"the room runs out after audio was written", "size=1m", true},
                          Case{"no track file can be made", "size=1m,nr_inodes=3", false}}) {
        SCOPED_TRACE(c.name);
        if (testsupport::runCommand(QStringLiteral("mount"), {"-t", "tmpfs", "-o", c.mountOptions, "tmpfs", sessions}) != 0)
            GTEST_SKIP() << "a small file system cannot be mounted here";
        struct Unmount {
            QString path;
            ~Unmount() { testsupport::runCommand(QStringLiteral("umount"), {"-l", path}); }
        } unmount{sessions};

        SessionOrchestrator::Services services;
        services.key = KeySource::keyring();
        services.store = &store;
        services.defaults = &defaults;
        SessionOrchestrator coordinator(std::move(services));
        RecordingEnvironment env;
        env.recorder.mic.source = QStringLiteral("full-mic");
        env.speakers.makeReader = [](const SpeakerReaderChoice&) { return std::unique_ptr<SpeakerActivitySource>(); };
        coordinator.setRecordingEnvironment(std::move(env));

        coordinator.recording().startRecording();
        ASSERT_TRUE(runEventsUntil([&] { return !coordinator.recording().startQueued() && !coordinator.recording().isStarting(); }));
        ASSERT_TRUE(coordinator.recording().phase().isRecording()) << coordinator.recording().phase().message().toStdString();
        const SessionStore::MeetingPtr meeting = coordinator.recording().currentSession();
        const AudioFileWriter& writer = coordinator.recording().recorder()->writer();
        ASSERT_TRUE(runEventsUntil([&] { return writer.failure(AudioTrack::Mic) && writer.failure(AudioTrack::Remote); }));
        const QString failure = writer.firstFailure()->description();
        const int revision = coordinator.revision();
        LogCapture log;
        coordinator.recording().stopRecording();
        ASSERT_TRUE(runEventsUntil([&] { return !coordinator.recording().phase().isRecording(); }));

        const QString folder = DataDirectory::sessionFolder(meeting->id(), DataDirectory::root());
        if (!c.audioKept) {
            EXPECT_EQ(meeting->state(), SessionState::failed);
            EXPECT_EQ(meeting->errorMessage(), failure);
            EXPECT_TRUE(coordinator.work().processingQueue().empty());
            EXPECT_EQ(coordinator.revision(), revision + 1) << "the failure raised it, no queued run";
            EXPECT_EQ(coordinator.work().lastProcessingError(),
                      QStringLiteral("Transcribing \"Zoom meeting\" failed: ") + failure);
            EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
            continue;
        }
        EXPECT_EQ(meeting->state(), SessionState::processing);
        ASSERT_EQ(coordinator.work().processingQueue().size(), 1u);
        EXPECT_EQ(coordinator.work().processingQueue().front(), meeting);
        EXPECT_EQ(coordinator.revision(), revision + 1);
        EXPECT_EQ(coordinator.work().lastProcessingError(), QStringLiteral("Recording \"Zoom meeting\" was cut short: ") + failure
                                                          + QStringLiteral(" What was recorded until then will be transcribed."));
        // The first failure is the microphone's track: its warning says why the recording ends early.
        EXPECT_EQ(meeting->micWarning(), failure + QStringLiteral(" The recording ends there."));
        EXPECT_EQ(log.count(QStringLiteral("Recording of session %1 ended early, the audio written until then is kept: %2")
                                .arg(brisko::uuidText(meeting->id()), failure)),
                  1);
        for (const char* name : {"mic.caf", "remote.caf"}) {
            SCOPED_TRACE(name);
            const QString path = QDir(folder).filePath(QString::fromLatin1(name));
            const TrackFile track = readTrack(path);
            ASSERT_TRUE(track.ok);
            EXPECT_GT(track.frames(), 0u);
            // Nothing written is lost to a stale header: the header covers every whole frame on disk.
            const CafAudio audio = cafAudio(path);
            const qint64 frameBytes = audio.declared / qint64(std::max<size_t>(track.frames(), 1));
            ASSERT_GT(frameBytes, 0);
            EXPECT_EQ(audio.declared, qint64(track.frames()) * frameBytes);
            EXPECT_GE(audio.present, audio.declared);
            EXPECT_LT(audio.present - audio.declared, frameBytes);
        }
    }
}

} // namespace
