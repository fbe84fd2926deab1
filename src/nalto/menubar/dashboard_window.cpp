#include "nalto/menubar/dashboard_window.h"

#include "nalto/calendar/today_calendar.h"
#include "nalto/dashboard/activity_status.h"
#include "nalto/dashboard/banner.h"
#include "nalto/dashboard/mouse_navigation.h"
#include "nalto/dashboard/next_meeting_strip.h"
#include "nalto/dashboard/symbol_icons.h"
#include "nalto/dashboard/today_feed.h"
#include "nalto/dashboard/today_view.h"
#include "brisko/account/account_session.h"
#include "nalto/menubar/dashboard_notices.h"
#include "nalto/menubar/session_recording_control.h"
#include "nalto/store/meeting_schema.h"
#include "nalto/store/session_store.h"
#include "nalto/sessions/orchestrator/session_controls.h"
#include "platform/clock/clock.h"
#include "platform/defaults/user_defaults.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimeZone>
#include <QToolBar>
#include <QVBoxLayout>

#include <functional>
#include <utility>

namespace nalto::menubar {

namespace {

// Runs a text command on the focused text field, as the Edit menu's items do.
template <typename Command>
void onFocusedText(Command command)
{
    if (auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget()))
        std::invoke(command, field);
}

} // namespace

DashboardWindow::DashboardWindow(Environment environment, QWidget* parent)
    : QMainWindow(parent), m_env(std::move(environment))
{
    setWindowTitle(QStringLiteral("Nalto"));
    setObjectName(QStringLiteral("dashboard"));
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* dismiss = new QPushButton(QStringLiteral("Dismiss"));
    m_banner = new dashboard::Banner(
        QStringLiteral("info.circle"), palette().color(QPalette::Highlight),
        QStringLiteral("This desktop shows no tray icons, so Nalto lives in this window. On GNOME, the AppIndicator "
                       "extension shows Nalto's owl in the top bar. Closing this window keeps Nalto running: open it "
                       "again from the app menu."),
        dismiss, central);
    connect(dismiss, &QPushButton::clicked, this, [this] {
        m_env.defaults.set(QString(noTrayBannerDismissedKey), true);
        refreshBanner();
    });
    auto* bannerBox = new QWidget(central);
    auto* bannerLayout = new QHBoxLayout(bannerBox);
    bannerLayout->setContentsMargins(12, 12, 12, 0);
    bannerLayout->addWidget(m_banner);
    layout->addWidget(bannerBox);
    m_banner = bannerBox;

    m_body = new QWidget(central);
    auto* body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 0, 0, 0);
    m_page = new QWidget(m_body);
    body->addWidget(m_page);
    layout->addWidget(m_body, 1);
    setCentralWidget(central);

    buildMenus();
    connect(&m_env.controls, &SessionControls::changed, this, &DashboardWindow::refreshCommands);
    connect(&m_env.dashboard, &dashboard::DashboardState::canGoBackChanged, this, &DashboardWindow::refreshCommands);
    connect(&m_env.dashboard, &dashboard::DashboardState::canGoForwardChanged, this,
            &DashboardWindow::refreshCommands);
    connect(&m_env.dashboard, &dashboard::DashboardState::windowIsActiveChanged, this,
            &DashboardWindow::refreshCommands);
    refreshCommands();
    refreshBanner();
}

DashboardWindow::DashboardWindow(Environment environment, Pages pages, QWidget* parent)
    : DashboardWindow(std::move(environment), parent)
{
    buildPages(std::move(pages));
}

DashboardWindow::~DashboardWindow() = default;

void DashboardWindow::buildPages(Pages pages)
{
    m_recorder = new SessionRecordingControl(m_env.controls, this);

    // The toolbar: the recording status strip at its trailing end.
    m_toolbar = addToolBar(QStringLiteral("Toolbar"));
    m_toolbar->setObjectName(QStringLiteral("toolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->toggleViewAction()->setEnabled(false);
    m_toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
    auto* spacer = new QWidget(m_toolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolbar->addWidget(spacer);
    m_activityStatus = new dashboard::DashboardActivityStatus(*m_recorder, m_env.dashboard, pages.clock, m_toolbar);
    m_toolbar->addWidget(m_activityStatus);

    // The sidebar: the next meeting above the list of places; the page beside it.
    auto* splitter = new QSplitter(Qt::Horizontal, m_body);
    splitter->setChildrenCollapsible(false);
    auto* sidebar = new QWidget(splitter);
    auto* side = new QVBoxLayout(sidebar);
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(0);
    m_nextMeeting = new dashboard::NextMeetingStrip(m_env.dashboard, pages.calendar, pages.clock, {}, sidebar);
    side->addWidget(m_nextMeeting);
    m_sidebarList = new QListWidget(sidebar);
    m_sidebarList->setFrameShape(QFrame::NoFrame);
    m_sidebarList->setAccessibleName(QStringLiteral("Sidebar"));
    auto* today = new QListWidgetItem(QStringLiteral("Today"), m_sidebarList);
    // Tinted as the row's text is: the accent colour, or the selection's text colour while selected.
    QIcon todayIcon(dashboard::symbolPixmap(QStringLiteral("calendar"), palette().color(QPalette::Highlight), 16,
                                            devicePixelRatioF()));
    todayIcon.addPixmap(dashboard::symbolPixmap(QStringLiteral("calendar"), palette().color(QPalette::HighlightedText),
                                                16, devicePixelRatioF()),
                        QIcon::Selected);
    today->setIcon(todayIcon);
    m_sidebarList->setSpacing(2);
    side->addWidget(m_sidebarList, 1);
    sidebar->setMinimumWidth(200);
    connect(m_sidebarList, &QListWidget::itemClicked, this, [this](QListWidgetItem*) {
        m_env.dashboard.setSelection(dashboard::Destination::today());
    });
    const auto followSelection = [this] {
        m_sidebarList->item(0)->setSelected(m_env.dashboard.isShowingToday());
    };
    connect(&m_env.dashboard, &dashboard::DashboardState::selectionChanged, this, followSelection);
    followSelection();

    // The Today page, fed from the store and today's calendar.
    std::optional<dashboard::TodayFeed::Follow> follow;
    if (pages.calendarService)
        follow.emplace(dashboard::TodayFeed::Follow{*pages.calendarService, pages.clock,
                                                    pages.calendarMatchingEnabled ? pages.calendarMatchingEnabled
                                                                                  : std::function<bool()>([] { return true; })});
    m_todayFeed = new dashboard::TodayFeed(
        dashboard::TodayFeed::Sources{pages.store, pages.calendar, *m_recorder, std::move(pages.userName),
                                      [] { return QTimeZone::systemTimeZone(); }},
        std::move(follow), this);
    dashboard::TodayFeed* feed = m_todayFeed;
    connect(&m_env.dashboard, &dashboard::DashboardState::todayChanged, feed, &dashboard::TodayFeed::followChanges);
    m_todayView = new dashboard::TodayView(
        {m_env.dashboard, *m_recorder, pages.clock}, [feed](const QDateTime& now) { return feed->agenda(now); },
        [feed](const CalendarEvent& event) { return feed->lastTime(event); }, splitter);
    connect(m_todayFeed, &dashboard::TodayFeed::changed, m_todayView, &dashboard::TodayView::refresh);
    if (pages.connectCalendar)
        connect(m_todayView, &dashboard::TodayView::connectCalendarRequested, this, pages.connectCalendar);
    m_todayView->setCalendarAvailable(pages.calendar.isAvailable());
    connect(&pages.calendar, &TodayCalendar::isAvailableChanged, m_todayView,
            [view = m_todayView, calendar = &pages.calendar] { view->setCalendarAvailable(calendar->isAvailable()); });
    // The detail column: the notice area above the Today page or the signed-out state.
    m_store = &pages.store;
    auto* detailColumn = new QWidget(splitter);
    auto* detailLayout = new QVBoxLayout(detailColumn);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    detailLayout->setSpacing(0);
    m_startFailure = new StartFailureArea(m_env.controls, m_env.openPermissionSettings, detailColumn);
    m_detail = new QStackedWidget(detailColumn);
    m_detail->addWidget(m_todayView);
    SignedOutView::Services signIn{m_env.account, m_env.browser, m_env.pendingInvite, [this] {
                                       if (m_env.showSignInStep)
                                           m_env.showSignInStep();
                                       if (m_env.openWindow)
                                           m_env.openWindow(QStringLiteral("setup"));
                                       if (m_env.activateApp)
                                           m_env.activateApp();
                                   }};
    m_signedOut = new SignedOutView(std::move(signIn), m_detail);
    m_detail->addWidget(m_signedOut);
    detailLayout->addWidget(m_startFailure);
    detailLayout->addWidget(m_detail, 1);
    connect(&pages.store.context(), &objectstore::Context::didSave, this, &DashboardWindow::refreshDetail);
    if (m_env.account)
        connect(m_env.account, &brisko::AccountSession::revisionChanged, this, &DashboardWindow::refreshDetail);
    refreshDetail();
    splitter->addWidget(sidebar);
    splitter->addWidget(detailColumn);
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({220, 820});
    setPage(splitter);

    m_mouseNavigation = new dashboard::MouseNavigation({}, this);
}

void DashboardWindow::refreshDetail()
{
    if (!m_detail)
        return;
    objectstore::FetchRequest any{entityIndex(MeetingEntity::session), {}, {}, 1};
    const auto stored = m_store->context().fetchValues(any, MeetingSession::Field::id);
    // A store that cannot be read is not taken for an empty one.
    const bool empty = stored.ok() && stored->empty();
    const bool signedIn = m_env.isSignedIn && m_env.isSignedIn();
    m_signedOut->refresh();
    m_detail->setCurrentWidget(empty && !signedIn ? static_cast<QWidget*>(m_signedOut) : m_todayView);
}

void DashboardWindow::buildMenus()
{
    QMenuBar* bar = menuBar();

    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    m_settings = file->addAction(QStringLiteral("Settings…"), this,
                                 [this] { m_env.dashboard.openSettings(dashboard::SettingsPage::general); });
    m_settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    file->addSeparator();
    m_quit = file->addAction(QStringLiteral("Quit"), this, [this] {
        if (m_env.quit)
            m_env.quit();
    });
    m_quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    QMenu* edit = bar->addMenu(QStringLiteral("&Edit"));
    edit->addAction(QStringLiteral("Undo"), QKeySequence::Undo, this, [] { onFocusedText(&QLineEdit::undo); });
    edit->addAction(QStringLiteral("Redo"), QKeySequence::Redo, this, [] { onFocusedText(&QLineEdit::redo); });
    edit->addSeparator();
    edit->addAction(QStringLiteral("Cut"), QKeySequence::Cut, this, [] { onFocusedText(&QLineEdit::cut); });
    edit->addAction(QStringLiteral("Copy"), QKeySequence::Copy, this, [] { onFocusedText(&QLineEdit::copy); });
    edit->addAction(QStringLiteral("Paste"), QKeySequence::Paste, this, [] { onFocusedText(&QLineEdit::paste); });
    edit->addAction(QStringLiteral("Select All"), QKeySequence::SelectAll, this,
                    [] { onFocusedText(&QLineEdit::selectAll); });
    edit->addSeparator();
    m_find = edit->addAction(QStringLiteral("Find Meetings…"), this,
                             [this] { request(&dashboard::DashboardState::requestFocusSearch); });
    m_find->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));

    QMenu* view = bar->addMenu(QStringLiteral("&View"));
    m_back = view->addAction(QStringLiteral("Back"), this, [this] { m_env.dashboard.goBack(); });
    m_back->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_BracketLeft));
    m_forward = view->addAction(QStringLiteral("Forward"), this, [this] { m_env.dashboard.goForward(); });
    m_forward->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_BracketRight));
    m_today = view->addAction(QStringLiteral("Today"), this, [this] {
        open();
        m_env.dashboard.setSelection(dashboard::Destination::today());
        m_env.dashboard.setTodayEvent(std::nullopt);
    });
    view->addSeparator();
    m_goToDate = view->addAction(QStringLiteral("Go to Date…"), this,
                                 [this] { request(&dashboard::DashboardState::requestGoToDate); });
    m_goToDate->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T));

    m_meetingMenu = bar->addMenu(QStringLiteral("&Meeting"));
    m_start = m_meetingMenu->addAction(QStringLiteral("Start Transcribing"), this,
                                       [this] { m_env.controls.startRecording(); });
    m_pause = m_meetingMenu->addAction(QStringLiteral("Pause Transcribing"), this, [this] {
        // Decided when chosen: a paused recording resumes.
        if (m_env.controls.isPaused())
            m_env.controls.resume();
        else
            m_env.controls.pause();
    });
    m_resume = m_meetingMenu->addAction(QStringLiteral("Resume Transcribing"), this, [this] {
        if (m_env.controls.isPaused())
            m_env.controls.resume();
        else
            m_env.controls.pause();
    });
    m_stop = m_meetingMenu->addAction(QStringLiteral("Stop Transcribing"), this,
                                      [this] { m_env.controls.stopRecording(); });
    m_meetingMenu->addSeparator();
}

void DashboardWindow::refreshCommands()
{
    const SessionControls& c = m_env.controls;
    const bool recording = c.phase().isRecording();
    // One key starts and stops: it belongs to whichever of the two is shown.
    m_start->setVisible(!recording);
    m_start->setShortcut(recording ? QKeySequence() : QKeySequence(Qt::CTRL | Qt::Key_R));
    m_stop->setVisible(recording);
    m_stop->setShortcut(recording ? QKeySequence(Qt::CTRL | Qt::Key_R) : QKeySequence());
    m_pause->setVisible(recording && !c.isPaused());
    m_pause->setShortcut(recording && !c.isPaused() ? QKeySequence(Qt::CTRL | Qt::Key_P) : QKeySequence());
    m_resume->setVisible(recording && c.isPaused());
    m_resume->setShortcut(recording && c.isPaused() ? QKeySequence(Qt::CTRL | Qt::Key_P) : QKeySequence());

    const dashboard::DashboardState& d = m_env.dashboard;
    m_back->setEnabled(d.canGoBack() && d.windowIsActive());
    m_forward->setEnabled(d.canGoForward() && d.windowIsActive());
}

void DashboardWindow::request(void (dashboard::DashboardState::*raise)())
{
    open();
    (m_env.dashboard.*raise)();
}

void DashboardWindow::open()
{
    if (!m_opened) {
        m_opened = true;
        resize(firstSize.expandedTo(minimumSizeHint()));
    }
    show();
    raise();
    activateWindow();
    if (m_env.activateApp)
        m_env.activateApp();
}

void DashboardWindow::setTrayAvailable(bool available)
{
    m_trayAvailable = available;
    refreshBanner();
}

bool DashboardWindow::showsNoTrayBanner() const
{
    return m_banner->isVisibleTo(this);
}

void DashboardWindow::setPage(QWidget* page)
{
    auto* layout = static_cast<QVBoxLayout*>(m_body->layout());
    delete layout->replaceWidget(m_page, page); // the old widget's layout item is ours to free
    delete m_page;
    m_page = page;
    setMinimumSize(minimumSizeHint());
}

void DashboardWindow::refreshBanner()
{
    m_banner->setVisible(!m_trayAvailable && !m_env.defaults.boolValue(QString(noTrayBannerDismissedKey)));
}

void DashboardWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // The first show follows the calendar, then fills in old meetings' event UIDs.
    refreshDetail();
    if (m_todayFeed && !std::exchange(m_shown, true)) {
        m_todayFeed->followCalendar();
        m_todayFeed->backfillExternalIDs();
    }
    if (m_mouseNavigation) {
        m_mouseNavigation->setWindow(this);
        m_mouseNavigation->install(m_env.dashboard);
    }
}

void DashboardWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange)
        m_env.dashboard.setWindowIsActive(isActiveWindow());
}

void DashboardWindow::closeEvent(QCloseEvent* event)
{
    // Closing only hides the window: the app keeps running (in the tray, or until Quit).
    m_env.dashboard.setWindowIsActive(false);
    event->accept();
}

} // namespace nalto::menubar
