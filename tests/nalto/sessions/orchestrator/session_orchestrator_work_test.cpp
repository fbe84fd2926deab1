// The work after a call over a real store file, real track files in the test's private data root and
// the real sealing: the drain task's order, processing and its failures, sealing and voice samples,
// recovery at launch and audio retention. The pipeline, the recordings key and the clock are scripted.
#include "../../store/store_fixture.h"
#include "base/uuid_text.h"
#include "bus_order.h"
#include "log_capture.h"
#include "logind_standin.h"
#include "nalto/files/audio_key.h"
#include "nalto/files/data_directory.h"
#include "nalto/files/sound_file.h"
#include "nalto/sessions/orchestrator/background_work.h"
#include "nalto/sessions/orchestrator/interrupted_runs.h"
#include "nalto/sessions/orchestrator/session_orchestrator.h"
#include "nalto/transcription/transcriber_error.h"
#include "platform/defaults/user_defaults.h"
#include "platform/power/wake_watch.h"
#include "queued_work.h"
#include "services.h"
#include "settings_file.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <future>
#include <map>
#include <mutex>

namespace {

using Field = AfterCallWork::Field;
using Output = TranscriptionPipeline::Output;
using Answer = brisko::Result<Output, TranscriptionError>;
using MeetingPtr = SessionStore::MeetingPtr;

// What the scripted pipeline was asked and answers; it may hold a run until released.
struct PipelineScript {
    std::mutex mutex;
    std::vector<QUuid> runs; // the meeting of each run, from the path of its remote track
    QStringList micPaths;
    std::function<Answer(const QString& mic)> answer;
    std::atomic<bool> hold{false};
    std::atomic<int> holding{0};
    std::atomic<bool> stopped{false}; // the last run was asked to stop
};

class PowerScript : public CoordinatorPowerSource {
public:
    PowerScript(bool* hasBattery, bool* onBattery) : m_hasBattery(hasBattery), m_onBattery(onBattery) {}
    bool onBattery() const override { return *m_onBattery; }
    bool hasBattery() const override { return *m_hasBattery; }
    void setOnChange(std::function<void()>) override {}

private:
    bool* m_hasBattery;
    bool* m_onBattery;
};

class LiveScript : public CoordinatorLiveModels {
public:
    explicit LiveScript(std::vector<std::string>* trace, bool* preparing) : m_trace(trace), m_preparing(preparing) {}
    void prepare(std::vector<TranscriptionLocale>, std::function<bool()> when, bool) override
    {
        m_trace->push_back(when() ? "prepare" : "prepare refused");
    }
    void resume() override {}
    void cancel() override
    {
        m_trace->push_back("cancel");
        *m_preparing = false;
    }
    bool isPreparing() const override { return *m_preparing; }

private:
    std::vector<std::string>* m_trace;
    bool* m_preparing;
};

// The coordinator with its protected steps open to the tests.
class WorkOrchestrator : public SessionOrchestrator {
public:
    using SessionOrchestrator::SessionOrchestrator;
    using SessionOrchestrator::applyRetention;
    using SessionOrchestrator::drainQueues;
    using SessionOrchestrator::recoverInterruptedSessions;
};

AudioSeal::Key testKey()
{
    AudioSeal::Key key;
    for (size_t i = 0; i < key.bytes.size(); ++i)
        key.bytes[i] = static_cast<unsigned char>(i * 7 + 1);
    return key;
}

MergedSegment remoteTurn(double start, double end, const QString& speaker, const QString& text = QStringLiteral("Hello"))
{
    return MergedSegment{start, end, speaker, text, AudioTrack::Remote, std::nullopt, {}};
}

class SessionOrchestratorWorkTest : public StoreFixture {
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        root = DataDirectory::root();
        QDir(root).removeRecursively();
        ASSERT_TRUE(DataDirectory::prepare(root).ok());
        storeNow = at(0);
        SessionStore::Environment env = SessionStore::Environment::standard();
        env.now = [this] { return storeNow; };
        env.deleteSessionAudio = [this](const QUuid& id, const QString& dataRoot) {
            if (beforeAudioDeleted)
                beforeAudioDeleted(id);
            return DataDirectory::deleteSessionAudio(id, dataRoot);
        };
        store = std::make_unique<SessionStore>(context(), std::function<void(const QSet<QUuid>&)>{}, env);
        settingsPath = testsupport::freshDir() + QStringLiteral("/settings.conf");
        script->answer = [](const QString&) {
            return Answer(Output{{remoteTurn(0, 2, QStringLiteral("Speaker 1"))}, TranscriptionLocale::enUS});
        };
    }

    void TearDown() override
    {
        script->hold = false;
        coordinator.reset();
        // Background work of a coordinator gone mid-run finishes on its own threads, and may call
        // back into this fixture until it has.
        BackgroundWork::pool().waitForDone();
        QCoreApplication::processEvents();
    }

    WorkOrchestrator& make(const QByteArray& settings = {})
    {
        coordinator.reset();
        defaults.reset();
        EXPECT_TRUE(testsupport::writeSettingsFile(settingsPath, settings));
        defaults = std::make_unique<platform::UserDefaults>(settingsPath);
        SessionOrchestrator::Services services;
        services.store = store.get();
        services.defaults = defaults.get();
        services.power = std::make_unique<PowerScript>(&hasBattery, &onBattery);
        services.liveModels = std::make_unique<LiveScript>(&liveTrace, &livePreparing);
        coordinator = std::make_unique<WorkOrchestrator>(std::move(services));
        AfterCallWork::Environment work = AfterCallWork::Environment::standard();
        work.now = [this] { return clock; };
        work.openingKey = [this] { return openingKey(); };
        work.sealingKey = [] { return brisko::Result<AudioSeal::Key, KeyError>(testKey()); };
        work.fullUserName = [] { return QStringLiteral("Test User"); };
        work.transcribe = [s = script](const TranscriptionPipeline&, const QString& mic, const QString& remote,
                                       TranscriptionLocale, std::stop_token stop) {
            {
                std::lock_guard lock(s->mutex);
                // Sessions/{ID}/remote.caf, or Scratch/{ID}-remote.caf for a sealed track.
                const QFileInfo file(remote);
                const QString name = file.fileName().startsWith(u"remote") ? file.dir().dirName() : file.fileName();
                s->runs.push_back(QUuid::fromString(name.left(36)));
                s->micPaths << mic;
            }
            s->holding += 1;
            while (s->hold && !stop.stop_requested())
                QThread::msleep(5);
            s->stopped = stop.stop_requested();
            s->holding -= 1;
            return s->answer(mic);
        };
        coordinator->work().setEnvironment(std::move(work));
        return *coordinator;
    }

    // A meeting that was recorded: both tracks in its folder, `seconds` long, marked for processing.
    MeetingPtr recorded(const QString& title, double seconds = 3, bool markProcessing = true)
    {
        auto made = store->createSession(Platform::Zoom, TranscriptionLocale::enUS);
        EXPECT_TRUE(made.ok());
        MeetingPtr meeting = *made;
        EXPECT_TRUE(store->edits().rename(meeting, title).ok());
        writeTracks(meeting->id(), seconds);
        if (markProcessing) {
            EXPECT_TRUE(store->markProcessing(meeting, meeting->startedAt().addMSecs(qint64(seconds * 1000))).ok());
        }
        return meeting;
    }

    void writeTracks(const QUuid& id, double seconds)
    {
        ASSERT_TRUE(DataDirectory::createSessionFolder(id).ok());
        std::vector<float> samples(size_t(seconds * 16000));
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = 0.3f * float(std::sin(double(i) * 0.17));
        for (const char* track : {"/mic.caf", "/remote.caf"})
            ASSERT_TRUE(SoundFile::writeCaf(folder(id) + QLatin1StringView(track), 16000, 1, samples).ok());
    }

    QString folder(const QUuid& id) const { return DataDirectory::sessionFolder(id, root); }
    bool has(const QUuid& id, const QString& name) const { return QFileInfo::exists(folder(id) + u'/' + name); }
    QStringList scratch() const
    {
        return QDir(DataDirectory::scratchURL()).entryList({QStringLiteral("*.caf")}, QDir::Files);
    }

    // Runs the event loop until the drain task has ended.
    bool drained(int timeoutMs = 20000)
    {
        return QTest::qWaitFor([this] { return !coordinator->work().isDraining(); }, timeoutMs);
    }

    // Runs the event loop until no retention run is under way.
    bool retained(int timeoutMs = 20000)
    {
        return QTest::qWaitFor([this] { return !coordinator->work().retentionRunning(); }, timeoutMs);
    }

    // A finished meeting with a transcript and both tracks, ended long enough ago for retention.
    MeetingPtr dueForRetention(const QString& title)
    {
        const MeetingPtr m = recorded(title);
        EXPECT_TRUE(store->reprocess(m, {remoteTurn(0, 2, QStringLiteral("Speaker 1"))}, TranscriptionLocale::enUS, {}).ok());
        return m;
    }

    std::vector<QUuid> runs()
    {
        std::lock_guard lock(script->mutex);
        return script->runs;
    }

    QString settingsPath;
    QString root;
    QDateTime storeNow;
    QDateTime clock = at(0);
    std::unique_ptr<SessionStore> store;
    std::unique_ptr<platform::UserDefaults> defaults;
    std::unique_ptr<WorkOrchestrator> coordinator;
    std::shared_ptr<PipelineScript> script = std::make_shared<PipelineScript>();
    std::function<brisko::Result<AudioSeal::Key, KeyError>()> openingKey = [] {
        return brisko::Result<AudioSeal::Key, KeyError>(testKey());
    };
    // Called on retention's thread just before a meeting's audio is removed.
    std::function<void(const QUuid&)> beforeAudioDeleted;
    bool hasBattery = false;
    bool onBattery = false;
    std::vector<std::string> liveTrace;
    bool livePreparing = false;
};

// --- the drain task ---------------------------------------------------------------------------------

TEST_F(SessionOrchestratorWorkTest, ProcessesInQueueOrderDuringARecordingAndARepeatedRequestTwice)
{
    auto& c = make("liveTranscription=true");
    c.recording().setPhase(SessionOrchestrator::Phase::recording(at(0)));
    const MeetingPtr a = recorded(QStringLiteral("A"));
    const MeetingPtr b = recorded(QStringLiteral("B"));
    const MeetingPtr d = recorded(QStringLiteral("D"));
    livePreparing = true;
    c.work().enqueueProcessing(a);
    c.work().enqueueProcessing(b);
    c.work().enqueueProcessing(a);
    c.work().enqueueProcessing(d);
    ASSERT_TRUE(drained());

    EXPECT_EQ(runs(), (std::vector<QUuid>{a->id(), b->id(), a->id(), d->id()}));
    EXPECT_TRUE(c.work().processingQueue().empty());
    for (const MeetingPtr& m : {a, b, d})
        EXPECT_EQ(m->state(), SessionState::done) << qPrintable(m->title());
    // Preparation was stopped for processing; asked for again once the queue emptied, which the
    // readiness check refuses while the recording runs.
    ASSERT_FALSE(liveTrace.empty());
    EXPECT_EQ(liveTrace.front(), "cancel");
    EXPECT_EQ(liveTrace.back(), "prepare refused");
    EXPECT_EQ(std::ranges::count(liveTrace, "cancel"), 1);
}

TEST_F(SessionOrchestratorWorkTest, LeftoverSealingRunsFirstAsOneBatchThatRetentionLeavesAlone)
{
    // Two meetings an earlier run left: one done without samples, one failed with clear tracks. Both
    // ended long enough ago for retention, which must not touch them while they are sealed.
    const MeetingPtr done = recorded(QStringLiteral("Done"));
    ASSERT_TRUE(store->reprocess(done, {remoteTurn(0, 2, QStringLiteral("Speaker 1"))}, TranscriptionLocale::enUS, {}).ok());
    const MeetingPtr failed = recorded(QStringLiteral("Failed"));
    ASSERT_TRUE(store->markFailed(failed, QStringLiteral("Broken.")).ok());
    const MeetingPtr queued = recorded(QStringLiteral("Queued"));
    clock = at(13 * 3600);

    auto& c = make();
    LogCapture log;
    std::vector<int> sealing;
    int retentionDeleted = -1;
    struct {
        bool samples = false, sealed = true, clear = false, processed = true;
    } afterBatch;
    QObject::connect(&c.work(), &AfterCallWork::changed, &c, [&](Field field) {
        if (field != Field::sealingJobs)
            return;
        sealing.push_back(c.work().sealingJobs());
        if (c.work().sealingJobs() == 1 && sealing.size() == 1) {
            const int before = c.revision();
            c.applyRetention();
            retentionDeleted = (done->audioDeletedAt() || failed->audioDeletedAt()) ? 1 : 0;
            EXPECT_EQ(c.revision(), before);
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
    c.work().enqueueProcessing(queued);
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
    EXPECT_EQ(c.work().sealingJobs(), 0);
}

TEST_F(SessionOrchestratorWorkTest, ALaunchWithNothingLeftSealsNothingAndChangesNothing)
{
    // A done meeting whose folder was removed outside the app has nothing left to seal, at this
    // launch or any later one.
    const MeetingPtr gone = recorded(QStringLiteral("Gone"));
    ASSERT_TRUE(store->reprocess(gone, {remoteTurn(0, 2, QStringLiteral("Speaker 1"))}, TranscriptionLocale::enUS, {}).ok());
    ASSERT_TRUE(QDir(folder(gone->id())).removeRecursively());

    auto& c = make();
    LogCapture log;
    QSignalSpy spy(&c.work(), &AfterCallWork::changed);
    c.drainQueues();
    ASSERT_TRUE(drained());
    EXPECT_EQ(c.revision(), 0);
    for (const QList<QVariant>& signal : spy)
        EXPECT_NE(signal.at(0).value<Field>(), Field::sealingJobs);
    EXPECT_FALSE(c.work().needsLeftoverSealing());
    EXPECT_TRUE(log.messages().filter(QStringLiteral("Sealing audio of")).isEmpty());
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
        bool hasBattery = c.hasBattery, onBattery = c.onBattery;
        SessionOrchestrator::Services services;
        services.store = &store;
        services.defaults = &defaults;
        services.power = std::make_unique<PowerScript>(&hasBattery, &onBattery);
        SessionOrchestrator coordinator(std::move(services));
        auto meeting = store.createSession(Platform::Zoom, TranscriptionLocale::enUS);
        ASSERT_TRUE(meeting.ok());
        const QSet<QUuid> allowed = c.allowed ? QSet<QUuid>{(*meeting)->id()} : QSet<QUuid>{};
        EXPECT_EQ(coordinator.work().passes().isHeldOnBattery(*meeting, allowed), c.held)
            << c.hasBattery << c.onBattery << c.summariesOnBattery << c.allowed;
    }
}

// --- processing -------------------------------------------------------------------------------------

TEST_F(SessionOrchestratorWorkTest, AFirstRunStoresTheTranscriptSealsTheTracksAndCutsTheSamples)
{
    auto& c = make();
    const MeetingPtr m = recorded(QStringLiteral("Weekly"));
    script->answer = [](const QString&) {
        return Answer(Output{{remoteTurn(0, 1.5, QStringLiteral("Speaker 1")), remoteTurn(1.5, 2.8, QStringLiteral("Speaker 2"))},
                             TranscriptionLocale::enUS});
    };
    LogCapture log;
    c.work().enqueueProcessing(m);
    ASSERT_TRUE(drained());

    EXPECT_EQ(m->state(), SessionState::done);
    EXPECT_EQ(SessionReads::mergedSegments(*m).size(), 2u);
    EXPECT_EQ(m->resolvedLocaleIdentifier(), QStringLiteral("en-US"));
    EXPECT_TRUE(has(m->id(), QStringLiteral("mic.nlta")) && has(m->id(), QStringLiteral("remote.nlta")));
    EXPECT_FALSE(has(m->id(), QStringLiteral("mic.caf")));
    EXPECT_EQ(QDir(folder(m->id()) + QStringLiteral("/Samples")).entryList(QDir::Files).size(), 2);
    EXPECT_FALSE(has(m->id(), QLatin1StringView(InterruptedRuns::fileName)));
    EXPECT_EQ(c.work().lastProcessingError(), std::nullopt);
    EXPECT_FALSE(c.work().reprocessNotes().contains(m->id()));
    EXPECT_GE(c.revision(), 1);
    EXPECT_EQ(log.count(QStringLiteral("Session %1 done with 2 segments in en-US").arg(brisko::uuidText(m->id()))), 1);
}

TEST_F(SessionOrchestratorWorkTest, APipelineFailureFailsAFirstRunButKeepsAnEarlierTranscript)
{
    const TranscriptionError failure(TranscriberError::noAudio());
    script->answer = [failure](const QString&) { return Answer(brisko::fail(failure)); };

    // First processing: failed with the error's sentence, no note, the tracks sealed without samples.
    auto& c = make();
    const MeetingPtr first = recorded(QStringLiteral("First"));
    c.work().enqueueProcessing(first);
    ASSERT_TRUE(drained());
    EXPECT_EQ(first->state(), SessionState::failed);
    EXPECT_EQ(first->errorMessage(), failure.description());
    EXPECT_FALSE(c.work().reprocessNotes().contains(first->id()));
    EXPECT_EQ(c.work().lastProcessingError(), QStringLiteral("Transcribing \"First\" failed: ") + failure.description());
    EXPECT_TRUE(has(first->id(), QStringLiteral("remote.nlta")));
    EXPECT_FALSE(has(first->id(), QStringLiteral("Samples")));

    // Processing again: done with the earlier turns and the note.
    const MeetingPtr again = recorded(QStringLiteral("Again"));
    const std::vector<MergedSegment> earlier{remoteTurn(0, 2, QStringLiteral("Speaker 1"), QStringLiteral("Kept"))};
    ASSERT_TRUE(store->reprocess(again, earlier, TranscriptionLocale::enUS, {}).ok());
    ASSERT_TRUE(store->markProcessing(again, *again->endedAt()).ok());
    c.work().enqueueProcessing(again);
    ASSERT_TRUE(drained());
    EXPECT_EQ(again->state(), SessionState::done);
    EXPECT_EQ(SessionReads::mergedSegments(*again), earlier);
    EXPECT_EQ(c.work().reprocessNotes().value(again->id()), QStringLiteral("Nalto couldn't transcribe this meeting again: ")
                                                         + failure.description()
                                                         + QStringLiteral(" The transcript is as it was."));
    EXPECT_EQ(c.work().lastProcessingError(), QStringLiteral("Transcribing \"Again\" failed: ") + failure.description());
}

TEST_F(SessionOrchestratorWorkTest, AReprocessCarriesANameAtSixtyPercentOverlapFromScratchCopiesOfSealedTracks)
{
    auto& c = make();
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

    c.work().enqueueProcessing(m);
    ASSERT_TRUE(drained());

    EXPECT_EQ(m->state(), SessionState::done);
    EXPECT_EQ(m->speakerNames(), (QMap<QString, QString>{{QStringLiteral("Speaker 7"), QStringLiteral("Ann")}}));
    EXPECT_EQ(c.work().reprocessNotes().value(m->id()),
              QStringLiteral("Speaker names carried over by timing: Ann. The voices were detected differently this "
                             "time, so these names need picking again: Bob."));
    ASSERT_EQ(script->micPaths.size(), 1);
    EXPECT_TRUE(script->micPaths.front().startsWith(DataDirectory::scratchURL())) << script->micPaths.front().toStdString();
    EXPECT_TRUE(scratch().isEmpty()) << scratch().join(' ').toStdString();
    EXPECT_EQ(QDir(folder(m->id()) + QStringLiteral("/Samples")).entryList(QDir::Files).size(), 1);
}

// A meeting whose first run failed is transcribed again from its sealed tracks when the user retries.
TEST_F(SessionOrchestratorWorkTest, ARetriedFailedMeetingIsTranscribedFromItsSealedTracks)
{
    const TranscriptionError failure(TranscriberError::noAudio());
    script->answer = [failure](const QString&) { return Answer(brisko::fail(failure)); };
    auto& c = make();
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
TEST_F(SessionOrchestratorWorkTest, DismissingAReprocessNoteRemovesOnlyThatNote)
{
    auto& c = make();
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

TEST_F(SessionOrchestratorWorkTest, AMissingKeyLosesTheAudioAndALockedKeyringKeepsIt)
{
    // The key is asked for only when a sealed track must be opened.
    const auto sealedMeeting = [this](const QString& title) {
        const MeetingPtr m = recorded(title);
        EXPECT_TRUE(SessionAudio::seal(m->id(), root, [] { return brisko::Result<AudioSeal::Key, KeyError>(testKey()); }).ok());
        return m;
    };
    auto& c = make();
    std::vector<int> sealing;
    QObject::connect(&c.work(), &AfterCallWork::changed, &c, [&](Field f) {
        if (f == Field::sealingJobs)
            sealing.push_back(c.work().sealingJobs());
    });
    c.drainQueues(); // the launch's leftover pass, with nothing left
    ASSERT_TRUE(drained());

    const MeetingPtr gone = sealedMeeting(QStringLiteral("Gone"));
    openingKey = [] { return brisko::Result<AudioSeal::Key, KeyError>(brisko::fail(KeyError::missing())); };
    c.work().enqueueProcessing(gone);
    ASSERT_TRUE(drained());
    EXPECT_EQ(gone->state(), SessionState::failed);
    EXPECT_EQ(gone->errorMessage(), KeyError::missing().description());
    EXPECT_TRUE(gone->audioDeletedAt().has_value());
    EXPECT_FALSE(has(gone->id(), QStringLiteral("remote.nlta")));
    EXPECT_EQ(c.work().lastProcessingError(), QStringLiteral("\"Gone\" can't be transcribed again: ") + KeyError::missing().description());

    const MeetingPtr locked = sealedMeeting(QStringLiteral("Locked"));
    openingKey = [] { return brisko::Result<AudioSeal::Key, KeyError>(brisko::fail(KeyError::keychain(-25308))); };
    LogCapture log;
    c.work().enqueueProcessing(locked);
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

TEST_F(SessionOrchestratorWorkTest, AMeetingDeletedWhileItIsTranscribedIsDroppedWithNothingStored)
{
    auto& c = make();
    const MeetingPtr m = recorded(QStringLiteral("Doomed"));
    ASSERT_TRUE(SessionAudio::seal(m->id(), root, [] { return brisko::Result<AudioSeal::Key, KeyError>(testKey()); }).ok());
    script->hold = true;
    c.work().enqueueProcessing(m);
    ASSERT_TRUE(QTest::qWaitFor([this] { return script->holding == 1; }, 10000));
    EXPECT_FALSE(scratch().isEmpty());
    ASSERT_TRUE(store->edits().deleteSession(m).ok());
    script->hold = false;
    ASSERT_TRUE(drained());

    EXPECT_TRUE(scratch().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(folder(m->id())));
    EXPECT_EQ(c.work().lastProcessingError(), std::nullopt);
    auto fetched = store->reads().session(m->id());
    ASSERT_TRUE(fetched.ok());
    EXPECT_EQ(*fetched, nullptr);
}

// --- recovery and retention ---------------------------------------------------------------------------

TEST_F(SessionOrchestratorWorkTest, RecoveryEndsACutOffRecordingWhereItsAudioEndsAndKeepsAProcessingEnd)
{
    const MeetingPtr cut = recorded(QStringLiteral("Cut"), 4, false);
    const MeetingPtr processing = recorded(QStringLiteral("Processing"), 2);
    const QDateTime processingEnd = *processing->endedAt();
    const MeetingPtr untouched = recorded(QStringLiteral("Done"));
    ASSERT_TRUE(store->markDone(untouched).ok());
    clock = at(4 * 24 * 3600); // found days later

    auto& c = make();
    LogCapture log;
    script->hold = true;
    c.recoverInterruptedSessions();
    EXPECT_EQ(log.count(QStringLiteral("Recovering interrupted session %1").arg(brisko::uuidText(cut->id()))), 1);
    EXPECT_EQ(cut->endedAt(), cut->startedAt().addSecs(4));
    EXPECT_EQ(processing->endedAt(), processingEnd);
    EXPECT_EQ(cut->state(), SessionState::processing);
    ASSERT_EQ(c.work().processingQueue().size(), 2u);
    EXPECT_EQ(untouched->state(), SessionState::done);
    script->hold = false;
    ASSERT_TRUE(drained());
    EXPECT_EQ(cut->state(), SessionState::done);
}

TEST_F(SessionOrchestratorWorkTest, AMeetingWhoseProcessingWasCutOffTwiceEndsFailedWithItsAudio)
{
    const MeetingPtr m = recorded(QStringLiteral("Loop"));
    auto& c = make();
    for (int run = 0; run < AfterCallWork::maxInterruptedRuns; ++run)
        InterruptedRuns::begin(folder(m->id()));

    c.recoverInterruptedSessions();
    EXPECT_TRUE(c.work().processingQueue().empty());
    EXPECT_EQ(m->state(), SessionState::failed);
    EXPECT_EQ(m->errorMessage(), QString::fromUtf8(AfterCallWork::interruptedTwice));
    EXPECT_TRUE(has(m->id(), QStringLiteral("remote.caf")));
    EXPECT_FALSE(m->audioDeletedAt().has_value());
    EXPECT_EQ(InterruptedRuns::count(folder(m->id())), 0);
}

TEST_F(SessionOrchestratorWorkTest, OnlyACutOffRunLeavesItsMark)
{
    auto& c = make();
    const MeetingPtr m = recorded(QStringLiteral("Marked"));
    script->hold = true;
    c.work().enqueueProcessing(m);
    ASSERT_TRUE(QTest::qWaitFor([this] { return script->holding == 1; }, 10000));
    EXPECT_EQ(InterruptedRuns::count(folder(m->id())), 1);
    script->hold = false;
    ASSERT_TRUE(drained());
    EXPECT_EQ(InterruptedRuns::count(folder(m->id())), 0);
}

// Quitting lets go of the coordinator: the run under way is asked to stop rather than waited for, and
// the meeting stays "processing" for the next launch, which does not count it as a cut-off run.
TEST_F(SessionOrchestratorWorkTest, ACoordinatorGoneMidRunStopsTheRun)
{
    auto& c = make();
    const MeetingPtr m = recorded(QStringLiteral("Quit"));
    script->hold = true;
    c.work().enqueueProcessing(m);
    ASSERT_TRUE(QTest::qWaitFor([this] { return script->holding == 1; }, 10000));
    EXPECT_FALSE(script->stopped);
    EXPECT_EQ(InterruptedRuns::count(folder(m->id())), 1);
    coordinator.reset();
    EXPECT_EQ(InterruptedRuns::count(folder(m->id())), 0) << "an orderly quit is no cut-off run";
    // Still held by the script: only the stop ends the run.
    ASSERT_TRUE(QTest::qWaitFor([this] { return script->holding == 0; }, 10000));
    EXPECT_TRUE(script->stopped);
    EXPECT_EQ(m->state(), SessionState::processing);
}

TEST_F(SessionOrchestratorWorkTest, RetentionDeletesAudioTwelveHoursAfterTheEndAndNotAMinuteBefore)
{
    const MeetingPtr m = recorded(QStringLiteral("Old"));
    ASSERT_TRUE(store->markDone(m).ok());
    const QDateTime end = *m->endedAt();
    auto& c = make();
    QSignalSpy spy(&c, &SessionOrchestrator::changed);

    clock = end.addSecs(11 * 3600 + 59 * 60);
    c.applyRetention();
    ASSERT_TRUE(retained());
    EXPECT_FALSE(m->audioDeletedAt().has_value());
    EXPECT_TRUE(has(m->id(), QStringLiteral("remote.caf")));
    EXPECT_EQ(c.revision(), 0);

    clock = end.addSecs(12 * 3600);
    c.applyRetention();
    ASSERT_TRUE(retained());
    EXPECT_EQ(m->audioDeletedAt(), clock);
    EXPECT_FALSE(has(m->id(), QStringLiteral("remote.caf")));
    EXPECT_EQ(c.revision(), 1);
    c.applyRetention();
    ASSERT_TRUE(retained());
    EXPECT_EQ(c.revision(), 1);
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

TEST_F(SessionOrchestratorWorkTest, RetentionRemovesAudioOffTheMainThreadAndCoalescesRequests)
{
    const MeetingPtr m = dueForRetention(QStringLiteral("Old"));
    auto& c = make();
    RemovalHold hold;
    beforeAudioDeleted = [&hold](const QUuid& id) { hold.wait(id); };
    std::vector<bool> running;
    QObject::connect(&c.work(), &AfterCallWork::changed, &c, [&](Field field) {
        if (field == Field::retentionRunning)
            running.push_back(c.work().retentionRunning());
    });
    clock = m->endedAt()->addDays(1);
    LogCapture log;

    c.applyRetention();
    ASSERT_TRUE(QTest::qWaitFor([&] { return hold.calls == 1; }, 10000));
    EXPECT_NE(hold.thread.load(), QThread::currentThread());
    // The main thread goes on serving its events while the removal is held.
    bool served = false;
    QTimer::singleShot(0, &c, [&] { served = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return served; }, 5000));
    EXPECT_TRUE(c.work().retentionRunning());
    EXPECT_FALSE(m->audioDeletedAt().has_value()) << "nothing is marked before the removal answers";
    EXPECT_EQ(c.revision(), 0);
    // A request meanwhile starts no second run beside it.
    c.applyRetention();
    c.applyRetention();
    ASSERT_TRUE(testsupport::runQueuedWork());
    EXPECT_EQ(hold.calls, 1);
    EXPECT_EQ(running, std::vector<bool>{true});

    hold.release.set_value();
    ASSERT_TRUE(retained());
    EXPECT_EQ(m->audioDeletedAt(), clock);
    EXPECT_FALSE(has(m->id(), QStringLiteral("remote.caf")));
    EXPECT_EQ(c.revision(), 1);
    EXPECT_EQ(log.count(QStringLiteral("Retention removed audio from 1 session(s)")), 1);
    // The requests made during the run went as one more run after it, which had nothing left to do.
    EXPECT_EQ(running, (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(hold.calls, 1);
    auto fresh = container->makeContext();
    auto stored = (*fresh)->fetch<MeetingSession>({entityIndex(MeetingEntity::session), {}, {}, {}});
    ASSERT_TRUE(stored.ok() && stored->size() == 1);
    EXPECT_EQ(stored->front()->audioDeletedAt(), clock);
}

TEST_F(SessionOrchestratorWorkTest, AMeetingTheUserChangesWhileRetentionRunsIsLeftAlone)
{
    std::map<QUuid, MeetingPtr> meetings;
    for (const char* title : {"One", "Two", "Three"}) {
        const MeetingPtr m = dueForRetention(QString::fromLatin1(title));
        meetings.emplace(m->id(), m);
    }
    auto& c = make();
    RemovalHold hold;
    beforeAudioDeleted = [&hold](const QUuid& id) { hold.wait(id); };
    clock = meetings.begin()->second->endedAt()->addDays(1);

    c.applyRetention();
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

TEST_F(SessionOrchestratorWorkTest, WakingFromSleepRunsRetentionAtOnce)
{
    // The hourly timer counts only time awake: audio could otherwise outlive its 12 hours by days.
    NALTO_NEED_SERVICE(testsupport::systemBus());
    testsupport::LogindStandIn logind;
    ASSERT_TRUE(logind.ownsName());
    platform::power::WakeWatch wake;
    ASSERT_TRUE(wake.isWatching());
    const MeetingPtr m = recorded(QStringLiteral("Slept"));
    ASSERT_TRUE(store->markDone(m).ok());
    auto& c = make();
    c.work().watchWake(wake);
    clock = m->endedAt()->addDays(3);

    ASSERT_TRUE(logind.prepareForSleep(true));
    ASSERT_TRUE(testsupport::awaitMessagesFrom(QDBusConnection::systemBus(), testsupport::LogindStandIn::service()));
    EXPECT_FALSE(m->audioDeletedAt().has_value()) << "going to sleep runs nothing";
    ASSERT_TRUE(logind.prepareForSleep(false));
    EXPECT_TRUE(QTest::qWaitFor([&] { return m->audioDeletedAt().has_value(); }, 5000));
    EXPECT_EQ(c.revision(), 1);
}

} // namespace
