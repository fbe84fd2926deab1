#pragma once
// The dashboard window "Nalto": 1040 × 680 px at its first open, never smaller than its content, never
// restored at launch. Made with its pages, it is a split view: a sidebar (240 to 360 px, 280 at first,
// hidden and shown from the toolbar) with the next-meeting strip over the list of stored meetings and
// the footer under it (Dictionary, Settings and the version line), and the detail column with what the
// dashboard's selection names: a meeting, "Meeting not found", the dictionary, or the Today page (the
// signed-out state while the store is empty and nobody is signed in). Its title follows the selection.
// The toolbar holds the sidebar toggle, "Today", "Go to Date" (which opens the Go to Date popover under
// it) and the recording status strip; the mouse's back and forward buttons and a swipe step through the
// dashboard's history once it is shown. Its menu bar carries the app's commands, as this desktop has no
// application menu: File (Settings…, Quit), Edit (the text items, Find Meetings…), View (Back, Forward,
// Today, Go to Date…) and Meeting (Start, Pause or Resume, Stop Transcribing, then a divider and, while
// a meeting's page shows, that meeting's actions with their shortcuts; a meeting row of the sidebar
// offers the same actions in its context menu, without shortcuts). It writes
// whether it is the active window into the dashboard state. Without a tray it is the app's surface and
// shows a banner saying so, until the user dismisses it (remembered) or a tray appears. Main thread.

#include "nalto/ui/state/dashboard_state.h"
#include "nalto/ui/meeting/page/meeting_page.h"
#include "nalto/ui/meeting/session_menu.h"
#include "nalto/store/session_store.h"
#include "nalto/system/app_settings.h"
#include "nalto/system/permission_help.h"

#include <QDialog>
#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

#include <QString>
#include <QUrl>

class QAction;
class QLabel;
class QLineEdit;
class SerialExecutor;
class QUndoStack;
class QSplitter;
class QStackedWidget;
class SessionOrchestrator;
class QMenu;
class QToolBar;
class CalendarService;
class SessionControls;
class SessionStore;
class TodayCalendar;

namespace brisko {
class AccountSession;
class DesktopWebAuthenticator;
}
namespace platform {
class UserDefaults;
}
namespace platform::appearance {
class DesktopAnimations;
}
namespace platform::clock {
class Clock;
}
namespace nalto::ui {
class CopiedToast;
class DashboardActivityStatus;
class Dialogs;
class DictionaryPage;
class MeetingListModel;
class MeetingPage;
class MouseNavigation;
class NextMeetingStrip;
class SidebarSearch;
class TodayFeed;
class TodayView;
} // namespace nalto::ui
class SummaryModel;
struct MeetingDateFilter;
class SearchIndexClient;
namespace objectstore {
class Container;
}
namespace nalto::ui {

class GoToDatePopover;
class IndexingNotice;
class MeetingListView;
class CoordinatorRecordingControl;
class SidebarFooter;
class SidebarSearchHeader;
class SignedOutView;
class StartFailureArea;

class DashboardWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr QSize firstSize{1040, 680};
    // Remembers that the user dismissed the no-tray banner.
    static constexpr QLatin1StringView noTrayBannerDismissedKey = AppSettings::Key::noTrayBannerDismissed;

    struct Environment {
        ui::DashboardState& dashboard;
        SessionControls& controls;
        platform::UserDefaults& defaults;
        // Brings the app's windows to the front.
        std::function<void()> activateApp;
        // The app's one orderly quit.
        std::function<void()> quit;
        // Whether this computer is signed in to an account; none: nobody is.
        std::function<bool()> isSignedIn = {};
        // Puts the setup window on its sign-in step (unless it is there already).
        std::function<void()> showSignInStep = {};
        // Opens the desktop's settings for a permission.
        std::function<void(PermissionHelp)> openPermissionSettings = {};
        // Opens the window "setup" (or another), bringing an open one forward.
        ui::OpenWindow openWindow = {};
        // The account that signs in in place, and its browser step; none: the setup window signs in.
        brisko::AccountSession* account = nullptr;
        brisko::DesktopWebAuthenticator* browser = nullptr;
        // An invitation link waiting for a sign-in; none: nothing waits.
        std::function<std::optional<QUrl>()> pendingInvite = {};
    };

    // What the pages read: time, today's calendar, the meeting store and the user's name.
    struct Pages {
        platform::clock::Clock& clock;
        TodayCalendar& calendar;
        SessionStore& store;
        // The name "@ME" stands for in action items; never empty.
        std::function<QString()> userName;
        // Connects the calendars when "Connect Calendar…" is pressed on the Today page; none: nothing.
        std::function<void()> connectCalendar = {};
        // The calendar service and the matching setting the Today calendar follows while the window is
        // open, and from which it fills in old meetings' event UIDs; none: the calendar is left alone.
        CalendarService* calendarService = nullptr;
        std::function<bool()> calendarMatchingEnabled = {};
        // The recording coordinator's parts: the rows' work after a call, the meeting page's cards and
        // the deletion of meetings; none: no work shows and a deletion goes to the store.
        std::optional<ui::MeetingPage::Parts> parts = {};
        // Where the window asks before deleting; none: the app's message boxes.
        ui::Dialogs* dialogs = nullptr;
        // Whether the desktop lets folding the list animate; none: it never animates.
        platform::appearance::DesktopAnimations* animations = nullptr;
        // The alert sound of a Go to Date pick without meetings; none: the desktop's bell.
        std::function<void()> beep = {};
        // The version the sidebar's footer shows ("1.3+dev"); none: the build's own.
        std::function<std::optional<QString>()> versionLabel = {};
        // The app's search index; none: the meetings' content is searched in memory.
        SearchIndexClient* searchIndex = nullptr;
        // The store's container, read on a worker by the in-memory search; none: only the
        // meetings' details are searched when the index cannot answer.
        const objectstore::Container* container = nullptr;
        // Where the in-memory search runs; none: a queue of the window's own.
        SerialExecutor* searchWorker = nullptr;
        // The summary model's download state the Summary card shows; none: the coordinator's view of it.
        const SummaryModel* summaryModel = nullptr;
        // The app's last answer to whether it may read the accessibility tree (the Speakers card's
        // notice); none: it may.
        std::function<bool()> accessibilityTrusted = {};
    };

    // How long a Go to Date request waits for the sidebar to show before the popover opens.
    static constexpr int goToDateDelayMs = 350;

    // The window with its menus only: an empty page until one is set.
    explicit DashboardWindow(Environment environment, QWidget* parent = nullptr);
    // The window with its toolbar status, sidebar and Today page.
    DashboardWindow(Environment environment, Pages pages, QWidget* parent = nullptr);
    ~DashboardWindow() override;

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
    // The focused meeting's actions in the Meeting menu, as they stand now; empty without one.
    const QList<QAction*>& meetingItems() const { return m_meetingItems; }
    // What Edit → Undo and Redo act on while no text field has the focus.
    QUndoStack* undoStack() const { return m_undoStack; }

    // The pages' parts; none in a window made without pages.
    ui::DashboardActivityStatus* activityStatus() const { return m_activityStatus; }
    ui::NextMeetingStrip* nextMeetingStrip() const { return m_nextMeeting; }
    ui::TodayView* todayView() const { return m_todayView; }
    ui::MouseNavigation* mouseNavigation() const { return m_mouseNavigation; }
    MeetingListView* meetingList() const { return m_meetingList; }
    // The toolbar's search field: "Search" (the meetings), "Search Terms" on the dictionary page.
    QLineEdit* searchField() const { return m_searchField; }
    ui::SidebarSearch* sidebarSearch() const { return m_search; }
    // The sidebar header's label row, the indexing notice over the list and the empty list's line.
    SidebarSearchHeader* searchHeader() const { return m_searchHeader; }
    IndexingNotice* indexingNotice() const { return m_indexingNotice; }
    QLabel* emptyListLabel() const { return m_emptyList; }
    // The sidebar header's "Finishing 2 transcripts", hidden while nothing is processed.
    QLabel* finishingLabel() const { return m_finishing; }
    ui::MeetingListModel* meetingListModel() const { return m_listModel; }
    QAction* sidebarAction() const { return m_sidebarToggle; }
    QAction* todayButton() const { return m_todayButton; }
    QAction* goToDateButton() const { return m_goToDateButton; }
    // The detail column and its stand-ins.
    QStackedWidget* detail() const { return m_detail; }
    QWidget* notFoundView() const { return m_notFound; }
    QWidget* meetingView() const;
    // The meeting's page; none in a window made without pages.
    ui::MeetingPage* meetingPage() const { return m_meetingPage; }
    QWidget* dictionaryView() const { return m_dictionaryPage; }
    // The Dictionary page while it shows; none otherwise.
    ui::DictionaryPage* dictionaryPage() const { return m_dictionary; }
    // Whether the Go to Date popover is open, and the popover while it is.
    bool showingGoToDate() const { return m_showingGoToDate; }
    GoToDatePopover* goToDatePopover() const { return m_goToDatePopover; }
    // The sidebar's foot: Dictionary, Settings and the version line.
    SidebarFooter* sidebarFooter() const { return m_footer; }
    void setShowingGoToDate(bool showing);
    // The popover's pick: closes it, shows the sidebar, sets the filter, and from the dictionary
    // selects the newest searched meeting of the picked period.
    void pickDate(const MeetingDateFilter& filter);
    bool sidebarShown() const;
    // The notice area above the detail, and the signed-out state that stands in for the Today page
    // while the store is empty and nobody is signed in.
    StartFailureArea* startFailureArea() const { return m_startFailure; }
    SignedOutView* signedOutView() const { return m_signedOut; }
    // Shows the signed-out state or the Today page, as the store and the account are now.
    void refreshDetail();
    // The release notes shown while the dashboard state holds a What's New range; none otherwise.
    QDialog* whatsNewDialog() const { return m_whatsNew; }
    // The confirmation of a copy, over the whole window.
    ui::CopiedToast* copiedToast() const { return m_copiedToast; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenus();
    void buildPages(Pages pages);
    void refreshCommands();
    void refreshBanner();
    // The taskbar setting on this window: its entry while the setting is on, or while no tray shows.
    void applyTaskbarEntry();
    void refreshTitle();
    void selectionChanged();
    void goToDateRequested();
    void openGoToDate();
    void setSidebarShown(bool shown);
    void deleteSelected();
    void copySelected();
    // The Meeting menu's items for the meeting the page shows, made again from its state.
    void refreshMeetingItems();
    // The actions on one meeting; none without a coordinator.
    std::optional<ui::SessionMenuItems> sessionMenu(const SessionStore::MeetingPtr& meeting,
                                                        bool showsShortcuts) const;
    void followWhatsNew();
    void refreshSearchField();
    void refreshSearchTexts();
    bool showsDictionary() const;
    SessionStore::MeetingPtr selectedMeeting() const;
    // Opens the window and the app comes forward, then the counter goes up by one.
    void request(void (ui::DashboardRequests::*raise)());

    Environment m_env;
    QWidget* m_banner = nullptr;
    QWidget* m_body = nullptr;
    QWidget* m_page = nullptr;
    bool m_trayAvailable = true;
    bool m_opened = false;
    bool m_shown = false;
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
    QList<QAction*> m_meetingItems;
    QUndoStack* m_undoStack = nullptr;

    CoordinatorRecordingControl* m_recorder = nullptr;
    QToolBar* m_toolbar = nullptr;
    ui::DashboardActivityStatus* m_activityStatus = nullptr;
    ui::NextMeetingStrip* m_nextMeeting = nullptr;
    MeetingListView* m_meetingList = nullptr;
    ui::MeetingListModel* m_listModel = nullptr;
    QLabel* m_loadFailed = nullptr;
    QLabel* m_finishing = nullptr;
    QLineEdit* m_searchField = nullptr;
    ui::SidebarSearch* m_search = nullptr;
    SidebarSearchHeader* m_searchHeader = nullptr;
    IndexingNotice* m_indexingNotice = nullptr;
    QLabel* m_emptyList = nullptr;
    QWidget* m_sidebar = nullptr;
    QSplitter* m_splitter = nullptr;
    QAction* m_sidebarToggle = nullptr;
    QAction* m_todayButton = nullptr;
    QAction* m_goToDateButton = nullptr;
    QWidget* m_notFound = nullptr;
    ui::MeetingPage* m_meetingPage = nullptr;
    QAction* m_meetingActions = nullptr;
    QWidget* m_dictionaryPage = nullptr;
    ui::DictionaryPage* m_dictionary = nullptr;
    std::optional<ui::MeetingPage::Parts> m_parts;
    ui::Dialogs* m_dialogs = nullptr;
    std::unique_ptr<ui::Dialogs> m_ownDialogs;
    std::function<QString()> m_userName;
    std::optional<ui::Destination> m_lastSelection;
    bool m_showingGoToDate = false;
    GoToDatePopover* m_goToDatePopover = nullptr;
    std::function<void()> m_beep;
    SidebarFooter* m_footer = nullptr;
    ui::TodayFeed* m_todayFeed = nullptr;
    ui::TodayView* m_todayView = nullptr;
    ui::MouseNavigation* m_mouseNavigation = nullptr;
    StartFailureArea* m_startFailure = nullptr;
    SignedOutView* m_signedOut = nullptr;
    QStackedWidget* m_detail = nullptr;
    SessionStore* m_store = nullptr;
    QPointer<QDialog> m_whatsNew;
    ui::CopiedToast* m_copiedToast = nullptr;
};

} // namespace nalto::ui
