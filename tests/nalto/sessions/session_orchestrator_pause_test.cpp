// Pausing a real recording on the test's private audio server: the virtual microphone and the
// stand-in meeting app both play a tone, so every stretch of exact zeros in a track is the pause.
#include "../store/store_fixture.h"
#include "capture_fixture.h"
#include "log_capture.h"
#include "nalto/files/data_directory.h"
#include "nalto/sessions/orchestrator/session_orchestrator.h"
#include "platform/defaults/user_defaults.h"
#include "services.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <cmath>

using namespace capturetest;

namespace {

using Field = SessionOrchestrator::Field;
using MeetingPtr = SessionStore::MeetingPtr;

bool runEventsUntil(const std::function<bool()>& condition, int timeoutMs = 20000)
{
    return waitFor(
        [&] {
            QCoreApplication::processEvents();
            return condition();
        },
        timeoutMs);
}

void runEventsFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    runEventsUntil([&] { return timer.elapsed() >= ms; }, ms + 1000);
}

// The longest run of exact zeros in one channel of a track, as (first frame, frames).
std::pair<size_t, size_t> longestSilence(const TrackFile& track)
{
    std::pair<size_t, size_t> best{0, 0};
    size_t runStart = 0, run = 0;
    for (size_t frame = 0; frame < track.frames(); ++frame) {
        if (track.samples[frame * size_t(track.channels)] == 0.0f) {
            if (run++ == 0)
                runStart = frame;
            if (run > best.second)
                best = {runStart, run};
        } else {
            run = 0;
        }
    }
    return best;
}

class SessionOrchestratorPauseTest : public StoreFixture {};

TEST_F(SessionOrchestratorPauseTest, APausedSpanIsDigitalSilenceInBothTracksAndTheTimelineStaysWhole)
{
    NALTO_NEED_SERVICE(testsupport::pipewire());
    ASSERT_TRUE(virtualSpeaker(QStringLiteral("pause-speaker")));
    auto mic = virtualMic(QStringLiteral("pause-mic"));
    ASSERT_TRUE(mic);
    auto talking = play(QStringLiteral("pause-mic-in"), toneFile(300, 60));
    auto zoomPlays = play(QStringLiteral("pause-speaker"), toneFile(440, 60, 2), QStringLiteral("zoom"));
    auto zoomListens = listen(QStringLiteral("pause-mic"), QStringLiteral("zoom"));
    ASSERT_TRUE(waitFor([&] {
        auto all = AudioProcess::all();
        return all && std::ranges::any_of(all.value(), [](const AudioProcess& p) { return p.identity == u"zoom" && p.isRunningInput; });
    }));

    platform::UserDefaults defaults(testsupport::freshDir() + QStringLiteral("/settings.conf"));
    defaults.set(QStringLiteral("autoRecord"), false);
    SessionStore store(context());
    SessionOrchestrator::Services services;
    services.store = &store;
    services.defaults = &defaults;
    SessionOrchestrator coordinator(std::move(services));
    RecordingEnvironment env;
    env.recorder.mic.source = QStringLiteral("pause-mic");
    env.speakers.makeReader = [](const SpeakerReaderChoice&) { return std::unique_ptr<SpeakerActivitySource>(); };
    coordinator.setRecordingEnvironment(std::move(env));

    // Nothing to pause or resume yet.
    coordinator.pause();
    coordinator.resume();
    EXPECT_FALSE(coordinator.isPaused());

    coordinator.startRecording();
    ASSERT_TRUE(runEventsUntil([&] { return coordinator.phase().isRecording(); }))
        << coordinator.phase().message().toStdString();
    const MeetingPtr meeting = coordinator.currentSession();
    QElapsedTimer wall;
    wall.start();
    coordinator.resume(); // not paused: nothing
    EXPECT_TRUE(meeting->pauseOffsets().isEmpty());

    runEventsFor(1500);
    LogCapture log;
    coordinator.pause();
    coordinator.pause(); // already paused: nothing more is stored
    EXPECT_TRUE(coordinator.isPaused());
    EXPECT_EQ(meeting->pauseOffsets().size(), 1);
    EXPECT_EQ(coordinator.recordingStatus().isPaused, true);
    runEventsFor(3000);
    coordinator.resume();
    EXPECT_FALSE(coordinator.isPaused());
    ASSERT_EQ(meeting->pauseOffsets().size(), 2);
    const QList<double> offsets = meeting->pauseOffsets();
    EXPECT_NEAR(offsets[1] - offsets[0], 3.0, 0.3);
    EXPECT_EQ(log.messages().filter(QStringLiteral("paused")).size(), 1);
    EXPECT_EQ(log.messages().filter(QStringLiteral("resumed")).size(), 1);

    runEventsFor(1500);
    // A stop while paused closes the pause before the meeting is marked processing.
    coordinator.pause();
    std::optional<qsizetype> offsetsWhenProcessing;
    QObject::connect(&coordinator, &SessionOrchestrator::changed, [&](Field field) {
        if (field == Field::phase && !coordinator.phase().isRecording())
            offsetsWhenProcessing = meeting->pauseOffsets().size();
    });
    runEventsFor(500);
    coordinator.stopRecording();
    ASSERT_TRUE(runEventsUntil([&] { return !coordinator.phase().isRecording(); }));
    const double wallSeconds = wall.elapsed() / 1000.0;
    EXPECT_FALSE(coordinator.isPaused());
    EXPECT_EQ(offsetsWhenProcessing, 4);
    ASSERT_EQ(meeting->pauseOffsets().size(), 4);
    ASSERT_TRUE(meeting->duration());
    EXPECT_LE(meeting->pauseOffsets()[3], *meeting->duration());
    EXPECT_EQ(meeting->state(), SessionState::processing);

    const QString folder = DataDirectory::sessionFolder(meeting->id(), DataDirectory::root());
    // The tracks begin a moment after the meeting's start; the pause sits where its offset says.
    const double pauseStart = offsets[0];
    for (const char* name : {"mic.caf", "remote.caf"}) {
        SCOPED_TRACE(name);
        const TrackFile track = readTrack(QDir(folder).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(track.ok);
        const double length = double(track.frames()) / track.sampleRate;
        // The track runs from the capture's start to its stop: the wall time, pauses included.
        EXPECT_NEAR(length, wallSeconds, 0.6);
        // The first pause is one stretch of exact zeros of about three seconds, where it happened.
        std::vector<float> firstPart(track.samples.begin(),
                                     track.samples.begin() + std::ptrdiff_t(size_t(4.5 * track.sampleRate) * size_t(track.channels)));
        TrackFile head = track;
        head.samples = firstPart;
        const auto [first, frames] = longestSilence(head);
        EXPECT_NEAR(double(frames) / track.sampleRate, 3.0, 0.25);
        EXPECT_NEAR(double(first) / track.sampleRate, pauseStart, 0.6);
        // Before the pause the tone was recorded.
        std::vector<float> before;
        for (size_t f = 0; f < first; ++f)
            before.push_back(track.samples[f * size_t(track.channels)]);
        EXPECT_GT(*std::ranges::max_element(before), 0.1f);
    }
}

} // namespace
