// The dashboard window's meeting list and detail column over a real store file: what the detail shows
// and the title reads for each selection, the list's Delete, Ctrl+C and Esc, the first selection when
// the window comes on screen, picking a date and a Go to Date request while the sidebar is hidden.

#include "base/app_version.h"
#include "nalto/ui/settings/whats_new_sheet.h"
#include "nalto/ui/kit/dialogs.h"
#include "nalto/ui/state/meeting_list_model.h"
#include "nalto/ui/kit/mouse_navigation.h"
#include "nalto/ui/dashboard/today_view.h"
#include "nalto/ui/kit/view_style.h"
#include "nalto/ui/dashboard/dashboard_notices.h"
#include "nalto/ui/dashboard/go_to_date_popover.h"
#include "nalto/ui/dashboard/sidebar_footer.h"
#include "nalto/system/app_settings.h"
#include "nalto/ui/dashboard/meeting_list_view.h"
#include "nalto/search/meeting_date_filter.h"
#include "nalto/store/meeting_session.h"

#include "dashboard_window_fixture.h"

#include <QApplication>
#include <QClipboard>
#include <QJsonArray>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QJsonObject>
#include <QMimeData>
#include <QPointer>
#include <QDialog>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QUndoStack>
#include <gtest/gtest.h>

using namespace nalto::ui;
using nalto::ui::Destination;

namespace {

class AnsweringDialogs : public nalto::ui::Dialogs {
public:
    void confirm(const nalto::ui::DialogText& text, std::function<void(bool)> answer) override
    {
        asked << text.message;
        answer(yes);
    }
    void prompt(const nalto::ui::PromptText& text, std::function<void(std::optional<QString>)> answer) override
    {
        asked << text.dialog.message;
        answer(std::nullopt);
    }
    QStringList asked;
    bool yes = true;
};

QJsonObject meeting(const char* key, const char* title, const QDateTime& start, QJsonObject more = {})
{
    more.insert("key", key);
    more.insert("title", title);
    more.insert("start", start.toString(Qt::ISODate));
    if (!more.contains("seconds"))
        more.insert("seconds", 1800);
    return more;
}

class ListWindow : public DashboardWindowFixture {
protected:
    void addMeetings()
    {
        library->add(QJsonObject{
            {"meetings",
             QJsonArray{meeting("plans", "Plans", now.addDays(-1),
                                {{"summary", QJsonObject{{"text", "- We ship in May."}, {"model", "m"},
                                                         {"generatedAt", now.toString(Qt::ISODate)}}}}),
                        meeting("retro", "Retro", now.addDays(-9)), meeting("budget", "Budget", now.addDays(-40)),
                        meeting("live", "Live call", now.addDays(-2), {{"state", "recording"}})}}});
    }

    // The list takes the focus in the active window, where the menu's commands look for it.
    void focus(QWidget* list)
    {
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        list->setFocus();
        ASSERT_TRUE(list->hasFocus());
    }

    // The Edit menu's item of that name.
    QAction* editAction(const QString& text) const
    {
        for (QAction* menu : window->menuBar()->actions())
            if (menu->text() == u"&Edit")
                for (QAction* item : menu->menu()->actions())
                    if (item->text() == text)
                        return item;
        ADD_FAILURE() << "no Edit item " << qPrintable(text);
        static QAction none;
        return &none;
    }

    void makeWindow()
    {
        DashboardWindow::Environment environment = windowEnvironment();
        environment.isSignedIn = [this] { return signedIn; };
        DashboardWindow::Pages pages = windowPages();
        pages.dialogs = &dialogs;
        pages.beep = [this] { ++beeps; };
        pages.versionLabel = [] { return QStringLiteral("2.1.0"); };
        window = std::make_unique<DashboardWindow>(std::move(environment), std::move(pages));
    }

    AnsweringDialogs dialogs;
    bool signedIn = false;
    int beeps = 0;
    std::unique_ptr<DashboardWindow> window;
};

TEST_F(ListWindow, TheDetailAndTheTitleFollowTheSelection)
{
    addMeetings();
    makeWindow();
    struct Case {
        std::optional<Destination> selection;
        QWidget* page;
        QString title;
    };
    const std::vector<Case> cases = {
        {Destination::meeting(id("retro")), window->meetingView(), "Retro"},
        {Destination::meeting(QUuid::createUuid()), window->notFoundView(), "Nalto"},
        {Destination::dictionary(), window->dictionaryView(), "Dictionary"},
        {Destination::today(), window->todayView(), "Today"},
        {std::nullopt, window->todayView(), "Today"},
    };
    for (const auto& c : cases) {
        dashboard.navigation().setSelection(c.selection);
        EXPECT_EQ(window->detail()->currentWidget(), c.page) << c.title.toStdString();
        EXPECT_EQ(window->windowTitle(), c.title);
    }
    const QStringList notFound = [&] {
        QStringList texts;
        for (const auto* label : window->notFoundView()->findChildren<QLabel*>())
            texts << label->text();
        return texts;
    }();
    EXPECT_TRUE(notFound.contains("Meeting not found"));
    EXPECT_TRUE(notFound.contains("It may have been deleted."));

    // The selected meeting leaves the store: the placeholder, and the title reads "Nalto".
    dashboard.navigation().setSelection(Destination::meeting(id("budget")));
    ASSERT_TRUE(library->store().edits().deleteSession(library->meeting(id("budget"))).ok());
    EXPECT_EQ(window->detail()->currentWidget(), window->notFoundView());
    EXPECT_EQ(window->windowTitle(), "Nalto");
}

TEST_F(ListWindow, AnEmptyStoreShowsTodayWhenSignedInAndTheSignedOutStateOtherwise)
{
    makeWindow();
    EXPECT_EQ(window->detail()->currentWidget(), static_cast<QWidget*>(window->signedOutView()));
    EXPECT_FALSE(window->goToDateButton()->isEnabled());
    dashboard.requests().requestGoToDate();
    EXPECT_FALSE(window->showingGoToDate());
    signedIn = true;
    window->refreshDetail();
    EXPECT_EQ(window->detail()->currentWidget(), window->todayView());
}

// The list's own key, or the Edit menu's item while the list has the focus.
enum class Via { key, editMenu };

TEST_F(ListWindow, DeleteAsksAndDeletesButNeverARecordingMeeting)
{
    for (const Via via : {Via::key, Via::editMenu}) {
        SCOPED_TRACE(via == Via::key ? "key" : "Edit menu");
        SetUp();
        dialogs.asked.clear();
        addMeetings();
        makeWindow();
        window->open();
        auto* list = window->meetingList();
        focus(list);
        const auto press = [&] {
            if (via == Via::key)
                QTest::keyClick(list, Qt::Key_Delete);
            else
                editAction("Delete")->trigger();
        };

        dashboard.navigation().setSelection(Destination::meeting(id("live")));
        press();
        EXPECT_TRUE(dialogs.asked.isEmpty());

        dialogs.yes = false;
        dashboard.navigation().setSelection(Destination::meeting(id("retro")));
        press();
        ASSERT_EQ(dialogs.asked.size(), 1);
        EXPECT_TRUE(library->meeting(id("retro")));

        dialogs.yes = true;
        press();
        EXPECT_EQ(dialogs.asked.size(), 2);
        EXPECT_FALSE(library->meeting(id("retro")));
        EXPECT_TRUE(dashboard.navigation().isShowingToday());
        EXPECT_FALSE(window->meetingListModel()->indexOf(id("retro")).isValid());
        window.reset();
    }
}

// Backspace is a text key: on the list it deletes nothing.
TEST_F(ListWindow, BackspaceDeletesNothing)
{
    addMeetings();
    makeWindow();
    window->open();
    auto* list = window->meetingList();
    list->setFocus();
    dialogs.yes = true;
    dashboard.navigation().setSelection(Destination::meeting(id("retro")));
    QTest::keyClick(list, Qt::Key_Backspace);
    EXPECT_TRUE(dialogs.asked.isEmpty());
    EXPECT_TRUE(library->meeting(id("retro")));
}

TEST_F(ListWindow, CtrlCCopiesTheSummaryOrTheLinkWithTheToast)
{
    addMeetings();
    makeWindow();
    window->open();
    auto* list = window->meetingList();
    focus(list);
    struct Case {
        const char* key;
        Via via;
        QString copied;
        QString start;
    };
    const QString retroLink = "nalto://meeting/" + id("retro").toString(QUuid::WithoutBraces);
    for (const Case& c : {Case{"plans", Via::key, "Summary", "# Plans\n\n"}, Case{"retro", Via::key, "Link", retroLink},
                          Case{"plans", Via::editMenu, "Summary", "# Plans\n\n"},
                          Case{"retro", Via::editMenu, "Link", retroLink}}) {
        SCOPED_TRACE(c.key);
        QGuiApplication::clipboard()->clear();
        dashboard.navigation().setSelection(Destination::meeting(id(c.key)));
        if (c.via == Via::key)
            QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
        else
            editAction("Copy")->trigger();
        EXPECT_EQ(dashboard.copied(), c.copied);
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->formats(), QStringList{"text/plain"});
        EXPECT_TRUE(data->text().startsWith(c.start, Qt::CaseInsensitive)) << data->text().toStdString();
    }

    // Without the focus on the list, the Edit menu's Copy leaves the clipboard alone.
    list->clearFocus();
    QGuiApplication::clipboard()->clear();
    editAction("Copy")->trigger();
    const QMimeData* left = QGuiApplication::clipboard()->mimeData();
    EXPECT_TRUE(!left || left->text().isEmpty());

    // Esc shows Today and forgets the Today event.
    dashboard.setTodayEvent(QStringLiteral("standup"));
    QTest::keyClick(list, Qt::Key_Escape);
    EXPECT_TRUE(dashboard.navigation().isShowingToday());
    EXPECT_FALSE(dashboard.todayEvent());
}

TEST_F(ListWindow, ComingOnScreenWithAnEmptyAgendaSelectsTheNewestMeeting)
{
    addMeetings();
    makeWindow();
    EXPECT_FALSE(dashboard.navigation().selection());
    window->open();
    ASSERT_TRUE(dashboard.navigation().selection());
    EXPECT_EQ(*dashboard.navigation().selection(), Destination::meeting(id("plans")));
    EXPECT_EQ(window->windowTitle(), "Plans");
    EXPECT_TRUE(window->mouseNavigation()->isInstalled());
}

TEST_F(ListWindow, PickingADateFiltersAndFromTheDictionarySelectsItsNewestMeeting)
{
    addMeetings();
    makeWindow();
    window->open();
    window->sidebarAction()->trigger();
    ASSERT_FALSE(window->sidebarShown());
    window->setShowingGoToDate(true);
    dashboard.navigation().setSelection(Destination::dictionary());

    const QDate retro = now.addDays(-9).date();
    window->pickDate(MeetingDateFilter::monthOf(retro.year(), retro.month()));
    EXPECT_FALSE(window->showingGoToDate());
    EXPECT_TRUE(window->sidebarShown());
    EXPECT_EQ(dashboard.list().dateFilter(), MeetingDateFilter::monthOf(retro.year(), retro.month()));
    EXPECT_EQ(*dashboard.navigation().selection(), Destination::meeting(id("plans")));
    // A month filter keeps a header over each of its days.
    MeetingListView* list = window->meetingList();
    EXPECT_EQ(list->indexAt(QPoint(40, 8)), window->meetingListModel()->index(0, 0));

    // From Today the selection stays.
    dashboard.navigation().setSelection(Destination::today());
    window->pickDate(MeetingDateFilter::dayOf(retro.year(), retro.month(), retro.day()));
    EXPECT_TRUE(dashboard.navigation().isShowingToday());
    EXPECT_EQ(window->meetingListModel()->groupCount(), 1);
}

// The toolbar's Go to Date opens the popover under it, on today, with the grid focused.
GoToDatePopover* openGoToDate(DashboardWindow& window)
{
    window.goToDateButton()->trigger();
    GoToDatePopover* popover = window.goToDatePopover();
    if (!popover || !QTest::qWaitForWindowExposed(popover))
        return nullptr;
    return popover;
}

TEST_F(ListWindow, APickInThePopoverFiltersTheListToTheDaysMeetingsWithNoHeader)
{
    addMeetings();
    makeWindow();
    window->open();
    GoToDatePopover* popover = openGoToDate(*window);
    ASSERT_TRUE(popover);
    EXPECT_TRUE(window->showingGoToDate());
    EXPECT_TRUE(popover->grid()->hasFocus());
    QWidget* button = window->findChild<QToolBar*>("toolbar")->widgetForAction(window->goToDateButton());
    // Under the button (the offscreen platform may put a frame margin around the window).
    EXPECT_LE((popover->pos() - button->mapToGlobal(QPoint(0, button->height()))).manhattanLength(), 4);
    EXPECT_EQ(popover->model().focused(), dashboard.today());
    // March holds Plans, the live call and Retro; Budget is in February.
    EXPECT_EQ(popover->model().monthTotal(), 3);

    QTest::keyClick(popover->grid(), Qt::Key_Up);
    QTest::keyClick(popover->grid(), Qt::Key_Left);
    QTest::keyClick(popover->grid(), Qt::Key_Left);
    EXPECT_EQ(popover->caption(), "Tuesday, March 17 · 1 meeting");
    QTest::keyClick(popover->grid(), Qt::Key_Return);
    EXPECT_FALSE(window->showingGoToDate());
    EXPECT_EQ(window->goToDatePopover(), nullptr);
    EXPECT_EQ(dashboard.list().dateFilter(), MeetingDateFilter::dayOf(2026, 3, 17));
    auto* model = window->meetingListModel();
    ASSERT_EQ(model->groupCount(), 1);
    EXPECT_EQ(model->groupTitle(0), "Tuesday, March 17");
    EXPECT_EQ(model->indexOf(id("retro")).parent(), model->index(0, 0));
    // The filter's label already names the day: the list shows its meetings with no header above them.
    MeetingListView* list = window->meetingList();
    EXPECT_EQ(list->indexAt(QPoint(40, 2)), model->indexOf(id("retro")));
    EXPECT_FALSE(list->visualRect(model->index(0, 0)).intersects(list->viewport()->rect()));

    // Esc closes it without a pick.
    popover = openGoToDate(*window);
    ASSERT_TRUE(popover);
    EXPECT_EQ(popover->model().focused(), dashboard.today().addDays(-9)) << "it opens on the filtered day";
    QTest::keyClick(popover->grid(), Qt::Key_Escape);
    EXPECT_FALSE(window->showingGoToDate());
    EXPECT_EQ(window->goToDatePopover(), nullptr);
    EXPECT_EQ(beeps, 0);
}

// Only a day without meetings and m on a month without meetings sound the alert; from the dictionary
// a day's pick shows its newest meeting.
TEST_F(ListWindow, ThePopoverBeepsOnlyForEmptyPicksAndFromTheDictionaryShowsTheNewestMeeting)
{
    addMeetings();
    // January 2026 has no meeting between these; March 17 has two.
    library->add(QJsonObject{{"meetings", QJsonArray{meeting("december", "December", now.addDays(-100)),
                                                     meeting("retro2", "Retro, part two", now.addDays(-9).addSecs(3600))}}});
    makeWindow();
    window->open();
    dashboard.navigation().setSelection(Destination::dictionary());
    GoToDatePopover* popover = openGoToDate(*window);
    ASSERT_TRUE(popover);
    QTableView* grid = popover->grid();
    QTest::keyClick(grid, Qt::Key_Return); // today: no meeting
    EXPECT_EQ(beeps, 1);
    QTest::keyClick(grid, Qt::Key_Left, Qt::ControlModifier);
    QTest::keyClick(grid, Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(popover->model().monthTitle(), "January 2026");
    QTest::keyClick(grid, 'm');
    EXPECT_EQ(beeps, 2);
    for (const Qt::Key key : {Qt::Key_Right, Qt::Key_Down, Qt::Key_Up, Qt::Key_Left})
        QTest::keyClick(grid, key);
    QTest::keyClick(grid, Qt::Key_Right, Qt::ControlModifier);
    QTest::keyClick(grid, 't', Qt::ShiftModifier);
    QTest::keyClick(grid, 't', Qt::ControlModifier);
    QTest::mouseClick(popover->previousButton(), Qt::LeftButton);
    QTest::mouseClick(popover->nextButton(), Qt::LeftButton);
    EXPECT_EQ(beeps, 2);
    EXPECT_TRUE(window->showingGoToDate());

    // Today is March 26: a week and two days back is the 17th.
    QTest::keyClick(grid, Qt::Key_Up);
    QTest::keyClick(grid, Qt::Key_Left);
    QTest::keyClick(grid, Qt::Key_Left);
    QTest::keyClick(grid, Qt::Key_Space);
    EXPECT_EQ(dashboard.list().dateFilter(), MeetingDateFilter::dayOf(2026, 3, 17));
    EXPECT_EQ(dashboard.navigation().selection(), Destination::meeting(id("retro2")));
    EXPECT_EQ(beeps, 2);
}

// After an update from 1.2: the sidebar's notice opens the release notes for that range and then the
// version shows.
TEST_F(ListWindow, TheSidebarsUpdateNoticeShowsTheReleaseNotesOfTheRange)
{
    defaults.set(QString(AppSettings::Key::whatsNewVersion), QStringLiteral("2.1.0"));
    defaults.set(QString(AppSettings::Key::whatsNewFromVersion), QStringLiteral("1.2"));
    makeWindow();
    window->open();
    SidebarVersionLine* line = window->sidebarFooter()->versionLine();
    ASSERT_TRUE(line->updateNotice()->isVisible());
    QTest::mouseClick(line->updateNotice(), Qt::LeftButton);
    ASSERT_TRUE(window->whatsNewDialog());
    EXPECT_EQ(window->whatsNewDialog()->property("range").toString(),
              (nalto::ui::WhatsNewRange{QStringLiteral("1.2"), QStringLiteral("2.1.0")}.identity()));
    EXPECT_TRUE(line->versionButton()->isVisible());
    EXPECT_EQ(line->versionButton()->text(), "v2.1.0");
}

TEST_F(ListWindow, AGoToDateRequestWithTheSidebarHiddenShowsItAndOpensLater)
{
    addMeetings();
    makeWindow();
    window->open();
    dashboard.requests().requestGoToDate();
    EXPECT_TRUE(window->showingGoToDate());
    window->setShowingGoToDate(false);

    window->sidebarAction()->trigger();
    dashboard.requests().requestGoToDate();
    EXPECT_TRUE(window->sidebarShown());
    EXPECT_FALSE(window->showingGoToDate());
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->showingGoToDate(); }, 2000));
}

TEST_F(ListWindow, ClicksAndArrowKeysSelectMeetingsAndHeadersFold)
{
    addMeetings();
    dashboard.navigation().setSelection(Destination::today());
    makeWindow();
    window->open();
    auto* list = window->meetingList();
    auto* model = window->meetingListModel();
    const auto click = [&](const QModelIndex& index, Qt::KeyboardModifiers modifiers = {}) {
        list->scrollTo(index);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, list->visualRect(index).center());
    };
    model->setAll(true);

    // A row click shows the meeting; an arrow key walks over the next header without a trail.
    click(model->indexOf(id("plans")));
    EXPECT_EQ(*dashboard.navigation().selection(), Destination::meeting(id("plans")));
    const std::size_t trail = dashboard.navigation().backStack().size();
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(*dashboard.navigation().selection(), Destination::meeting(id("live")));
    EXPECT_EQ(dashboard.navigation().backStack().size(), trail);

    // A header click folds its group; with Ctrl every group follows; a header is never selected.
    const QModelIndex first = model->index(0, 0);
    click(first);
    EXPECT_EQ(model->isExpanded(0), false);
    EXPECT_FALSE(list->isExpanded(first));
    EXPECT_EQ(*dashboard.navigation().selection(), Destination::meeting(id("live")));
    click(first, Qt::ControlModifier);
    for (int row = 0; row < model->groupCount(); ++row)
        EXPECT_EQ(model->isExpanded(row), true) << row;

    // A meeting shown from elsewhere is selected in the list.
    dashboard.navigation().setSelection(Destination::meeting(id("budget")));
    EXPECT_EQ(list->currentIndex(), model->indexOf(id("budget")));
    EXPECT_TRUE(list->selectionModel()->isSelected(model->indexOf(id("budget"))));
}

// A What's New range in the dashboard state shows the release notes; closing them ends the range, and
// a range ended elsewhere closes them.
TEST_F(ListWindow, AWhatsNewRangeShowsTheReleaseNotesUntilEitherSideEndsIt)
{
    makeWindow();
    window->open();
    EXPECT_EQ(window->whatsNewDialog(), nullptr);
    dashboard.setWhatsNew(nalto::ui::WhatsNewRange{QStringLiteral("0.9"), QStringLiteral("1.0")});
    QPointer<QDialog> notes = window->whatsNewDialog();
    ASSERT_TRUE(notes);
    EXPECT_TRUE(notes->isVisible());
    auto* sheet = qobject_cast<nalto::ui::WhatsNewSheet*>(notes.data());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->titleLabel()->text(), "What's New in Nalto");
    EXPECT_EQ(sheet->subtitleText()->text(), "Updated from 0.9 to " + versionLabel().value_or("1.0"));
    // The app's changelog holds only the unreleased notes, listed in a development build.
    const auto& sections = sheet->changelogView()->sections();
    ASSERT_EQ(sections.size(), isDevBuild() ? 1u : 0u);
    if (isDevBuild())
        EXPECT_EQ(sections.front().version, "Unreleased");

    notes->reject();
    EXPECT_FALSE(dashboard.whatsNew());
    EXPECT_EQ(window->whatsNewDialog(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return notes.isNull(); }));

    dashboard.setWhatsNew(nalto::ui::WhatsNewRange{std::nullopt, QStringLiteral("1.0")});
    notes = window->whatsNewDialog();
    ASSERT_TRUE(notes);
    dashboard.setWhatsNew(std::nullopt);
    EXPECT_EQ(window->whatsNewDialog(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return notes.isNull(); }));
}

TEST_F(ListWindow, UndoAndRedoDriveTheWindowsStackWhenNoTextFieldHasTheFocus)
{
    addMeetings();
    makeWindow();
    window->open();
    int state = 0;
    struct Step : QUndoCommand {
        int& value;
        explicit Step(int& v) : value(v) {}
        void redo() override { ++value; }
        void undo() override { --value; }
    };
    window->undoStack()->push(new Step(state));
    ASSERT_EQ(state, 1);
    window->meetingList()->setFocus();
    QAction* undo = nullptr;
    QAction* redo = nullptr;
    for (QAction* action : window->findChildren<QAction*>()) {
        if (action->text() == "Undo")
            undo = action;
        if (action->text() == "Redo")
            redo = action;
    }
    ASSERT_TRUE(undo && redo);
    undo->trigger();
    EXPECT_EQ(state, 0);
    redo->trigger();
    EXPECT_EQ(state, 1);
}

TEST_F(ListWindow, TheHeaderLineCountsTheTranscriptsBeingFinished)
{
    addMeetings();
    makeWindow();
    window->open();
    EXPECT_FALSE(window->finishingLabel()->isVisible());
    controls.queue = {library->meeting(id("plans")), library->meeting(id("retro"))};
    controls.announce();
    EXPECT_TRUE(window->finishingLabel()->isVisible());
    EXPECT_EQ(window->finishingLabel()->text(), "Finishing 2 transcripts");
}

} // namespace

// The selected meeting keeps its selection in the list when a search hides it and brings it back.
TEST_F(ListWindow, AMeetingBackInTheListIsSelectedAgain)
{
    addMeetings();
    makeWindow();
    window->open();
    auto* list = window->meetingList();
    auto* model = window->meetingListModel();
    dashboard.navigation().setSelection(Destination::meeting(id("plans")));
    ASSERT_TRUE(list->selectionModel()->isSelected(model->indexOf(id("plans"))));

    dashboard.list().setSearch(QStringLiteral("Re"));
    ASSERT_FALSE(model->indexOf(id("plans")).isValid());
    ASSERT_TRUE(model->indexOf(id("retro")).isValid());
    dashboard.list().setSearch(QString());
    ASSERT_TRUE(model->indexOf(id("plans")).isValid());
    EXPECT_TRUE(list->selectionModel()->isSelected(model->indexOf(id("plans"))));
    EXPECT_EQ(*dashboard.navigation().selection(), Destination::meeting(id("plans")));
}
