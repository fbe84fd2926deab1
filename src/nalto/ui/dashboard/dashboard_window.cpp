#include "nalto/ui/dashboard/dashboard_window.h"

#include "base/app_version.h"
#include "nalto/ui/settings/whats_new_sheet.h"

#include "base/log.h"

#include "nalto/ui/dictionary/dictionary_page.h"

#include "nalto/calendar/today_calendar.h"
#include "nalto/ui/kit/dashboard_activity_status.h"
#include "nalto/ui/kit/banner.h"
#include "nalto/ui/kit/changelog_section.h"
#include "nalto/ui/kit/copied_toast.h"
#include "nalto/ui/kit/count_texts.h"
#include "nalto/ui/kit/dialogs.h"
#include "nalto/ui/state/meeting_list_model.h"
#include "nalto/ui/state/meeting_row_texts.h"
#include "nalto/ui/state/sidebar_search.h"
#include "nalto/ui/kit/view_style.h"
#include "nalto/ui/meeting/meeting_copy.h"
#include "nalto/ui/meeting/page/meeting_page.h"
#include "nalto/ui/dashboard/go_to_date_popover.h"
#include "nalto/ui/dashboard/meeting_list_view.h"
#include "nalto/ui/dashboard/sidebar_footer.h"
#include "nalto/ui/dashboard/sidebar_search_texts.h"
#include "nalto/search/meeting_date_filter.h"
#include "nalto/sessions/orchestrator/session_orchestrator.h"
#include "nalto/store/meeting_session.h"
#include "platform/posix/user_account.h"
#include "nalto/ui/kit/mouse_navigation.h"
#include "nalto/ui/dashboard/next_meeting_strip.h"
#include "nalto/ui/kit/symbol_icons.h"
#include "nalto/ui/dashboard/today_feed.h"
#include "nalto/ui/dashboard/today_view.h"
#include "brisko/account/account_session.h"
#include "nalto/ui/dashboard/dashboard_notices.h"
#include "nalto/ui/state/coordinator_recording_control.h"
#include "nalto/store/meeting_schema.h"
#include "nalto/store/session_store.h"
#include "nalto/sessions/orchestrator/session_controls.h"
#include "platform/appearance/desktop_animations.h"
#include "platform/appearance/taskbar_entry.h"
#include "platform/clock/clock.h"
#include "platform/defaults/user_defaults.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimeZone>
#include <QToolBar>
#include <QTimer>
#include <QUndoStack>
#include <QVBoxLayout>


#include <functional>
#include <utility>

namespace nalto::ui {

namespace {

// Runs a text command on the focused text field, as the Edit menu's items do; answers whether one had
// the focus.
template <typename Command>
bool onFocusedText(Command command)
{
    auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    if (field)
        std::invoke(command, field);
    return field != nullptr;
}

// What the rows read of the coordinator's work after a call.
ui::MeetingWork workOf(const ui::MeetingPage::Parts& parts)
{
    const MeetingPasses& passes = parts.work.passes();
    ui::MeetingWork work;
    work.recording = parts.recording.phase().isRecording();
    work.summarizingID = passes.summarizingID();
    work.readingID = passes.readingID();
    work.summaryModelInUse = parts.coordinator.summaryModel().modelInUse().has_value();
    for (const auto& meeting : passes.summaryQueue()) {
        work.summaryQueue.push_back(meeting->id());
        if (passes.isSummaryHeldOnBattery(meeting))
            work.summaryHeldOnBattery.insert(meeting->id());
    }
    for (const auto& meeting : passes.onScreenQueue()) {
        work.onScreenQueue.push_back(meeting->id());
        if (passes.isOnScreenHeldOnBattery(meeting))
            work.onScreenHeldOnBattery.insert(meeting->id());
    }
    return work;
}

// A page that stands in for one still to come: a centred title and a line below it.
QWidget* placeholder(const QString& symbol, const QString& title, const QString& description, QLabel** titleLabel,
                     QWidget* parent)
{
    auto* page = new QWidget(parent);
    auto* layout = new QVBoxLayout(page);
    layout->addStretch(1);
    if (!symbol.isEmpty()) {
        QLabel* image = ui::symbolLabel(symbol, ui::inkColor(page->palette(), ui::Ink::secondary),
                                               ui::largerFont(page->font(), 20, QFont::Normal), page);
        layout->addWidget(image, 0, Qt::AlignHCenter);
    }
    auto* heading = new QLabel(title, page);
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(ui::largerFont(page->font(), 6, QFont::Bold));
    heading->setAlignment(Qt::AlignCenter);
    heading->setWordWrap(true);
    layout->addWidget(heading);
    if (!description.isEmpty()) {
        auto* line = new QLabel(description, page);
        line->setTextFormat(Qt::PlainText);
        line->setAlignment(Qt::AlignCenter);
        ui::setInk(line, ui::Ink::secondary);
        layout->addWidget(line);
    }
    layout->addStretch(1);
    if (titleLabel)
        *titleLabel = heading;
    return page;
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
    m_banner = new ui::Banner(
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
    // Every copy made in the window, from its menus, the toolbar or a row, is confirmed over all of it.
    m_copiedToast = new ui::CopiedToast(m_env.dashboard, this);

    buildMenus();
    connect(&m_env.controls, &SessionControls::changed, this, &DashboardWindow::refreshCommands);
    connect(&m_env.dashboard.navigation(), &DashboardNavigation::canGoBackChanged, this, &DashboardWindow::refreshCommands);
    connect(&m_env.dashboard.navigation(), &DashboardNavigation::canGoForwardChanged, this,
            &DashboardWindow::refreshCommands);
    connect(&m_env.dashboard, &ui::DashboardState::windowIsActiveChanged, this,
            &DashboardWindow::refreshCommands);
    refreshCommands();
    refreshBanner();
    applyTaskbarEntry();
}

DashboardWindow::DashboardWindow(Environment environment, Pages pages, QWidget* parent)
    : DashboardWindow(std::move(environment), parent)
{
    buildPages(std::move(pages));
    connect(&m_env.dashboard, &ui::DashboardState::whatsNewChanged, this, &DashboardWindow::followWhatsNew);
    followWhatsNew();
}

DashboardWindow::~DashboardWindow()
{
    // The pages go with the widgets after this: what they announce on the way (the meeting page no
    // longer showing a meeting) must not reach a window that is half gone.
    disconnect(&m_env.dashboard, nullptr, this, nullptr);
    if (m_store)
        disconnect(m_store, nullptr, this, nullptr);
    if (m_parts) {
        disconnect(&m_parts->coordinator, nullptr, this, nullptr);
        disconnect(&m_parts->edits, nullptr, this, nullptr);
    }
}

void DashboardWindow::buildPages(Pages pages)
{
    m_recorder = new CoordinatorRecordingControl(m_env.controls, this);

    m_store = &pages.store;
    m_parts.reset();
    if (pages.parts)
        m_parts.emplace(*pages.parts);
    m_userName = pages.userName;
    if (pages.dialogs) {
        m_dialogs = pages.dialogs;
    } else {
        m_ownDialogs = std::make_unique<ui::MessageBoxDialogs>();
        m_dialogs = m_ownDialogs.get();
    }

    // The toolbar: the sidebar toggle, Today and Go to Date on the list's side, the recording status
    // strip at its trailing end.
    m_toolbar = addToolBar(QStringLiteral("Toolbar"));
    m_toolbar->setObjectName(QStringLiteral("toolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->toggleViewAction()->setEnabled(false);
    m_toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
    m_sidebarToggle = m_toolbar->addAction(QStringLiteral("Sidebar"), this, [this] { setSidebarShown(!sidebarShown()); });
    m_sidebarToggle->setToolTip(QStringLiteral("Show or hide the sidebar"));
    m_todayButton = m_toolbar->addAction(QStringLiteral("Today"), this, [this] {
        m_env.dashboard.navigation().setSelection(ui::Destination::today());
        m_env.dashboard.setTodayEvent(std::nullopt);
    });
    m_todayButton->setToolTip(QStringLiteral("Today (Esc)"));
    m_goToDateButton = m_toolbar->addAction(QStringLiteral("Go to Date"), this,
                                            [this] { setShowingGoToDate(!m_showingGoToDate); });
    m_goToDateButton->setIcon(QIcon(ui::symbolPixmap(QStringLiteral("calendar"),
                                                            palette().color(QPalette::ButtonText), 16,
                                                            devicePixelRatioF())));
    m_goToDateButton->setToolTip(QStringLiteral("Go to Date (Ctrl+Shift+T)"));
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    auto* spacer = new QWidget(m_toolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolbar->addWidget(spacer);
    m_activityStatus = new ui::DashboardActivityStatus(*m_recorder, m_env.dashboard, pages.clock, m_toolbar);
    m_toolbar->addWidget(m_activityStatus);
    m_searchField = new QLineEdit(m_toolbar);
    m_searchField->setObjectName(QStringLiteral("search"));
    m_searchField->setClearButtonEnabled(true);
    m_searchField->setMinimumWidth(200);
    m_searchField->setMaximumWidth(260);
    m_searchField->addAction(QIcon(ui::symbolPixmap(QStringLiteral("magnifyingglass"),
                                                           ui::inkColor(palette(), ui::Ink::secondary), 16,
                                                           devicePixelRatioF())),
                             QLineEdit::LeadingPosition);
    m_toolbar->addWidget(m_searchField);

    // The sidebar: the next meeting above the list of meetings; the detail beside it.
    auto* splitter = new QSplitter(Qt::Horizontal, m_body);
    m_splitter = splitter;
    splitter->setChildrenCollapsible(false);
    auto* sidebar = new QWidget(splitter);
    m_sidebar = sidebar;
    auto* side = new QVBoxLayout(sidebar);
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(0);
    m_nextMeeting = new ui::NextMeetingStrip(m_env.dashboard, pages.calendar, pages.clock, {}, sidebar);
    side->addWidget(m_nextMeeting);
    // The header: what the search and the date filter show, over the processing line.
    auto* headerBox = new QWidget(sidebar);
    auto* headerLayout = new QVBoxLayout(headerBox);
    headerLayout->setContentsMargins(10, 4, 10, 0);
    headerLayout->setSpacing(0);
    m_searchHeader = new SidebarSearchHeader(headerBox);
    headerLayout->addWidget(m_searchHeader);
    side->addWidget(headerBox);
    m_finishing = new QLabel(sidebar);
    m_finishing->setTextFormat(Qt::PlainText);
    m_finishing->setFont(ui::smallerFont(font(), 2));
    m_finishing->setContentsMargins(22, 6, 22, 2);
    ui::setInk(m_finishing, ui::Ink::secondary);
    side->addWidget(m_finishing);
    const auto followQueue = [this] {
        const auto label = ui::processingCountText(int(m_env.controls.processingQueue().size()));
        m_finishing->setText(label.value_or(QString()));
        m_finishing->setVisible(label.has_value());
    };
    connect(&m_env.controls, &SessionControls::changed, this, followQueue);
    followQueue();
    const std::optional<ui::MeetingPage::Parts> parts = pages.parts;
    std::function<QString()> userName = pages.userName;
    m_listModel = new ui::MeetingListModel(
        ui::MeetingListModel::Environment{
            pages.store, m_env.dashboard, m_env.dashboard.clock(), &ui::userCalendar, icu::Locale::getDefault(),
            [userName] { return QStringList{platform::posix::fullUserName(), userName()}; },
            [parts] { return parts ? workOf(*parts) : ui::MeetingWork{}; }},
        this);
    if (parts) {
        connect(&parts->coordinator, &SessionOrchestrator::changed, m_listModel, &ui::MeetingListModel::refreshWork);
        connect(&parts->recording, &MeetingRecorder::changed, m_listModel, &ui::MeetingListModel::refreshWork);
        connect(&parts->work, &AfterCallWork::changed, m_listModel, &ui::MeetingListModel::refreshWork);
        connect(&parts->work.passes(), &MeetingPasses::changed, m_listModel, &ui::MeetingListModel::refreshWork);
        connect(&parts->edits, &MeetingEdits::changed, m_listModel, &ui::MeetingListModel::refreshWork);
    }
    m_loadFailed = new QLabel(ui::MeetingListModel::loadFailedText, sidebar);
    m_loadFailed->setTextFormat(Qt::PlainText);
    m_loadFailed->setContentsMargins(12, 8, 12, 8);
    ui::setInk(m_loadFailed, ui::Ink::tertiary);
    side->addWidget(m_loadFailed);
    m_indexingNotice = new IndexingNotice(sidebar);
    side->addWidget(m_indexingNotice);
    m_emptyList = new QLabel(sidebar);
    m_emptyList->setObjectName(QStringLiteral("emptyList"));
    m_emptyList->setTextFormat(Qt::PlainText);
    m_emptyList->setContentsMargins(12, 8, 12, 8);
    ui::setInk(m_emptyList, ui::Ink::tertiary);
    side->addWidget(m_emptyList);
    m_meetingList =
        new MeetingListView(*m_listModel, m_env.dashboard, pages.animations && pages.animations->enabled(), sidebar);
    if (pages.animations)
        connect(pages.animations, &platform::appearance::DesktopAnimations::changed, m_meetingList,
                &MeetingListView::setAnimated);
    side->addWidget(m_meetingList, 1);
    m_footer = new SidebarFooter({m_env.dashboard, m_env.defaults, m_env.openWindow, pages.versionLabel}, sidebar);
    side->addWidget(m_footer);
    m_beep = pages.beep;
    const auto followLoad = [this] { m_loadFailed->setVisible(m_listModel->loadError().has_value()); };
    connect(m_listModel, &ui::MeetingListModel::loaded, this, followLoad);
    followLoad();

    // The search: the field, the passes behind the list, and what the sidebar says about them.
    m_search = new ui::SidebarSearch({m_env.dashboard, m_env.dashboard.clock(), pages.store, *m_listModel,
                                             pages.searchIndex, pages.container, pages.searchWorker, pages.userName},
                                            this);
    connect(m_searchField, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (showsDictionary())
            m_env.dashboard.dictionary().setSearch(text);
        else if (!m_listModel->isEmptyStore())
            m_env.dashboard.list().setSearch(text);
    });
    // Clearing with the button is no edit, but it empties the field all the same.
    connect(m_searchField, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!text.isEmpty() || m_searchField->isReadOnly())
            return;
        if (showsDictionary())
            m_env.dashboard.dictionary().setSearch(text);
        else
            m_env.dashboard.list().setSearch(text);
    });
    connect(m_searchField, &QLineEdit::returnPressed, this, [this] {
        if (!showsDictionary())
            m_env.dashboard.requests().requestFindNext();
    });
    connect(&m_env.dashboard.list(), &ui::MeetingListState::searchChanged, this, &DashboardWindow::refreshSearchField);
    connect(&m_env.dashboard.dictionary(), &ui::DictionaryPageState::searchChanged, this,
            &DashboardWindow::refreshSearchField);
    connect(&m_env.dashboard.requests(), &DashboardRequests::focusSearchRequestChanged, this, [this] {
        m_searchField->setFocus(Qt::ShortcutFocusReason);
        m_searchField->selectAll();
    });
    connect(m_search, &ui::SidebarSearch::changed, this, &DashboardWindow::refreshSearchTexts);
    connect(m_listModel, &ui::MeetingListModel::listChanged, this, &DashboardWindow::refreshSearchTexts);
    connect(&m_env.dashboard.list(), &ui::MeetingListState::searchChanged, this, &DashboardWindow::refreshSearchTexts);
    connect(&m_env.dashboard.list(), &ui::MeetingListState::dateFilterChanged, this,
            &DashboardWindow::refreshSearchTexts);
    connect(&m_env.dashboard, &ui::DashboardState::todayChanged, this, &DashboardWindow::refreshSearchTexts);
    connect(m_searchHeader, &SidebarSearchHeader::showAllRequested, this,
            [this] { m_env.dashboard.list().setDateFilter(std::nullopt); });
    sidebar->setMinimumWidth(240);
    sidebar->setMaximumWidth(360);
    connect(m_meetingList, &MeetingListView::deleteRequested, this, &DashboardWindow::deleteSelected);
    connect(m_meetingList, &MeetingListView::copyRequested, this, &DashboardWindow::copySelected);
    m_meetingList->setMeetingMenu([this](QMenu& menu, const QUuid& id) {
        if (const auto items = sessionMenu(m_listModel->meeting(id), false))
            items->fill(menu);
    });
    connect(&m_env.dashboard.navigation(), &DashboardNavigation::selectionChanged, this, &DashboardWindow::selectionChanged);
    connect(&m_env.dashboard.requests(), &DashboardRequests::goToDateRequestChanged, this,
            &DashboardWindow::goToDateRequested);
    m_lastSelection = m_env.dashboard.navigation().selection();

    // The Today page, fed from the store and today's calendar.
    std::optional<ui::TodayFeed::Follow> follow;
    if (pages.calendarService)
        follow.emplace(ui::TodayFeed::Follow{*pages.calendarService, pages.clock,
                                                    pages.calendarMatchingEnabled ? pages.calendarMatchingEnabled
                                                                                  : std::function<bool()>([] { return true; })});
    m_todayFeed = new ui::TodayFeed(
        ui::TodayFeed::Sources{pages.store, pages.calendar, *m_recorder, pages.userName,
                                      [] { return QTimeZone::systemTimeZone(); }},
        std::move(follow), this);
    ui::TodayFeed* feed = m_todayFeed;
    connect(&m_env.dashboard, &ui::DashboardState::todayChanged, feed, &ui::TodayFeed::followChanges);
    m_todayView = new ui::TodayView(
        {m_env.dashboard, *m_recorder, pages.clock}, [feed](const QDateTime& now) { return feed->agenda(now); },
        [feed](const CalendarEvent& event) { return feed->lastTime(event); }, splitter);
    connect(m_todayFeed, &ui::TodayFeed::changed, m_todayView, &ui::TodayView::refresh);
    if (pages.connectCalendar)
        connect(m_todayView, &ui::TodayView::connectCalendarRequested, this, pages.connectCalendar);
    m_todayView->setCalendarAvailable(pages.calendar.isAvailable());
    connect(&pages.calendar, &TodayCalendar::isAvailableChanged, m_todayView,
            [view = m_todayView, calendar = &pages.calendar] { view->setCalendarAvailable(calendar->isAvailable()); });
    // The detail column: the notice area above the page the selection names.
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
    m_notFound = placeholder(QStringLiteral("waveform"), QStringLiteral("Meeting not found"),
                             QStringLiteral("It may have been deleted."), nullptr, m_detail);
    m_detail->addWidget(m_notFound);
    ui::MeetingPage::Environment meetingPage{m_env.dashboard, pages.store, m_env.defaults, pages.userName,
                                                 pages.parts, {}, m_dialogs, pages.summaryModel, m_env.openWindow};
    meetingPage.accessibilityTrusted = pages.accessibilityTrusted;
    meetingPage.undoStack = m_undoStack;
    m_meetingPage = new ui::MeetingPage(std::move(meetingPage), m_detail);
    m_detail->addWidget(m_meetingPage);
    // The page's actions sit in the toolbar while it shows.
    m_meetingActions = m_toolbar->addWidget(m_meetingPage->toolbarSlot());
    m_meetingActions->setVisible(false);
    // The dictionary page is made each time it is shown, and starts afresh.
    m_dictionaryPage = new QWidget(m_detail);
    new QVBoxLayout(m_dictionaryPage);
    m_dictionaryPage->layout()->setContentsMargins(0, 0, 0, 0);
    m_detail->addWidget(m_dictionaryPage);
    detailLayout->addWidget(m_startFailure);
    detailLayout->addWidget(m_detail, 1);
    connect(&pages.store, &SessionStore::meetingsSaved, this, &DashboardWindow::refreshDetail);
    // The Meeting menu's items keep their shortcuts' rules current while the menu is closed.
    connect(&m_env.dashboard, &ui::DashboardState::focusedMeetingChanged, this,
            &DashboardWindow::refreshMeetingItems);
    connect(&pages.store, &SessionStore::changesChanged, this, &DashboardWindow::refreshMeetingItems);
    if (m_parts) {
        connect(&m_parts->coordinator, &SessionOrchestrator::changed, this, &DashboardWindow::refreshMeetingItems);
        connect(&m_parts->recording, &MeetingRecorder::changed, this, &DashboardWindow::refreshMeetingItems);
        connect(&m_parts->work, &AfterCallWork::changed, this, &DashboardWindow::refreshMeetingItems);
        connect(&m_parts->work.passes(), &MeetingPasses::changed, this, &DashboardWindow::refreshMeetingItems);
        connect(&m_parts->edits, &MeetingEdits::changed, this, &DashboardWindow::refreshMeetingItems);
    }
    connect(m_meetingMenu, &QMenu::aboutToShow, this, &DashboardWindow::refreshMeetingItems);
    if (m_env.account)
        connect(m_env.account, &brisko::AccountSession::revisionChanged, this, &DashboardWindow::refreshDetail);
    refreshDetail();
    splitter->addWidget(sidebar);
    splitter->addWidget(detailColumn);
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({280, 760});
    setPage(splitter);
    setMinimumSize(minimumSize().expandedTo(QSize(820, 520)));

    m_mouseNavigation = new ui::MouseNavigation({}, this);
}

void DashboardWindow::refreshDetail()
{
    if (!m_detail)
        return;
    const bool empty = m_listModel->isEmptyStore() && !m_listModel->loadError();
    const bool signedIn = m_env.isSignedIn && m_env.isSignedIn();
    m_signedOut->refresh();
    m_goToDateButton->setEnabled(!empty && !m_listModel->loadError());
    refreshSearchField();
    refreshSearchTexts();
    const auto& selection = m_env.dashboard.navigation().selection();
    QWidget* page = nullptr;
    if (selection && selection->kind == ui::Destination::Kind::session) {
        if (const auto meeting = m_listModel->meeting(selection->session)) {
            m_meetingPage->setMeeting(meeting);
            page = m_meetingPage;
        } else {
            page = m_notFound;
        }
    } else if (selection && selection->kind == ui::Destination::Kind::dictionary) {
        page = m_dictionaryPage;
    } else {
        page = empty && !signedIn ? static_cast<QWidget*>(m_signedOut) : m_todayView;
    }
    if (page != m_meetingPage)
        m_meetingPage->setMeeting(nullptr);
    m_meetingActions->setVisible(page == m_meetingPage);
    if (page == m_dictionaryPage && !m_dictionary) {
        m_dictionary = new ui::DictionaryPage({m_env.dashboard, m_env.defaults, m_undoStack, m_dialogs},
                                                      m_dictionaryPage);
        m_dictionaryPage->layout()->addWidget(m_dictionary);
    } else if (page != m_dictionaryPage && m_dictionary) {
        m_dictionary->hide();
        std::exchange(m_dictionary, nullptr)->deleteLater();
    }
    m_detail->setCurrentWidget(page);
    refreshTitle();
}

QWidget* DashboardWindow::meetingView() const
{
    return m_meetingPage;
}

bool DashboardWindow::showsDictionary() const
{
    const auto& selection = m_env.dashboard.navigation().selection();
    return selection && selection->kind == ui::Destination::Kind::dictionary;
}

void DashboardWindow::refreshSearchField()
{
    if (!m_searchField)
        return;
    const bool dictionary = showsDictionary();
    // With no meeting stored there is nothing to search: the field takes no text.
    const bool inert = !dictionary && m_listModel->isEmptyStore();
    const QString prompt = dictionary ? QStringLiteral("Search Terms") : QStringLiteral("Search");
    const QString text = dictionary ? m_env.dashboard.dictionary().search() : inert ? QString() : m_env.dashboard.list().search();
    m_searchField->setPlaceholderText(prompt);
    m_searchField->setAccessibleName(prompt);
    m_searchField->setReadOnly(inert);
    m_searchField->setClearButtonEnabled(!inert);
    if (m_searchField->text() != text)
        m_searchField->setText(text);
}

void DashboardWindow::refreshSearchTexts()
{
    if (!m_searchHeader || !m_search)
        return;
    const ui::DashboardState& d = m_env.dashboard;
    const bool searching = !d.list().searchQuery().isEmpty();
    const auto& filter = d.list().dateFilter();
    std::optional<QString> filterLabel;
    if (filter) {
        const auto calendar = ui::userCalendar();
        filterLabel = calendar ? filter->label(d.clock().now(), *calendar, icu::Locale::getDefault()) : QString();
    }
    int shown = 0;
    for (int group = 0; group < m_listModel->groupCount(); ++group)
        shown += m_listModel->rowCount(m_listModel->index(group, 0));
    m_searchHeader->setState(filterLabel, searching, shown);
    const bool notice = m_search->showsIndexingNotice();
    m_indexingNotice->setVisible(notice);
    const auto empty = emptyListText({m_listModel->groupCount() > 0,
                                      m_listModel->isEmptyStore() || m_listModel->loadError().has_value(), notice,
                                      searching, filter && filter->kind == MeetingDateFilter::Kind::month,
                                      filter && filter->kind == MeetingDateFilter::Kind::day});
    m_emptyList->setText(empty.value_or(QString()));
    m_emptyList->setVisible(empty.has_value());
}

void DashboardWindow::refreshTitle()
{
    const auto& selection = m_env.dashboard.navigation().selection();
    QString title = QStringLiteral("Today");
    if (selection && selection->kind == ui::Destination::Kind::session) {
        const auto meeting = m_listModel ? m_listModel->meeting(selection->session) : nullptr;
        title = meeting ? meeting->title() : QStringLiteral("Nalto");
    } else if (selection && selection->kind == ui::Destination::Kind::dictionary) {
        title = QStringLiteral("Dictionary");
    }
    setWindowTitle(title);
}

void DashboardWindow::selectionChanged()
{
    const auto old = std::exchange(m_lastSelection, m_env.dashboard.navigation().selection());
    const auto& now = m_env.dashboard.navigation().selection();
    const bool wasToday = !old || old->kind == ui::Destination::Kind::today;
    if (wasToday && now && now->kind == ui::Destination::Kind::session)
        m_meetingList->setFocus(Qt::OtherFocusReason);
    refreshDetail();
}

SessionStore::MeetingPtr DashboardWindow::selectedMeeting() const
{
    const auto& selection = m_env.dashboard.navigation().selection();
    if (!selection || selection->kind != ui::Destination::Kind::session)
        return nullptr;
    return m_listModel->meeting(selection->session);
}

void DashboardWindow::deleteSelected()
{
    const auto meeting = selectedMeeting();
    if (!meeting || meeting->state() == SessionState::recording)
        return;
    if (m_parts)
        return ui::confirmAndDelete(meeting, m_parts->edits, m_env.dashboard, *m_dialogs);
    // A window made without the coordinator has the store delete it, after the same question.
    const ui::MeetingDeletion question{meeting->title(), meeting->startedAt(), meeting->duration(),
                                              int(meeting->attachments().size())};
    ui::confirmMeetingDeletion(*m_dialogs, question, [this, meeting](bool yes) {
        if (!yes)
            return;
        if (m_env.dashboard.navigation().selection() && m_env.dashboard.navigation().selection()->isMeeting(meeting->id()))
            m_env.dashboard.navigation().setSelection(std::nullopt);
        m_env.dashboard.navigation().forget(meeting->id());
        if (const auto deleted = m_store->edits().deleteSession(meeting); !deleted.ok())
            qCWarning(Log::storage(), "Deleting session failed: %s", qUtf8Printable(deleted.error().description()));
    });
}

std::optional<ui::SessionMenuItems> DashboardWindow::sessionMenu(const SessionStore::MeetingPtr& meeting,
                                                                     bool showsShortcuts) const
{
    if (!meeting || !m_parts || !m_dialogs)
        return std::nullopt;
    return ui::SessionMenuItems({m_parts->edits, m_parts->work.passes(), m_env.dashboard, *m_dialogs, m_env.openWindow, m_userName},
                                    meeting, showsShortcuts);
}

void DashboardWindow::refreshMeetingItems()
{
    // Never under the pointer: an open menu keeps its items until it closes (and is made again as it
    // opens).
    if (m_meetingMenu->isVisible() && sender() != m_meetingMenu)
        return;
    for (QAction* action : std::exchange(m_meetingItems, {})) {
        m_meetingMenu->removeAction(action);
        action->deleteLater();
    }
    const std::optional<QUuid>& focused = m_env.dashboard.focusedMeeting();
    if (!focused || !m_meetingPage || !m_meetingPage->meeting() || m_meetingPage->meeting()->id() != *focused)
        return;
    if (const auto items = sessionMenu(m_meetingPage->meeting(), true))
        m_meetingItems = items->fill(*m_meetingMenu);
}

void DashboardWindow::followWhatsNew()
{
    const std::optional<ui::WhatsNewRange>& range = m_env.dashboard.whatsNew();
    if (m_whatsNew && (!range || m_whatsNew->property("range").toString() != range->identity())) {
        QDialog* shown = m_whatsNew;
        m_whatsNew = nullptr;
        shown->close();
        shown->deleteLater();
    }
    if (!range || m_whatsNew)
        return;
    ui::ChangelogLook look;
    look.versionLabel = ::versionLabel();
    look.isDevBuild = ::isDevBuild();
    auto* dialog = new ui::WhatsNewSheet(*range, m_env.dashboard, ui::ChangelogSection::loadAll(), look, this);
    dialog->setProperty("range", range->identity());
    // Closing the notes ends the range; a range replaced or ended elsewhere closes them without that.
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        if (m_whatsNew != dialog)
            return;
        m_whatsNew = nullptr;
        dialog->deleteLater();
        m_env.dashboard.setWhatsNew(std::nullopt);
    });
    m_whatsNew = dialog;
    dialog->open();
}

void DashboardWindow::copySelected()
{
    const auto meeting = selectedMeeting();
    if (!meeting)
        return;
    const ui::CopyContent payload = ui::copyCommandContent(*meeting, m_userName ? m_userName() : QString());
    m_env.dashboard.showCopied(payload.label);
    auto* data = new QMimeData;
    data->setText(payload.text);
    QGuiApplication::clipboard()->setMimeData(data);
}

bool DashboardWindow::sidebarShown() const
{
    return m_sidebar && !m_sidebar->isHidden();
}

void DashboardWindow::setSidebarShown(bool shown)
{
    if (!m_sidebar)
        return;
    m_sidebar->setVisible(shown);
}

void DashboardWindow::setShowingGoToDate(bool showing)
{
    m_showingGoToDate = showing;
    if (showing && !m_goToDatePopover && m_listModel) {
        openGoToDate();
    } else if (!showing && m_goToDatePopover) {
        GoToDatePopover* popover = std::exchange(m_goToDatePopover, nullptr);
        popover->close();
        popover->deleteLater();
    }
}

void DashboardWindow::openGoToDate()
{
    // The days are counted over the searched meetings, the ones a pick can show.
    std::vector<QDateTime> starts;
    for (const auto& meeting : m_listModel->searchedMeetings())
        starts.push_back(meeting->startedAt());
    const MonthGrid::Calendar calendar = MonthGrid::Calendar::current();
    const QDateTime today = m_env.dashboard.today();
    // It opens on the filtered day or month when there is one, else on today.
    QDateTime openOn = today;
    if (const auto& filter = m_env.dashboard.list().dateFilter())
        if (const auto user = ui::userCalendar())
            if (const auto start = filter->startDate(*user); start && *start < today)
                openOn = *start;
    auto* popover = new GoToDatePopover(ui::countMeetingsByDay(starts, calendar), today, openOn, calendar,
                                        {[this](const MeetingDateFilter& filter) { pickDate(filter); }, m_beep},
                                        this);
    m_goToDatePopover = popover;
    connect(popover, &GoToDatePopover::closed, this, [this, popover] {
        if (m_goToDatePopover != popover)
            return;
        m_goToDatePopover = nullptr;
        m_showingGoToDate = false;
        popover->deleteLater();
    });
    QWidget* anchor = m_toolbar ? m_toolbar->widgetForAction(m_goToDateButton) : nullptr;
    popover->popUp(anchor ? anchor->mapToGlobal(QPoint(0, anchor->height())) : mapToGlobal(QPoint(0, 0)));
}

void DashboardWindow::goToDateRequested()
{
    if (!m_listModel || m_listModel->isEmptyStore())
        return;
    if (sidebarShown()) {
        setShowingGoToDate(true);
        return;
    }
    setSidebarShown(true);
    // Opens even when another request came meanwhile.
    QTimer::singleShot(goToDateDelayMs, this, [this] { setShowingGoToDate(true); });
}

void DashboardWindow::pickDate(const MeetingDateFilter& filter)
{
    setShowingGoToDate(false);
    if (!sidebarShown())
        setSidebarShown(true);
    m_env.dashboard.list().setDateFilter(filter);
    const auto& selection = m_env.dashboard.navigation().selection();
    if (!selection || selection->kind != ui::Destination::Kind::dictionary)
        return;
    const auto calendar = ui::userCalendar();
    if (!calendar)
        return;
    for (const auto& meeting : m_listModel->searchedMeetings())
        if (filter.matches(meeting->startedAt(), *calendar)) {
            m_env.dashboard.navigation().setSelection(ui::Destination::meeting(meeting->id()));
            return;
        }
}

void DashboardWindow::buildMenus()
{
    QMenuBar* bar = menuBar();

    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    m_settings = file->addAction(QStringLiteral("Settings…"), this,
                                 [this] { m_env.dashboard.openSettings(ui::SettingsPage::general); });
    m_settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    file->addSeparator();
    m_quit = file->addAction(QStringLiteral("Quit"), this, [this] {
        if (m_env.quit)
            m_env.quit();
    });
    m_quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    QMenu* edit = bar->addMenu(QStringLiteral("&Edit"));
    m_undoStack = new QUndoStack(this);
    QAction* undo = edit->addAction(QStringLiteral("Undo"), QKeySequence::Undo, this, [this] {
        if (!onFocusedText(&QLineEdit::undo))
            m_undoStack->undo();
    });
    QAction* redo = edit->addAction(QStringLiteral("Redo"), QKeySequence::Redo, this, [this] {
        if (!onFocusedText(&QLineEdit::redo))
            m_undoStack->redo();
    });
    // The items name the step they take back or make again ("Undo Delete Terms").
    const auto named = [](QAction* action, const QString& verb) {
        return [action, verb](const QString& step) { action->setText(step.isEmpty() ? verb : verb + u' ' + step); };
    };
    connect(m_undoStack, &QUndoStack::undoTextChanged, undo, named(undo, QStringLiteral("Undo")));
    connect(m_undoStack, &QUndoStack::redoTextChanged, redo, named(redo, QStringLiteral("Redo")));
    edit->addSeparator();
    edit->addAction(QStringLiteral("Cut"), QKeySequence::Cut, this, [] { onFocusedText(&QLineEdit::cut); });
    // Copy and Delete act on the text field that has the focus, else on the meeting list when it has it.
    const auto listFocused = [this] { return m_meetingList && m_meetingList->hasFocus(); };
    edit->addAction(QStringLiteral("Copy"), QKeySequence::Copy, this, [this, listFocused] {
        if (!onFocusedText(&QLineEdit::copy) && listFocused())
            copySelected();
    });
    edit->addAction(QStringLiteral("Paste"), QKeySequence::Paste, this, [] { onFocusedText(&QLineEdit::paste); });
    edit->addAction(QStringLiteral("Delete"), QKeySequence::Delete, this, [this, listFocused] {
        if (onFocusedText(&QLineEdit::del))
            return;
        if (m_dictionary && showsDictionary())
            m_dictionary->deleteCommand();
        else if (listFocused())
            deleteSelected();
    });
    edit->addAction(QStringLiteral("Select All"), QKeySequence::SelectAll, this,
                    [] { onFocusedText(&QLineEdit::selectAll); });
    edit->addSeparator();
    m_find = edit->addAction(QStringLiteral("Find Meetings…"), this,
                             [this] { request(&ui::DashboardRequests::requestFocusSearch); });
    m_find->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));

    QMenu* view = bar->addMenu(QStringLiteral("&View"));
    m_back = view->addAction(QStringLiteral("Back"), this, [this] { m_env.dashboard.navigation().goBack(); });
    m_back->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_BracketLeft));
    m_forward = view->addAction(QStringLiteral("Forward"), this, [this] { m_env.dashboard.navigation().goForward(); });
    m_forward->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_BracketRight));
    m_today = view->addAction(QStringLiteral("Today"), this, [this] {
        open();
        m_env.dashboard.navigation().setSelection(ui::Destination::today());
        m_env.dashboard.setTodayEvent(std::nullopt);
    });
    view->addSeparator();
    m_goToDate = view->addAction(QStringLiteral("Go to Date…"), this,
                                 [this] { request(&ui::DashboardRequests::requestGoToDate); });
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

    const ui::DashboardState& d = m_env.dashboard;
    m_back->setEnabled(d.navigation().canGoBack() && d.windowIsActive());
    m_forward->setEnabled(d.navigation().canGoForward() && d.windowIsActive());
}

void DashboardWindow::request(void (ui::DashboardRequests::*raise)())
{
    open();
    (m_env.dashboard.requests().*raise)();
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
    applyTaskbarEntry();
}

void DashboardWindow::applyTaskbarEntry()
{
    // Where no tray shows, the window is the app's only surface: it keeps its entry whatever the setting.
    m_env.dashboard.setTaskbarWindow(m_trayAvailable ? this : nullptr);
    if (windowHandle())
        platform::appearance::setTaskbarEntry(*windowHandle(), m_env.dashboard.showInDock() || !m_trayAvailable);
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
    m_banner->setVisible(!m_trayAvailable && !AppSettings::noTrayBannerDismissed(m_env.defaults));
}

void DashboardWindow::showEvent(QShowEvent* event)
{
    // Before the window is mapped, so that it comes on screen with or without its taskbar entry; and
    // once more after its map request, for a window manager still withdrawing the window's last showing,
    // which erases the states set now.
    (void)winId();
    applyTaskbarEntry();
    QTimer::singleShot(0, this, [this] {
        if (isVisible())
            applyTaskbarEntry();
    });
    QMainWindow::showEvent(event);
    // Coming on screen: the mouse's buttons, then (the first time) the calendar follow and the
    // filling-in of old meetings' event UIDs, then with nothing selected the newest meeting when the
    // day's agenda is empty; then the list applies the selection as it stands.
    if (m_mouseNavigation) {
        m_mouseNavigation->setWindow(this);
        m_mouseNavigation->install(m_env.dashboard);
    }
    if (m_todayFeed && !std::exchange(m_shown, true)) {
        m_todayFeed->followCalendar();
        m_todayFeed->backfillExternalIDs();
    }
    if (m_listModel) {
        if (!m_env.dashboard.navigation().selection() && !m_listModel->isEmptyStore() &&
            m_todayFeed->agenda(m_env.dashboard.clock().now()).empty())
            m_env.dashboard.navigation().setSelection(ui::Destination::meeting(m_listModel->meetings().front()->id()));
        m_listModel->applySelection();
    }
    refreshDetail();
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

} // namespace nalto::ui
