#pragma once
// The app object: made once, after the single-instance claim and the data root are settled, it builds
// every long-lived service in a fixed order over the data root (DataDirectory::root()), wires them to one another, owns them and lets them go in
// the reverse order when the app ends. Nothing else makes these services, so every window, command,
// shortcut and tool call reaches the same store, index, coordinator, MCP hub and updater through it.
//
// Order: the app delegate; (the dashboard state, today's calendar and the setup state are only
// declared: each is made on first use, on the main thread); the store container over "default.store"
// (a damaged store is set aside once, and the user is told where the old meetings are); the search
// index and its client; the meeting store; the client's start (meetings left pending by the last run
// are picked up here, before any window); the coordinator with the pipeline template and the services
// it is handed (its start-up work waits for the first surface: runStartUpWork); the MCP hub; the updater; the relay's update-required signal to the updater; the
// shortcuts' coordinator, then their store. Main thread only.

#include "base/result.h"
#include "nalto/shell/app_hub.h"
#include "nalto/shell/notification_handler.h"
#include "nalto/shell/system_shortcuts.h"
#include "nalto/shell/window_router.h"
#include "nalto/sessions/recording/recording_environment.h"
#include "nalto/calendar/calendar_service.h"
#include "platform/bus/bus.h"
#include "platform/power/power_service.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AppDelegate;
class SingleInstance;
class OrchestratorControls;
class DesktopCalendars;
class LiveModels;
class SerialQueue;
class SessionOrchestrator;
class SessionStore;
class SetupState;

class TodayCalendar;
struct ModelContainer;

namespace objectstore {
class Container;
}
namespace brisko {
class AppUpdater;
struct UpdaterEnvironment;
} // namespace brisko
namespace nalto::ui {
class DashboardState;
class Dialogs;
class MenuBarView;
struct SessionMenuContext;
class StateClock;
class TrayItem;
} // namespace nalto::ui
class StoreIndexSource;
class SearchIndex;
class SearchIndexClient;
class SummaryModel;
class PowerSource;
namespace platform {
class UserDefaults;
namespace appearance {
class DesktopAnimations;
}
namespace clock {
class Clock;
}
namespace power {
class WakeWatch;
}
namespace notifications {
class NotificationCenter;
}
namespace shortcuts {
class GlobalShortcuts;
}
} // namespace platform

// The outcome of the launch check, decided once per process.
enum class LaunchKind { firstRun, existingUser, regular };

// Why the app cannot start; `message` is the whole sentence for the user.
struct StartupError {
    QString message;
};

// What the system shortcuts act on; the app object registers the coordinator first, then the store.
struct ShortcutDependencies {
    SessionOrchestrator* orchestrator = nullptr;
    SessionStore* store = nullptr;
};

class AppContext : public QObject {
    Q_OBJECT
public:
    struct Environment {
        // Must outlive the context.
        platform::UserDefaults* defaults = nullptr;
        // The bus of the desktop's notification server, its tray and its global shortcuts.
        platform::bus::Bus sessionBus = platform::bus::Bus::session();
        // The machine's power readings, for the power source and the steps' conditions.
        platform::power::PowerService power = platform::power::PowerService::system();
        // Time for the call reminders and today's calendar; none: the system clock.
        platform::clock::Clock* clock = nullptr;
        // Time for the dashboard state; none: the system clock.
        nalto::ui::StateClock* stateClock = nullptr;
        // Makes the MCP hub over the store; none: a hub that is signed out and hears no relay.
        AppHubFactory makeHub;
        // The updater's view of the system; none: the real one over the app's settings.
        std::function<brisko::UpdaterEnvironment()> updater;
        // What recordings reach outside the app; the notice hooks are filled in by the context.
        RecordingEnvironment recording;
        // How the notification handler copies and opens settings; empty: the desktop's own.
        NotificationHandler::Environment notificationHandling;
        // The calendars to read; none: the desktop's own and the user's calendar files (DesktopCalendars).
        platform::calendar::CalendarStore* calendarStore = nullptr;
        // Asks the user once whether the app may read the calendars; none: every request fails (logged)
        // and counts as not granted, without deciding anything.
        CalendarService::AccessQuestion calendarQuestion;
        // Applies the taskbar setting at launch; none: the dashboard's own rule.
        std::function<void(bool showInDock)> applyDockVisibility;
        // Starts diagnostics once launch has finished; none: nothing starts (tests).
        std::function<void()> startDiagnostics;
        // The system's preferred languages, for seeding the transcription languages at a first run.
        QStringList preferredLanguages;
        // The program's own arguments (for "--show-setup"), and whether this is a development build.
        QStringList arguments;
        bool isDevBuild = false;
        // The What's New bookkeeping of the launch check; none: WhatsNew::recordLaunchForWhatsNew.
        std::function<void(bool returningUser)> recordLaunchForWhatsNew;
        // The bus on which logind announces waking, heard by the coordinator and the dashboard state; none:
        // neither is told (tests).
        std::optional<platform::bus::Bus> wakeBus = platform::bus::Bus::system();
        // The recordings key that everything sealing or opening is handed; none: the keyring's.
        std::optional<KeySource> key;
        // Told the name of each object as it is made (tests).
        std::function<void(const QString& step)> onStep;
    };

    // Builds the services in order. Fails only when the store cannot be opened: for a damaged store,
    // after it was set aside and opened afresh once more ("ModelContainer init failed even after
    // quarantine: " and the error); for any other reason at once, with the store's sentence and every
    // file left as it was.
    static brisko::Result<std::unique_ptr<AppContext>, StartupError> make(Environment environment);
    ~AppContext() override;

    AppDelegate& delegate() const { return *m_delegate; }
    WindowRouter& windows() { return m_windows; }
    platform::notifications::NotificationCenter& notifications() const { return *m_notifications; }
    NotificationHandler& notificationHandler() const { return *m_notificationHandler; }
    objectstore::Container& container() const;
    SearchIndex& searchIndex() const { return *m_searchIndex; }
    SearchIndexClient& searchIndexClient() const { return *m_indexClient; }
    SessionStore& store() const { return *m_store; }
    SessionOrchestrator& orchestrator() const { return *m_orchestrator; }
    AppHub& hub() const { return *m_hub; }
    brisko::AppUpdater& updater() const { return *m_updater; }
    const ShortcutDependencies& shortcuts() const { return m_shortcuts; }
    SystemShortcuts& systemShortcuts() const { return *m_systemShortcuts; }
    // Runs a system action; with `showAnswer` its answer also shows as a notification (one at a time),
    // as for a press of a global shortcut or an action the desktop started, whose output nobody reads.
    QCoro::Task<ShortcutAnswer> runShortcut(ShortcutAction action, bool showAnswer);
    // Answers the actions a later `nalto --action …` asks for through `instance`: the answer goes back
    // to the asking process, and shows as a notification too only when that process asks for it (it
    // runs in no terminal).
    void answerActions(SingleInstance& instance);
    // Offers the five actions to the desktop's global shortcuts, without preferred keys; a press runs
    // the action and shows its answer. Without the desktop's support nothing is bound and one line
    // is logged. On the session bus the context was given.
    void bindGlobalShortcuts();
    platform::shortcuts::GlobalShortcuts* globalShortcuts() const { return m_globalShortcuts.get(); }
    CalendarService& calendar() const { return *m_calendar; }
    // Whether a damaged store was set aside at this start.
    bool storeWasSetAside() const { return m_storeSetAside; }

    // Made on first use, on the main thread.
    nalto::ui::DashboardState& dashboard();
    TodayCalendar& todayCalendar();
    SetupState& setup();
    bool hasDashboard() const { return m_dashboard != nullptr; }

    // Runs when the app's first surface is up (the tray item, or right after the services where there
    // is none): the launch check once per process, then, every time, the hooks through which code
    // that is no window opens the settings, the dashboard and a meeting.
    void prepareLaunch();
    const std::optional<LaunchKind>& launchKind() const { return m_launchKind; }

    // Ends the app in order: a recording under way is stopped (both tracks closed) before `done` runs.
    void stopRecordingThenQuit(std::function<void()> done);

    // Puts the app on screen: the owl in the tray with its panel and menu, and the "dashboard" window
    // registered with the router. The tray's first show runs `prepareLaunch()`. Where the desktop shows
    // no tray (no watcher with a host, no XEmbed tray, once `grace` has passed while a watcher runs),
    // the launch check runs at once and the dashboard window opens as the app's surface, with its banner
    // until a tray appears. `quit` is the end of the orderly quit (after a recording has stopped).
    void showSurfaces(std::function<void()> quit, std::chrono::milliseconds grace = std::chrono::milliseconds(2000));
    // The coordinator's start-up work (the recording lock and scratch files of the last run, leftover
    // attached files, recovery of interrupted meetings, retention, its queues and timers), once: it
    // runs when the app's first surface has shown (a tray has read the owl, or the window stands in),
    // at the latest `grace` after `showSurfaces`, so that none of it keeps the owl from showing. A
    // recording asked for before then runs it first.
    void runStartUpWork();
    bool startUpWorkDone() const { return m_startUpWorkDone; }
    // The coordinator as the windows read it; none before `showSurfaces`.
    OrchestratorControls* controls() const { return m_controls.get(); }
    nalto::ui::TrayItem* tray() const { return m_tray.get(); }
    nalto::ui::MenuBarView* panel() const { return m_panel.get(); }

private:
    explicit AppContext(Environment environment);
    brisko::Status<StartupError> build();
    void step(const QString& name);
    void tellStoreSetAside();
    LaunchKind decideLaunch();
    void installWindowHooks();
    // Whether the accessibility bus answers, as last read off the main thread (the read waits for other
    // programs); each ask starts a new read when none runs, and a changed answer redraws the panel.
    bool accessibilityTrusted();
    // Reads today's events for the day the dashboard shows, as the matching setting allows.
    void readTodayCalendar();
    // "Connect Calendar…": asks for the calendars, or opens the setting that turns them on.
    void connectCalendar();

    Environment m_env;
    platform::UserDefaults& m_defaults;
    // Made once; the coordinator, the windows through it, and the hub's tools are handed it.
    const KeySource m_key;
    std::unique_ptr<platform::notifications::NotificationCenter> m_notifications;
    std::unique_ptr<NotificationHandler> m_notificationHandler;
    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<ModelContainer> m_container;
    std::unique_ptr<StoreIndexSource> m_indexSource;
    std::unique_ptr<SearchIndex> m_searchIndex;
    std::unique_ptr<SerialQueue> m_indexQueue;
    std::unique_ptr<SearchIndexClient> m_indexClient;
    std::unique_ptr<SessionStore> m_store;
    std::unique_ptr<PowerSource> m_power;
    // The machine waking, as the coordinator and the dashboard state hear it.
    std::unique_ptr<platform::power::WakeWatch> m_wakeWatch;
    std::unique_ptr<SummaryModel> m_summaryModel;
    std::unique_ptr<DesktopCalendars> m_calendars;
    std::unique_ptr<CalendarService> m_calendar;
    // The desktop's word on animating, asked once the first window needs it.
    std::unique_ptr<platform::appearance::DesktopAnimations> m_animations;
    std::unique_ptr<LiveModels> m_liveModels;
    std::unique_ptr<SessionOrchestrator> m_orchestrator;
    std::unique_ptr<AppHub> m_hub;
    std::unique_ptr<brisko::AppUpdater> m_updater;
    ShortcutDependencies m_shortcuts;
    std::unique_ptr<OrchestratorRecorder> m_shortcutRecorder;
    std::unique_ptr<SystemShortcuts> m_systemShortcuts;
    std::unique_ptr<platform::shortcuts::GlobalShortcuts> m_globalShortcuts;
    bool m_storeSetAside = false;
    bool m_startUpWorkDone = false;
    // Declared with the services, made on first use.
    std::unique_ptr<nalto::ui::StateClock> m_ownStateClock;
    std::unique_ptr<nalto::ui::DashboardState> m_dashboard;
    std::unique_ptr<TodayCalendar> m_todayCalendar;
    std::unique_ptr<SetupState> m_setup;
    std::optional<LaunchKind> m_launchKind;
    // The surfaces: made by `showSurfaces`, they go before the services they show but after the windows.
    std::unique_ptr<OrchestratorControls> m_controls;
    // The questions and the actions behind the panel's recent meetings.
    std::unique_ptr<nalto::ui::Dialogs> m_panelDialogs;
    std::unique_ptr<nalto::ui::SessionMenuContext> m_sessionMenu;
    std::unique_ptr<nalto::ui::MenuBarView> m_panel;
    std::unique_ptr<nalto::ui::TrayItem> m_tray;
    std::function<void()> m_quit;
    // Unknown until the first read comes back: no notice is shown meanwhile.
    bool m_accessibilityTrusted = true;
    bool m_readingAccessibility = false;
    // Last, so that the windows, which use every service above, go first.
    WindowRouter m_windows;
};
