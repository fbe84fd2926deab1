#include "nalto/sessions/orchestrator/session_orchestrator.h"

#include "nalto/attachments/session_attachments.h"
#include "nalto/files/data_directory.h"
#include "nalto/files/session_audio.h"
#include "nalto/onscreen/llama_chat_model.h"
#include "nalto/sessions/orchestrator/coordinator_queues.h"
#include "nalto/system/app_settings.h"
#include "platform/defaults/user_defaults.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace {

// Settings read by a plain Boolean lookup: off unless stored as on.
constexpr QLatin1StringView visualSpeakersKey = AppSettings::Key::visualSpeakers;
constexpr QLatin1StringView summariesEnabledKey = AppSettings::Key::summariesEnabled;
constexpr QLatin1StringView summariesOnBatteryKey = AppSettings::Key::summariesOnBattery;
constexpr QLatin1StringView liveTranscriptionKey = AppSettings::Key::liveTranscription;

template <typename Service, typename StandIn>
std::unique_ptr<Service> orStandIn(std::unique_ptr<Service> given)
{
    if (given)
        return given;
    return std::make_unique<StandIn>();
}

SessionStore& requiredStore(SessionStore* store)
{
    Q_ASSERT(store);
    return *store;
}

platform::UserDefaults& requiredDefaults(platform::UserDefaults* defaults)
{
    Q_ASSERT(defaults);
    return *defaults;
}

// Runs `step` on the main thread's event loop as a task of its own, when the coordinator is still
// there by then.
void postToMainThread(const QPointer<SessionOrchestrator>& coordinator, void (*step)(SessionOrchestrator&))
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [coordinator, step] {
            if (coordinator)
                step(*coordinator);
        },
        Qt::QueuedConnection);
}

} // namespace

// What the work after a call reaches of the coordinator.
class SessionOrchestrator::WorkLink final : public AfterCallWork::Coordinator {
public:
    explicit WorkLink(SessionOrchestrator& coordinator) : m_c(coordinator) {}

    void raiseRevision() override { m_c.raiseRevision(); }
    bool isRecording() const override { return m_c.m_recording->phase().isRecording(); }
    bool isStarting() const override { return m_c.m_recording->isStarting(); }
    void prepareLiveModels() override { m_c.prepareLiveModels(); }
    QCoro::Task<> matchCalendarAfterCall(MeetingPtr meeting) override
    {
        return m_c.m_recording->matchCalendarAfterCall(std::move(meeting));
    }
    void dropLivePreview(const QUuid& id) override { m_c.m_recording->dropLivePreview(id); }
    bool summariesEnabled() const override { return m_c.m_summariesEnabled; }
    bool summariesOnBattery() const override { return m_c.m_summariesOnBattery; }
    std::vector<TranscriptionLocale> enabledLanguages() const override { return m_c.m_enabledLanguages; }
    TranscriptionLocale usualLanguage() const override { return m_c.m_usualLanguage; }

private:
    SessionOrchestrator& m_c;
};

// What the recording reaches of the coordinator, and what it hands to the work after a call.
class SessionOrchestrator::RecorderLink final : public MeetingRecorder::Coordinator, public MeetingRecorder::AfterCall {
public:
    explicit RecorderLink(SessionOrchestrator& coordinator) : m_c(coordinator) {}

    MeetingRecorder::Settings settings() const override
    {
        return {m_c.m_selectedLocale,       m_c.m_enabledLanguages,      m_c.m_usualLanguage,
                m_c.m_liveTranscriptionEnabled, m_c.m_speakerNamesEnabled, m_c.m_visualSpeakersEnabled,
                m_c.m_autoRecordEnabled,    m_c.m_recordingReminderEnabled, m_c.m_calendarMatchingEnabled};
    }
    void raiseRevision() override { m_c.raiseRevision(); }
    void restartCallReminders() override { m_c.callReminders().restart(); }
    void prepareLiveModels() override { m_c.prepareLiveModels(); }

    void enqueueProcessing(const MeetingPtr& meeting) override { m_c.m_work->enqueueProcessing(meeting); }
    void recordProcessingFailure(const MeetingPtr& meeting, const QString& error) override
    {
        m_c.m_work->recordProcessingFailure(meeting, error);
    }
    void setLastProcessingError(const std::optional<QString>& error) override { m_c.m_work->setLastProcessingError(error); }
    void drainQueues() override { m_c.m_work->drainQueues(); }

private:
    SessionOrchestrator& m_c;
};

// What the user's edits reach of the coordinator: each call goes straight to its part.
class SessionOrchestrator::EditsLink final : public MeetingEdits::Coordinator {
public:
    explicit EditsLink(SessionOrchestrator& coordinator) : m_c(coordinator) {}

    void raiseRevision() override { m_c.raiseRevision(); }
    bool awaitsProcessing(const QUuid& id) const override
    {
        return CoordinatorQueues::contains(m_c.m_work->processingQueue(), id);
    }
    void enqueueProcessing(const MeetingPtr& meeting) override { m_c.m_work->enqueueProcessing(meeting); }
    void recordProcessingFailure(const MeetingPtr& meeting, const QString& error) override
    {
        m_c.m_work->recordProcessingFailure(meeting, error);
    }
    bool withdrawFromRetention(const QUuid& id) override { return m_c.m_work->retention().withdraw(id); }
    bool isRecording(const QUuid& id) const override
    {
        const MeetingPtr& recorded = m_c.m_recording->currentSession();
        return recorded && recorded->id() == id;
    }
    void dropPassWork(const QUuid& id) override { m_c.m_work->passes().dropPassWork(id); }
    void dismissReprocessNote(const QUuid& id) override { m_c.m_work->dismissReprocessNote(id); }
    void restartCallReminders() override { m_c.callReminders().restart(); }

private:
    SessionOrchestrator& m_c;
};

SessionOrchestrator::SessionOrchestrator(Services services, QObject* parent)
    : QObject(parent),
      m_power(orStandIn<CoordinatorPowerSource, SteadyPowerSource>(std::move(services.power))),
      m_store(requiredStore(services.store)),
      m_calendar(services.calendar),
      m_pipeline(std::move(services.pipeline)),
      m_makeCallReminders(std::move(services.makeCallReminders)),
      m_summaryModel(orStandIn<CoordinatorSummaryModel, AbsentSummaryModel>(std::move(services.summaryModel))),
      m_liveModels(orStandIn<CoordinatorLiveModels, IdleLiveModels>(std::move(services.liveModels))),
      m_defaults(requiredDefaults(services.defaults)),
      m_performance(orStandIn<CoordinatorPerformance, UnsharedPerformance>(std::move(services.performance))),
      m_onScreenLoader(services.onScreenLoader ? std::move(services.onScreenLoader)
                                               : std::make_shared<OnScreenRun::LlamaModelLoader>()),
      m_workLink(std::make_unique<WorkLink>(*this)),
      m_work(std::make_unique<AfterCallWork>(
          *m_workLink, AfterCallWork::Services{m_store, m_defaults, m_pipeline, *m_summaryModel, *m_power, *m_liveModels,
                                               *m_performance, m_onScreenLoader, m_recordingGate, services.key})),
      m_recorderLink(std::make_unique<RecorderLink>(*this)),
      m_recording(std::make_unique<MeetingRecorder>(
          *m_recorderLink,
          MeetingRecorder::Services{m_store, m_defaults, m_calendar, *m_liveModels, *m_recorderLink, m_recordingGate})),
      m_editsLink(std::make_unique<EditsLink>(*this)),
      m_edits(std::make_unique<MeetingEdits>(*m_editsLink, m_store, m_defaults, m_calendar,
                                             KeySource::orNone(services.key.sealing)))
{
    loadSettings();
}

SessionOrchestrator::~SessionOrchestrator()
{
    // The hooks handed out hold the coordinator weakly; releasing them here keeps them from outliving
    // the objects they were given to for nothing.
    m_summaryModel->setOnReady({});
    m_power->setOnChange({});
}

void SessionOrchestrator::loadSettings()
{
    m_enabledLanguages = AppSettings::enabledLanguages(m_defaults);
    m_selectedLocale = initialLocale(AppSettings::transcriptionLocale(m_defaults), m_enabledLanguages);
    m_usualLanguage = AppSettings::usualLanguage(m_defaults);
    m_calendarMatchingEnabled = AppSettings::calendarMatching(m_defaults);
    m_speakerNamesEnabled = AppSettings::speakerNames(m_defaults);
    m_visualSpeakersEnabled = AppSettings::visualSpeakers(m_defaults);
    m_autoRecordEnabled = AppSettings::autoRecord(m_defaults);
    m_summariesEnabled = AppSettings::summariesEnabled(m_defaults);
    m_summariesOnBattery = AppSettings::summariesOnBattery(m_defaults);
    m_liveTranscriptionEnabled = AppSettings::liveTranscription(m_defaults);
    m_recordingReminderEnabled = AppSettings::recordingReminder(m_defaults);
    m_callRemindersEnabled = AppSettings::callReminders(m_defaults);
}

TranscriptionLocale SessionOrchestrator::initialLocale(TranscriptionLocale stored,
                                                       const std::vector<TranscriptionLocale>& enabled)
{
    if (enabled.size() == 1)
        return enabled.front();
    if (enabled.empty())
        return TranscriptionLocale::automatic;
    if (stored == TranscriptionLocale::automatic || std::ranges::find(enabled, stored) != enabled.end())
        return stored;
    return TranscriptionLocale::automatic;
}

void SessionOrchestrator::start()
{
    if (m_started)
        return;
    m_started = true;
    const QPointer<SessionOrchestrator> self(this);

    m_summaryModel->setOnReady([self] {
        if (self)
            self->drainQueues();
    });
    m_power->setOnChange([self] {
        if (self)
            self->drainQueues();
    });
    if (m_summariesEnabled && m_summaryModel->state() == SummaryModel::State::Kind::absent)
        m_summaryModel->download();
    prepareLiveModels();

    (void)DataDirectory::setRecordingLock(false);
    SessionAudio::emptyScratch();
    removeLeftoverAttachmentFiles();

    recoverInterruptedSessions();
    applyRetention();
    drainQueues();

    startTimers();
    callReminders().startObserving();
}

CoordinatorCallReminders& SessionOrchestrator::callReminders()
{
    if (!m_callReminders) {
        if (m_makeCallReminders)
            m_callReminders = m_makeCallReminders();
        m_callReminders = orStandIn<CoordinatorCallReminders, SilentCallReminders>(std::move(m_callReminders));
    }
    return *m_callReminders;
}

void SessionOrchestrator::removeLeftoverAttachmentFiles()
{
    // Without the list of stored attachments nothing can be told apart; the files wait for the next
    // launch.
    auto known = m_store.reads().attachmentIDsByMeeting();
    if (!known)
        return;
    SessionAttachments::removeLeftovers(*known, DataDirectory::attachmentsURL());
}

void SessionOrchestrator::startTimers()
{
    restartTimer(m_autoTimer, tickInterval, [](SessionOrchestrator& c) { c.tick(); }, Field::autoTimer);
    restartTimer(m_retentionTimer, retentionInterval, [](SessionOrchestrator& c) { c.applyRetention(); },
                 Field::retentionTimer);
}

void SessionOrchestrator::restartTimer(QTimer*& timer, std::chrono::milliseconds interval,
                                       void (*step)(SessionOrchestrator&), Field field)
{
    const QPointer<SessionOrchestrator> self(this);
    delete timer;
    timer = new QTimer(this);
    timer->setInterval(interval);
    connect(timer, &QTimer::timeout, QCoreApplication::instance(), [self, step] { postToMainThread(self, step); });
    timer->start();
    emit changed(field);
}

std::function<bool()> SessionOrchestrator::liveModelsMayPrepare()
{
    const QPointer<SessionOrchestrator> self(this);
    return [self] {
        return self && !self->m_recording->phase().isRecording() && !self->m_recording->isStarting()
            && self->m_work->processingQueue().empty();
    };
}

void SessionOrchestrator::storeSwitch(bool& field, bool on, Field which, QLatin1StringView key)
{
    assign(field, on, which);
    m_defaults.set(key, on);
}

void SessionOrchestrator::setAutoRecordEnabled(bool on)
{
    storeSwitch(m_autoRecordEnabled, on, Field::autoRecordEnabled, AppSettings::Key::autoRecord);
    m_recording->resetAutoPolicy();
}

void SessionOrchestrator::setCalendarMatchingEnabled(bool on)
{
    storeSwitch(m_calendarMatchingEnabled, on, Field::calendarMatchingEnabled, AppSettings::Key::calendarMatching);
    callReminders().restart();
}

void SessionOrchestrator::setCallRemindersEnabled(bool on)
{
    storeSwitch(m_callRemindersEnabled, on, Field::callRemindersEnabled, AppSettings::Key::callReminders);
    callReminders().restart();
}

void SessionOrchestrator::setSummariesEnabled(bool on)
{
    storeSwitch(m_summariesEnabled, on, Field::summariesEnabled, summariesEnabledKey);
    if (on) {
        m_summaryModel->download();
        return;
    }
    m_work->passes().dropPassWork(std::nullopt);
}

void SessionOrchestrator::setSummariesOnBattery(bool on)
{
    storeSwitch(m_summariesOnBattery, on, Field::summariesOnBattery, summariesOnBatteryKey);
    drainQueues();
}

void SessionOrchestrator::setLiveTranscriptionEnabled(bool on)
{
    storeSwitch(m_liveTranscriptionEnabled, on, Field::liveTranscriptionEnabled, liveTranscriptionKey);
    prepareLiveModels();
}

void SessionOrchestrator::setSpeakerNamesEnabled(bool on)
{
    storeSwitch(m_speakerNamesEnabled, on, Field::speakerNamesEnabled, AppSettings::Key::speakerNames);
}

void SessionOrchestrator::setVisualSpeakersEnabled(bool on)
{
    storeSwitch(m_visualSpeakersEnabled, on, Field::visualSpeakersEnabled, visualSpeakersKey);
}

void SessionOrchestrator::setRecordingReminderEnabled(bool on)
{
    storeSwitch(m_recordingReminderEnabled, on, Field::recordingReminderEnabled, AppSettings::Key::recordingReminder);
}

void SessionOrchestrator::setEnabledLanguages(std::vector<TranscriptionLocale> languages)
{
    // With no language left there would be no usual language and no language for new meetings: an
    // empty list keeps English alone, as the stored setting does.
    std::erase(languages, TranscriptionLocale::automatic);
    if (languages.empty())
        languages = {TranscriptionLocale::enUS};
    assign(m_enabledLanguages, languages, Field::enabledLanguages);
    AppSettings::setEnabledLanguages(m_defaults, m_enabledLanguages);

    std::vector<TranscriptionLocale> choices;
    if (m_enabledLanguages.size() >= 2)
        choices.push_back(TranscriptionLocale::automatic);
    choices.insert(choices.end(), m_enabledLanguages.begin(), m_enabledLanguages.end());
    setSelectedLocale(std::ranges::find(choices, m_selectedLocale) != choices.end() ? m_selectedLocale
                                                                                     : choices.front());
    if (std::ranges::find(m_enabledLanguages, m_usualLanguage) == m_enabledLanguages.end())
        setUsualLanguage(m_enabledLanguages.front());
    prepareLiveModels();
}

void SessionOrchestrator::setSelectedLocale(TranscriptionLocale locale)
{
    assign(m_selectedLocale, locale, Field::selectedLocale);
    AppSettings::setTranscriptionLocale(m_defaults, locale);
}

void SessionOrchestrator::setUsualLanguage(TranscriptionLocale locale)
{
    assign(m_usualLanguage, locale, Field::usualLanguage);
    AppSettings::setUsualLanguage(m_defaults, locale);
}

void SessionOrchestrator::prepareLiveModels()
{
    // The model that transcribes after the call is fetched ahead whether or not the preview is on.
    m_liveModels->prepare(m_enabledLanguages, liveModelsMayPrepare(), m_liveTranscriptionEnabled);
}

void SessionOrchestrator::setupEnded()
{
    prepareLiveModels();
}

void SessionOrchestrator::raiseRevision()
{
    assign(m_revision, m_revision + 1, Field::revision);
}

void SessionOrchestrator::recoverInterruptedSessions()
{
    m_work->recoverInterruptedSessions();
}

void SessionOrchestrator::applyRetention()
{
    m_work->retention().apply();
}

void SessionOrchestrator::drainQueues()
{
    m_work->drainQueues();
}

void SessionOrchestrator::tick()
{
    m_recording->tick();
}

void SessionOrchestrator::setRecordingEnvironment(RecordingEnvironment environment)
{
    m_recording->setEnvironment(std::move(environment));
}
