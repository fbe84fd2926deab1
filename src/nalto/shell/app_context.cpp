#include "nalto/shell/app_context.h"

#include "base/log.h"
#include "base/serial_queue.h"
#include "brisko/updater/app_updater.h"
#include "nalto/attachments/session_attachments.h"
#include "nalto/calendar/call_reminders.h"
#include "nalto/calendar/desktop_calendars.h"
#include "nalto/calendar/today_calendar.h"
#include "nalto/ui/kit/app_activation.h"
#include "nalto/ui/state/dashboard_state.h"
#include "nalto/ui/kit/dialogs.h"
#include "nalto/ui/meeting/session_menu.h"
#include "nalto/ui/state/state_clock.h"
#include "nalto/files/data_directory.h"
#include "nalto/files/published_models.h"
#include "nalto/live/live_models.h"
#include "nalto/live/live_preview.h"
#include "nalto/live/live_whisper.h"
#include "nalto/ui/dashboard/dashboard_window.h"
#include "nalto/ui/tray/menu_bar_view.h"
#include "nalto/ui/tray/tray_item.h"
#include "nalto/metrics/meeting_performance_adapter.h"
#include "nalto/metrics/crash_reporting.h"
#include "nalto/metrics/meeting_performance.h"
#include "nalto/search/search_index.h"
#include "nalto/search/search_index_client.h"
#include "nalto/search/store_index_source.h"
#include "nalto/sessions/orchestrator/coordinator_adapters.h"
#include "nalto/sessions/orchestrator/orchestrator_controls.h"
#include "nalto/sessions/orchestrator/session_orchestrator.h"
#include "nalto/ui/settings/settings_window.h"
#include "nalto/ui/setup/setup_view.h"
#include "nalto/ui/settings/whats_new.h"
#include "nalto/shell/app_delegate.h"
#include "nalto/shell/notification_handler.h"
#include "nalto/shell/single_instance.h"
#include "nalto/store/meeting_schema.h"
#include "nalto/store/model_container.h"
#include "nalto/store/session_store.h"
#include "nalto/summaries/summary_model.h"
#include "nalto/system/app_settings.h"
#include "nalto/system/first_run.h"
#include "nalto/system/permission_help.h"
#include "nalto/system/power_source.h"
#include "nalto/transcription/diarization.h"
#include "nalto/transcription/speech_assets.h"
#include "nalto/transcription/transcription_pipeline.h"
#include "nalto/transcription/whisper_speech.h"
#include "platform/accessibility/a11y.h"
#include "platform/appearance/desktop_animations.h"
#include "platform/bus/file_manager.h"
#include "platform/clock/clock.h"
#include "platform/defaults/user_defaults.h"
#include "platform/notifications/notification_center.h"
#include "platform/objectstore/context.h"
#include "platform/power/wake_watch.h"
#include "platform/screencapture/screen_capture.h"
#include "platform/shortcuts/global_shortcuts.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QNetworkInformation>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

namespace {

// Whether the computer may reach the internet: true unless the desktop's network information says it is
// disconnected (or there is no such information).
bool networkOnline()
{
    static const bool loaded = QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    const QNetworkInformation* information = loaded ? QNetworkInformation::instance() : nullptr;
    return !information || information->reachability() != QNetworkInformation::Reachability::Disconnected;
}

bool onMainThread()
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

// The updater's idle test: nothing recording or starting, and no work queued or running after a call.
bool canInstallUpdate(const SessionOrchestrator& o)
{
    return !o.recording().phase().isRecording() && !o.recording().isStarting() && !o.recording().startQueued() && o.work().processingQueue().empty()
           && !o.work().passes().summarizingID() && !o.work().passes().readingID() && o.work().passes().summaryQueue().empty() && o.work().passes().onScreenQueue().empty()
           && o.edits().attachingCounts().isEmpty();
}

QString storeSetAsideText(const QString& dataRoot)
{
    // The newest set-aside store file (its companions share its time stamp).
    QStringList names = QDir(dataRoot).entryList({QStringLiteral("default.store.broken-*")}, QDir::Files, QDir::Name);
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const QString& n) { return n.endsWith(u"-wal") || n.endsWith(u"-shm"); }),
                names.end());
    const QString file = names.isEmpty() ? QStringLiteral("default.store.broken-…") : names.last();
    return QStringLiteral("Nalto couldn't read its list of meetings and started a new one. The old list is kept "
                          "as \"%1\" in %2. Your recordings in the Sessions folder are untouched.")
        .arg(file, QDir::toNativeSeparators(dataRoot));
}

} // namespace

AppContext::AppContext(Environment environment)
    : m_env(std::move(environment)), m_defaults(*m_env.defaults), m_key(m_env.key ? *m_env.key : KeySource::keyring())
{
}

AppContext::~AppContext()
{
    // The windows and the lazily made objects go first (members in reverse order); the coordinator
    // stops its timers before the store it works on goes. An index build under way ends after its
    // current batch rather than run to the end while the app waits to quit; the next start goes on.
    if (m_searchIndex)
        m_searchIndex->stopBatches();
}

brisko::Result<std::unique_ptr<AppContext>, StartupError> AppContext::make(Environment environment)
{
    Q_ASSERT_X(onMainThread(), "AppContext::make", "the app object is made on the main thread");
    std::unique_ptr<AppContext> context(new AppContext(std::move(environment)));
    if (auto built = context->build(); !built)
        return brisko::fail(built.error());
    return context;
}

void AppContext::step(const QString& name)
{
    if (m_env.onStep)
        m_env.onStep(name);
}

objectstore::Container& AppContext::container() const
{
    return *m_container->container;
}

brisko::Status<StartupError> AppContext::build()
{
    platform::clock::Clock& clock = m_env.clock ? *m_env.clock : platform::clock::systemClock();

    // 1. The delegate, and the notification center it answers for.
    m_notifications = std::make_unique<platform::notifications::NotificationCenter>(
        QStringLiteral("Nalto"), QStringLiteral("app.nalto"), m_env.sessionBus);
    AppDelegate::Launch launch;
    launch.applyDockVisibility = m_env.applyDockVisibility;
    if (!launch.applyDockVisibility)
        launch.applyDockVisibility = [this](bool show) {
            nalto::ui::applyDockVisibility(show, this, &nalto::ui::activateApplication);
        };
    launch.startDiagnostics = m_env.startDiagnostics;
    m_notificationHandler = std::make_unique<NotificationHandler>(*m_notifications, m_env.notificationHandling);
    m_delegate = std::make_unique<AppDelegate>(m_defaults, std::move(launch));
    step(QStringLiteral("appDelegate"));

    // 2. The dashboard state, today's calendar and the setup state are made on first use.

    // 3. The store container; a damaged store is set aside and opened afresh once.
    bool setAside = false;
    auto opened = makeModelContainer(DataDirectory::storeURL(), [&setAside] {
        setAside = true;
        DataDirectory::quarantineStore();
    });
    if (!opened) {
        const QString description = opened.error().description();
        if (setAside) {
            const QString message = QStringLiteral("ModelContainer init failed even after quarantine: ") + description;
            qCCritical(Log::storage(), "%s", qUtf8Printable(message));
            return brisko::fail(StartupError{message});
        }
        return brisko::fail(StartupError{description});
    }
    m_container = std::make_unique<ModelContainer>(std::move(*opened));
    m_storeSetAside = m_container->quarantined;
    step(QStringLiteral("modelContainer"));

    // 4. The search index over the container and "SearchIndex/index.sqlite"; it opens nothing yet.
    m_indexSource = std::make_unique<StoreIndexSource>(*m_container->container);
    m_searchIndex = std::make_unique<SearchIndex>(
        *m_indexSource, DataDirectory::searchIndexURL());
    m_indexQueue = std::make_unique<SerialQueue>(QStringLiteral("app.nalto.search-index"));
    step(QStringLiteral("searchIndex"));

    // 5. Its client: the user's name read at each ask, the settings, and the diagnostics hooks.
    SearchIndexClient::DiagnosticsHooks hooks;
    hooks.isMeasuring = [] { return MeetingPerformance::shared().measuring(); };
    hooks.record = [](const brisko::diagnostics::MetricReport& report) { CrashReporting::shared().enqueue(report); };
    hooks.activity = &CrashReporting::shared().activity();
    m_indexClient = std::make_unique<SearchIndexClient>(
        *m_searchIndex, *m_indexQueue, [this] { return AppSettings::userName(m_defaults); }, &m_defaults, hooks);
    step(QStringLiteral("searchIndexClient"));

    // 6. The meeting store over the container's main context; its saves reach the index.
    m_store = std::make_unique<SessionStore>(
        m_container->container->mainContext(),
        [client = QPointer(m_indexClient.get())](const QSet<QUuid>& ids) {
            if (client)
                client->markChanged(ids);
        });
    step(QStringLiteral("sessionStore"));

    // 7. The client picks up what the last run left pending and starts building.
    m_indexClient->start();
    step(QStringLiteral("searchIndexClient.start"));

    // What the coordinator is handed: the power source, the summary model, the calendar with its call
    // reminders, and the live models of the enabled languages.
    m_power = std::make_unique<PowerSource>(m_env.power);
    SummaryModel::Environment summaries;
    summaries.modelsFolder = DataDirectory::modelsURL();
    summaries.defaults = &m_defaults;
    m_summaryModel = std::make_unique<SummaryModel>(std::move(summaries));
    platform::calendar::CalendarStore* calendars = m_env.calendarStore;
    if (!calendars) {
        m_calendars = std::make_unique<DesktopCalendars>(m_defaults);
        calendars = &m_calendars->store();
    }
    // Without a way to ask, every request fails and decides nothing: the app goes on without the
    // calendars.
    CalendarService::AccessQuestion question = m_env.calendarQuestion;
    if (!question)
        question = [](std::function<void(CalendarService::AccessReply)> answer) {
            answer(brisko::fail(CalendarAccessError{QStringLiteral("Nalto has no way to ask here.")}));
        };
    m_calendar = std::make_unique<CalendarService>(*calendars, m_defaults, std::move(question));
    // The machine waking, as the call reminders, the coordinator and the dashboard state hear it.
    if (m_env.wakeBus)
        m_wakeWatch = std::make_unique<platform::power::WakeWatch>(*m_env.wakeBus);
    // The speech models, fetched between meetings for every language: Whisper's model that transcribes
    // after the call, and its live model while the live preview is on.
    const auto inventoryOf = [](std::shared_ptr<SpeechModules> modules) {
        return std::make_shared<ModelInventory>(DataDirectory::modelsURL(), [modules](const Locale& locale) {
            return std::optional<ModelRow>(modules->assets({AnalyzerModuleKind::speech, locale, false}).row);
        });
    };
    const auto targetOf = [&](std::shared_ptr<SpeechModules> modules, const ModelRow& row, bool liveOnly) {
        LiveModels::Target target{modules, inventoryOf(modules), liveOnly};
        // The post-call model is as large as a download gets here: it takes as long as it needs.
        if (!liveOnly)
            target.limit = std::nullopt;
        if (const std::optional<PublishedModels::Model> published = PublishedModels::find(row.id)) {
            target.name = published->name;
            target.size = PublishedModels::sizeText(PublishedModels::size(*published));
        }
        return target;
    };
    LiveModels::Installer installer;
    const std::shared_ptr<SpeechModules> speechModules = LiveWhisperModules::app(m_defaults);
    installer.targets = {targetOf(WhisperModules::app(m_defaults), WhisperModels::appRow(m_defaults), false),
                         targetOf(speechModules, WhisperModels::appLiveRow(m_defaults), true)};
    const auto liveInventory = installer.targets.back().inventory;
    installer.enabledLocales = [&defaults = m_defaults] { return SpeechAssets::appEnabledLocales(defaults); };
    installer.region = [] {
        const QString code = Locale::current().regionCode();
        return code.isEmpty() ? std::nullopt : std::optional<QString>(code);
    };
    m_liveModels = std::make_unique<LiveModels>(std::move(installer));

    // 8. The coordinator over the store, with the pipeline template: Whisper as the general
    // recogniser, the Parakeet model's readiness and preparation, the diarizer, the eight languages;
    // and the meeting performance collector with the hub's activity label, both living as long as
    // the process.
    brisko::diagnostics::ActivityLabel& activity = CrashReporting::shared().activity();
    SessionOrchestrator::Services services;
    services.store = m_store.get();
    services.pipeline = TranscriptionPipeline::appTemplate(m_defaults);
    services.pipeline.activity = std::shared_ptr<brisko::diagnostics::ActivityLabel>(std::shared_ptr<void>(), &activity);
    services.defaults = &m_defaults;
    services.calendar = m_calendar.get();
    services.summaryModel = std::make_unique<SummaryModelAdapter>(*m_summaryModel);
    services.power = std::make_unique<PowerSourceAdapter>(*m_power);
    services.key = m_key;
    // The coordinator makes its call reminders on first use, its start-up at the latest.
    services.makeCallReminders = [this, clock = &clock] {
        return std::make_unique<CallRemindersAdapter>(
            std::make_unique<CallReminders>(*m_calendar, m_defaults, *m_notifications, *clock), m_wakeWatch.get());
    };
    services.liveModels = std::make_unique<LiveModelsAdapter>(*m_liveModels);
    services.performance = std::make_unique<MeetingPerformanceAdapter>(MeetingPerformance::shared());
    m_orchestrator = std::make_unique<SessionOrchestrator>(std::move(services));
    RecordingEnvironment recording = m_env.recording;
    if (!recording.measuring.beginRecording) {
        recording.measuring = recordingMeasuring(MeetingPerformance::shared(), activity,
                                                 [speechModules](const Locale& locale) {
                                                     return LiveModels::liveEngine(*speechModules, locale);
                                                 });
    }
    // The live preview runs the live models of the meeting's language, once they are installed.
    if (!recording.preview.makeLanguage) {
        LiveEngine engine;
        engine.modules = speechModules;
        engine.isInstalled = [liveInventory](const SpeechModule& module) { return liveInventory->isInstalled(module); };
        engine.downloadFailure = [models = QPointer<LiveModels>(m_liveModels.get())] {
            return models ? models->liveFailure() : std::nullopt;
        };
        recording.preview.makeLanguage = LivePreview::transcribers(std::move(engine));
    }
    if (!recording.postNotice) {
        recording.postNotice = [handler = QPointer(m_notificationHandler.get())](bool automatic,
                                                                                 const std::optional<QString>& appName) {
            if (handler)
                handler->postRecordingNotice(automatic, appName);
        };
        recording.removeNotice = [handler = QPointer(m_notificationHandler.get())] {
            if (handler)
                handler->removeRecordingNotice();
        };
    }
    m_orchestrator->setRecordingEnvironment(std::move(recording));
    // Its start-up work (housekeeping, recovery, retention, its queues and timers) waits until the
    // app's first surface shows: see runStartUpWork(). A recording asked for before then (an action
    // from another launch, a shortcut) runs it first, as the start is only queued: the work clears the
    // last run's recording lock and scratch files, which must not be the new recording's.
    connect(&m_orchestrator->recording(), &MeetingRecorder::changed, this, [this](MeetingRecorder::Field field) {
        if (field == MeetingRecorder::Field::startQueued && m_orchestrator->recording().startQueued())
            runStartUpWork();
    });
    if (m_wakeWatch)
        m_orchestrator->work().retention().watchWake(*m_wakeWatch);
    step(QStringLiteral("orchestrator"));

    // 9. The MCP hub over the same store.
    m_hub = m_env.makeHub ? m_env.makeHub(AppHubServices{*m_store, *m_container->container, *m_indexClient, m_defaults, m_key,
                                                         m_wakeWatch.get()})
                          : std::make_unique<DetachedHub>();
    step(QStringLiteral("mcp"));

    // 10. The updater, which installs only while the coordinator is idle.
    m_updater = std::make_unique<brisko::AppUpdater>(
        QStringLiteral("Nalto"), m_env.isDevBuild, std::nullopt,
        [orchestrator = QPointer(m_orchestrator.get())] { return !orchestrator || canInstallUpdate(*orchestrator); },
        m_env.updater ? m_env.updater() : brisko::UpdaterEnvironment::system(m_defaults));
    step(QStringLiteral("updater"));

    // 11. The relay's verdict on this version reaches the updater, window or not.
    m_hub->setOnUpdateRequired([updater = QPointer(m_updater.get())](bool required) {
        if (updater)
            updater->setUpdateRequired(required);
    });
    step(QStringLiteral("updateRequired"));
    // The connector's notices reach the user as notifications of their own.
    m_hub->setOnRelayNotice([handler = QPointer(m_notificationHandler.get())](const QString& text) {
        if (handler)
            handler->postRelayNotice(text);
    });

    // 12. The shortcuts' dependencies: the coordinator, then the store.
    m_shortcuts.orchestrator = m_orchestrator.get();
    step(QStringLiteral("shortcuts.orchestrator"));
    m_shortcuts.store = m_store.get();
    step(QStringLiteral("shortcuts.store"));
    m_shortcutRecorder = std::make_unique<OrchestratorRecorder>(*m_shortcuts.orchestrator);
    m_systemShortcuts = std::make_unique<SystemShortcuts>(
        *m_shortcutRecorder, [store = m_shortcuts.store] { return store->reads().latestDoneSession(); },
        [this](const QUuid& id) { m_delegate->openMeeting(id); });

    m_delegate->willFinishLaunching();
    if (m_storeSetAside)
        tellStoreSetAside();
    return {};
}

void AppContext::tellStoreSetAside()
{
    platform::notifications::Notice notice;
    notice.identifier = QStringLiteral("store-set-aside");
    notice.title = QStringLiteral("Nalto");
    notice.body = storeSetAsideText(DataDirectory::root());
    m_notifications->add(notice, [](const std::optional<QString>& error) {
        if (error)
            qCWarning(Log::storage(), "Could not tell that the meeting list was set aside: %s",
                      qUtf8Printable(*error));
    });
}

nalto::ui::DashboardState& AppContext::dashboard()
{
    Q_ASSERT_X(onMainThread(), "AppContext::dashboard", "made and used on the main thread");
    if (!m_dashboard) {
        nalto::ui::StateClock* clock = m_env.stateClock;
        if (!clock) {
            m_ownStateClock = std::make_unique<nalto::ui::SystemStateClock>();
            clock = m_ownStateClock.get();
        }
        nalto::ui::DashboardState::Environment environment{
            m_defaults, *clock, nalto::ui::DashboardState::buildVersion(), &nalto::ui::activateApplication};
        // The app's one wake watch tells the state too.
        environment.wakeBus = std::nullopt;
        m_dashboard = std::make_unique<nalto::ui::DashboardState>(std::move(environment));
        if (m_wakeWatch)
            connect(m_wakeWatch.get(), &platform::power::WakeWatch::woke, m_dashboard.get(),
                    &nalto::ui::DashboardState::systemDidWake);
        step(QStringLiteral("dashboard"));
    }
    return *m_dashboard;
}

TodayCalendar& AppContext::todayCalendar()
{
    Q_ASSERT_X(onMainThread(), "AppContext::todayCalendar", "made and used on the main thread");
    if (!m_todayCalendar) {
        m_todayCalendar = std::make_unique<TodayCalendar>(
            *m_calendar, m_env.clock ? *m_env.clock : platform::clock::systemClock());
        step(QStringLiteral("todayCalendar"));
        // It reloads by itself as the calendars change or access is answered; the day and the matching
        // setting come from here.
        TodayCalendar* today = m_todayCalendar.get();
        connect(&dashboard(), &nalto::ui::DashboardState::todayChanged, today, [this] { readTodayCalendar(); });
        connect(m_orchestrator.get(), &SessionOrchestrator::changed, today, [this](SessionOrchestrator::Field field) {
            if (field == SessionOrchestrator::Field::calendarMatchingEnabled)
                readTodayCalendar();
        });
        readTodayCalendar();
    }
    return *m_todayCalendar;
}

void AppContext::readTodayCalendar()
{
    m_todayCalendar->setSource(
        TodayCalendar::Source{m_calendar.get(), m_orchestrator->calendarMatchingEnabled(), dashboard().today()});
    m_todayCalendar->reload();
}

void AppContext::connectCalendar()
{
    // With access granted the calendars are off in the settings, where they are turned on.
    if (m_calendar->access() == CalendarAccess::fullAccess) {
        dashboard().openSettings(nalto::ui::SettingsPage::transcription);
        return;
    }
    m_calendar->askForAccess([](bool granted) {
        qCInfo(Log::calendar(), "Calendar access %s", granted ? "granted" : "not granted");
    });
}

SetupState& AppContext::setup()
{
    Q_ASSERT_X(onMainThread(), "AppContext::setup", "made and used on the main thread");
    if (!m_setup) {
        m_setup = std::make_unique<SetupState>(m_defaults);
        step(QStringLiteral("setup"));
    }
    return *m_setup;
}

LaunchKind AppContext::decideLaunch()
{
    const bool firstRunDone = AppSettings::firstRunDone(m_defaults);
    const bool signedIn = m_hub->isSignedIn();
    bool hasMeeting = false;
    objectstore::FetchRequest request{entityIndex(MeetingEntity::session), objectstore::Predicate(), {}, 1};
    // A failed count counts as no meeting.
    if (auto fetched = m_store->context().fetch(request))
        hasMeeting = !fetched->empty();
    if (m_env.isDevBuild && m_env.arguments.contains(QStringLiteral("--show-setup")))
        return LaunchKind::firstRun;
    if (firstRunDone)
        return LaunchKind::regular;
    if (signedIn || hasMeeting)
        return LaunchKind::existingUser;
    return LaunchKind::firstRun;
}

void AppContext::prepareLaunch()
{
    if (!m_launchKind) {
        const LaunchKind kind = decideLaunch();
        m_launchKind = kind;
        if (kind == LaunchKind::firstRun) {
            // Through the coordinator, which keeps its selection in step with its languages.
            if (const auto seeded = AppSettings::seedEnabledLanguages(m_defaults, m_env.preferredLanguages)) {
                m_orchestrator->setEnabledLanguages(*seeded);
                if (seeded->size() > 1)
                    m_orchestrator->setSelectedLocale(TranscriptionLocale::automatic);
            }
            setup().startAtFirstUnfinishedStep(m_hub->isSignedIn());
            // The first run is over once the user has been shown setup: while no setup window opens,
            // the next launch is a first run again.
            if (m_windows.open(QString::fromLatin1(WindowRouter::setup))) {
                m_defaults.set(AppSettings::Key::firstRunDone, true);
                m_defaults.set(AppSettings::Key::setupShown, true);
            }
        } else if (kind == LaunchKind::existingUser) {
            m_defaults.set(AppSettings::Key::firstRunDone, true);
        }
        const bool returningUser = kind != LaunchKind::firstRun;
        if (m_env.recordLaunchForWhatsNew)
            m_env.recordLaunchForWhatsNew(returningUser);
        else
            WhatsNew::recordLaunchForWhatsNew(m_defaults, returningUser);
    }
    installWindowHooks();
}

void AppContext::installWindowHooks()
{
    dashboard().setOpenSettingsWindow([this] { m_windows.open(QString::fromLatin1(WindowRouter::settings)); });
    m_delegate->setReopenDashboard([this] { m_windows.open(QString::fromLatin1(WindowRouter::dashboard)); });
    m_delegate->setOpenMeeting([this](const QUuid& id) {
        qCInfo(Log::session(), "Showing meeting %s", qUtf8Printable(id.toString(QUuid::WithoutBraces).toUpper()));
        dashboard().navigation().setSelection(nalto::ui::Destination::meeting(id));
        m_windows.open(QString::fromLatin1(WindowRouter::dashboard));
    });
}

void AppContext::stopRecordingThenQuit(std::function<void()> quit)
{
    // No plain copy of an attachment outlives the app.
    auto done = [quit = std::move(quit)] {
        SessionAttachments::removeTemporaryCopies();
        quit();
    };
    if (!m_orchestrator->recording().phase().isRecording()) {
        done();
        return;
    }
    qCInfo(Log::session(), "Stopping the recording before the app quits");
    auto* connection = new QMetaObject::Connection;
    *connection = connect(&m_orchestrator->recording(), &MeetingRecorder::changed, this,
                          [this, connection, done](MeetingRecorder::Field field) {
                              if (field != MeetingRecorder::Field::phase || m_orchestrator->recording().phase().isRecording())
                                  return;
                              disconnect(*connection);
                              delete connection;
                              done();
                          });
    m_orchestrator->recording().stopRecording();
}

QCoro::Task<ShortcutAnswer> AppContext::runShortcut(ShortcutAction action, bool showAnswer)
{
    QPointer<AppContext> self(this);
    const ShortcutAnswer answer = co_await m_systemShortcuts->perform(action);
    qCInfo(Log::session(), "%s: %s", qUtf8Printable(shortcutTitle(action)), qUtf8Printable(answer.text));
    // Nobody reads the output of an action the desktop ran: the answer shows as a notice, unless the
    // app's own notice already tells the same.
    if (showAnswer && !answer.announced && self) {
        platform::notifications::Notice notice;
        notice.identifier = QStringLiteral("shortcut-answer");
        notice.title = QStringLiteral("Nalto");
        notice.body = answer.text;
        self->m_notifications->add(notice, [](const std::optional<QString>&) {});
    }
    co_return answer;
}

void AppContext::answerActions(SingleInstance& instance)
{
    instance.setActionHandler([this](const QString& raw, bool showAnswer,
                                     std::function<void(SingleInstance::ActionReply)> reply) {
        const std::optional<ShortcutAction> action = shortcutActionFromRaw(raw);
        if (!action) {
            reply({QStringLiteral("Nalto doesn't know the action \"%1\".").arg(raw), true});
            return;
        }
        QCoro::connect(runShortcut(*action, showAnswer), this, [reply](const ShortcutAnswer& answer) {
            reply({answer.text, answer.refused});
        });
    });
}

void AppContext::bindGlobalShortcuts()
{
    m_globalShortcuts = std::make_unique<platform::shortcuts::GlobalShortcuts>(m_env.sessionBus);
    connect(m_globalShortcuts.get(), &platform::shortcuts::GlobalShortcuts::unavailable, this,
            [](const QString& reason) {
                qCInfo(Log::session(),
                       "No global shortcuts are bound: %s. Bind \"nalto --action start\" and the other actions in "
                       "the desktop's keyboard settings instead.",
                       qUtf8Printable(reason));
            });
    connect(m_globalShortcuts.get(), &platform::shortcuts::GlobalShortcuts::bound, this, [](const QStringList& ids) {
        qCInfo(Log::session(), "Global shortcuts bound: %s", qUtf8Printable(ids.join(u", ")));
    });
    connect(m_globalShortcuts.get(), &platform::shortcuts::GlobalShortcuts::activated, this, [this](const QString& id) {
        if (const std::optional<ShortcutAction> action = shortcutActionFromRaw(id))
            QCoro::connect(runShortcut(*action, true), this, [](const ShortcutAnswer&) {});
    });
    QList<platform::shortcuts::GlobalShortcut> shortcuts;
    for (ShortcutAction action : allShortcutActions)
        shortcuts.push_back({rawValue(action), shortcutTitle(action)});
    m_globalShortcuts->bind(shortcuts);
}

void AppContext::showSurfaces(std::function<void()> quit, std::chrono::milliseconds grace)
{
    Q_ASSERT_X(onMainThread(), "AppContext::showSurfaces", "the surfaces live on the main thread");
    if (m_tray)
        return;
    platform::clock::Clock& clock = m_env.clock ? *m_env.clock : platform::clock::systemClock();
    m_quit = std::move(quit);
    auto orderlyQuit = [this] { stopRecordingThenQuit(m_quit ? m_quit : [] { QCoreApplication::quit(); }); };
    auto userName = [this] { return AppSettings::userName(m_defaults); };
    m_controls = std::make_unique<OrchestratorControls>(*m_orchestrator);

    m_windows.registerWindow(QString::fromLatin1(WindowRouter::dashboard), [this, orderlyQuit, userName, &clock] {
        nalto::ui::DashboardWindow::Environment environment{dashboard(), *m_controls, m_defaults,
                                                                 &nalto::ui::activateApplication, orderlyQuit};
        environment.isSignedIn = [this] { return m_hub->isSignedIn(); };
        environment.showSignInStep = [this] {
            if (setup().step() != FirstRun::Step::signIn)
                setup().setStep(FirstRun::Step::signIn);
        };
        environment.openPermissionSettings = [](PermissionHelp help) { openSettings(help); };
        environment.openWindow = [this](const QString& id) { m_windows.open(id); };
        environment.account = m_hub->account();
        environment.browser = m_hub->browser();
        environment.pendingInvite = [this] { return setup().pendingInvite(); };
        if (!m_animations)
            m_animations = std::make_unique<platform::appearance::DesktopAnimations>();
        nalto::ui::DashboardWindow::Pages pages{clock, todayCalendar(), *m_store, userName,
                                                     [this] { connectCalendar(); }, m_calendar.get(),
                                                     [this] { return m_orchestrator->calendarMatchingEnabled(); },
                                                     nalto::ui::MeetingPage::Parts{
                                                         *m_orchestrator, m_orchestrator->recording(),
                                                         m_orchestrator->work(), m_orchestrator->edits()}};
        pages.animations = m_animations.get();
        pages.searchIndex = m_indexClient.get();
        pages.container = m_container->container.get();
        pages.summaryModel = m_summaryModel.get();
        pages.accessibilityTrusted = [this] { return accessibilityTrusted(); };
        auto* window = new nalto::ui::DashboardWindow(std::move(environment), std::move(pages));
        // The router shows the window: it comes at its first size, or larger where its content needs it.
        window->resize(nalto::ui::DashboardWindow::firstSize.expandedTo(window->minimumSizeHint()));
        window->setTrayAvailable(!m_tray || m_tray->hasTray());
        connect(m_tray.get(), &nalto::ui::TrayItem::hasTrayChanged, window,
                &nalto::ui::DashboardWindow::setTrayAvailable);
        return window;
    });

    // The settings window, made once and shown again at the page the dashboard state holds; it opens over
    // the dashboard, or in the middle of the screen, where the user is looking.
    m_windows.registerWindow(QString::fromLatin1(WindowRouter::settings), [this] {
        nalto::ui::SettingsEnvironment environment{dashboard()};
        environment.diagnostics = &CrashReporting::shared();
        environment.updater = m_updater.get();
        environment.account = m_hub->account();
        environment.browser = m_hub->browser();
        environment.orchestrator = m_orchestrator.get();
        environment.mcp = m_hub->service();
        environment.summaryModel = m_summaryModel.get();
        environment.speechModels = m_liveModels.get();
        environment.defaults = &m_defaults;
        environment.permissions = nalto::ui::PermissionProbes::desktop(m_calendar.get());
        QPointer<NotificationHandler> notices(m_notificationHandler.get());
        environment.permissions.notificationsDenied = [notices] { return notices && notices->notificationsDenied(); };
        environment.permissions.openNotificationSettings = [notices] {
            if (notices)
                notices->openNotificationSettings();
        };
        environment.connector.notificationsDenied = environment.permissions.notificationsDenied;
        environment.connector.openNotificationSettings = environment.permissions.openNotificationSettings;
        environment.connector.addresses = ClaudePlugin::Addresses::app(m_defaults);
        environment.connector.reveal = [bus = m_env.sessionBus](const QString& path) {
            platform::bus::revealInFileManager(bus, path, {},
                                               [](const QUrl& url) { return QDesktopServices::openUrl(url); });
        };
        environment.setup = &setup();
        environment.isSignedIn = [this] { return m_hub->isSignedIn(); };
        environment.openSetupWindow = [this] { m_windows.open(QString::fromLatin1(WindowRouter::setup)); };
        if (!m_animations)
            m_animations = std::make_unique<platform::appearance::DesktopAnimations>();
        if (!m_animations->enabled())
            environment.resizeDuration = std::chrono::milliseconds(0);
        return new nalto::ui::SettingsWindow(std::move(environment));
    }, nalto::ui::Opening::centred);

    // The setup window, made once and shown again at the step its opener set.
    m_windows.registerWindow(QString::fromLatin1(WindowRouter::setup), [this] {
        nalto::ui::SetupEnvironment environment{setup(), m_hub->account(), m_hub->browser()};
        environment.orchestrator = m_orchestrator.get();
        environment.dashboard = &dashboard();
        environment.summaryModel = m_summaryModel.get();
        environment.diagnostics = &CrashReporting::shared();
        environment.permissions = nalto::ui::PermissionProbes::desktop(m_calendar.get());
        QPointer<NotificationHandler> notices(m_notificationHandler.get());
        environment.permissions.notificationsDenied = [notices] { return notices && notices->notificationsDenied(); };
        environment.downloadSpeechModels = [&defaults = m_defaults] {
            TranscriptionPipeline::prepareModelsInBackground(defaults);
        };
        environment.prepareDiarization = [&defaults = m_defaults] {
            AudioDiarizer([&defaults] { return AudioDiarizer::appSource(defaults); }).prepare();
        };
        return new nalto::ui::SetupView(std::move(environment));
    }, nalto::ui::Opening::centred);

    nalto::ui::PanelEnvironment panel{*m_controls, dashboard(), m_defaults, clock,
                                           [this](const QString& id) { m_windows.open(id); },
                                           &nalto::ui::activateApplication,
                                           [this] { return m_hub->isSignedIn(); },
                                           [this] {
                                               if (setup().step() != FirstRun::Step::signIn)
                                                   setup().setStep(FirstRun::Step::signIn);
                                           },
                                           [this] { return accessibilityTrusted(); },
                                           [] { return platform::screencapture::ScreenCapture::allowed(); },
                                           [](PermissionHelp help) { openSettings(help); },
                                           {},
                                           orderlyQuit,
                                           userName};
    m_panelDialogs = std::make_unique<nalto::ui::MessageBoxDialogs>();
    m_sessionMenu = std::make_unique<nalto::ui::SessionMenuContext>(nalto::ui::SessionMenuContext{
        m_orchestrator->edits(), m_orchestrator->work().passes(), dashboard(), *m_panelDialogs, [this](const QString& id) { m_windows.open(id); }, userName});
    panel.sessionMenu = m_sessionMenu.get();
    panel.speechModelUnavailable = [&defaults = m_defaults] {
        return WhisperModels::missingAndUnreachable(DataDirectory::modelsURL(), WhisperModels::appRow(defaults),
                                                    networkOnline());
    };
    panel.speechModels = m_liveModels.get();
    m_panel = std::make_unique<nalto::ui::MenuBarView>(std::move(panel));
    m_hub->setOnAccountChanged([panel = QPointer(m_panel.get())] {
        if (panel)
            panel->refresh();
    });

    nalto::ui::TrayItem::Options options;
    options.bus = m_env.sessionBus;
    options.xembedAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    m_tray = std::make_unique<nalto::ui::TrayItem>(
        *m_controls, clock, *m_panel, [this] { m_windows.open(QString::fromLatin1(WindowRouter::dashboard)); },
        orderlyQuit, std::move(options));

    // Wayland hands the clipboard only to a focused window: the copy opens the panel with the click's
    // activation token and copies once the panel has the focus.
    if (QGuiApplication::platformName() == QLatin1String("wayland")) {
        m_notificationHandler->setCopyHandler([this](const QString& text, const QString& token) {
            if (!token.isEmpty())
                qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
            QPointer<nalto::ui::MenuBarView> panel(m_panel.get());
            auto copy = [text] { QGuiApplication::clipboard()->setText(text); };
            if (panel->isVisible() && panel->isActiveWindow()) {
                copy();
                return;
            }
            auto* connection = new QMetaObject::Connection;
            *connection = connect(qGuiApp, &QGuiApplication::focusWindowChanged, this,
                                  [panel, connection, copy](QWindow* focused) {
                                      if (!panel || !focused || focused != panel->windowHandle())
                                          return;
                                      disconnect(*connection);
                                      delete connection;
                                      copy();
                                  });
            if (!panel->isVisible())
                m_tray->togglePanel(std::nullopt);
            panel->activateWindow();
        });
    }

    // The start-up work comes once the owl shows (or the window that stands in for it), and at the latest
    // once `grace` has passed: a tray whose host never reads the icon does not hold it back for good.
    connect(m_tray.get(), &nalto::ui::TrayItem::iconShown, this, &AppContext::runStartUpWork);
    QTimer::singleShot(grace, this, &AppContext::runStartUpWork);
    m_tray->start([this] { prepareLaunch(); });
    if (m_tray->hasTray())
        return;
    // Without a tray the window is the app's surface. A watcher that runs may still be finding its
    // host: it has a moment before the window stands in.
    const bool watcherRuns = m_env.sessionBus.hasService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    QTimer::singleShot(watcherRuns ? grace : std::chrono::milliseconds(0), this, [this] {
        if (m_tray->hasTray())
            return;
        qCInfo(Log::session(), "The desktop shows no tray icons: the dashboard window stands in for the tray");
        prepareLaunch();
        m_windows.open(QString::fromLatin1(WindowRouter::dashboard));
        QMetaObject::invokeMethod(this, &AppContext::runStartUpWork, Qt::QueuedConnection);
    });
}

void AppContext::runStartUpWork()
{
    if (std::exchange(m_startUpWorkDone, true))
        return;
    QElapsedTimer took;
    took.start();
    m_orchestrator->start();
    step(QStringLiteral("orchestrator.start"));
    qCInfo(Log::session(), "Start-up work done in %lld ms", static_cast<long long>(took.elapsed()));
}

bool AppContext::accessibilityTrusted()
{
    if (!m_readingAccessibility) {
        m_readingAccessibility = true;
        QThreadPool::globalInstance()->start([self = QPointer(this)] {
            const bool trusted = platform::accessibility::A11y::trusted();
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, trusted] {
                    if (!self)
                        return;
                    self->m_readingAccessibility = false;
                    if (std::exchange(self->m_accessibilityTrusted, trusted) != trusted && self->m_panel)
                        self->m_panel->refresh();
                },
                Qt::QueuedConnection);
        });
    }
    return m_accessibilityTrusted;
}
