#pragma once
// The dashboard's state: its navigation (what the detail pane shows and the back and forward history,
// in DashboardNavigation), the meeting list's search, date filter and sections (MeetingListState), the
// dictionary page's search (DictionaryPageState), and the one-shot requests other parts of the app
// send to the window's views (DashboardRequests); also the copied
// confirmation, the taskbar setting and the What's New range. One object for the life of the process,
// on the main thread. Each observed field has a change signal that fires only when the value really changes,
// except where a field says otherwise.

#include "nalto/ui/state/dashboard_navigation.h"
#include "nalto/ui/state/dashboard_requests.h"
#include "nalto/ui/state/dictionary_page_state.h"
#include "nalto/ui/state/meeting_list_state.h"
#include "nalto/ui/state/settings_page.h"
#include "nalto/ui/state/state_clock.h"
#include "nalto/search/meeting_date_filter.h"
#include "nalto/search/meeting_groups.h"
#include "platform/bus/bus.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class MeetingSession;
class QWidget;

namespace platform {
class UserDefaults;
}
namespace platform::power {
class WakeWatch;
}

namespace nalto::ui {

// The versions whose changelog entries What's New lists: after `from` (no lower bound when absent) up
// to the running version `to`.
struct WhatsNewRange {
    std::optional<QString> from;
    QString to;
    // The sheet's identity: `from` (empty when absent), "→", `to`.
    QString identity() const;
    bool operator==(const WhatsNewRange&) const = default;
};

// Opens the window with the given identifier ("dashboard"), bringing an open one forward.
using OpenWindow = std::function<void(const QString& windowID)>;

// Applies the taskbar setting to the running app. The setting means whether the dashboard window has an
// entry in the taskbar and the app switcher: `window`, when given, gets or loses its entry at once (X11's
// skip-taskbar and skip-pager states; Wayland has none, so there the setting is only stored). For false,
// `activate` also runs once the current work is done (queued on `context`'s thread), so the app keeps
// the focus.
void applyDockVisibility(bool showInDock, QObject* context, const std::function<void()>& activate,
                         QWidget* window = nullptr);

class TimeZoneWatch;

class DashboardState : public QObject {
    Q_OBJECT
public:
    // The history keeps at most this many destinations over both stacks.
    // How long the copied confirmation stays.
    static constexpr std::chrono::milliseconds copiedDuration{1500};

    struct Environment {
        platform::UserDefaults& defaults;
        StateClock& clock;
        // The running version ("0.1.0"); none when the build carries none.
        std::optional<QString> runningVersion;
        // Raises the app's window and asks for the focus (activateApplication() in the app).
        std::function<void()> activateApp;
        // The system's zone file, watched for a changed time zone; none watches nothing.
        std::optional<QString> zoneFile = QStringLiteral("/etc/localtime");
        // The bus whose logind announces waking from sleep; none listens to nothing.
        std::optional<platform::bus::Bus> wakeBus = std::nullopt;
    };

    explicit DashboardState(Environment environment, QObject* parent = nullptr);
    ~DashboardState() override;

    // The build's version, none when it has none.
    static std::optional<QString> buildVersion();

    // --- What the detail pane shows, and the history behind it.
    DashboardNavigation& navigation() { return m_navigation; }
    const DashboardNavigation& navigation() const { return m_navigation; }

    // Shows the meeting (when given) and opens the dashboard window, then activates the app.
    void show(const MeetingSession* session, const OpenWindow& openWindow);
    // Shows the meeting and asks its page to open the edit history.
    void showHistory(const MeetingSession& session);

    // --- Fields the windows write and read.
    bool windowIsActive() const { return m_windowIsActive; }
    void setWindowIsActive(bool active);
    const std::optional<QString>& todayEvent() const { return m_todayEvent; }
    void setTodayEvent(const std::optional<QString>& id);
    SettingsPage settingsPage() const { return m_settingsPage; }
    void setSettingsPage(SettingsPage page);
    const std::function<void()>& openSettingsWindow() const { return m_openSettingsWindow; }
    // Actions cannot be compared: every assignment signals.
    void setOpenSettingsWindow(std::function<void()> open);
    bool changelogExpanded() const { return m_changelogExpanded; }
    void setChangelogExpanded(bool expanded);
    const std::optional<WhatsNewRange>& whatsNew() const { return m_whatsNew; }
    void setWhatsNew(const std::optional<WhatsNewRange>& range);
    const std::optional<QUuid>& historySessionID() const { return m_historySessionID; }
    void setHistorySessionID(const std::optional<QUuid>& id);
    // The meeting whose page the window shows, for the commands that act on "this meeting"; none while
    // no meeting page shows.
    const std::optional<QUuid>& focusedMeeting() const { return m_focusedMeeting; }
    void setFocusedMeeting(const std::optional<QUuid>& id);

    // --- The meeting list: its search, date filter and sections.
    MeetingListState& list() { return m_list; }
    const MeetingListState& list() const { return m_list; }

    // --- The dictionary page's search and counts.
    DictionaryPageState& dictionary() { return m_dictionary; }
    const DictionaryPageState& dictionary() const { return m_dictionary; }

    // --- The one-shot requests to the window's views.
    DashboardRequests& requests() { return m_requests; }
    const DashboardRequests& requests() const { return m_requests; }

    // --- The start of the current local day. Checked at midnight, on waking and when the time zone
    // changes; it changes (and signals) only when the calendar day is another.
    const QDateTime& today() const { return m_today; }

    // The clock the state reads time and sets its timers on.
    StateClock& clock() const { return m_env.clock; }

    // --- App-wide duties.
    bool showInDock() const { return m_showInDock; }
    // Every assignment writes "showInDock" and applies it, also when the value is the same.
    void setShowInDock(bool show);
    // The window the taskbar setting gives or takes an entry (the dashboard window); it applies the
    // setting itself each time it is shown.
    void setTaskbarWindow(QWidget* window);
    // The confirmation of the copied toast ("Link"); cleared 1.5 s after the last showCopied().
    const std::optional<QString>& copied() const { return m_copied; }
    void showCopied(const QString& text);
    // Selects the page, opens the settings window when one is installed, activates the app.
    void openSettings(SettingsPage page);
    // What's New from the given version to the running one; without a running version the settings
    // window's Info page with the changelog open.
    void openWhatsNew(const std::optional<QString>& from, const OpenWindow& openWindow);

public slots:
    // The computer woke from sleep: the day may have changed meanwhile (the state's wake watch calls this).
    void systemDidWake();
    // The system's time zone changed (the state's own zone watch calls this too).
    void timeZoneDidChange();

signals:
    void windowIsActiveChanged();
    void todayEventChanged();
    void settingsPageChanged();
    void openSettingsWindowChanged();
    void changelogExpandedChanged();
    void whatsNewChanged();
    void todayChanged();
    void showInDockChanged();
    void copiedChanged();
    void historySessionIDChanged();
    void focusedMeetingChanged();

private:
    void refreshToday();
    void activateApp();

    Environment m_env;

    DashboardNavigation m_navigation;
    bool m_windowIsActive = false;
    std::optional<QString> m_todayEvent;
    SettingsPage m_settingsPage = SettingsPage::general;
    std::function<void()> m_openSettingsWindow;
    bool m_changelogExpanded = false;
    std::optional<WhatsNewRange> m_whatsNew;
    QDateTime m_today;
    std::unique_ptr<PendingCall> m_midnight;
    std::unique_ptr<TimeZoneWatch> m_zoneWatch;
    std::unique_ptr<platform::power::WakeWatch> m_wakeWatch;
    MeetingListState m_list;
    DictionaryPageState m_dictionary;
    DashboardRequests m_requests;
    bool m_showInDock = false;
    QPointer<QWidget> m_taskbarWindow;
    std::optional<QString> m_copied;
    std::unique_ptr<PendingCall> m_copiedClear;
    std::optional<QUuid> m_historySessionID;
    std::optional<QUuid> m_focusedMeeting;
};

} // namespace nalto::ui
