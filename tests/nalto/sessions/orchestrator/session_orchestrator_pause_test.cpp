// Pausing a real recording on the test's private audio server: the virtual microphone and the
// stand-in meeting app both play a tone, so a pause is a stretch of exact zeros in each track, where
// the meeting's pause offsets put it.
#include "../../store/store_fixture.h"
#include "base/uuid_text.h"
#include "capture_fixture.h"
#include "log_capture.h"
#include "nalto/files/data_directory.h"
#include "nalto/sessions/orchestrator/session_orchestrator.h"
#include "platform/defaults/user_defaults.h"
#include "services.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

using namespace capturetest;

namespace {

using Field = SessionOrchestrator::Field;
using MeetingPtr = SessionStore::MeetingPtr;

void runEventsFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    runEventsUntil([&] { return timer.elapsed() >= ms; }, ms + 1000);
}

// A run of exact zeros in one channel of a track, in seconds of the track.
struct Silence {
    double start = 0;
    double end = 0;
};

// Every run of exact zeros in one channel of a track that lasts at least `shortest` seconds, in order.
std::vector<Silence> silences(const TrackFile& track, double shortest)
{
    const double rate = track.sampleRate;
    std::vector<Silence> runs;
    size_t runStart = 0, run = 0;
    for (size_t frame = 0; frame <= track.frames(); ++frame) {
        if (frame < track.frames() && track.samples[frame * size_t(track.channels)] == 0.0f) {
            if (run++ == 0)
                runStart = frame;
            continue;
        }
        if (run > 0 && double(run) / rate >= shortest)
            runs.push_back({double(runStart) / rate, double(runStart + run) / rate});
        run = 0;
    }
    return runs;
}

// The loudest sample of one channel between two moments of the track, in seconds.
float peak(const TrackFile& track, double from, double to)
{
    float most = 0;
    const auto last = std::min(size_t(std::max(to, 0.0) * track.sampleRate), track.frames());
    for (auto frame = size_t(std::max(from, 0.0) * track.sampleRate); frame < last; ++frame)
        most = std::max(most, std::fabs(track.samples[frame * size_t(track.channels)]));
    return most;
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
    services.key = KeySource::keyring();
    services.store = &store;
    services.defaults = &defaults;
    SessionOrchestrator coordinator(std::move(services));
    RecordingEnvironment env;
    env.recorder.mic.source = QStringLiteral("pause-mic");
    env.speakers.makeReader = [](const SpeakerReaderChoice&) { return std::unique_ptr<SpeakerActivitySource>(); };
    coordinator.setRecordingEnvironment(std::move(env));

    // Nothing to pause or resume yet.
    coordinator.recording().pause();
    coordinator.recording().resume();
    EXPECT_FALSE(coordinator.recording().isPaused());

    coordinator.recording().startRecording();
    ASSERT_TRUE(runEventsUntil([&] { return coordinator.recording().phase().isRecording(); }))
        << coordinator.recording().phase().message().toStdString();
    const MeetingPtr meeting = coordinator.recording().currentSession();
    // The tracks begin between the meeting's start and this moment.
    const double recordingSeen = meeting->startedAt().msecsTo(QDateTime::currentDateTimeUtc()) / 1000.0;
    coordinator.recording().resume(); // not paused: nothing
    EXPECT_TRUE(meeting->pauseOffsets().isEmpty());

    runEventsFor(1500);
    LogCapture log;
    coordinator.recording().pause();
    coordinator.recording().pause(); // already paused: nothing more is stored
    EXPECT_TRUE(coordinator.recording().isPaused());
    EXPECT_EQ(meeting->pauseOffsets().size(), 1);
    EXPECT_EQ(coordinator.recording().recordingStatus().isPaused, true);
    runEventsFor(3000);
    coordinator.recording().resume();
    EXPECT_FALSE(coordinator.recording().isPaused());
    ASSERT_EQ(meeting->pauseOffsets().size(), 2);
    const QList<double> offsets = meeting->pauseOffsets();
    EXPECT_NEAR(offsets[1] - offsets[0], 3.0, 0.3);
    // The coordinator's own lines (the file writer also says "resumed" when capture catches up).
    const QString session = QStringLiteral("Session ") + brisko::uuidText(meeting->id());
    EXPECT_EQ(log.count(session + QStringLiteral(" paused")), 1);
    EXPECT_EQ(log.count(session + QStringLiteral(" resumed")), 1);

    runEventsFor(1500);
    // A stop while paused closes the pause before the meeting is marked processing.
    coordinator.recording().pause();
    std::optional<qsizetype> offsetsWhenProcessing;
    QObject::connect(&coordinator.recording(), &MeetingRecorder::changed, [&](MeetingRecorder::Field field) {
        if (field == MeetingRecorder::Field::phase && !coordinator.recording().phase().isRecording())
            offsetsWhenProcessing = meeting->pauseOffsets().size();
    });
    runEventsFor(500);
    const double stopAsked = meeting->startedAt().msecsTo(QDateTime::currentDateTimeUtc()) / 1000.0;
    coordinator.recording().stopRecording();
    ASSERT_TRUE(runEventsUntil([&] { return !coordinator.recording().phase().isRecording(); }));
    EXPECT_FALSE(coordinator.recording().isPaused());
    EXPECT_EQ(offsetsWhenProcessing, 4);
    ASSERT_EQ(meeting->pauseOffsets().size(), 4);
    ASSERT_TRUE(meeting->duration());
    EXPECT_LE(meeting->pauseOffsets()[3], *meeting->duration());
    EXPECT_EQ(meeting->state(), SessionState::processing);

    const QString folder = DataDirectory::sessionFolder(meeting->id(), DataDirectory::root());
    const QList<double> pauses = meeting->pauseOffsets();
    for (const char* name : {"mic.caf", "remote.caf"}) {
        SCOPED_TRACE(name);
        const TrackFile track = readTrack(QDir(folder).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(track.ok);
        const double length = double(track.frames()) / track.sampleRate;
        const std::vector<Silence> runs = silences(track, 0.2);
        // The marks place the track on the meeting's time, and one start of it must fit them all: it
        // began after the meeting did and before the test saw it recording; each pause lies inside a
        // stretch of silence (which a busy machine may lengthen: capture that fell behind is filled
        // with zeros, and so is a player's stream that fell behind); and it ends with the capture's
        // stop, after the stop was asked for and before the meeting closed the last pause.
        // `earliest` and `latest` bound that start, in seconds of the meeting.
        constexpr double slack = 0.3;
        double earliest = -slack;
        double latest = recordingSeen + slack;
        const auto startsHolding = [&](const Silence& run, double pauseStart, double pauseEnd) {
            return std::pair{std::max(earliest, pauseEnd - run.end - slack),
                             std::min(latest, pauseStart - run.start + slack)};
        };
        const auto first = std::ranges::find_if(runs, [&](const Silence& run) {
            const auto [from, to] = startsHolding(run, pauses[0], pauses[1]);
            return from <= to;
        });
        ASSERT_NE(first, runs.end()) << "no silence holds the pause from " << pauses[0] << " s to " << pauses[1]
                                     << " s of the meeting";
        std::tie(earliest, latest) = startsHolding(*first, pauses[0], pauses[1]);
        // The stop while paused leaves silence to the track's end.
        const Silence& last = runs.back();
        EXPECT_EQ(last.end, length);
        latest = std::min(latest, pauses[2] - last.start + slack);
        earliest = std::max(earliest, stopAsked - length - slack);
        latest = std::min(latest, pauses[3] - length + slack);
        EXPECT_LE(earliest, latest) << "the marks put the track's start both at " << earliest << " s and at " << latest
                                    << " s of the meeting";
        // Before the first pause and between the two, the tone was recorded.
        EXPECT_GT(peak(track, 0, first->start), 0.1f);
        EXPECT_GT(peak(track, first->end, last.start), 0.1f);
    }
}

} // namespace
