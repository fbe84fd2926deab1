// A recording's start and stop through the coordinator over a real store file in the test's private
// data root. The recorder's devices open at once here (the capture tests' openers), so each start
// step and each failure can be driven; the recording on a real audio server is in
// session_orchestrator_capture_test.
#include "../../live/quiet_language.h"
#include "../../store/store_fixture.h"
#include "../../store/store_file_sql.h"
#include "base/uuid_text.h"
#include "capture_fixture.h"
#include "log_capture.h"
#include "memory_calendar.h"
#include "meeting_tracks.h"
#include "nalto/calendar/calendar_service.h"
#include "nalto/files/audio_seal.h"
#include "nalto/files/data_directory.h"
#include "nalto/live/live_preview.h"
#include "nalto/sessions/orchestrator/session_orchestrator.h"
#include "nalto/transcription/transcriber_error.h"
#include "platform/defaults/user_defaults.h"

#include <QCoroTask>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <atomic>

namespace {

using Phase = SessionOrchestrator::Phase;
using StartFailure = SessionOrchestrator::StartFailure;
using Field = SessionOrchestrator::Field;

class SessionOrchestratorRecordingTest : public StoreFixture {
protected:
    using MeetingPtr = SessionStore::MeetingPtr;

    void SetUp() override
    {
        StoreFixture::SetUp();
        root = DataDirectory::root();
        QFile::remove(QDir(root).filePath(QStringLiteral("Sessions")));
        QDir(QDir(root).filePath(QStringLiteral("Sessions"))).removeRecursively();
        defaults = std::make_unique<platform::UserDefaults>(testsupport::freshDir() + QStringLiteral("/settings.conf"));
        store = std::make_unique<SessionStore>(context());
        remake();
    }

    // A coordinator afresh over the same store and settings, with the calendar given.
    void remake(CalendarService* calendar = nullptr)
    {
        coordinator.reset();
        SessionOrchestrator::Services services;
        services.key = KeySource::keyring();
        services.store = store.get();
        services.defaults = defaults.get();
        services.calendar = calendar;
        coordinator = std::make_unique<SessionOrchestrator>(std::move(services));
        coordinator->setRecordingEnvironment(environment());
    }

    // The call under way on the user's calendar, started two minutes ago.
    static platform::calendar::StoreEvent weeklySync(const QString& identifier)
    {
        platform::calendar::StoreEvent sync;
        sync.identifier = identifier;
        sync.title = QStringLiteral("Weekly sync");
        sync.start = QDateTime::currentDateTimeUtc().addSecs(-120);
        sync.end = sync.start->addSecs(1800);
        sync.attendees = QList<platform::calendar::Participant>{{QStringLiteral("Anna Lind"), QStringLiteral("mailto:anna@example.com")}};
        return sync;
    }

    RecordingEnvironment environment()
    {
        RecordingEnvironment env;
        env.microphoneAccess = [this]() -> brisko::Status<PermissionsError> {
            return requestMicrophoneAccess([this]() -> brisko::Status<platform::audio::PipeWireError> {
                if (micRefused)
                    return brisko::fail(platform::audio::PipeWireError{-2, QStringLiteral("no source")});
                return {};
            });
        };
        env.captureTarget = [] {
            return CaptureTarget::processes({41}, capturetest::meetingApp("Zoom"));
        };
        env.clock = clock;
        env.recorder.mic.openEngine = [](MicRecorder&, uint64_t) -> brisko::Result<std::unique_ptr<MicEngine>, CaptureError> {
            return std::make_unique<MicEngine>();
        };
        env.recorder.tap.openTap = [this](ProcessTapRecorder&,
                                          const CaptureTarget&) -> brisko::Result<std::unique_ptr<TapEngine>, CaptureError> {
            if (tapRefused)
                return brisko::fail(CaptureError::atStep(QStringLiteral("Creating tap stream"), -1, QStringLiteral("refused")));
            return std::make_unique<TapEngine>();
        };
        env.recorder.tap.listProcesses = [] { return brisko::Result<std::vector<AudioProcess>, CaptureError>({}); };
        env.postNotice = [this](bool automatic, const std::optional<QString>& app) {
            notices << RecordingNotice::title(automatic, app);
        };
        env.removeNotice = [this] { ++removed; };
        env.measuring.beginRecording = [this](const QUuid& id, const CaptureTarget& target) {
            measured << QStringLiteral("begin %1 %2").arg(id == coordinator->recording().currentSession()->id()).arg(target.description());
        };
        env.measuring.endRecording = [this](const QUuid&) { measured << QStringLiteral("end"); };
        env.measuring.activity = [this](const QString& label) { measured << label; };
        return env;
    }

    // Runs the event loop until the start attempt has ended.
    void started()
    {
        ASSERT_TRUE(capturetest::waitFor([&] {
            QCoreApplication::processEvents();
            return !coordinator->recording().startQueued() && !coordinator->recording().isStarting();
        }));
    }
    void stopped()
    {
        ASSERT_TRUE(capturetest::waitFor([&] {
            QCoreApplication::processEvents();
            return !coordinator->recording().phase().isRecording();
        }));
    }

    std::vector<MeetingPtr> meetings()
    {
        auto all = store->reads().allSessions();
        EXPECT_TRUE(all.ok());
        return all.ok() ? *all : std::vector<MeetingPtr>{};
    }
    QString lockPath() const { return QDir(root).filePath(QStringLiteral("recording.lock")); }

    QString root;
    std::shared_ptr<capturetest::ManualClock> clock = std::make_shared<capturetest::ManualClock>();
    std::unique_ptr<platform::UserDefaults> defaults;
    std::unique_ptr<SessionStore> store;
    std::unique_ptr<SessionOrchestrator> coordinator;
    bool micRefused = false;
    bool tapRefused = false;
    QStringList notices;
    QStringList measured;
    int removed = 0;
};

TEST_F(SessionOrchestratorRecordingTest, AStartMovesTheFlagsInOrderAndAStopHandsTheMeetingOn)
{
    QStringList order;
    QObject::connect(&coordinator->recording(), &MeetingRecorder::changed, [&](MeetingRecorder::Field field) {
        using Field = MeetingRecorder::Field;
        const auto& c = *coordinator;
        switch (field) {
        case Field::startQueued:
            order << QStringLiteral("queued %1").arg(c.recording().startQueued());
            break;
        case Field::isStarting:
            order << QStringLiteral("starting %1").arg(c.recording().isStarting());
            break;
        case Field::phase:
            order << QStringLiteral("recording %1 gate %2").arg(c.recording().phase().isRecording()).arg(c.recordingGate()->state());
            break;
        default:
            break;
        }
    });
    coordinator->recording().startRecording();
    EXPECT_EQ(coordinator->recording().recordingStatus(), (MeetingRecorder::RecordingStatus{false, true, false, false}));
    coordinator->recording().startRecording(); // a start is queued: nothing more
    started();
    EXPECT_EQ(order, (QStringList{"queued 1", "queued 0", "starting 1", "recording 1 gate 1", "starting 0"}));

    const MeetingPtr meeting = coordinator->recording().currentSession();
    ASSERT_TRUE(meeting);
    EXPECT_EQ(meeting->title(), QStringLiteral("Zoom meeting"));
    EXPECT_EQ(meeting->state(), SessionState::recording);
    EXPECT_EQ(coordinator->recording().captureDescription(), QStringLiteral("Capturing Zoom"));
    EXPECT_EQ(coordinator->recording().tappedAppName(), QStringLiteral("Zoom"));
    EXPECT_TRUE(QFile::exists(lockPath()));
    EXPECT_TRUE(QDir(DataDirectory::sessionFolder(meeting->id(), root)).exists());
    EXPECT_EQ(coordinator->revision(), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(notices, QStringList{"Nalto is transcribing"});

    EXPECT_TRUE(coordinator->recordingGate()->state());
    // The microphone heard something, so the stop leaves no warning.
    coordinator->recording().recorder()->mic().handleBuffer(capturetest::sine(capturetest::mono(48000), 4800, 440), std::nullopt);
    coordinator->recording().stopRecording();
    EXPECT_EQ(coordinator->recording().recorder(), nullptr) << "the recorder is cleared as the stop begins";
    coordinator->recording().stopRecording(); // a second stop meanwhile does nothing
    stopped();
    EXPECT_EQ(meeting->state(), SessionState::processing);
    EXPECT_TRUE(meeting->endedAt());
    EXPECT_FALSE(meeting->micWarning());
    EXPECT_FALSE(meeting->remoteWarning());
    EXPECT_FALSE(QFile::exists(lockPath()));
    EXPECT_FALSE(coordinator->recording().currentSession());
    EXPECT_FALSE(coordinator->recording().captureDescription());
    EXPECT_FALSE(coordinator->recordingGate()->state());
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(coordinator->revision(), 2);
    ASSERT_EQ(coordinator->work().processingQueue().size(), 1u);
    EXPECT_EQ(coordinator->work().processingQueue().front(), meeting);
    // The recording is measured from its start to its stop, and the diagnostics label follows it.
    EXPECT_EQ(measured, (QStringList{"begin 1 processes([41], app: Zoom)", "recording", "end", "idle"}));
}

// The start never waits for the calendar: with the calendar's read held on its worker, the recording
// starts and runs; the provisional link is saved, and views told, once the read answers.
TEST_F(SessionOrchestratorRecordingTest, TheStartDoesNotWaitForTheCalendarsRead)
{
    testsupport::GatedCalendar calendars;
    calendars.list = {weeklySync(QStringLiteral("gated/sync"))};
    defaults->set(CalendarService::accessKey, QStringLiteral("granted"));
    CalendarService calendar(calendars, *defaults, [](std::function<void(CalendarService::AccessReply)> answer) { answer(true); });
    remake(&calendar);

    coordinator->recording().startRecording();
    started();
    const MeetingPtr meeting = coordinator->recording().currentSession();
    ASSERT_TRUE(meeting);
    EXPECT_TRUE(coordinator->recording().phase().isRecording());
    EXPECT_EQ(meeting->state(), SessionState::recording);
    ASSERT_TRUE(capturetest::waitFor([&] { return calendars.readWaiting(); }));
    EXPECT_FALSE(meeting->calendarEventID()) << "nothing is linked before the calendar answers";
    const int revision = coordinator->revision();

    calendars.open();
    ASSERT_TRUE(capturetest::waitFor([&] {
        QCoreApplication::processEvents();
        return meeting->calendarEventID().has_value();
    }));
    EXPECT_EQ(meeting->calendarEventTitle(), QStringLiteral("Weekly sync"));
    EXPECT_TRUE(coordinator->recording().provisionalCalendarMatches().contains(meeting->id()));
    EXPECT_GT(coordinator->revision(), revision);
    EXPECT_TRUE(coordinator->recording().phase().isRecording());

    coordinator->recording().stopRecording();
    stopped();
    coordinator.reset(); // before the calendar it reads
}

// Processing never waits for the user: a recording stopped while the calendar question is open is
// transcribed to the end without its event, and matched with it (and saved) once the user grants access.
TEST_F(SessionOrchestratorRecordingTest, AnOpenCalendarQuestionHoldsNoTranscriptAndAGrantMatchesLater)
{
    testsupport::MemoryCalendar calendars;
    calendars.list = {weeklySync(QStringLiteral("memory/sync"))};
    std::vector<std::function<void(CalendarService::AccessReply)>> asked;
    CalendarService calendar(calendars, *defaults, [&](std::function<void(CalendarService::AccessReply)> answer) {
        asked.push_back(std::move(answer));
    });
    remake(&calendar);
    AfterCallWork::Environment work = AfterCallWork::Environment::standard(KeySource::keyring());
    const auto key = [] {
        AudioSeal::Key made;
        made.bytes.fill(7);
        return brisko::Result<AudioSeal::Key, KeyError>(made);
    };
    work.openingKey = key;
    work.sealingKey = key;
    work.fullUserName = [] { return QStringLiteral("Test User"); };
    work.transcribe = [](const TranscriptionPipeline&, const QString&, const QString&, TranscriptionLocale, std::stop_token) {
        return brisko::Result<TranscriptionPipeline::Output, TranscriptionError>(TranscriptionPipeline::Output{
            {MergedSegment{0, 1, QStringLiteral("Speaker 1"), QStringLiteral("Hello"), AudioTrack::Remote, std::nullopt, {}}},
            TranscriptionLocale::enUS});
    };
    coordinator->work().setEnvironment(std::move(work));

    coordinator->recording().startRecording();
    started();
    const MeetingPtr meeting = coordinator->recording().currentSession();
    ASSERT_TRUE(meeting);
    coordinator->recording().recorder()->mic().handleBuffer(capturetest::sine(capturetest::mono(48000), 4800, 440), std::nullopt);
    coordinator->recording().stopRecording();
    stopped();
    ASSERT_TRUE(capturetest::waitFor([&] {
        QCoreApplication::processEvents();
        return meeting->state() == SessionState::done;
    })) << "the transcript does not wait for the answer";
    EXPECT_EQ(SessionReads::mergedSegments(*meeting).size(), 1u);
    EXPECT_EQ(asked.size(), 1u) << "the question is put once";
    EXPECT_FALSE(meeting->calendarEventID());
    EXPECT_FALSE(defaults->stringValue(CalendarService::accessKey));

    const int revision = coordinator->revision();
    ASSERT_FALSE(asked.empty());
    asked.front()(true);
    ASSERT_TRUE(capturetest::waitFor([&] {
        QCoreApplication::processEvents();
        return meeting->calendarEventID().has_value();
    }));
    EXPECT_EQ(meeting->calendarEventTitle(), QStringLiteral("Weekly sync"));
    EXPECT_EQ(defaults->stringValue(CalendarService::accessKey), QStringLiteral("granted"));
    EXPECT_FALSE(context().hasChanges()) << "the match is saved";
    EXPECT_GT(coordinator->revision(), revision);
    EXPECT_EQ(meeting->state(), SessionState::done);
    coordinator.reset(); // before the calendar it reads
}

// Pause and resume act only on a recording under way: silence goes to the tracks meanwhile, and the
// pause's start and end are stored with the meeting.
TEST_F(SessionOrchestratorRecordingTest, PauseAndResumeOnlyWhileRecording)
{
    coordinator->recording().pause();
    coordinator->recording().resume();
    EXPECT_FALSE(coordinator->recording().isPaused());

    coordinator->recording().startRecording();
    started();
    const MeetingPtr meeting = coordinator->recording().currentSession();
    ASSERT_TRUE(meeting);
    coordinator->recording().resume(); // not paused: nothing
    EXPECT_TRUE(meeting->pauseOffsets().isEmpty());
    coordinator->recording().pause();
    EXPECT_TRUE(coordinator->recording().isPaused());
    EXPECT_TRUE(coordinator->recording().recorder()->tee().paused());
    EXPECT_EQ(meeting->pauseOffsets().size(), 1);
    coordinator->recording().pause(); // already paused: nothing
    EXPECT_EQ(meeting->pauseOffsets().size(), 1);
    coordinator->recording().resume();
    EXPECT_FALSE(coordinator->recording().isPaused());
    EXPECT_FALSE(coordinator->recording().recorder()->tee().paused());
    EXPECT_EQ(meeting->pauseOffsets().size(), 2);
    coordinator->recording().stopRecording();
    stopped();
    EXPECT_EQ(meeting->pauseOffsets().size(), 2);
}

// A pause whose save fails is kept by the coordinator, logged with the store's sentence, and stored
// with the next save that works: the resume's, or the stop's mark for processing.
TEST_F(SessionOrchestratorRecordingTest, PausesWhoseSaveFailedGoWithTheNextSaveThatWorks)
{
    coordinator->recording().startRecording();
    started();
    const MeetingPtr meeting = coordinator->recording().currentSession();
    ASSERT_TRUE(meeting);
    const auto refuseSaves = [this](bool refusing) {
        storetest::runSql(path, refusing ? "CREATE TRIGGER refuse BEFORE UPDATE ON \"MeetingSession\" "
                                           "BEGIN SELECT RAISE(ABORT, 'refused'); END"
                                         : "DROP TRIGGER refuse");
    };
    const auto stored = [this, &meeting] {
        auto fresh = container->makeContext();
        auto rows = (*fresh)->fetch<MeetingSession>({entityIndex(MeetingEntity::session),
                                                     objectstore::Predicate::equal({MeetingSession::Field::id}, meeting->id()),
                                                     {},
                                                     {}});
        return rows.ok() && rows->size() == 1 ? rows->front()->pauseOffsets() : QList<double>{-1};
    };
    const QString failed = QStringLiteral("Keeping the pause of session %1 failed: ").arg(brisko::uuidText(meeting->id()));
    const auto failures = [&failed](const LogCapture& log) {
        return std::ranges::count_if(log.messages(), [&failed](const QString& line) {
            return line.startsWith(failed) && line.size() > failed.size();
        });
    };

    {
        LogCapture log;
        refuseSaves(true);
        coordinator->recording().pause();
        EXPECT_TRUE(coordinator->recording().isPaused()) << "the pause itself happens";
        EXPECT_EQ(failures(log), 1);
        refuseSaves(false);
    }
    EXPECT_TRUE(stored().isEmpty());
    coordinator->recording().resume();
    ASSERT_EQ(stored().size(), 2) << "the resume's save keeps the failed pause too";
    EXPECT_LE(stored()[0], stored()[1]);

    {
        LogCapture log;
        refuseSaves(true);
        coordinator->recording().pause();
        coordinator->recording().resume();
        coordinator->recording().pause();
        EXPECT_EQ(failures(log), 3);
        refuseSaves(false);
    }
    EXPECT_EQ(stored().size(), 2);
    coordinator->recording().stopRecording(); // while paused: the stop ends the pause
    stopped();
    EXPECT_EQ(meeting->state(), SessionState::processing);
    const QList<double> pauses = stored();
    ASSERT_EQ(pauses.size(), 6) << "nothing of the pauses is lost";
    EXPECT_TRUE(std::ranges::is_sorted(pauses));
    EXPECT_EQ(meeting->pauseOffsets(), pauses);
}

// Another transcription is queued only for a failed meeting that still has its audio, once.
TEST_F(SessionOrchestratorRecordingTest, RetranscribeQueuesAFailedMeetingWithAudioOnce)
{
    auto failed = newMeeting(QStringLiteral("Budget"));
    failed->setStateRaw(QStringLiteral("failed"));
    failed->setErrorMessage(QStringLiteral("The meeting audio is empty."));
    auto noAudio = newMeeting(QStringLiteral("Old"));
    noAudio->setStateRaw(QStringLiteral("failed"));
    noAudio->setAudioDeletedAt(at(100));
    auto done = newMeeting(QStringLiteral("Done"));
    done->setStateRaw(QStringLiteral("done"));
    save();
    testsupport::placeTrack(failed->id(), "mic.caf");

    coordinator->edits().retranscribe(noAudio);
    coordinator->edits().retranscribe(done);
    EXPECT_TRUE(coordinator->work().processingQueue().empty());

    coordinator->edits().retranscribe(failed);
    ASSERT_EQ(coordinator->work().processingQueue().size(), 1u);
    EXPECT_EQ(failed->state(), SessionState::processing);
    EXPECT_FALSE(failed->errorMessage());
    EXPECT_TRUE(failed->endedAt()); // set to now when it had none
    EXPECT_EQ(coordinator->revision(), 1);

    failed->setStateRaw(QStringLiteral("failed")); // failed again while still queued
    coordinator->edits().retranscribe(failed);
    EXPECT_EQ(coordinator->work().processingQueue().size(), 1u);
}

// Every failing step ends in a failed phase that says why, with nothing of the attempt left behind.
TEST_F(SessionOrchestratorRecordingTest, AFailedStartSaysWhyAndLeavesNoMeeting)
{
    const QString sessions = QDir(root).filePath(QStringLiteral("Sessions"));
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::function<void()> undo;
        StartFailure reason;
        QString message; // empty: the error's own sentence, not checked here
    };
    const std::vector<Case> cases{
        {"no microphone", [&] { micRefused = true; }, [&] { micRefused = false; }, StartFailure::microphone,
         PermissionsError{}.description()},
        {"the store refuses the meeting",
         [&] {
             storetest::runSql(path, "CREATE TRIGGER refuse BEFORE INSERT ON \"MeetingSession\" "
                                     "BEGIN SELECT RAISE(ABORT, 'refused'); END");
         },
         [&] { storetest::runSql(path, "DROP TRIGGER refuse"); }, StartFailure::other, {}},
        {"a file where the meetings' folder belongs",
         [&] {
             QDir(sessions).removeRecursively();
             QFile file(sessions);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         },
         [&] { QFile::remove(sessions); }, StartFailure::other, {}},
        {"the capture does not start", [&] { tapRefused = true; }, [&] { tapRefused = false; },
         StartFailure::audioCapture, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        LogCapture log;
        const std::optional<QString> answer = QCoro::waitFor(coordinator->recording().startRecordingAndWait());
        c.undo();
        ASSERT_TRUE(coordinator->recording().phase().isFailed());
        EXPECT_EQ(coordinator->recording().phase().failure(), c.reason);
        EXPECT_EQ(answer, coordinator->recording().phase().message());
        if (!c.message.isEmpty()) {
            EXPECT_EQ(coordinator->recording().phase().message(), c.message);
        }
        EXPECT_TRUE(meetings().empty());
        EXPECT_FALSE(coordinator->recording().isStarting());
        EXPECT_FALSE(coordinator->recordingGate()->state());
        EXPECT_FALSE(QFile::exists(lockPath()));
        EXPECT_EQ(coordinator->revision(), 0);
        const QStringList failedLines = log.messages().filter(QStringLiteral("Recording failed to start: "));
        EXPECT_EQ(failedLines.size(), c.reason == StartFailure::audioCapture ? 1 : 0);
        if (c.reason == StartFailure::audioCapture) {
            // The meeting's folder went with the meeting.
            EXPECT_TRUE(QDir(sessions).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
        }
    }
    // A start after a failure clears it and records.
    EXPECT_EQ(QCoro::waitFor(coordinator->recording().startRecordingAndWait()), std::nullopt);
    EXPECT_TRUE(coordinator->recording().phase().isRecording());
    coordinator->recording().stopRecording();
    stopped();
}

TEST_F(SessionOrchestratorRecordingTest, StartAndWaitAnswersForAnAttemptThatEndedAtItsGuards)
{
    coordinator->recording().startRecording();
    started();
    ASSERT_TRUE(coordinator->recording().phase().isRecording());
    // A recording runs: the request does nothing and the answer is that nothing started.
    EXPECT_EQ(QCoro::waitFor(coordinator->recording().startRecordingAndWait()), std::nullopt);
    coordinator->recording().stopRecording();
    stopped();
    // Stopping with nothing recording does nothing at all.
    const int revision = coordinator->revision();
    coordinator->recording().stopRecording();
    EXPECT_EQ(coordinator->revision(), revision);
}

// A language that takes whatever the preview hands it.
using livetest::QuietLanguage;

// The live preview's display state is published for the meeting and stays after the stop, for the
// processing that follows; with live transcription off there is none.
TEST_F(SessionOrchestratorRecordingTest, TheLivePreviewsEntryOutlivesTheStopAndIsAbsentWhenOff)
{
    for (bool live : {true, false}) {
        SCOPED_TRACE(live);
        defaults->set(QStringLiteral("liveTranscription"), live);
        SessionOrchestrator::Services services;
        services.key = KeySource::keyring();
        services.store = store.get();
        services.defaults = defaults.get();
        coordinator = std::make_unique<SessionOrchestrator>(std::move(services));
        RecordingEnvironment env = environment();
        env.preview.makeLanguage = [](const Locale&, LiveTranscript*) { return std::make_shared<QuietLanguage>(); };
        env.preview.region = QStringLiteral("US");
        QStringList engines;
        env.measuring.active = [] { return true; };
        env.measuring.noteLiveEngine = [&](const Locale& locale, const QUuid&) { engines << locale.identifier(); };
        coordinator->setRecordingEnvironment(std::move(env));

        coordinator->recording().startRecording();
        started();
        const MeetingPtr meeting = coordinator->recording().currentSession();
        ASSERT_TRUE(meeting);
        EXPECT_EQ(bool(coordinator->recording().livePreview()), live);
        EXPECT_EQ(coordinator->recording().livePreviews().contains(meeting->id()), live);
        QCoreApplication::processEvents();
        // The live engine is noted for a preview's language only.
        EXPECT_EQ(engines, live ? QStringList{"en-US"} : QStringList{});
        coordinator->recording().stopRecording();
        stopped();
        EXPECT_FALSE(coordinator->recording().livePreview());
        EXPECT_EQ(coordinator->recording().livePreviews().contains(meeting->id()), live);
    }
}

// Deleting the meeting under its open track files would lose the recording: it is refused, and the
// recording goes on to a meeting that is still there.
TEST_F(SessionOrchestratorRecordingTest, TheMeetingBeingRecordedIsNotDeleted)
{
    coordinator->recording().startRecording();
    started();
    const MeetingPtr meeting = coordinator->recording().currentSession();
    ASSERT_TRUE(meeting);
    const int revision = coordinator->revision();
    LogCapture log;
    coordinator->edits().deleteSession(meeting);
    // Other lines of the running recording (its speaker reader's) may come meanwhile.
    EXPECT_EQ(log.messages().filter(QStringLiteral("Deleting")),
              QStringList{QStringLiteral(
                  "Deleting session failed: The meeting is being recorded. Stop the recording before deleting it.")});
    EXPECT_FALSE(meeting->isDeleted());
    // The track file opens with its first buffer, which may not have come yet.
    const QString mic = DataDirectory::sessionFolder(meeting->id(), root) + QStringLiteral("/mic.caf");
    const qint64 written = QFileInfo::exists(mic) ? QFileInfo(mic).size() : 0;
    EXPECT_EQ(coordinator->revision(), revision);

    // The track goes on growing in its folder until the stop closes it.
    coordinator->recording().recorder()->mic().handleBuffer(capturetest::sine(capturetest::mono(48000), 4800, 440), std::nullopt);
    coordinator->recording().stopRecording();
    stopped();
    EXPECT_GT(QFileInfo(mic).size(), written);
    EXPECT_EQ(meeting->state(), SessionState::processing);
    coordinator->edits().deleteSession(meeting);
    EXPECT_TRUE(meeting->isDeleted()) << "once the recording has ended the meeting may go";
}

// The reader is chosen with the screen-capture check made while capture starts, off the main thread,
// and asked only with visual reading on; the desktop is asked for capture at the choice.
TEST_F(SessionOrchestratorRecordingTest, TheReaderChoiceAsksForScreenCaptureOffTheMainThread)
{
    struct Case {
        const char* name;
        bool visual;
        bool allowed;
        SpeakerReader chosen;
        int checks;   // screen-capture checks
        int prepared; // asks for capture at the choice
    };
    const std::vector<Case> cases{
        {"visual reading off", false, true, SpeakerReader::zoom, 0, 0},
        {"visual reading on, capture allowed", true, true, SpeakerReader::visual, 1, 1},
        {"visual reading on, capture not allowed", true, false, SpeakerReader::zoom, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> checks = 0;
        std::atomic<bool> onMain = false;
        std::optional<SpeakerReaderChoice> chosen;
        std::vector<Platform> prepared;
        RecordingEnvironment env = environment();
        env.speakers.screenCaptureAllowed = [&, allowed = c.allowed] {
            ++checks;
            if (QThread::currentThread() == QCoreApplication::instance()->thread())
                onMain = true;
            return allowed;
        };
        env.speakers.accessibilityTrusted = [] { return true; };
        env.speakers.makeReader = [&](const SpeakerReaderChoice& choice) -> std::unique_ptr<SpeakerActivitySource> {
            chosen = choice;
            return nullptr;
        };
        env.speakers.prepareCapture = [&](Platform platform) { prepared.push_back(platform); };
        coordinator->setRecordingEnvironment(env);
        coordinator->setSpeakerNamesEnabled(true);
        coordinator->setVisualSpeakersEnabled(c.visual);
        coordinator->recording().startRecording();
        started();
        ASSERT_TRUE(coordinator->recording().phase().isRecording());
        EXPECT_EQ(checks.load(), c.checks);
        EXPECT_FALSE(onMain.load());
        ASSERT_TRUE(chosen);
        EXPECT_EQ(chosen->reader, c.chosen);
        EXPECT_EQ(prepared, std::vector<Platform>(c.prepared, Platform::Zoom));
        coordinator->recording().stopRecording();
        stopped();
    }
}

} // namespace
