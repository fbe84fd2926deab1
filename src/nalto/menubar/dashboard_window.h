#pragma once
// The dashboard window "Nalto": 1040 × 680 px at its first open, never smaller than its content, never
// restored at launch. Its menu bar carries the app's commands, as this desktop has no application menu:
// File (Settings…, Quit), Edit (the text items, Find Meetings…), View (Back, Forward, Today, Go to
// Date…) and Meeting (Start, Pause or Resume, Stop Transcribing, then a divider). It writes whether it
// is the active window into the dashboard state. Without a tray it is the app's surface and shows a
// banner saying so, until the user dismisses it (remembered) or a tray appears. Main thread.

#include "nalto/dashboard/dashboard_state.h"

#include <QMainWindow>

#include <functional>

class QAction;
class QMenu;
class SessionControls;

namespace platform {
class UserDefaults;
}

namespace nalto::menubar {

class DashboardWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr QSize firstSize{1040, 680};
    // Remembers that the user dismissed the no-tray banner.
    static constexpr QLatin1StringView noTrayBannerDismissedKey{"noTrayBannerDismissed"};

    struct Environment {
        dashboard::DashboardState& dashboard;
        SessionControls& controls;
        platform::UserDefaults& defaults;
        // Brings the app's windows to the front.
        std::function<void()> activateApp;
        // The app's one orderly quit.
        std::function<void()> quit;
    };

    explicit DashboardWindow(Environment environment, QWidget* parent = nullptr);

    // Shows the window (at its first size the first time) and brings it forward.
    void open();
    // Whether the desktop shows a tray: without one the banner explains where Nalto went.
    void setTrayAvailable(bool available);
    bool showsNoTrayBanner() const;
    // The content area: an empty page until the dashboard's pages arrive.
    void setPage(QWidget* page);

    // The commands, for the menus and tests.
    QAction* settingsAction() const { return m_settings; }
    QAction* quitAction() const { return m_quit; }
    QAction* findAction() const { return m_find; }
    QAction* backAction() const { return m_back; }
    QAction* forwardAction() const { return m_forward; }
    QAction* todayAction() const { return m_today; }
    QAction* goToDateAction() const { return m_goToDate; }
    QAction* startAction() const { return m_start; }
    QAction* pauseAction() const { return m_pause; }
    QAction* resumeAction() const { return m_resume; }
    QAction* stopAction() const { return m_stop; }
    QMenu* meetingMenu() const { return m_meetingMenu; }

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenus();
    void refreshCommands();
    void refreshBanner();
    // Opens the window and the app comes forward, then the counter goes up by one.
    void request(void (dashboard::DashboardState::*raise)());

    Environment m_env;
    QWidget* m_banner = nullptr;
    QWidget* m_body = nullptr;
    QWidget* m_page = nullptr;
    bool m_trayAvailable = true;
    bool m_opened = false;
    QAction* m_settings = nullptr;
    QAction* m_quit = nullptr;
    QAction* m_find = nullptr;
    QAction* m_back = nullptr;
    QAction* m_forward = nullptr;
    QAction* m_today = nullptr;
    QAction* m_goToDate = nullptr;
    QAction* m_start = nullptr;
    QAction* m_pause = nullptr;
    QAction* m_resume = nullptr;
    QAction* m_stop = nullptr;
    QMenu* m_meetingMenu = nullptr;
};

} // namespace nalto::menubar
