// The recording coordinator over a real store file and a settings file in the test's private data
// root: its start values and settings, the language it starts with, the phase and the gate.
#include "../../store/store_fixture.h"
#include "../../store/store_file_sql.h"
#include "base/uuid_text.h"
#include "nalto/attachments/session_attachments.h"
#include "nalto/files/data_directory.h"
#include "nalto/sessions/orchestrator/session_orchestrator.h"
#include "platform/defaults/user_defaults.h"
#include "settings_file.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTimer>

#include <string>

namespace {

using Kind = SummaryModel::State::Kind;
using Trace = std::shared_ptr<std::vector<std::string>>;
using Phase = SessionOrchestrator::Phase;
using StartFailure = SessionOrchestrator::StartFailure;
using Field = SessionOrchestrator::Field;

// Scripted services that write what they are asked into one trace, and keep the hooks handed to them.
class ScriptedSummaryModel : public CoordinatorSummaryModel {
public:
    ScriptedSummaryModel(Trace trace, Kind state, std::function<void()>* onReady)
        : m_trace(std::move(trace)), m_state(state), m_onReady(onReady)
    {
    }
    Kind state() const override { return m_state; }
    void download() override { m_trace->push_back("download"); }
    void setOnReady(std::function<void()> onReady) override { *m_onReady = std::move(onReady); }

private:
    Trace m_trace;
    Kind m_state;
    std::function<void()>* m_onReady;
};

class ScriptedPowerSource : public CoordinatorPowerSource {
public:
    explicit ScriptedPowerSource(std::function<void()>* onChange) : m_onChange(onChange) {}
    bool onBattery() const override { return false; }
    void setOnChange(std::function<void()> onChange) override { *m_onChange = std::move(onChange); }

private:
    std::function<void()>* m_onChange;
};

// How many call reminders were made and how often they were restarted.
struct ReminderCounts {
    int made = 0;
    int restarts = 0;
};

class ScriptedCallReminders : public CoordinatorCallReminders {
public:
    ScriptedCallReminders(Trace trace, std::shared_ptr<ReminderCounts> counts)
        : m_trace(std::move(trace)), m_counts(std::move(counts))
    {
    }
    void startObserving() override { m_trace->push_back("startObserving"); }
    void restart() override { ++m_counts->restarts; }

private:
    Trace m_trace;
    std::shared_ptr<ReminderCounts> m_counts;
};

class ScriptedLiveModels : public CoordinatorLiveModels {
public:
    ScriptedLiveModels(Trace trace, std::vector<TranscriptionLocale>* languages, std::function<bool()>* when,
                       std::optional<bool>* live)
        : m_trace(std::move(trace)), m_languages(languages), m_when(when), m_live(live)
    {
    }
    void prepare(std::vector<TranscriptionLocale> languages, std::function<bool()> when, bool live) override
    {
        m_trace->push_back("prepare");
        *m_languages = std::move(languages);
        *m_when = std::move(when);
        *m_live = live;
    }
    void resume() override { m_trace->push_back("resume"); }
    void cancel() override { m_trace->push_back("cancel"); }

private:
    Trace m_trace;
    std::vector<TranscriptionLocale>* m_languages;
    std::function<bool()>* m_when;
    std::optional<bool>* m_live;
};

// The coordinator with the steps it schedules traced: its housekeeping, its drains and the tick.
class TracedOrchestrator : public SessionOrchestrator {
public:
    TracedOrchestrator(Services services, Trace trace) : SessionOrchestrator(std::move(services)), m_trace(std::move(trace))
    {
    }

protected:
    void recoverInterruptedSessions() override { m_trace->push_back("recover"); }
    void applyRetention() override { m_trace->push_back("retention"); }
    void drainQueues() override { m_trace->push_back("drain"); }
    void tick() override { m_trace->push_back("tick"); }

private:
    Trace m_trace;
};

class SessionOrchestratorTest : public StoreFixture {
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        settingsPath = testsupport::freshDir() + QStringLiteral("/settings.conf");
        store = std::make_unique<SessionStore>(context());
        root = DataDirectory::root();
        QDir(root).removeRecursively();
        ASSERT_TRUE(DataDirectory::prepare(root).ok());
    }

    // The settings file holds exactly `lines` when the coordinator is made; the summary model is in
    // `summaryState`.
    std::unique_ptr<TracedOrchestrator> make(const QByteArray& lines = {}, Kind summaryState = Kind::absent)
    {
        defaults.reset();
        EXPECT_TRUE(testsupport::writeSettingsFile(settingsPath, lines));
        defaults = std::make_unique<platform::UserDefaults>(settingsPath);
        trace->clear();
        SessionOrchestrator::Services services;
        services.key = KeySource::keyring();
        services.store = store.get();
        services.defaults = defaults.get();
        services.summaryModel = std::make_unique<ScriptedSummaryModel>(trace, summaryState, &onReady);
        services.power = std::make_unique<ScriptedPowerSource>(&onPowerChange);
        services.makeCallReminders = [t = trace, counts = reminders]() -> std::unique_ptr<CoordinatorCallReminders> {
            ++counts->made;
            return std::make_unique<ScriptedCallReminders>(t, counts);
        };
        services.liveModels =
            std::make_unique<ScriptedLiveModels>(trace, &preparedLanguages, &mayPrepare, &preparedLive);
        return std::make_unique<TracedOrchestrator>(std::move(services), trace);
    }

    std::vector<std::string> traced() const { return *trace; }

    static void touch(const QString& path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("left over");
    }
    static QStringList entries(const QString& folder)
    {
        QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        names.sort();
        return names;
    }

    QString settingsPath;
    QString root;
    std::unique_ptr<objectstore::Context> freshContext;
    std::unique_ptr<SessionStore> store;
    std::unique_ptr<platform::UserDefaults> defaults;
    Trace trace = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<ReminderCounts> reminders = std::make_shared<ReminderCounts>();
    std::function<void()> onReady;
    std::function<void()> onPowerChange;
    std::vector<TranscriptionLocale> preparedLanguages;
    std::optional<bool> preparedLive; // the live flag of the last preparation
    std::function<bool()> mayPrepare;
};

TEST_F(SessionOrchestratorTest, StartsIdleWithEmptyQueuesAndTheDefaultSettings)
{
    auto c = make();
    EXPECT_TRUE(c->recording().phase().isIdle());
    EXPECT_FALSE(c->recordingGate()->state());
    EXPECT_TRUE(c->work().processingQueue().empty());
    EXPECT_TRUE(c->work().needsLeftoverSealing());
    EXPECT_EQ(c->recording().autoPolicy(), (AutoRecordPolicy{3, 8, 0, 0, false}));
    EXPECT_EQ(c->autoTimer(), nullptr);

    EXPECT_TRUE(c->autoRecordEnabled());
    EXPECT_TRUE(c->speakerNamesEnabled());
    EXPECT_TRUE(c->calendarMatchingEnabled());
    EXPECT_TRUE(c->recordingReminderEnabled());
    EXPECT_TRUE(c->callRemindersEnabled());
    EXPECT_FALSE(c->visualSpeakersEnabled());
    EXPECT_FALSE(c->summariesEnabled());
    EXPECT_FALSE(c->summariesOnBattery());
    EXPECT_FALSE(c->liveTranscriptionEnabled());
    EXPECT_EQ(c->enabledLanguages(), std::vector{TranscriptionLocale::enUS});
    EXPECT_EQ(c->selectedLocale(), TranscriptionLocale::enUS);
    EXPECT_EQ(c->usualLanguage(), TranscriptionLocale::enUS);
}

TEST_F(SessionOrchestratorTest, ReadsTheStoredSettings)
{
    auto c = make("autoRecord=false\nspeakerNames=false\ncalendarMatching=false\nrecordingReminder=false\n"
                  "callReminders=false\nvisualSpeakers=true\nsummariesEnabled=true\nsummariesOnBattery=true\n"
                  "liveTranscription=true\nusualLanguage=de-DE");
    EXPECT_FALSE(c->autoRecordEnabled());
    EXPECT_FALSE(c->speakerNamesEnabled());
    EXPECT_FALSE(c->calendarMatchingEnabled());
    EXPECT_FALSE(c->recordingReminderEnabled());
    EXPECT_FALSE(c->callRemindersEnabled());
    EXPECT_TRUE(c->visualSpeakersEnabled());
    EXPECT_TRUE(c->summariesEnabled());
    EXPECT_TRUE(c->summariesOnBattery());
    EXPECT_TRUE(c->liveTranscriptionEnabled());
    EXPECT_EQ(c->usualLanguage(), TranscriptionLocale::deDE);
}

TEST(InitialLocale, KeepsAStoredCandidateElseTakesTheFirst)
{
    using enum TranscriptionLocale;
    const struct {
        TranscriptionLocale stored;
        std::vector<TranscriptionLocale> enabled;
        TranscriptionLocale expected;
    } cases[] = {
        {automatic, {enUS, deDE}, automatic}, // auto is a candidate with two languages
        {automatic, {deDE}, deDE},            // ... but not with one
        {deDE, {enUS, deDE}, deDE},
        {frFR, {enUS, deDE}, automatic},      // not enabled: the first candidate
        {frFR, {deDE}, deDE},
        {enUS, {enUS}, enUS},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SessionOrchestrator::initialLocale(c.stored, c.enabled), c.expected)
            << rawValue(c.stored).toStdString() << " among " << c.enabled.size();
}

TEST_F(SessionOrchestratorTest, StartsWithTheStoredLanguageOnlyWhenItIsACandidate)
{
    const struct {
        QByteArray lines;
        TranscriptionLocale expected;
    } cases[] = {
        {"transcriptionLocale=auto\nenabledLanguages=en-US, de-DE", TranscriptionLocale::automatic},
        {"transcriptionLocale=auto\nenabledLanguages=de-DE", TranscriptionLocale::deDE},
        {"transcriptionLocale=fr-FR\nenabledLanguages=en-US, de-DE", TranscriptionLocale::automatic},
        {"transcriptionLocale=fr-FR\nenabledLanguages=de-DE", TranscriptionLocale::deDE},
        {"transcriptionLocale=klingon\nenabledLanguages=en-US, de-DE", TranscriptionLocale::automatic},
    };
    for (const auto& c : cases)
        EXPECT_EQ(make(c.lines)->selectedLocale(), c.expected) << c.lines.constData();
}

TEST(RecordingPhase, IsEqualOnlyWithTheSameCaseAndPayload)
{
    const QDateTime t = QDateTime::fromSecsSinceEpoch(1'750'000'000, Qt::UTC);
    EXPECT_EQ(Phase::idle(), Phase::idle());
    EXPECT_EQ(Phase::recording(t), Phase::recording(t));
    EXPECT_NE(Phase::recording(t), Phase::recording(t.addSecs(1)));
    EXPECT_EQ(Phase::failed("No mic", StartFailure::microphone), Phase::failed("No mic", StartFailure::microphone));
    EXPECT_NE(Phase::failed("No mic", StartFailure::microphone), Phase::failed("No mic", StartFailure::other));
    EXPECT_NE(Phase::failed("No mic", StartFailure::other), Phase::failed("No tap", StartFailure::other));
    EXPECT_NE(Phase::failed("", StartFailure::other), Phase::idle());
}

// The recording's own gate (meeting_recorder_test.cpp) is the one the coordinator hands out.
TEST_F(SessionOrchestratorTest, TheRecordingOpensTheGateTheCoordinatorHandsOut)
{
    auto c = make();
    c->recording().setPhase(Phase::recording(QDateTime::currentDateTimeUtc()));
    EXPECT_TRUE(c->recordingGate()->state());
    c->recording().setPhase(Phase::idle());
    EXPECT_FALSE(c->recordingGate()->state());
}

TEST_F(SessionOrchestratorTest, StartUpTidiesWhatAnEarlierRunLeftAndKeepsOtherMeetingsFiles)
{
    auto meeting = store->createSession(Platform::Zoom, TranscriptionLocale::automatic);
    ASSERT_TRUE(meeting.ok());
    SessionAttachments::Stored file;
    file.id = QUuid::createUuid();
    file.fileName = QStringLiteral("slides.pdf");
    file.sha256 = QString(64, u'a');
    ASSERT_TRUE(store->edits().addAttachment(file, std::nullopt, QDateTime::currentDateTimeUtc(), *meeting).ok());

    const QString attachments = DataDirectory::attachmentsURL();
    const QString kept = SessionAttachments::fileURL(file.id, (*meeting)->id(), attachments,
                                                     SessionAttachments::FileRole::Copy);
    const QString folder = SessionAttachments::meetingFolder((*meeting)->id(), attachments);
    const QString orphan = brisko::uuidText(QUuid::createUuid()) + QStringLiteral(".nlta");
    const QString unknown = SessionAttachments::meetingFolder(QUuid::createUuid(), attachments);
    touch(kept);
    touch(kept + QStringLiteral(".partial"));
    touch(folder + u'/' + orphan);
    touch(unknown + QStringLiteral("/whatever.nlta.partial"));
    touch(root + QStringLiteral("/recording.lock"));
    touch(DataDirectory::scratchURL() + QStringLiteral("/meeting-mic.caf"));
    touch(DataDirectory::scratchURL() + QStringLiteral("/Attachments/copy/notes.txt"));

    auto c = make();
    c->start();
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/recording.lock")));
    EXPECT_EQ(entries(DataDirectory::scratchURL()), QStringList{QStringLiteral("CACHEDIR.TAG")});
    EXPECT_EQ(entries(folder), QStringList{QFileInfo(kept).fileName()});
    EXPECT_EQ(entries(unknown), QStringList{QStringLiteral("whatever.nlta.partial")});
}

TEST_F(SessionOrchestratorTest, AStoreThatCannotListAttachmentsStillCompletesStartUp)
{
    auto meeting = store->createSession(Platform::Zoom, TranscriptionLocale::automatic);
    ASSERT_TRUE(meeting.ok());
    const QString orphan = SessionAttachments::meetingFolder((*meeting)->id(), DataDirectory::attachmentsURL())
                           + QStringLiteral("/leftover.nlta.partial");
    touch(orphan);
    touch(root + QStringLiteral("/recording.lock"));
    // A context that has read nothing yet meets a store whose attachments cannot be read.
    auto fresh = container->makeContext();
    ASSERT_TRUE(fresh.ok());
    freshContext = std::move(*fresh);
    store = std::make_unique<SessionStore>(*freshContext);
    storetest::renameTable(path, "MeetingAttachment", "Unreadable");
    ASSERT_FALSE(store->reads().attachmentIDsByMeeting().ok());

    auto c = make();
    c->start();
    EXPECT_TRUE(QFile::exists(orphan)); // nothing can be told apart without the list
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/recording.lock")));
    EXPECT_EQ(traced(), (std::vector<std::string>{"prepare", "recover", "retention", "drain", "startObserving"}));
    ASSERT_NE(c->autoTimer(), nullptr);
    EXPECT_TRUE(c->autoTimer()->isActive());
}

TEST_F(SessionOrchestratorTest, StartUpRunsItsStepsOnceInOrderAndStartsBothTimers)
{
    auto c = make("summariesEnabled=true\nliveTranscription=true\nenabledLanguages=en-US, de-DE");
    EXPECT_TRUE(traced().empty()); // creation alone starts nothing
    c->start();
    EXPECT_EQ(traced(),
              (std::vector<std::string>{"download", "prepare", "recover", "retention", "drain", "startObserving"}));
    c->start();
    EXPECT_EQ(traced().size(), 6u);

    ASSERT_NE(c->autoTimer(), nullptr);
    ASSERT_NE(c->retentionTimer(), nullptr);
    EXPECT_EQ(c->autoTimer()->intervalAsDuration(), std::chrono::milliseconds(2000));
    EXPECT_EQ(c->retentionTimer()->intervalAsDuration(), std::chrono::milliseconds(3'600'000));
    EXPECT_TRUE(c->autoTimer()->isActive());
    EXPECT_TRUE(c->retentionTimer()->isActive());
}

// The call reminders are made the first time something needs them and kept from then on: by the
// start-up, or earlier by a switch that restarts them.
TEST_F(SessionOrchestratorTest, MakesTheCallRemindersOnFirstUseAndKeepsThem)
{
    auto c = make();
    EXPECT_EQ(reminders->made, 0) << "creation alone makes none";
    c->start();
    EXPECT_EQ(reminders->made, 1);
    EXPECT_EQ(std::ranges::count(traced(), "startObserving"), 1);
    c->setCallRemindersEnabled(false);
    c->setCalendarMatchingEnabled(true);
    EXPECT_EQ(reminders->made, 1);
    EXPECT_EQ(reminders->restarts, 2);

    c.reset();
    *reminders = {};
    c = make();
    c->setCalendarMatchingEnabled(false);
    EXPECT_EQ(reminders->made, 1);
    EXPECT_EQ(reminders->restarts, 1);
    c->start();
    EXPECT_EQ(reminders->made, 1) << "the start-up observes with the reminders made before it";
    EXPECT_EQ(std::ranges::count(traced(), "startObserving"), 1);
}

TEST_F(SessionOrchestratorTest, TimersAndHooksReachTheCoordinatorOnlyWhileItExists)
{
    auto c = make();
    c->start();
    trace->clear();

    // A firing hands its work to a task of its own on the main thread.
    ASSERT_TRUE(QMetaObject::invokeMethod(c->autoTimer(), "timeout"));
    ASSERT_TRUE(QMetaObject::invokeMethod(c->retentionTimer(), "timeout"));
    EXPECT_TRUE(traced().empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(traced(), (std::vector<std::string>{"tick", "retention"}));

    trace->clear();
    onReady();
    onPowerChange();
    EXPECT_EQ(traced(), (std::vector<std::string>{"drain", "drain"}));

    // Firings whose tasks are still waiting when the coordinator goes, and hooks called after it went,
    // do nothing.
    trace->clear();
    ASSERT_TRUE(QMetaObject::invokeMethod(c->autoTimer(), "timeout"));
    ASSERT_TRUE(QMetaObject::invokeMethod(c->retentionTimer(), "timeout"));
    const std::function<void()> lateReady = onReady;
    const std::function<void()> latePower = onPowerChange;
    c.reset();
    QCoreApplication::processEvents();
    if (lateReady)
        lateReady();
    if (latePower)
        latePower();
    EXPECT_TRUE(traced().empty());
}

TEST_F(SessionOrchestratorTest, DownloadsTheSummaryModelOnlyWhenSummariesAreOnAndItIsAbsent)
{
    const struct {
        const char* settings;
        Kind state;
        std::size_t downloads;
    } cases[] = {
        {"summariesEnabled=true", Kind::absent, 1},
        {"summariesEnabled=true", Kind::downloading, 0},
        {"summariesEnabled=true", Kind::failed, 0},
        {"summariesEnabled=true", Kind::ready, 0},
        {"summariesEnabled=false", Kind::absent, 0},
        {"", Kind::absent, 0},
    };
    for (const auto& c : cases) {
        auto coordinator = make(c.settings, c.state);
        coordinator->start();
        EXPECT_EQ(std::ranges::count(traced(), "download"), std::ptrdiff_t(c.downloads))
            << c.settings << " in state " << int(c.state);
    }
}

TEST_F(SessionOrchestratorTest, PreparesTheSpeechModelsOfTheEnabledLanguagesAndTheLiveOnesOnlyWithLiveTranscriptionOn)
{
    // The model that transcribes after the call is fetched ahead with the preview off too.
    auto off = make("liveTranscription=false\nenabledLanguages=en-US, de-DE");
    off->start();
    EXPECT_EQ(std::ranges::count(traced(), "prepare"), 1);
    EXPECT_EQ(preparedLanguages, (std::vector{TranscriptionLocale::enUS, TranscriptionLocale::deDE}));
    EXPECT_EQ(preparedLive, false);
    ASSERT_TRUE(mayPrepare);
    EXPECT_TRUE(mayPrepare());

    auto on = make("liveTranscription=true\nenabledLanguages=en-US, de-DE");
    on->start();
    EXPECT_EQ(std::ranges::count(traced(), "prepare"), 1);
    EXPECT_EQ(preparedLanguages, (std::vector{TranscriptionLocale::enUS, TranscriptionLocale::deDE}));
    EXPECT_EQ(preparedLive, true);
    ASSERT_TRUE(mayPrepare);
    EXPECT_TRUE(mayPrepare());
    on->recording().setIsStarting(true);
    EXPECT_FALSE(mayPrepare());
    on->recording().setIsStarting(false);
    on->recording().setPhase(Phase::recording(QDateTime::currentDateTimeUtc()));
    EXPECT_FALSE(mayPrepare());
    on->recording().setPhase(Phase::idle());
    EXPECT_TRUE(mayPrepare());
    on.reset();
    EXPECT_FALSE(mayPrepare());
}

TEST_F(SessionOrchestratorTest, SwitchesAreWrittenToTheirKeysAndAnnouncedOnlyWhenChanged)
{
    using Setter = void (SessionOrchestrator::*)(bool);
    const struct {
        Setter set;
        bool (SessionOrchestrator::*get)() const;
        const char* key;
        Field field;
    } switches[] = {
        {&SessionOrchestrator::setAutoRecordEnabled, &SessionOrchestrator::autoRecordEnabled, "autoRecord",
         Field::autoRecordEnabled},
        {&SessionOrchestrator::setCalendarMatchingEnabled, &SessionOrchestrator::calendarMatchingEnabled,
         "calendarMatching", Field::calendarMatchingEnabled},
        {&SessionOrchestrator::setCallRemindersEnabled, &SessionOrchestrator::callRemindersEnabled, "callReminders",
         Field::callRemindersEnabled},
        {&SessionOrchestrator::setSummariesEnabled, &SessionOrchestrator::summariesEnabled, "summariesEnabled",
         Field::summariesEnabled},
        {&SessionOrchestrator::setSummariesOnBattery, &SessionOrchestrator::summariesOnBattery, "summariesOnBattery",
         Field::summariesOnBattery},
        {&SessionOrchestrator::setLiveTranscriptionEnabled, &SessionOrchestrator::liveTranscriptionEnabled,
         "liveTranscription", Field::liveTranscriptionEnabled},
        {&SessionOrchestrator::setSpeakerNamesEnabled, &SessionOrchestrator::speakerNamesEnabled, "speakerNames",
         Field::speakerNamesEnabled},
        {&SessionOrchestrator::setVisualSpeakersEnabled, &SessionOrchestrator::visualSpeakersEnabled, "visualSpeakers",
         Field::visualSpeakersEnabled},
        {&SessionOrchestrator::setRecordingReminderEnabled, &SessionOrchestrator::recordingReminderEnabled,
         "recordingReminder", Field::recordingReminderEnabled},
    };
    for (const auto& s : switches) {
        SCOPED_TRACE(s.key);
        auto c = make();
        QSignalSpy spy(c.get(), &SessionOrchestrator::changed);
        const bool flipped = !((*c).*s.get)();
        ((*c).*s.set)(flipped);
        ((*c).*s.set)(flipped);
        ASSERT_EQ(spy.count(), 1);
        EXPECT_EQ(spy.at(0).at(0).value<Field>(), s.field);
        EXPECT_EQ(defaults->typedBoolValue(QString::fromLatin1(s.key)), flipped);
        // A coordinator made later reads what was written.
        defaults->sync();
        platform::UserDefaults reread(settingsPath);
        EXPECT_EQ(reread.typedBoolValue(QString::fromLatin1(s.key)), flipped);
    }
}

TEST_F(SessionOrchestratorTest, TurningLiveTranscriptionOnPreparesTheLiveModels)
{
    auto c = make("enabledLanguages=en-US, de-DE");
    c->start();
    EXPECT_EQ(std::ranges::count(traced(), "prepare"), 1);
    EXPECT_EQ(preparedLive, false);
    c->setLiveTranscriptionEnabled(true);
    EXPECT_EQ(std::ranges::count(traced(), "prepare"), 2);
    EXPECT_EQ(preparedLive, true);
    // Like every setting, setting the value it has applies its effect again.
    c->setLiveTranscriptionEnabled(true);
    EXPECT_EQ(std::ranges::count(traced(), "prepare"), 3);
    EXPECT_EQ(preparedLanguages, (std::vector{TranscriptionLocale::enUS, TranscriptionLocale::deDE}));
    // Turned off, the live models are no longer fetched; the post-call one still is.
    c->setLiveTranscriptionEnabled(false);
    EXPECT_EQ(std::ranges::count(traced(), "prepare"), 4);
    EXPECT_EQ(preparedLive, false);
    EXPECT_TRUE(mayPrepare());
}

TEST_F(SessionOrchestratorTest, TheEndOfSetupAndATurnedOnLanguagePrepareTheSpeechModels)
{
    auto c = make("enabledLanguages=en-US");
    c->start();
    trace->clear();
    c->setupEnded();
    EXPECT_EQ(traced(), std::vector<std::string>{"prepare"});
    EXPECT_EQ(preparedLanguages, std::vector{TranscriptionLocale::enUS});
    EXPECT_EQ(preparedLive, false);

    c->setEnabledLanguages({TranscriptionLocale::enUS, TranscriptionLocale::frFR});
    EXPECT_EQ(std::ranges::count(traced(), "prepare"), 2);
    EXPECT_EQ(preparedLanguages, (std::vector{TranscriptionLocale::enUS, TranscriptionLocale::frFR}));
    // Not while a recording runs: the check the preparation is given refuses then.
    c->recording().setPhase(Phase::recording(QDateTime::currentDateTimeUtc()));
    EXPECT_FALSE(mayPrepare());
}

} // namespace
