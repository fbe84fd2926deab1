// The work after a call alone (work_fixture.h): the drain task's order, processing and its failures,
// sealing and voice samples, recovery at launch and audio retention. What takes the user's edits as
// well (a note dismissed, meetings changed while retention runs) is tried on the whole coordinator at
// the end.
#include "bus_order.h"
#include "log_capture.h"
#include "logind_standin.h"
#include "nalto/sessions/orchestrator/interrupted_runs.h"
#include "nalto/sessions/orchestrator/session_orchestrator.h"
#include "nalto/transcription/transcriber_error.h"
#include "platform/defaults/user_defaults.h"
#include "platform/power/wake_watch.h"
#include "queued_work.h"
#include "services.h"
#include "settings_file.h"
#include "work_fixture.h"

#include <QSignalSpy>
#include <QTimer>

#include <future>
#include <map>

namespace {

using namespace worktest;

class WorkTest : public WorkFixture {};

// The whole coordinator, whose work gets the same scripted clock, keys and pipeline.
class WorkWithEditsTest : public WorkFixture {
protected:
    void TearDown() override
    {
        script->hold = false;
        whole.reset();
        WorkFixture::TearDown();
    }
    SessionOrchestrator& makeWhole()
    {
        whole.reset();
        writeSettings({});
        SessionOrchestrator::Services services;
        services.key = KeySource::keyring();
        services.store = store.get();
        services.defaults = defaults.get();
        services.power = std::make_unique<ScriptedPower>(power);
        services.liveModels = std::make_unique<LiveScript>(&liveTrace, &livePreparing);
        whole = std::make_unique<SessionOrchestrator>(std::move(services));
        whole->work().setEnvironment(environment());
        return *whole;
    }
    AfterCallWork& work() override { return whole->work(); }

    std::unique_ptr<SessionOrchestrator> whole;
};

// --- the drain task ---------------------------------------------------------------------------------

TEST_F(WorkTest, ProcessesInQueueOrderDuringARecordingAndARepeatedRequestTwice)
{
    auto& w = make();
    coordinator->recording = true;
    const MeetingPtr a = recorded(QStringLiteral("A"));
    const MeetingPtr b = recorded(QStringLiteral("B"));
    const MeetingPtr d = recorded(QStringLiteral("D"));
    livePreparing = true;
    w.enqueueProcessing(a);
    w.enqueueProcessing(b);
    w.enqueueProcessing(a);
    w.enqueueProcessing(d);
    ASSERT_TRUE(drained());

    EXPECT_EQ(runs(), (std::vector<QUuid>{a->id(), b->id(), a->id(), d->id()}));
    EXPECT_TRUE(w.processingQueue().empty());
    for (const MeetingPtr& m : {a, b, d})
        EXPECT_EQ(m->state(), SessionState::done) << qPrintable(m->title());
    // Preparation was stopped for processing and asked for again once the queue emptied (whether it
    // may run during the recording is the coordinator's check).
    ASSERT_FALSE(liveTrace.empty());
    EXPECT_EQ(liveTrace.front(), "cancel");
    EXPECT_EQ(liveTrace.back(), "prepareLiveModels");
    EXPECT_EQ(std::ranges::count(liveTrace, "prepareLiveModels"), 1);
    EXPECT_EQ(std::ranges::count(liveTrace, "cancel"), 1);
}

TEST_F(WorkTest, LeftoverSealingRunsFirstAsOneBatchThatRetentionLeavesAlone)
{
    // Two meetings an earlier run left: one done without samples, one failed with clear tracks. Both
    // ended long enough ago for retention, which must not touch them while they are sealed.
    const MeetingPtr done = recorded(QStringLiteral("Done"));
    ASSERT_TRUE(store->reprocess(done, {remoteTurn(0, 2, QStringLiteral("Speaker 1"))}, TranscriptionLocale::enUS, {}).ok());
    const MeetingPtr failed = recorded(QStringLiteral("Failed"));
    ASSERT_TRUE(store->markFailed(failed, QStringLiteral("Broken.")).ok());
    const MeetingPtr queued = recorded(QStringLiteral("Queued"));
    clock = at(13 * 3600);

    auto& w = make();
    LogCapture log;
    std::vector<int> sealing;
    int retentionDeleted = -1;
    struct {
        bool samples = false, sealed = true, clear = false, processed = true;
    } afterBatch;
    QObject::connect(&w, &AfterCallWork::changed, &w, [&](Field field) {
        if (field != Field::sealingJobs)
            return;
        sealing.push_back(w.sealingJobs());
        if (w.sealingJobs() == 1 && sealing.size() == 1) {
            const int before = revision();
            w.retention().apply();
            retentionDeleted = (done->audioDeletedAt() || failed->audioDeletedAt()) ? 1 : 0;
            EXPECT_EQ(revision(), before);
        }
        if (sealing.size() == 2) { // the leftover batch just ended
            afterBatch.samples = has(done->id(), QStringLiteral("Samples")) && !has(failed->id(), QStringLiteral("Samples"));
            for (const MeetingPtr& m : {done, failed}) {
                afterBatch.sealed = afterBatch.sealed && has(m->id(), QStringLiteral("mic.nlta"))
                                    && has(m->id(), QStringLiteral("remote.nlta"));
                afterBatch.clear = afterBatch.clear || has(m->id(), QStringLiteral("mic.caf"))
                                   || has(m->id(), QStringLiteral("remote.caf"));
            }
            afterBatch.processed = !runs().empty();
        }
    });
    w.enqueueProcessing(queued);
    ASSERT_TRUE(drained());

    EXPECT_EQ(log.count(QStringLiteral("Sealing audio of 2 earlier recording(s)")), 1) << log.messages().join('\n').toStdString();
    ASSERT_GE(sealing.size(), 2u);
    EXPECT_EQ(sealing[0], 1);
    EXPECT_EQ(sealing[1], 0);
    EXPECT_EQ(retentionDeleted, 0);
    // The leftovers went before the queued meeting: it was processed after both were sealed, the done
    // one with its samples, the failed one without.
    EXPECT_FALSE(afterBatch.processed);
    EXPECT_EQ(runs(), std::vector<QUuid>{queued->id()});
    EXPECT_TRUE(afterBatch.samples);
    EXPECT_TRUE(afterBatch.sealed);
    EXPECT_FALSE(afterBatch.clear);
    // The processing run's own retention call, after every batch ended, did delete their audio.
    ASSERT_TRUE(retained());
    EXPECT_TRUE(done->audioDeletedAt() && failed->audioDeletedAt());
    EXPECT_EQ(w.sealingJobs(), 0);
}

TEST_F(WorkTest, ALaunchWithNothingLeftSealsNothingAndChangesNothing)
{
    // A done meeting whose folder was removed outside the app has nothing left to seal, at this
    // launch or any later one.
    const MeetingPtr gone = recorded(QStringLiteral("Gone"));
    ASSERT_TRUE(store->reprocess(gone, {remoteTurn(0, 2, QStringLiteral("Speaker 1"))}, TranscriptionLocale::enUS, {}).ok());
    ASSERT_TRUE(QDir(folder(gone->id())).removeRecursively());

    auto& w = make();
    LogCapture log;
    QSignalSpy spy(&w, &AfterCallWork::changed);
    w.drainQueues();
    ASSERT_TRUE(drained());
    EXPECT_EQ(revision(), 0);
    for (const QList<QVariant>& signal : spy)
        EXPECT_NE(signal.at(0).value<Field>(), Field::sealingJobs);
    EXPECT_FALSE(w.needsLeftoverSealing());
    EXPECT_TRUE(log.messages().filter(QStringLiteral("Sealing audio of")).isEmpty());
}

TEST_F(WorkTest, IdleOnlyWhenNoWorkCouldRunNow)
{
    auto meeting = spokenMeeting();
    const struct {
        const char* what;
        Kind state;
        bool installed;
        bool idle;
    } cases[] = {
        {"no model", Kind::absent, false, true},
        {"a failed download", Kind::failed, false, true},
        {"downloading", Kind::downloading, false, false},
        {"a model in use", Kind::absent, true, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        auto& w = make(k.state, k.installed);
        coordinator->summaries = true;
        EXPECT_TRUE(w.isIdle());
        w.passes().enqueueSummary(meeting, false);
        EXPECT_EQ(w.isIdle(), k.idle);
    }
    auto& w = make();
    coordinator->starting = true;
    EXPECT_FALSE(w.isIdle());
    coordinator->starting = false;
    coordinator->recording = true;
    EXPECT_FALSE(w.isIdle());
}

TEST(HeldOnBattery, OnlyABatteryInUseHoldsWorkThatIsNotAllowed)
{
    const struct {
        bool hasBattery, onBattery, summariesOnBattery, allowed, held;
    } cases[] = {
        {true, true, false, false, true},
        {false, true, false, false, false}, // no battery never holds, whatever onBattery says
        {true, false, false, false, false},
        {true, true, true, false, false},
        {true, true, false, true, false},
    };
    for (const auto& c : cases) {
        const QString path = testsupport::freshDir() + QStringLiteral("/default.store");
        auto container = objectstore::Container::open(path, makeMeetingSchema(), {});
        ASSERT_TRUE(container.ok());
        SessionStore store((*container)->mainContext());
        const QString settings = testsupport::freshDir() + QStringLiteral("/settings.conf");
        ASSERT_TRUE(testsupport::writeSettingsFile(settings, c.summariesOnBattery ? "summariesOnBattery=true" : ""));
        platform::UserDefaults defaults(settings);
        auto power = std::make_shared<PowerState>(PowerState{c.hasBattery, c.onBattery});
        SessionOrchestrator::Services services;
        services.key = KeySource::keyring();
        services.store = &store;
        services.defaults = &defaults;
        services.power = std::make_unique<ScriptedPower>(power);
        SessionOrchestrator coordinator(std::move(services));
        auto meeting = store.createSession(Platform::Zoom, TranscriptionLocale::enUS);
        ASSERT_TRUE(meeting.ok());
        const QSet<QUuid> allowed = c.allowed ? QSet<QUuid>{(*meeting)->id()} : QSet<QUuid>{};
        EXPECT_EQ(coordinator.work().passes().isHeldOnBattery(*meeting, allowed), c.held)
            << c.hasBattery << c.onBattery << c.summariesOnBattery << c.allowed;
    }
}

// --- processing -------------------------------------------------------------------------------------

TEST_F(WorkTest, AFirstRunStoresTheTranscriptSealsTheTracksAndCutsTheSamples)
{
    auto& w = make();
    const MeetingPtr m = recorded(QStringLiteral("Weekly"));
    script->answer = [](const QString&) {
        return Answer(Output{{remoteTurn(0, 1.5, QStringLiteral("Speaker 1")), remoteTurn(1.5, 2.8, QStringLiteral("Speaker 2"))},
                             TranscriptionLocale::enUS});
    };
    LogCapture log;
    w.enqueueProcessing(m);
    ASSERT_TRUE(drained());

    EXPECT_EQ(m->state(), SessionState::done);
    EXPECT_EQ(SessionReads::mergedSegments(*m).size(), 2u);
    EXPECT_EQ(m->resolvedLocaleIdentifier(), QStringLiteral("en-US"));
    EXPECT_TRUE(has(m->id(), QStringLiteral("mic.nlta")) && has(m->id(), QStringLiteral("remote.nlta")));
    EXPECT_FALSE(has(m->id(), QStringLiteral("mic.caf")));
    EXPECT_EQ(QDir(folder(m->id()) + QStringLiteral("/Samples")).entryList(QDir::Files).size(), 2);
    EXPECT_FALSE(has(m->id(), QLatin1StringView(InterruptedRuns::fileName)));
    EXPECT_EQ(w.lastProcessingError(), std::nullopt);
    EXPECT_FALSE(w.reprocessNotes().contains(m->id()));
    EXPECT_GE(revision(), 1);
    EXPECT_EQ(log.count(QStringLiteral("Session %1 done with 2 segments in en-US").arg(brisko::uuidText(m->id()))), 1);
}

TEST_F(WorkTest, APipelineFailureFailsAFirstRunButKeepsAnEarlierTranscript)
{
    const TranscriptionError failure(TranscriberError::noAudio());
    script->answer = [failure](const QString&) { return Answer(brisko::fail(failure)); };

    // First processing: failed with the error's sentence, no note, the tracks sealed without samples.
    auto& w = make();
    const MeetingPtr first = recorded(QStringLiteral("First"));
    w.enqueueProcessing(first);
    ASSERT_TRUE(drained());
    EXPECT_EQ(first->state(), SessionState::failed);
    EXPECT_EQ(first->errorMessage(), failure.description());
    EXPECT_FALSE(w.reprocessNotes().contains(first->id()));
    EXPECT_EQ(w.lastProcessingError(), QStringLiteral("Transcribing \"First\" failed: ") + failure.description());
    EXPECT_TRUE(has(first->id(), QStringLiteral("remote.nlta")));
    EXPECT_FALSE(has(first->id(), QStringLiteral("Samples")));

    // Processing again: done with the earlier turns and the note.
    const MeetingPtr again = recorded(QStringLiteral("Again"));
    const std::vector<MergedSegment> earlier{remoteTurn(0, 2, QStringLiteral("Speaker 1"), QStringLiteral("Kept"))};
    ASSERT_TRUE(store->reprocess(again, earlier, TranscriptionLocale::enUS, {}).ok());
    ASSERT_TRUE(store->markProcessing(again, *again->endedAt()).ok());
    w.enqueueProcessing(again);
    ASSERT_TRUE(drained());
    EXPECT_EQ(again->state(), SessionState::done);
    EXPECT_EQ(SessionReads::mergedSegments(*again), earlier);
    EXPECT_EQ(w.reprocessNotes().value(again->id()), QStringLiteral("Nalto couldn't transcribe this meeting again: ")
                                                         + failure.description()
                                                         + QStringLiteral(" The transcript is as it was."));
    EXPECT_EQ(w.lastProcessingError(), QStringLiteral("Transcribing \"Again\" failed: ") + failure.description());
}

TEST_F(WorkTest, AReprocessCarriesANameAtSixtyPercentOverlapFromScratchCopiesOfSealedTracks)
{
    auto& w = make();
    const MeetingPtr m = recorded(QStringLiteral("Names"), 10);
    // Earlier: Ann spoke 0–6 s, Bob 6–10 s. Now one new speaker talks 0–10 s: 60 % of it lies in
    // Ann's earlier speech, so Ann is carried and Bob has to be picked again.
    ASSERT_TRUE(store->reprocess(m,
                                 {remoteTurn(0, 6, QStringLiteral("Speaker 1")), remoteTurn(6, 10, QStringLiteral("Speaker 2"))},
                                 TranscriptionLocale::enUS,
                                 QMap<QString, QString>{{QStringLiteral("Speaker 1"), QStringLiteral("Ann")},
                                                        {QStringLiteral("Speaker 2"), QStringLiteral("Bob")}})
                    .ok());
    ASSERT_TRUE(SessionAudio::seal(m->id(), root, [] { return brisko::Result<AudioSeal::Key, KeyError>(testKey()); }).ok());
    ASSERT_FALSE(has(m->id(), QStringLiteral("mic.caf")));
    ASSERT_TRUE(store->markProcessing(m, *m->endedAt()).ok());
    script->answer = [](const QString& mic) {
        EXPECT_TRUE(QFileInfo::exists(mic)) << mic.toStdString();
        return Answer(Output{{remoteTurn(0, 10, QStringLiteral("Speaker 7"))}, TranscriptionLocale::enUS});
    };

    w.enqueueProcessing(m);
    ASSERT_TRUE(drained());

    EXPECT_EQ(m->state(), SessionState::done);
    EXPECT_EQ(m->speakerNames(), (QMap<QString, QString>{{QStringLiteral("Speaker 7"), QStringLiteral("Ann")}}));
    EXPECT_EQ(w.reprocessNotes().value(m->id()),
              QStringLiteral("Speaker names carried over by timing: Ann. The voices were detected differently this "
                             "time, so these names need picking again: Bob."));
    ASSERT_EQ(script->micPaths.size(), 1);
    EXPECT_TRUE(script->micPaths.front().startsWith(DataDirectory::scratchURL())) << script->micPaths.front().toStdString();
    EXPECT_TRUE(scratch().isEmpty()) << scratch().join(' ').toStdString();
    EXPECT_EQ(QDir(folder(m->id()) + QStringLiteral("/Samples")).entryList(QDir::Files).size(), 1);
}

TEST_F(WorkTest, AMissingKeyLosesTheAudioAndALockedKeyringKeepsIt)
{
    // The key is asked for only when a sealed track must be opened.
    const auto sealedMeeting = [this](const QString& title) {
        const MeetingPtr m = recorded(title);
        EXPECT_TRUE(SessionAudio::seal(m->id(), root, [] { return brisko::Result<AudioSeal::Key, KeyError>(testKey()); }).ok());
        return m;
    };
    auto& w = make();
    std::vector<int> sealing;
    QObject::connect(&w, &AfterCallWork::changed, &w, [&](Field f) {
        if (f == Field::sealingJobs)
            sealing.push_back(w.sealingJobs());
    });
    w.drainQueues(); // the launch's leftover pass, with nothing left
    ASSERT_TRUE(drained());

    const MeetingPtr gone = sealedMeeting(QStringLiteral("Gone"));
    openingKey = [] { return brisko::Result<AudioSeal::Key, KeyError>(brisko::fail(KeyError::missing())); };
    w.enqueueProcessing(gone);
    ASSERT_TRUE(drained());
    EXPECT_EQ(gone->state(), SessionState::failed);
    EXPECT_EQ(gone->errorMessage(), KeyError::missing().description());
    EXPECT_TRUE(gone->audioDeletedAt().has_value());
    EXPECT_FALSE(has(gone->id(), QStringLiteral("remote.nlta")));
    EXPECT_EQ(w.lastProcessingError(), QStringLiteral("\"Gone\" can't be transcribed again: ") + KeyError::missing().description());

    const MeetingPtr locked = sealedMeeting(QStringLiteral("Locked"));
    openingKey = [] { return brisko::Result<AudioSeal::Key, KeyError>(brisko::fail(KeyError::keychain(-25308))); };
    LogCapture log;
    w.enqueueProcessing(locked);
    ASSERT_TRUE(drained());
    EXPECT_EQ(locked->state(), SessionState::failed);
    EXPECT_FALSE(locked->audioDeletedAt().has_value());
    EXPECT_TRUE(has(locked->id(), QStringLiteral("remote.nlta")));
    EXPECT_EQ(log.count(QStringLiteral("Opening session %1 audio failed: %2")
                            .arg(brisko::uuidText(locked->id()), KeyError::keychain(-25308).description())),
              1);
    EXPECT_TRUE(sealing.empty()) << "no sealing after audio that could not be opened";
    EXPECT_TRUE(runs().empty());
}

TEST_F(WorkTest, AMeetingDeletedWhileItIsTranscribedIsDroppedWithNothingStored)
{
    auto& w = make();
    const MeetingPtr m = recorded(QStringLiteral("Doomed"));
    ASSERT_TRUE(SessionAudio::seal(m->id(), root, [] { return brisko::Result<AudioSeal::Key, KeyError>(testKey()); }).ok());
    script->hold = true;
    w.enqueueProcessing(m);
    ASSERT_TRUE(QTest::qWaitFor([this] { return script->holding == 1; }, 10000));
    EXPECT_FALSE(scratch().isEmpty());
    ASSERT_TRUE(store->edits().deleteSession(m).ok());
    script->hold = false;
    ASSERT_TRUE(drained());

    EXPECT_TRUE(scratch().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(folder(m->id())));
    EXPECT_EQ(w.lastProcessingError(), std::nullopt);
    auto fetched = store->reads().session(m->id());
    ASSERT_TRUE(fetched.ok());
    EXPECT_EQ(*fetched, nullptr);
}

// --- recovery and retention ---------------------------------------------------------------------------

TEST_F(WorkTest, RecoveryEndsACutOffRecordingWhereItsAudioEndsAndKeepsAProcessingEnd)
{
    const MeetingPtr cut = recorded(QStringLiteral("Cut"), 4, false);
    const MeetingPtr processing = recorded(QStringLiteral("Processing"), 2);
    const QDateTime processingEnd = *processing->endedAt();
    const MeetingPtr untouched = recorded(QStringLiteral("Done"));
    ASSERT_TRUE(store->markDone(untouched).ok());
    clock = at(4 * 24 * 3600); // found days later

    auto& w = make();
    LogCapture log;
    script->hold = true;
    w.recoverInterruptedSessions();
    EXPECT_EQ(log.count(QStringLiteral("Recovering interrupted session %1").arg(brisko::uuidText(cut->id()))), 1);
    EXPECT_EQ(cut->endedAt(), cut->startedAt().addSecs(4));
    EXPECT_EQ(processing->endedAt(), processingEnd);
    EXPECT_EQ(cut->state(), SessionState::processing);
    ASSERT_EQ(w.processingQueue().size(), 2u);
    EXPECT_EQ(untouched->state(), SessionState::done);
    script->hold = false;
    ASSERT_TRUE(drained());
    EXPECT_EQ(cut->state(), SessionState::done);
}

TEST_F(WorkTest, AMeetingWhoseProcessingWasCutOffTwiceEndsFailedWithItsAudio)
{
    const MeetingPtr m = recorded(QStringLiteral("Loop"));
    auto& w = make();
    for (int run = 0; run < AfterCallWork::maxInterruptedRuns; ++run)
        InterruptedRuns::begin(folder(m->id()));

    w.recoverInterruptedSessions();
    EXPECT_TRUE(w.processingQueue().empty());
    EXPECT_EQ(m->state(), SessionState::failed);
    EXPECT_EQ(m->errorMessage(), QString::fromUtf8(AfterCallWork::interruptedTwice));
    EXPECT_TRUE(has(m->id(), QStringLiteral("remote.caf")));
    EXPECT_FALSE(m->audioDeletedAt().has_value());
    EXPECT_EQ(InterruptedRuns::count(folder(m->id())), 0);
}

TEST_F(WorkTest, OnlyACutOffRunLeavesItsMark)
{
    auto& w = make();
    const MeetingPtr m = recorded(QStringLiteral("Marked"));
    script->hold = true;
    w.enqueueProcessing(m);
    ASSERT_TRUE(QTest::qWaitFor([this] { return script->holding == 1; }, 10000));
    EXPECT_EQ(InterruptedRuns::count(folder(m->id())), 1);
    script->hold = false;
    ASSERT_TRUE(drained());
    EXPECT_EQ(InterruptedRuns::count(folder(m->id())), 0);
}

// Quitting lets go of the work after a call: the run under way is asked to stop rather than waited for,
// and the meeting stays "processing" for the next launch, which does not count it as a cut-off run.
TEST_F(WorkTest, TheWorkGoneMidRunStopsTheRun)
{
    auto& w = make();
    const MeetingPtr m = recorded(QStringLiteral("Quit"));
    script->hold = true;
    w.enqueueProcessing(m);
    ASSERT_TRUE(QTest::qWaitFor([this] { return script->holding == 1; }, 10000));
    EXPECT_FALSE(script->stopped);
    EXPECT_EQ(InterruptedRuns::count(folder(m->id())), 1);
    alone.reset();
    EXPECT_EQ(InterruptedRuns::count(folder(m->id())), 0) << "an orderly quit is no cut-off run";
    // Still held by the script: only the stop ends the run.
    ASSERT_TRUE(QTest::qWaitFor([this] { return script->holding == 0; }, 10000));
    EXPECT_TRUE(script->stopped);
    EXPECT_EQ(m->state(), SessionState::processing);
}

TEST_F(WorkTest, RetentionDeletesAudioTwelveHoursAfterTheEndAndNotAMinuteBefore)
{
    const MeetingPtr m = recorded(QStringLiteral("Old"));
    ASSERT_TRUE(store->markDone(m).ok());
    const QDateTime end = *m->endedAt();
    auto& w = make();

    clock = end.addSecs(11 * 3600 + 59 * 60);
    w.retention().apply();
    ASSERT_TRUE(retained());
    EXPECT_FALSE(m->audioDeletedAt().has_value());
    EXPECT_TRUE(has(m->id(), QStringLiteral("remote.caf")));
    EXPECT_EQ(revision(), 0);

    clock = end.addSecs(12 * 3600);
    w.retention().apply();
    ASSERT_TRUE(retained());
    EXPECT_EQ(m->audioDeletedAt(), clock);
    EXPECT_FALSE(has(m->id(), QStringLiteral("remote.caf")));
    EXPECT_EQ(revision(), 1);
    w.retention().apply();
    ASSERT_TRUE(retained());
    EXPECT_EQ(revision(), 1);
}

// A point retention's thread waits at until the test lets it go (or 20 s pass, so that a removal
// on the waiting thread itself fails the test instead of hanging it).
struct RemovalHold {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> calls = 0;
    std::atomic<QThread*> thread = nullptr;
    QUuid first; // written by the first call, read once it arrived

    void wait(const QUuid& id)
    {
        // One removal runs at a time: the first call's facts are written before it counts.
        if (calls == 0) {
            first = id;
            thread = QThread::currentThread();
        }
        ++calls;
        released.wait_for(std::chrono::seconds(20));
    }
};

TEST_F(WorkTest, RetentionRemovesAudioOffTheMainThreadAndCoalescesRequests)
{
    const MeetingPtr m = dueForRetention(QStringLiteral("Old"));
    auto& w = make();
    RemovalHold hold;
    beforeAudioDeleted = [&hold](const QUuid& id) { hold.wait(id); };
    std::vector<bool> running;
    QObject::connect(&w.retention(), &MeetingRetention::runningChanged, &w,
                     [&] { running.push_back(w.retention().isRunning()); });
    clock = m->endedAt()->addDays(1);
    LogCapture log;

    w.retention().apply();
    ASSERT_TRUE(QTest::qWaitFor([&] { return hold.calls == 1; }, 10000));
    EXPECT_NE(hold.thread.load(), QThread::currentThread());
    // The main thread goes on serving its events while the removal is held.
    bool served = false;
    QTimer::singleShot(0, &w, [&] { served = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return served; }, 5000));
    EXPECT_TRUE(w.retention().isRunning());
    EXPECT_FALSE(m->audioDeletedAt().has_value()) << "nothing is marked before the removal answers";
    EXPECT_EQ(revision(), 0);
    // A request meanwhile starts no second run beside it.
    w.retention().apply();
    w.retention().apply();
    ASSERT_TRUE(testsupport::runQueuedWork());
    EXPECT_EQ(hold.calls, 1);
    EXPECT_EQ(running, std::vector<bool>{true});

    hold.release.set_value();
    ASSERT_TRUE(retained());
    EXPECT_EQ(m->audioDeletedAt(), clock);
    EXPECT_FALSE(has(m->id(), QStringLiteral("remote.caf")));
    EXPECT_EQ(revision(), 1);
    EXPECT_EQ(log.count(QStringLiteral("Retention removed audio from 1 session(s)")), 1);
    // The requests made during the run went as one more run after it, which had nothing left to do.
    EXPECT_EQ(running, (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(hold.calls, 1);
    auto fresh = container->makeContext();
    auto stored = (*fresh)->fetch<MeetingSession>({entityIndex(MeetingEntity::session), {}, {}, {}});
    ASSERT_TRUE(stored.ok() && stored->size() == 1);
    EXPECT_EQ(stored->front()->audioDeletedAt(), clock);
}

TEST_F(WorkTest, WakingFromSleepRunsRetentionAtOnce)
{
    // The hourly timer counts only time awake: audio could otherwise outlive its 12 hours by days.
    NALTO_NEED_SERVICE(testsupport::systemBus());
    testsupport::LogindStandIn logind;
    ASSERT_TRUE(logind.ownsName());
    platform::power::WakeWatch wake;
    ASSERT_TRUE(wake.isWatching());
    const MeetingPtr m = recorded(QStringLiteral("Slept"));
    ASSERT_TRUE(store->markDone(m).ok());
    auto& w = make();
    w.retention().watchWake(wake);
    clock = m->endedAt()->addDays(3);

    ASSERT_TRUE(logind.prepareForSleep(true));
    ASSERT_TRUE(testsupport::awaitMessagesFrom(QDBusConnection::systemBus(), testsupport::LogindStandIn::service()));
    EXPECT_FALSE(m->audioDeletedAt().has_value()) << "going to sleep runs nothing";
    ASSERT_TRUE(logind.prepareForSleep(false));
    EXPECT_TRUE(QTest::qWaitFor([&] { return m->audioDeletedAt().has_value(); }, 5000));
    EXPECT_EQ(revision(), 1);
}

// --- with the user's edits ----------------------------------------------------------------------

// A meeting whose first run failed is transcribed again from its sealed tracks when the user retries.
TEST_F(WorkWithEditsTest, ARetriedFailedMeetingIsTranscribedFromItsSealedTracks)
{
    const TranscriptionError failure(TranscriberError::noAudio());
    script->answer = [failure](const QString&) { return Answer(brisko::fail(failure)); };
    auto& c = makeWhole();
    const MeetingPtr m = recorded(QStringLiteral("Retry"));
    c.work().enqueueProcessing(m);
    ASSERT_TRUE(drained());
    ASSERT_EQ(m->state(), SessionState::failed);
    ASSERT_TRUE(has(m->id(), QStringLiteral("remote.nlta")));

    script->answer = [](const QString&) {
        return Answer(Output{{remoteTurn(0, 2, QStringLiteral("Speaker 1"), QStringLiteral("Second try"))},
                             TranscriptionLocale::enUS});
    };
    c.edits().retranscribe(m);
    EXPECT_EQ(m->state(), SessionState::processing);
    ASSERT_TRUE(drained());
    EXPECT_EQ(runs(), (std::vector<QUuid>{m->id(), m->id()}));
    EXPECT_EQ(m->state(), SessionState::done);
    EXPECT_EQ(m->errorMessage(), std::nullopt);
    ASSERT_EQ(SessionReads::mergedSegments(*m).size(), 1u);
    EXPECT_EQ(SessionReads::mergedSegments(*m).front().text, QStringLiteral("Second try"));
    EXPECT_TRUE(c.work().processingQueue().empty());
}

// Closing the note a reprocess left removes that note and changes nothing else.
TEST_F(WorkWithEditsTest, DismissingAReprocessNoteRemovesOnlyThatNote)
{
    auto& c = makeWhole();
    const auto transcribedWithNames = [this](const QString& title) {
        const MeetingPtr m = recorded(title);
        EXPECT_TRUE(store->reprocess(m, {remoteTurn(0, 2, QStringLiteral("Speaker 1"))}, TranscriptionLocale::enUS,
                                     QMap<QString, QString>{{QStringLiteral("Speaker 1"), QStringLiteral("Ann")}})
                        .ok());
        EXPECT_EQ(m->state(), SessionState::done);
        return m;
    };
    const MeetingPtr carried = transcribedWithNames(QStringLiteral("Carried"));
    c.edits().reprocess(carried);
    ASSERT_TRUE(drained());
    const TranscriptionError failure(TranscriberError::noAudio());
    script->answer = [failure](const QString&) { return Answer(brisko::fail(failure)); };
    const MeetingPtr kept = transcribedWithNames(QStringLiteral("Kept"));
    c.edits().reprocess(kept);
    ASSERT_TRUE(drained());
    ASSERT_TRUE(c.work().reprocessNotes().contains(carried->id()));
    ASSERT_TRUE(c.work().reprocessNotes().contains(kept->id()));

    const QString keptNote = c.work().reprocessNotes().value(kept->id());
    const auto lastError = c.work().lastProcessingError();
    const int revision = c.revision();
    const QString before = carried->title() + carried->stateRaw() + carried->speakerNames().value(QStringLiteral("Speaker 1"));
    QSignalSpy spy(&c.work(), &AfterCallWork::changed);
    LogCapture log;
    c.edits().dismissReprocessNote(carried);
    EXPECT_FALSE(c.work().reprocessNotes().contains(carried->id()));
    EXPECT_EQ(c.work().reprocessNotes().value(kept->id()), keptNote);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.front().front().value<Field>(), Field::reprocessNotes);
    EXPECT_EQ(c.revision(), revision);
    EXPECT_EQ(c.work().lastProcessingError(), lastError);
    EXPECT_EQ(carried->title() + carried->stateRaw() + carried->speakerNames().value(QStringLiteral("Speaker 1")), before);
    EXPECT_TRUE(log.messages().isEmpty());

    c.edits().dismissReprocessNote(carried);
    EXPECT_EQ(spy.count(), 1) << "a note already closed announces nothing";
}


TEST_F(WorkWithEditsTest, AMeetingTheUserChangesWhileRetentionRunsIsLeftAlone)
{
    std::map<QUuid, MeetingPtr> meetings;
    for (const char* title : {"One", "Two", "Three"}) {
        const MeetingPtr m = dueForRetention(QString::fromLatin1(title));
        meetings.emplace(m->id(), m);
    }
    auto& c = makeWhole();
    RemovalHold hold;
    beforeAudioDeleted = [&hold](const QUuid& id) { hold.wait(id); };
    clock = meetings.begin()->second->endedAt()->addDays(1);

    c.work().retention().apply();
    ASSERT_TRUE(QTest::qWaitFor([&] { return hold.calls == 1; }, 10000));
    // The removal holds one meeting's audio; the user deletes another and transcribes the third again
    // (its run then waits in the pipeline).
    const MeetingPtr removing = meetings.at(hold.first);
    meetings.erase(hold.first);
    const MeetingPtr deleted = meetings.begin()->second;
    const MeetingPtr reprocessed = std::next(meetings.begin())->second;
    script->hold = true;
    c.edits().deleteSession(deleted);
    c.edits().reprocess(reprocessed);
    EXPECT_EQ(reprocessed->state(), SessionState::processing);
    // The meeting whose audio is going cannot be transcribed again.
    c.edits().reprocess(removing);
    EXPECT_EQ(removing->state(), SessionState::done);
    EXPECT_EQ(c.work().processingQueue().size(), 1u);

    hold.release.set_value();
    ASSERT_TRUE(retained());
    EXPECT_EQ(hold.calls, 1) << "the withdrawn meetings' audio was left alone";
    EXPECT_EQ(removing->audioDeletedAt(), clock);
    EXPECT_FALSE(has(removing->id(), QStringLiteral("remote.caf")));
    EXPECT_FALSE(QFileInfo::exists(folder(deleted->id())));
    auto fetched = store->reads().session(deleted->id());
    ASSERT_TRUE(fetched.ok());
    EXPECT_EQ(*fetched, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([this] { return script->holding == 1; }, 10000));
    EXPECT_FALSE(reprocessed->audioDeletedAt().has_value());
    EXPECT_TRUE(has(reprocessed->id(), QStringLiteral("remote.caf")));
    EXPECT_EQ(reprocessed->state(), SessionState::processing);

    script->hold = false;
    ASSERT_TRUE(drained());
    EXPECT_EQ(reprocessed->state(), SessionState::done);
    EXPECT_EQ(runs(), std::vector<QUuid>{reprocessed->id()});
    ASSERT_TRUE(retained()); // the run's own retention pass, before the hold goes
}

} // namespace
