// The tick on the test's private audio server, driven by the test itself: automatic recording when
// a stand-in meeting app (a copy of pw-cat named "zoom" or "chrome") records from the virtual
// microphone, following the tap when the call moves to another app, and the capture's health on the
// recorder's own clock.
#include "../../store/store_fixture.h"
#include "capture_fixture.h"
#include "log_capture.h"
#include "nalto/capture/audio_process.h"
#include "nalto/capture/audio_recorder.h"
#include "nalto/sessions/orchestrator/session_orchestrator.h"
#include "platform/defaults/user_defaults.h"
#include "services.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <algorithm>
#include <thread>

using namespace capturetest;

namespace {

using Field = SessionOrchestrator::Field;
using MeetingPtr = SessionStore::MeetingPtr;

// A speaker reader that reads nothing; the test notes which readers were asked for.
class IdleReader : public SpeakerActivitySource {
public:
    void start(const QDateTime&, ActivityCallback, RosterCallback) override {}
    void stop() override {}
};

// Whether a process of this identity records from a source (holds the microphone).
bool holdsMic(const QString& identity)
{
    auto all = AudioProcess::all();
    if (!all)
        return false;
    return std::ranges::any_of(all.value(), [&](const AudioProcess& p) { return p.identity == identity && p.isRunningInput; });
}

class SessionOrchestratorAutoTest : public StoreFixture {
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        if (!testsupport::pipewire().ready)
            return;
        mic = virtualMic(micName);
        ASSERT_TRUE(mic);
        ASSERT_TRUE(virtualSpeaker(QStringLiteral("auto-speaker")));
        settingsPath = testsupport::freshDir() + QStringLiteral("/settings.conf");
        defaults = std::make_unique<platform::UserDefaults>(settingsPath);
        store = std::make_unique<SessionStore>(context());
    }

    void TearDown() override
    {
        coordinator.reset();
        StoreFixture::TearDown();
    }

    void make()
    {
        SessionOrchestrator::Services services;
        services.key = KeySource::keyring();
        services.store = store.get();
        services.defaults = defaults.get();
        coordinator = std::make_unique<SessionOrchestrator>(std::move(services));
        coordinator->setRecordingEnvironment(environment());
    }

    RecordingEnvironment environment()
    {
        RecordingEnvironment env;
        env.recorder.mic.source = micName;
        env.clock = clock;
        env.microphoneAccess = [this]() -> brisko::Status<PermissionsError> {
            if (micRefused)
                return brisko::fail(PermissionsError{});
            // Holds the attempt in its first step while the test looks at the tick.
            while (holdStart.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return {};
        };
        env.speakers.screenCaptureAllowed = [] { return false; };
        env.speakers.accessibilityTrusted = [] { return true; };
        env.speakers.makeReader = [this](const SpeakerReaderChoice& choice) -> std::unique_ptr<SpeakerActivitySource> {
            readers.push_back(choice.reader);
            return std::make_unique<IdleReader>();
        };
        env.measuring.noteSource = [this](const QUuid&, const CaptureTarget& target) {
            sources << target.description();
        };
        return env;
    }

    // One tick, and whatever start or stop it set off, to its end.
    void tick()
    {
        coordinator->tick();
        ASSERT_TRUE(runEventsUntil([&] {
            const bool stopping = coordinator->recording().phase().isRecording() && !coordinator->recording().recorder();
            return !coordinator->recording().tickRunning() && !coordinator->recording().startQueued() && !coordinator->recording().isStarting() && !stopping;
        }));
    }
    void ticks(int count)
    {
        for (int i = 0; i < count; ++i)
            tick();
    }
    void stop()
    {
        coordinator->recording().stopRecording();
        ASSERT_TRUE(runEventsUntil([&] { return !coordinator->recording().phase().isRecording(); }));
    }
    // The spacing of ticks that look for a change the audio server shows only after a while.
    static void pauseBetweenTicks()
    {
        QElapsedTimer timer;
        timer.start();
        runEventsUntil([&] { return timer.elapsed() >= 100; }, 1100);
    }
    // Once the microphone's timeline reaches the clock's present: a buffer came after the clock moved,
    // so the next tick reads figures of after the move.
    [[nodiscard]] bool micCaughtUp()
    {
        MicRecorder& mic = coordinator->recording().recorder()->mic();
        return waitFor([&] {
            const auto health = mic.health();
            return health && health->startedAt + health->written >= clock->now();
        });
    }
    // Once the tap has had audio at the clock's present: the next tick finds it calling, not quiet
    // since before the clock moved.
    [[nodiscard]] bool tapCaughtUp()
    {
        ProcessTapRecorder& tap = coordinator->recording().recorder()->tap();
        return waitFor([&] {
            const auto watch = tap.watch();
            return watch && watch->lastAudioAt >= clock->now();
        });
    }
    // Once a second of silence has come after the last buffer of the microphone that carried signal.
    [[nodiscard]] static bool quietForASecond(const MicRecorder& mic)
    {
        double signal = -1;
        double missingThen = 0;
        return waitFor(
            [&] {
                const auto health = mic.health();
                if (!health)
                    return false;
                if (health->signal != signal) {
                    signal = health->signal;
                    missingThen = health->missing;
                    return false;
                }
                return health->missing >= missingThen + 1.0;
            },
            20000);
    }

    // A stand-in meeting app in a call: it records from the virtual microphone and plays the call
    // (a tone, or the given file) into the speaker.
    struct App {
        std::unique_ptr<Child> listens;
        std::unique_ptr<Child> plays;
    };
    App appOnMic(const QString& binary, const QString& sound = {})
    {
        App app{listen(micName, binary),
                play(QStringLiteral("auto-speaker"), sound.isEmpty() ? toneFile(440, 60, 2) : sound, binary)};
        EXPECT_TRUE(waitFor([&] { return holdsMic(binary); })) << binary.toStdString() << " never took the microphone";
        return app;
    }
    void letGo(App& app, const QString& binary)
    {
        app = {};
        EXPECT_TRUE(waitFor([&] { return !holdsMic(binary); }));
    }
    // Only the app's recording ends; it keeps playing.
    void letGoOfMic(App& app, const QString& binary)
    {
        app.listens.reset();
        EXPECT_TRUE(waitFor([&] { return !holdsMic(binary); }));
    }

    std::vector<MeetingPtr> meetings()
    {
        auto all = store->reads().allSessions();
        return all.ok() ? *all : std::vector<MeetingPtr>{};
    }

    const QString micName = QStringLiteral("auto-mic");
    std::unique_ptr<Child> mic;
    QString settingsPath;
    std::shared_ptr<CaptureClock> clock = std::make_shared<HostClock>();
    std::unique_ptr<platform::UserDefaults> defaults;
    std::unique_ptr<SessionStore> store;
    std::unique_ptr<SessionOrchestrator> coordinator;
    bool micRefused = false;
    std::atomic<bool> holdStart{false};
    std::vector<SpeakerReader> readers;
    QStringList sources;
};

TEST_F(SessionOrchestratorAutoTest, AnAppOnTheMicStartsARecordingOnTheThirdTickAndItsReleaseStopsItOnTheEighth)
{
    NALTO_NEED_SERVICE(testsupport::pipewire());
    make();
    auto zoom = appOnMic(QStringLiteral("zoom"));
    LogCapture log;
    ticks(2);
    EXPECT_FALSE(coordinator->recording().phase().isRecording());
    EXPECT_EQ(coordinator->recording().autoPolicy().positivePolls, 2);
    tick();
    ASSERT_TRUE(coordinator->recording().phase().isRecording()) << coordinator->recording().phase().message().toStdString();
    EXPECT_EQ(log.count(QStringLiteral("Auto-starting recording for Zoom")), 1);
    EXPECT_EQ(coordinator->recording().captureDescription(), QStringLiteral("Capturing Zoom \u00b7 started automatically"));
    EXPECT_TRUE(coordinator->recording().startedAutomatically());
    const MeetingPtr meeting = coordinator->recording().currentSession();
    ASSERT_TRUE(meeting);
    EXPECT_EQ(meeting->title(), QStringLiteral("Zoom meeting"));

    letGo(zoom, QStringLiteral("zoom"));
    ticks(7);
    EXPECT_TRUE(coordinator->recording().phase().isRecording()) << "seven ticks without the app leave it running";
    EXPECT_EQ(log.count(QStringLiteral("Auto-stopping recording: the meeting app released the mic")), 0);
    tick();
    EXPECT_FALSE(coordinator->recording().phase().isRecording());
    EXPECT_EQ(log.count(QStringLiteral("Auto-stopping recording: the meeting app released the mic")), 1);
    EXPECT_EQ(meeting->state(), SessionState::processing);
    ASSERT_EQ(coordinator->work().processingQueue().size(), 1u);
    EXPECT_EQ(coordinator->work().processingQueue().front(), meeting);
}

TEST_F(SessionOrchestratorAutoTest, StoppedByHandWhileTheAppHoldsTheMicThreeMoreTicksStartANewOne)
{
    NALTO_NEED_SERVICE(testsupport::pipewire());
    make();
    auto zoom = appOnMic(QStringLiteral("zoom"));
    ticks(3);
    ASSERT_TRUE(coordinator->recording().phase().isRecording());
    const MeetingPtr first = coordinator->recording().currentSession();
    stop();
    ticks(2);
    EXPECT_FALSE(coordinator->recording().phase().isRecording());
    tick();
    ASSERT_TRUE(coordinator->recording().phase().isRecording());
    EXPECT_NE(coordinator->recording().currentSession(), first);
    EXPECT_TRUE(coordinator->recording().startedAutomatically());
    stop();
    EXPECT_EQ(meetings().size(), 2u);
}

// Polls that are skipped neither count nor reset; a recording started by hand outlives the app.
TEST_F(SessionOrchestratorAutoTest, NothingCountsWhileAStartFailedOrRunsOrAutoRecordIsOffAndManualRecordingsStay)
{
    NALTO_NEED_SERVICE(testsupport::pipewire());
    auto zoom = appOnMic(QStringLiteral("zoom"));

    defaults->set(QStringLiteral("autoRecord"), false);
    make();
    ticks(4);
    EXPECT_EQ(coordinator->recording().autoPolicy(), (AutoRecordPolicy{3, 8, 0, 0, false}));
    EXPECT_TRUE(meetings().empty());

    defaults->set(QStringLiteral("autoRecord"), true);
    make();
    ticks(2);
    micRefused = true;
    coordinator->recording().startRecording(); // a manual start resets the counters and fails
    ASSERT_TRUE(runEventsUntil([&] { return coordinator->recording().phase().isFailed(); }));
    EXPECT_EQ(coordinator->recording().autoPolicy().positivePolls, 0);
    micRefused = false;
    ticks(4);
    EXPECT_TRUE(coordinator->recording().phase().isFailed()) << "a failure on display rests the poll";
    EXPECT_EQ(coordinator->recording().autoPolicy().positivePolls, 0);

    // A start under way: the tick decides nothing while it waits for the microphone.
    holdStart = true;
    coordinator->recording().startRecording();
    ASSERT_TRUE(runEventsUntil([&] { return coordinator->recording().isStarting(); }));
    coordinator->tick();
    ASSERT_TRUE(runEventsUntil([&] { return !coordinator->recording().tickRunning(); }));
    EXPECT_EQ(coordinator->recording().autoPolicy().positivePolls, 0);
    holdStart = false;
    ASSERT_TRUE(runEventsUntil([&] { return !coordinator->recording().isStarting(); }));
    ASSERT_TRUE(coordinator->recording().phase().isRecording());
    EXPECT_FALSE(coordinator->recording().startedAutomatically());

    // Started by hand: the app letting go stops nothing.
    letGo(zoom, QStringLiteral("zoom"));
    ticks(10);
    EXPECT_TRUE(coordinator->recording().phase().isRecording());
    stop();
}

// The call moves from Chrome to Zoom: once the tap follows, the meeting follows, unless its title is
// one the user gave.
TEST_F(SessionOrchestratorAutoTest, TheMeetingFollowsTheTapToAnotherMeetingApp)
{
    NALTO_NEED_SERVICE(testsupport::pipewire());
    for (const bool renamed : {false, true}) {
        SCOPED_TRACE(renamed ? "a title the user gave" : "the default title");
        make();
        readers.clear();
        sources.clear();
        auto chrome = appOnMic(QStringLiteral("chrome"));
        coordinator->recording().startRecording();
        ASSERT_TRUE(runEventsUntil([&] { return coordinator->recording().phase().isRecording(); }));
        const MeetingPtr meeting = coordinator->recording().currentSession();
        EXPECT_EQ(meeting->title(), QStringLiteral("Google Chrome meeting"));
        EXPECT_EQ(coordinator->recording().tappedAppName(), QStringLiteral("Google Chrome"));
        if (renamed) {
            ASSERT_TRUE(store->edits().rename(meeting, QStringLiteral("Budget review")).ok());
        }
        const int revision = coordinator->revision();

        LogCapture log;
        auto zoom = appOnMic(QStringLiteral("zoom"));
        letGo(chrome, QStringLiteral("chrome"));
        const QString line = QStringLiteral("now captures Zoom, was Google Chrome");
        // The tap follows once the audio server lists Zoom's stream, which a busy machine delays: the
        // ticks go on, each after the last has finished, until one finds the change.
        QElapsedTimer following;
        following.start();
        while (log.messages().filter(line).isEmpty() && following.elapsed() < 30000) {
            tick();
            pauseBetweenTicks();
        }
        ASSERT_EQ(log.messages().filter(line).size(), 1);
        EXPECT_EQ(coordinator->recording().tappedAppName(), QStringLiteral("Zoom"));
        EXPECT_EQ(meeting->title(), renamed ? QStringLiteral("Budget review") : QStringLiteral("Zoom meeting"));
        EXPECT_EQ(meeting->platform(), Platform::Zoom);
        EXPECT_EQ(coordinator->recording().captureDescription(), QStringLiteral("Capturing Zoom"));
        EXPECT_EQ(coordinator->revision(), revision + 1);
        EXPECT_EQ(readers, (std::vector<SpeakerReader>{SpeakerReader::tileRoster, SpeakerReader::zoom}));
        EXPECT_EQ(sources, QStringList{"processes([], app: Zoom)"});
        ticks(2);
        EXPECT_EQ(log.messages().filter(line).size(), 1) << "the change is taken once";
        stop();
    }
}

class SessionOrchestratorHealthTest : public SessionOrchestratorAutoTest {
protected:
    SessionOrchestratorHealthTest() { clock = manual; }
    std::shared_ptr<ManualClock> manual = std::make_shared<ManualClock>();
};

TEST_F(SessionOrchestratorHealthTest, AMicrophoneThatFallsSilentIsStalledAfterEightSecondsAndReopenedAtMostEveryFifteen)
{
    NALTO_NEED_SERVICE(testsupport::pipewire());
    defaults->set(QStringLiteral("autoRecord"), false);
    make();
    // One second of tone, then silence: the microphone keeps delivering buffers, but nothing audible.
    const QString fed = QDir(testsupport::freshDir()).filePath(QStringLiteral("then-silence.wav"));
    ASSERT_EQ(testsupport::runCommand(QStringLiteral("sox"), {"-n", "-r", "48000", "-c", "1", fed, "synth", "1", "sine",
                                                              "300", "vol", "0.5", "pad", "0", "60"}),
              0);
    auto feeder = play(micName + QStringLiteral("-in"), fed);
    coordinator->recording().startRecording();
    ASSERT_TRUE(runEventsUntil([&] { return coordinator->recording().phase().isRecording(); }));
    MicRecorder& micRecorder = coordinator->recording().recorder()->mic();
    ASSERT_TRUE(waitFor([&] {
        const auto health = micRecorder.health();
        return health && health->lastSignalAt;
    })) << "the microphone never heard the tone";
    ASSERT_TRUE(quietForASecond(micRecorder)) << "the tone is over";

    const uint64_t generation = micRecorder.engineGeneration();
    manual->advance(7.5);
    ASSERT_TRUE(micCaughtUp());
    tick();
    EXPECT_FALSE(coordinator->recording().micStalled());
    manual->advance(1); // past 8 s after the end of the last audible buffer
    ASSERT_TRUE(micCaughtUp());
    tick();
    EXPECT_TRUE(coordinator->recording().micStalled());
    EXPECT_TRUE(waitFor([&] { return micRecorder.engineGeneration() == generation + 1; })) << "reopened once";
    manual->advance(14);
    ASSERT_TRUE(micCaughtUp());
    tick();
    EXPECT_TRUE(coordinator->recording().micStalled());
    // The check counts each reopen it asks for, before it asks.
    EXPECT_EQ(micRecorder.health()->restarts, 1) << "not again within 15 s";
    EXPECT_EQ(micRecorder.engineGeneration(), generation + 1);
    manual->advance(1);
    ASSERT_TRUE(micCaughtUp());
    tick();
    EXPECT_EQ(micRecorder.health()->restarts, 2);
    EXPECT_TRUE(waitFor([&] { return micRecorder.engineGeneration() == generation + 2; })) << "again after 15 s";
    stop();
    EXPECT_FALSE(coordinator->recording().micStalled());
}

TEST_F(SessionOrchestratorHealthTest, ASilentMeetingAppIsFlaggedAfterAMinuteAndLoggedOnEachTurn)
{
    NALTO_NEED_SERVICE(testsupport::pipewire());
    defaults->set(QStringLiteral("autoRecord"), false);
    make();
    const QString line = QStringLiteral("Tap: nothing audible from the other side after 60 s");
    auto zoom = appOnMic(QStringLiteral("zoom"), toneFile(0, 60, 2));
    LogCapture log;
    for (int call = 1; call <= 2; ++call) {
        SCOPED_TRACE(call);
        coordinator->recording().startRecording();
        ASSERT_TRUE(runEventsUntil([&] { return coordinator->recording().phase().isRecording(); }));
        ASSERT_EQ(coordinator->recording().tappedAppName(), QStringLiteral("Zoom"));
        ASSERT_TRUE(tapCaughtUp());
        manual->advance(59);
        ASSERT_TRUE(tapCaughtUp());
        tick();
        EXPECT_FALSE(coordinator->recording().remoteSilent());
        manual->advance(1);
        ASSERT_TRUE(tapCaughtUp());
        tick();
        EXPECT_TRUE(coordinator->recording().remoteSilent());
        tick();
        EXPECT_TRUE(coordinator->recording().remoteSilent());
        EXPECT_EQ(log.count(line), call) << "logged when it turns true, not while it stays";
        stop();
        EXPECT_FALSE(coordinator->recording().remoteSilent());
    }

    // Capturing system audio, the other side is never called silent.
    letGoOfMic(zoom, QStringLiteral("zoom"));
    coordinator->recording().startRecording();
    ASSERT_TRUE(runEventsUntil([&] { return coordinator->recording().phase().isRecording(); }));
    ASSERT_FALSE(coordinator->recording().tappedAppName());
    ASSERT_TRUE(tapCaughtUp());
    manual->advance(120);
    ASSERT_TRUE(tapCaughtUp());
    tick();
    EXPECT_FALSE(coordinator->recording().remoteSilent());
    stop();
}

} // namespace
