// The Today page's row, day summary and action list on a real X server, with screenshots for review
// in <build>/screenshots/dashboard.

#include "nalto/ui/state/dashboard_state.h"
#include "nalto/ui/dashboard/today_row.h"
#include "nalto/ui/dashboard/today_summary.h"
#include "nalto/ui/kit/today_texts.h"
#include "nalto/ui/kit/view_style.h"

#include "../state/fake_recorder.h"
#include "manual_clock.h"
#include "../state/manual_state_clock.h"
#include "platform/defaults/user_defaults.h"
#include "services.h"
#include "test_env.h"
#include "view_shots.h"
#include "today_items.h"

#include <QAccessible>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace nalto::ui;
using namespace todaytest;
using namespace std::chrono_literals;
using State = TodayAgenda::State;

// Takes the links the views hand to the desktop, so none leaves the test.
class LinkCatcher : public QObject {
    Q_OBJECT
public:
    LinkCatcher()
    {
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
    }
    ~LinkCatcher() override
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    }
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened << url; }
};

namespace {

const QStringList three = {QStringLiteral("Anna"), QStringLiteral("Ben"), QStringLiteral("Cleo")};

class TodayViews : public OnDisplay {
protected:
    QAccessibleActionInterface* actionsOf(TodayRow& row)
    {
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(&row);
        return element ? element->actionInterface() : nullptr;
    }

    platform::UserDefaults defaults{testsupport::freshDir() + QStringLiteral("/Nalto.conf")};
    testsupport::ManualClock clock{at(9, 50)};
    ManualStateClock stateClock{at(9, 50)};
    DashboardState state{{defaults, stateClock, QStringLiteral("1.0.0"), {}, std::nullopt, std::nullopt}};
    FakeRecorder recorder;
    LinkCatcher links;
};

using RowTest = TodayViews;

TEST_F(RowTest, OffersJoinAndTranscribeOnlyInTheJoinWindow)
{
    TodayRow tenAhead(recorder, clock);
    tenAhead.setItem(item(State::next, call("Design review", at(10, 0), 30, three)), at(9, 50), false);
    TodayRow elevenAhead(recorder, clock);
    elevenAhead.setItem(item(State::next, call("Design review", at(10, 1), 30, three)), at(9, 50), false);

    EXPECT_TRUE(tenAhead.showsJoinButton());
    EXPECT_TRUE(tenAhead.showsTranscribeButton());
    EXPECT_EQ(tenAhead.findChild<QPushButton*>()->toolTip(), QStringLiteral("Join Design review"));
    ASSERT_NE(actionsOf(tenAhead), nullptr);
    EXPECT_EQ(actionsOf(tenAhead)->actionNames(), (QStringList{QStringLiteral("Join"), QStringLiteral("Transcribe")}));
    EXPECT_FALSE(elevenAhead.showsJoinButton());
    EXPECT_FALSE(elevenAhead.showsTranscribeButton());
    EXPECT_TRUE(actionsOf(elevenAhead)->actionNames().isEmpty());

    // Automatic start, or a recording under way, takes "Transcribe" away at once; "Join" stays.
    recorder.setAutoRecord(true);
    EXPECT_TRUE(tenAhead.showsJoinButton());
    EXPECT_FALSE(tenAhead.showsTranscribeButton());
    EXPECT_EQ(actionsOf(tenAhead)->actionNames(), QStringList{QStringLiteral("Join")});
    recorder.setAutoRecord(false);
    recorder.setRecording(true);
    EXPECT_FALSE(tenAhead.showsTranscribeButton());
    EXPECT_EQ(actionsOf(tenAhead)->actionNames(), QStringList{QStringLiteral("Join")});
    recorder.setRecording(false);
    EXPECT_EQ(actionsOf(tenAhead)->actionNames(), (QStringList{QStringLiteral("Join"), QStringLiteral("Transcribe")}));
}

TEST_F(RowTest, IsOneAccessibleElementWhoseActionsDoWhatTheButtonsDo)
{
    // A call under way whose first recording was stopped after two minutes.
    const TodayAgenda::Item live = item(State::inProgress, call("Weekly sync", at(9, 45), 30, three),
                                        {recording(1, at(9, 46), 2)});
    int opened = 0;
    TodayRow row(recorder, clock);
    row.setOpen([&] { ++opened; });
    row.setItem(live, at(9, 50), false);
    showAndWait(row);

    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(&row);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->text(QAccessible::Name), rowAccessibilityLabel(live, at(9, 50)));
    EXPECT_EQ(element->childCount(), 0);
    QAccessibleActionInterface* actions = element->actionInterface();
    ASSERT_NE(actions, nullptr);
    EXPECT_EQ(actions->actionNames(),
              (QStringList{QStringLiteral("Join"), QStringLiteral("Transcribe"), QStringLiteral("Open Meeting")}));

    actions->doAction(QStringLiteral("Transcribe"));
    EXPECT_EQ(recorder.starts, 1);
    actions->doAction(QStringLiteral("Open Meeting"));
    EXPECT_EQ(opened, 1);
    actions->doAction(QStringLiteral("Join"));
    EXPECT_EQ(links.opened, QList<QUrl>{QUrl(QStringLiteral("https://example.zoom.us/j/123"))});
}

// A failed row says why and offers Retry for the failed meeting, by its identifier; without its audio
// Retry is there but cannot be pressed, and a row that did not fail offers none.
TEST_F(RowTest, AFailedRowGivesItsReasonAndRetriesThatMeeting)
{
    const QString reason = QStringLiteral("The speech model couldn't be downloaded. Check your internet connection.");
    const auto failedRecording = [&](int n, std::optional<QString> message, bool audio) {
        AgendaSession s = recording(n, at(8, 30), 20, SessionState::failed);
        s.errorMessage = std::move(message);
        s.hasAudio = audio;
        return s;
    };
    struct Case {
        const char* name;
        TodayAgenda::Item item;
        QString status;
        bool retry;
        bool enabled;
    };
    const Case cases[] = {
        {"with its reason and audio",
         item(State::failed, call("Vendor call", at(8, 30)), {recording(2, at(8, 0), 5), failedRecording(3, reason, true)}),
         QStringLiteral("Transcription failed · ") + reason, true, true},
        {"without its audio", item(State::failed, std::nullopt, {failedRecording(3, reason, false)}),
         QStringLiteral("Transcription failed · ") + reason, true, false},
        {"without a reason", item(State::failed, std::nullopt, {failedRecording(3, std::nullopt, true)}),
         QStringLiteral("Transcription failed"), true, true},
        {"transcribed", item(State::transcribed, std::nullopt, {recording(3, at(8, 30), 20)}), QString(), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.retried.clear();
        TodayRow row(recorder, clock);
        row.setItem(c.item, at(9, 50), false);
        showAndWait(row);
        if (!c.status.isEmpty()) {
            EXPECT_EQ(row.statusLine(), c.status);
        }
        EXPECT_EQ(row.showsRetryButton(), c.retry);
        EXPECT_EQ(row.retryButton()->isVisible(), c.retry);
        EXPECT_EQ(row.retryButton()->isEnabled(), c.enabled);
        EXPECT_EQ(actionsOf(row)->actionNames().contains(QStringLiteral("Retry")), c.retry && c.enabled);
        row.retryButton()->click();
        EXPECT_EQ(recorder.retried, c.retry && c.enabled ? std::vector<QUuid>{uuid(3)} : std::vector<QUuid>{});
    }
}

TEST_F(RowTest, JoinPressedAfterTheWindowClosedOpensNothing)
{
    TodayRow row(recorder, clock);
    row.setItem(item(State::next, call("Design review", at(10, 0), 30, three)), at(9, 50), false);
    showAndWait(row);
    QPushButton* join = row.findChild<QPushButton*>();
    ASSERT_TRUE(join && join->isVisible());

    // The row still shows the minute of 9:50; the real clock has passed the window's end (10:10).
    clock.advance(20min);
    QTest::mouseClick(join, Qt::LeftButton);
    EXPECT_TRUE(links.opened.isEmpty());

    // The same press inside the window opens the link.
    TodayRow early(recorder, clock);
    early.setItem(item(State::next, call("Late review", at(10, 15), 30, three)), at(10, 10), false);
    showAndWait(early);
    QTest::mouseClick(early.findChild<QPushButton*>(), Qt::LeftButton);
    EXPECT_EQ(links.opened.size(), 1);
}

TEST_F(RowTest, JoinOpensOnlyWebLinks)
{
    TodayAgenda::Item odd = item(State::next, call("Odd link", at(10, 0), 30, three));
    odd.event->linkText = QStringLiteral("file:///etc/passwd");
    TodayRow row(recorder, clock);
    row.setItem(odd, at(9, 50), false);
    EXPECT_FALSE(row.showsJoinButton());
    row.join();
    EXPECT_TRUE(links.opened.isEmpty());
}

// A cancelled call stays in the day with its title struck through and dimmed, and is no call to join:
// no buttons and no actions, in its join window too.
TEST_F(RowTest, ACancelledCallIsStruckThroughDimmedAndOffersNothingToJoin)
{
    const auto titleLabel = [](TodayRow& row) -> QLabel* {
        for (QLabel* label : row.findChildren<QLabel*>())
            if (label->text() == QStringLiteral("Design review"))
                return label;
        return nullptr;
    };
    TodayRow row(recorder, clock);
    row.setItem(item(State::cancelled, cancelled(call("Design review", at(10, 0), 30, three))), at(9, 50), false);
    showAndWait(row);
    EXPECT_FALSE(row.showsJoinButton());
    EXPECT_FALSE(row.showsTranscribeButton());
    EXPECT_FALSE(row.findChild<QPushButton*>()->isVisible());
    EXPECT_TRUE(actionsOf(row)->actionNames().isEmpty());
    EXPECT_FALSE(row.isHighlighted());
    EXPECT_EQ(row.accessibleLabel().section(QStringLiteral(", "), 1), QStringLiteral("Design review, Cancelled"));
    QLabel* title = titleLabel(row);
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->font().strikeOut());
    EXPECT_EQ(title->palette().color(QPalette::WindowText), inkColor(row.palette(), Ink::tertiary));
    row.join();
    EXPECT_TRUE(links.opened.isEmpty());

    // The same call, no longer cancelled, can be joined again.
    row.setItem(item(State::next, call("Design review", at(10, 0), 30, three)), at(9, 50), false);
    EXPECT_TRUE(row.showsJoinButton());
    EXPECT_FALSE(title->font().strikeOut());
}

TEST_F(RowTest, PaintsTheAccentOnlyBehindTheUnselectedNextCall)
{
    struct Case {
        State state;
        bool selected;
        bool highlighted;
    };
    for (const Case c : {Case{State::next, false, true}, Case{State::next, true, false},
                         Case{State::later, false, false}, Case{State::inProgress, false, false}}) {
        TodayRow row(recorder, clock);
        row.setItem(item(c.state, call("Review", at(10, 30), 30, three)), at(9, 50), c.selected);
        row.resize(480, row.sizeHint().height());
        showAndWait(row);
        EXPECT_EQ(row.isHighlighted(), c.highlighted) << int(c.state) << c.selected;
        // Just inside the rounded rectangle's left edge, half-way down, away from any text.
        const QImage image = row.grab().toImage();
        const QColor inside = image.pixelColor(QPoint(6, image.height() / 2) * image.devicePixelRatio());
        const QColor window = row.palette().color(QPalette::Window);
        EXPECT_EQ(inside != window, c.highlighted) << int(c.state) << c.selected << qPrintable(inside.name());
    }
}

// Every state in one list, for the eye.
TEST_F(RowTest, ListOfEveryStateScreenshot)
{
    AgendaSession untitled = recording(7, at(7, 5), 25);
    const std::vector<std::pair<TodayAgenda::Item, bool>> rows = {
        {item(State::transcribed, std::nullopt, {untitled}), false},
        {item(State::transcribed, call("Standup", at(8, 0), 15, three),
              {recording(1, at(8, 0), 10), recording(2, at(8, 11), 4)}), false},
        {item(State::failed, call("Vendor call", at(8, 30), 30, {QStringLiteral("Ola")}),
              {recording(3, at(8, 30), 20, SessionState::failed)}), false},
        {item(State::missed, call("Budget check-in", at(9, 0), 30, three)), false},
        {item(State::processing, call("1:1 with Anna", at(9, 15), 30, {QStringLiteral("Anna")}),
              {recording(4, at(9, 15), 30, SessionState::processing)}), false},
        {item(State::transcribing, call("Weekly sync", at(9, 45), 45, three),
              {recording(5, at(9, 46), std::nullopt, SessionState::recording)}), true},
        {item(State::inProgress, call("Platform guild", at(9, 48), 40, three,
                                      QStringLiteral("https://meet.google.com/abc-defg-hij"))), false},
        {item(State::cancelled, cancelled(call("Roadmap review", at(9, 55), 30, three))), false},
        {item(State::next, call("Design review", at(10, 0), 30, three)), false},
        {item(State::later, call("Focus time", at(13, 0), 120, {}, QString())), false},
        {item(State::later, call("Customer demo", at(15, 30), 60, {QStringLiteral("Kim"), QStringLiteral("Lee")},
                                 QStringLiteral("https://app.slack.com/huddle/T1/C2"))), false},
    };
    QWidget list;
    list.setWindowTitle(QStringLiteral("Today rows"));
    auto* column = new QVBoxLayout(&list);
    column->setSpacing(0);
    column->setContentsMargins(0, 8, 0, 8);
    std::vector<TodayRow*> made;
    for (const auto& [rowItem, selected] : rows) {
        auto* row = new TodayRow(recorder, clock, &list);
        row->setItem(rowItem, at(9, 50), selected);
        if (selected) {
            row->setAutoFillBackground(true);
            row->setBackgroundRole(QPalette::AlternateBase);
        }
        column->addWidget(row);
        made.push_back(row);
    }
    column->addStretch();
    list.resize(600, list.sizeHint().height());
    showAndWait(list);
    EXPECT_EQ(made.front()->accessibleLabel().section(QStringLiteral(", "), 1), QStringLiteral("Untitled call, 25 min"));
    saveScreenshot(list, QStringLiteral("today-rows"));
}

using ActionsTest = TodayViews;

std::vector<TodayAgenda::Action> actions(int count)
{
    std::vector<TodayAgenda::Action> list;
    for (int i = 0; i < count; ++i)
        list.push_back({uuid(i).toString(QUuid::WithoutBraces).toUpper() + QStringLiteral("-0"),
                        QStringLiteral("Task number %1").arg(i + 1), QStringLiteral("Sync"), uuid(i)});
    return list;
}

TEST_F(ActionsTest, ShowsSixInFullAndFivePlusAToggleForMore)
{
    TodayActions six(state, actions(6), true);
    EXPECT_EQ(six.shownEntries().size(), 6);
    EXPECT_EQ(six.toggleText(), QString());

    TodayActions seven(state, actions(7), true);
    EXPECT_EQ(seven.shownEntries().size(), 5);
    EXPECT_EQ(seven.toggleText(), QStringLiteral("2 more"));
    seven.toggle();
    EXPECT_EQ(seven.shownEntries().size(), 7);
    EXPECT_EQ(seven.toggleText(), QStringLiteral("Show Less"));
    seven.toggle();
    EXPECT_EQ(seven.shownEntries().size(), 5);
    EXPECT_EQ(seven.toggleText(), QStringLiteral("2 more"));
}

TEST_F(ActionsTest, AnUntitledMeetingsEntrySaysSo)
{
    std::vector<TodayAgenda::Action> list = {{QStringLiteral("a-0"), QStringLiteral("call Ben"), std::nullopt, uuid(1)}};
    TodayActions mixed(state, list, true);
    ActionEntry* entry = mixed.shownEntries().value(0);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->meetingLine(), QStringLiteral("Untitled call"));
    EXPECT_EQ(entry->toolTip(), QStringLiteral("Open the meeting"));
    EXPECT_EQ(entry->accessibleName(), QStringLiteral("call Ben, from an untitled call"));
    EXPECT_EQ(entry->accessibleDescription(), QStringLiteral("Opens the meeting"));

    TodayActions oneCall(state, list, false);
    EXPECT_EQ(oneCall.shownEntries().value(0)->meetingLine(), QString());
    EXPECT_EQ(oneCall.shownEntries().value(0)->accessibleName(), QStringLiteral("call Ben"));
}

TEST_F(ActionsTest, PressingAnItemOpensTheRecordingItCameFrom)
{
    // A call recorded twice: the second recording's item opens the second recording.
    TodayAgenda::Item twice = item(State::transcribed, call("Sync", at(8, 0), 60, three),
                                   {recording(1, at(8, 0), 20, SessionState::done, {QStringLiteral("write notes")}),
                                    recording(2, at(8, 25), 20, SessionState::done, {QStringLiteral("send deck")})});
    TodayActions list(state, twice.actions(), true);
    list.resize(300, list.sizeHint().height());
    showAndWait(list);
    ASSERT_EQ(list.shownEntries().size(), 2);
    EXPECT_EQ(list.shownEntries()[1]->meetingLine(), QStringLiteral("Sync"));
    QTest::mouseClick(list.shownEntries()[1], Qt::LeftButton);
    EXPECT_EQ(state.navigation().selection(), Destination::meeting(uuid(2)));
    QTest::mouseClick(list.shownEntries()[0], Qt::LeftButton);
    EXPECT_EQ(state.navigation().selection(), Destination::meeting(uuid(1)));
}

using SummaryTest = TodayViews;

TEST_F(SummaryTest, SaysWhetherTheDayHadCallsAndTalliesThem)
{
    TodaySummary empty(state, {}, {});
    EXPECT_EQ(empty.heading(), QStringLiteral("Nothing today yet"));
    EXPECT_EQ(empty.tally(), QString());
    EXPECT_EQ(empty.actions(), nullptr);

    const std::vector<TodayAgenda::Item> day = {
        item(State::transcribed, call("Sync", at(8, 0), 60, three), {recording(1, at(8, 0), 30)}),
        item(State::missed, call("Standup", at(9, 0), 15, three)),
        item(State::transcribed, std::nullopt, {recording(2, at(9, 20), 15)}),
    };
    TodaySummary done(state, day, {});
    EXPECT_EQ(done.heading(), QStringLiteral("No more calls today"));
    EXPECT_EQ(done.tally(), QStringLiteral("2 calls \u00B7 2 transcribed \u00B7 45 min"));
    EXPECT_EQ(done.actions(), nullptr);
}

TEST_F(SummaryTest, DayWithSevenActionsScreenshot)
{
    const std::vector<TodayAgenda::Item> day = {
        item(State::transcribed, call("Weekly sync", at(8, 0), 60, three),
             {recording(1, at(8, 0), 50, SessionState::done,
                        {QStringLiteral("send the deck to Anna"), QStringLiteral("book a room for the offsite"),
                         QStringLiteral("review Ben's pull request before Thursday's release")})}),
        item(State::transcribed, call("Customer demo", at(9, 0), 30, {QStringLiteral("Kim")}),
             {recording(2, at(9, 0), 28, SessionState::done,
                        {QStringLiteral("share the pricing sheet"), QStringLiteral("ask Kim about the pilot")})}),
        item(State::transcribed, std::nullopt,
             {recording(3, at(11, 0), 12, SessionState::done,
                        {QStringLiteral("write up the notes"), QStringLiteral("call Anna / Ben back")})}),
        item(State::missed, call("Budget check-in", at(12, 0), 30, three)),
    };
    const std::vector<TodayAgenda::Action> dayActions = TodayAgenda::actions(day);
    ASSERT_EQ(dayActions.size(), 7u);
    TodaySummary summary(state, day, dayActions);
    summary.setWindowTitle(QStringLiteral("Today summary"));
    summary.resize(300, 560);
    showAndWait(summary);
    ASSERT_NE(summary.actions(), nullptr);
    EXPECT_EQ(summary.actions()->shownEntries().size(), 5);
    EXPECT_EQ(summary.actions()->toggleText(), QStringLiteral("2 more"));
    EXPECT_EQ(summary.actions()->shownEntries().last()->meetingLine(), QStringLiteral("Customer demo"));
    saveScreenshot(summary, QStringLiteral("today-summary-collapsed"));
    summary.actions()->toggle();
    EXPECT_EQ(summary.actions()->shownEntries().last()->meetingLine(), QStringLiteral("Untitled call"));
    settleLayout();
    saveScreenshot(summary, QStringLiteral("today-summary-expanded"));
}

} // namespace

#include "today_views_test.moc"
