// The Today page and its details pane on a real X server, over fixture agendas and a clock moved by
// hand; and the page fed from a real store file. Screenshots for review in <build>/screenshots/dashboard.

#include "nalto/calendar/calendar_service.h"
#include "nalto/calendar/today_calendar.h"
#include "nalto/ui/dashboard/calendar_notes.h"
#include "nalto/ui/state/dashboard_state.h"
#include "nalto/ui/kit/elided_label.h"
#include "nalto/ui/dashboard/today_details.h"
#include "nalto/ui/dashboard/today_feed.h"
#include "nalto/ui/dashboard/today_row.h"
#include "nalto/ui/dashboard/today_summary.h"
#include "nalto/ui/kit/today_texts.h"
#include "nalto/ui/dashboard/today_view.h"
#include "nalto/store/meeting_session.h"
#include "nalto/store/session_store.h"
#include "platform/defaults/user_defaults.h"

#include "../../store/store_fixture.h"
#include "../state/fake_recorder.h"
#include "manual_clock.h"
#include "../state/manual_state_clock.h"
#include "memory_calendar.h"
#include "test_env.h"
#include "today_items.h"
#include "view_shots.h"
#include "queued_work.h"

#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <unicode/locid.h>

using namespace nalto::ui;
using namespace todaytest;
using namespace std::chrono_literals;
using State = TodayAgenda::State;

namespace {

const auto* const zoneUtc = ::testing::AddGlobalTestEnvironment(new testsupport::ZoneUtc);

// Dates and times as an American English desktop writes them.
class AmericanEnglish : public ::testing::Environment {
public:
    void SetUp() override
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
        ASSERT_TRUE(U_SUCCESS(status));
    }
};
const auto* const english = ::testing::AddGlobalTestEnvironment(new AmericanEnglish);

const QStringList three = {QStringLiteral("Anna"), QStringLiteral("Ben"), QStringLiteral("Cleo")};

class Page : public OnDisplay {
protected:
    TodayDetails::Services services() { return {state, recorder, clock}; }

    // The page over a fixed agenda whose rows take their state from the clock, as the agenda's build does.
    std::unique_ptr<TodayView> page(int width, std::vector<TodayAgenda::Item> fixture)
    {
        agenda = std::move(fixture);
        auto view = std::make_unique<TodayView>(
            services(), [this](const QDateTime& now) { return atMinute(now); }, LastTime{});
        view->resize(width, 620);
        return view;
    }

    std::vector<TodayAgenda::Item> atMinute(const QDateTime& now)
    {
        ++asked;
        std::vector<TodayAgenda::Item> items = agenda;
        for (TodayAgenda::Item& item : items)
            if (item.event && item.sessions.empty() && (item.state == State::next || item.state == State::inProgress))
                item.state = now >= item.event->start ? State::inProgress : State::next;
        return items;
    }

    platform::UserDefaults defaults{testsupport::freshDir() + QStringLiteral("/Nalto.conf")};
    testsupport::ManualClock clock{at(9, 50)};
    ManualStateClock stateClock{at(9, 50)};
    DashboardState state{{defaults, stateClock, QStringLiteral("1.0.0"), {}, std::nullopt, std::nullopt}};
    FakeRecorder recorder;
    std::vector<TodayAgenda::Item> agenda;
    int asked = 0;
};

std::vector<TodayAgenda::Item> busyDay()
{
    return {
        item(State::transcribed, call("Standup", at(8, 0), 15, three),
             {recording(1, at(8, 0), 14, SessionState::done, {QStringLiteral("send the deck to Anna")})}),
        item(State::missed, call("Budget check-in", at(9, 0), 30, three)),
        item(State::inProgress, call("Weekly sync", at(9, 45), 45, three)),
        item(State::next, call("Design review", at(10, 0), 30, three)),
        item(State::later, call("Customer demo", at(15, 30), 60, {QStringLiteral("Kim")})),
    };
}

std::vector<TodayAgenda::Item> pastDay()
{
    return {
        item(State::transcribed, call("Standup", at(8, 0), 15, three),
             {recording(1, at(8, 0), 14, SessionState::done, {QStringLiteral("send the deck to Anna")})}),
        item(State::missed, call("Budget check-in", at(9, 0), 30, three)),
        item(State::transcribed, std::nullopt,
             {recording(2, at(9, 10), 20, SessionState::done, {QStringLiteral("write up the notes")})}),
    };
}

// Retry on a failed row hands the recorder the meeting's identifier; the list is drawn again while
// the meeting is queued (it now reads processing), which takes the pressed row away mid-press.
TEST_F(Page, RetryOnAFailedRowQueuesThatMeetingWhileTheListIsDrawnAgain)
{
    AgendaSession failed = recording(3, at(8, 30), 20, SessionState::failed);
    failed.errorMessage = QStringLiteral("The speech model couldn't be downloaded. Check your internet connection.");
    failed.hasAudio = true;
    auto view = page(900, {item(State::transcribed, call("Standup", at(8, 0), 15, three), {recording(1, at(8, 0), 14)}),
                           item(State::failed, call("Vendor call", at(8, 30), 30, three), {failed})});
    showAndWait(*view);
    ASSERT_EQ(view->rows().size(), 2u);
    TodayRow* row = view->rows()[1];
    EXPECT_EQ(row->statusLine(), QStringLiteral("Transcription failed · ") + *failed.errorMessage);
    ASSERT_TRUE(row->retryButton()->isVisible());

    recorder.duringRetry = [&] {
        agenda[1].state = State::processing;
        agenda[1].sessions[0].state = SessionState::processing;
        view->refresh();
    };
    QTest::mouseClick(row->retryButton(), Qt::LeftButton);
    EXPECT_EQ(recorder.retried, std::vector<QUuid>{uuid(3)});
    ASSERT_TRUE(testsupport::runQueuedWork());
    ASSERT_EQ(view->rows().size(), 2u);
    EXPECT_FALSE(view->rows()[1]->showsRetryButton());
}

TEST_F(Page, IsWideFrom700PixelsAndNarrowBelow)
{
    auto view = page(699, busyDay());
    showAndWait(*view);
    EXPECT_FALSE(view->isWide());
    EXPECT_EQ(view->details(), nullptr); // narrow with nothing selected: the list alone
    EXPECT_EQ(view->summary(), nullptr);
    view->resize(700, 620);
    QTRY_VERIFY(view->isWide());
    ASSERT_NE(view->details(), nullptr);
    view->resize(699, 620);
    QTRY_VERIFY(!view->isWide());
}

// The page at the least the dashboard window gives it, in the light and the dark scheme, for review: a
// past call with the user's action items, a missed one, a recording of no call, and one that failed
// for a long reason.
class PageShots : public Page, public ::testing::WithParamInterface<Scheme> {
protected:
    static TodayAgenda::Item failedForALongReason()
    {
        AgendaSession failed = recording(3, at(9, 35), 12, SessionState::failed);
        failed.title = QStringLiteral("Vendor call");
        failed.errorMessage = QStringLiteral("The transcript could not be written because the disk that holds the "
                                             "meeting library is full. Free some space, then press Retry.");
        failed.hasAudio = true;
        return item(State::failed, std::nullopt, {failed});
    }
};

TEST_P(PageShots, AtItsMinimumSizeTheDayStaysReadable)
{
    const SchemePalette scheme(GetParam());
    const QStringList actions = {QStringLiteral("send the deck to the sales team before the launch review"),
                                 QStringLiteral("book the room for Thursday"),
                                 QStringLiteral("ask legal about the press release wording")};
    auto view = page(TodayView::wideFrom,
                     {item(State::transcribed, call("Standup", at(8, 0), 15, three),
                           {recording(1, at(8, 0), 14, SessionState::done, actions)}),
                      item(State::missed, call("Budget check-in", at(9, 0), 30, three)),
                      item(State::transcribed, std::nullopt,
                           {recording(2, at(9, 10), 20, SessionState::done, {QStringLiteral("write up the notes")})}),
                      failedForALongReason()});
    view->resize(view->minimumSizeHint());
    showAndWait(*view);
    ASSERT_EQ(view->rows().size(), 4u);
    // The failed row's reason is longer than its line.
    const ElidedLabel* failedLine = nullptr;
    for (auto* line : view->rows().back()->findChildren<ElidedLabel*>())
        if (line->fullText() == view->rows().back()->statusLine())
            failedLine = line;
    ASSERT_NE(failedLine, nullptr);
    EXPECT_TRUE(failedLine->isElided());
    ASSERT_TRUE(view->isWide());
    ASSERT_NE(view->summary(), nullptr);
    EXPECT_FALSE(view->summary()->tally().isEmpty());
    ASSERT_NE(view->summary()->actions(), nullptr);
    EXPECT_EQ(view->summary()->actions()->shownEntries().size(), 4);
    saveScreenshot(*view, QStringLiteral("today-min-width-") + schemeName(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Schemes, PageShots, ::testing::Values(Scheme::light, Scheme::dark),
                         [](const ::testing::TestParamInfo<Scheme>& info) {
                             return schemeName(info.param).toStdString();
                         });

TEST_F(Page, WideFeaturesTheCallUnderWayThenTheNextThenTheSummary)
{
    auto view = page(940, busyDay());
    showAndWait(*view);
    EXPECT_EQ(view->dateText(), QStringLiteral("Tuesday, March 10"));
    ASSERT_NE(view->details(), nullptr);
    EXPECT_EQ(view->details()->titleText(), QStringLiteral("Weekly sync"));
    EXPECT_TRUE(view->details()->titleIsButton());
    EXPECT_FALSE(view->details()->showsBackButton());
    EXPECT_EQ(view->details()->sectionHeaders(), QStringList{QStringLiteral("From today's calls")});
    EXPECT_EQ(view->footerText(), QString());
    saveScreenshot(*view, QStringLiteral("today-page-wide-featured"));

    std::vector<TodayAgenda::Item> later = busyDay();
    later.erase(later.begin() + 2); // no call under way
    auto next = page(940, later);
    showAndWait(*next);
    ASSERT_NE(next->details(), nullptr);
    EXPECT_EQ(next->details()->titleText(), QStringLiteral("Design review"));

    auto done = page(940, pastDay());
    showAndWait(*done);
    EXPECT_EQ(done->details(), nullptr);
    ASSERT_NE(done->summary(), nullptr);
    EXPECT_EQ(done->summary()->heading(), QStringLiteral("No more calls today"));
    ASSERT_NE(done->summary()->actions(), nullptr);
    EXPECT_EQ(done->summary()->actions()->shownEntries().size(), 2);
    saveScreenshot(*done, QStringLiteral("today-page-wide-summary"));

    auto empty = page(940, {});
    showAndWait(*empty);
    ASSERT_NE(empty->summary(), nullptr);
    EXPECT_EQ(empty->summary()->heading(), QStringLiteral("Nothing today yet"));
}

TEST_F(Page, CaptionsTheFeaturedCallNowOrUpNext)
{
    auto view = page(940, busyDay());
    std::vector<TodayAgenda::Item> noneUnderWay = busyDay();
    noneUnderWay.erase(noneUnderWay.begin() + 2);
    auto next = page(940, noneUnderWay);
    // The pane shows its caption as its first line.
    const auto caption = [](TodayView& v) {
        const QList<QLabel*> labels = v.details()->widget()->findChildren<QLabel*>();
        return labels.isEmpty() ? QString() : labels.front()->text();
    };
    EXPECT_EQ(caption(*view), QStringLiteral("Now"));
    EXPECT_EQ(caption(*next), QStringLiteral("Up next"));
}

TEST_F(Page, FooterSpeaksOfTheCalendarAndAutomaticStart)
{
    auto view = page(940, {});
    EXPECT_EQ(view->footerText(),
              QStringLiteral("No calls today. Start transcribing from the tray when a call begins."));
    recorder.setAutoRecord(true);
    EXPECT_EQ(view->footerText(),
              QStringLiteral("No calls today. Nalto starts transcribing when a meeting app opens your microphone."));

    // Without the calendar the hint stands even beside recordings.
    auto recordings = page(940, pastDay());
    recordings->setCalendarAvailable(false);
    EXPECT_EQ(recordings->footerText(), QStringLiteral("See upcoming calls here."));
    QSignalSpy connectRequested(recordings.get(), &TodayView::connectCalendarRequested);
    QPushButton* connectButton = nullptr;
    for (QPushButton* button : recordings->list()->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Connect Calendar\u2026"))
            connectButton = button;
    ASSERT_NE(connectButton, nullptr);
    EXPECT_EQ(connectButton->toolTip(), QStringLiteral("Turn on Title meetings from Calendar in Settings \u2192 Transcription"));
    connectButton->click();
    EXPECT_EQ(connectRequested.count(), 1) << "the page's owner connects the calendars";
}

TEST_F(Page, ASelectedRowShowsItsFullDetailsBesideOrInPlaceOfTheList)
{
    auto view = page(940, busyDay());
    showAndWait(*view);
    const QString standup = busyDay()[0].id();
    state.setTodayEvent(standup);
    ASSERT_NE(view->details(), nullptr);
    EXPECT_EQ(view->details()->itemID(), standup);
    EXPECT_FALSE(view->details()->titleIsButton()); // no caption
    EXPECT_FALSE(view->details()->showsBackButton());
    EXPECT_FALSE(view->details()->sectionHeaders().contains(QStringLiteral("From today's calls")));
    EXPECT_TRUE(view->details()->sectionHeaders().contains(QStringLiteral("Attendees")));
    EXPECT_EQ(view->list()->selectionModel()->selectedIndexes().size(), 1);

    // Narrow: the details replace the list; Escape returns to it.
    view->resize(600, 620);
    QTRY_VERIFY(!view->isWide());
    EXPECT_FALSE(view->showsList());
    ASSERT_NE(view->details(), nullptr);
    EXPECT_TRUE(view->details()->showsBackButton());
    saveScreenshot(*view, QStringLiteral("today-page-narrow-details"));
    QTest::keyClick(view->details(), Qt::Key_Escape);
    EXPECT_EQ(state.todayEvent(), std::nullopt);
    EXPECT_TRUE(view->showsList());
    saveScreenshot(*view, QStringLiteral("today-page-narrow-list"));

    // And the back button does the same.
    state.setTodayEvent(standup);
    EXPECT_FALSE(view->showsList());
    view->details()->pressBack();
    EXPECT_EQ(state.todayEvent(), std::nullopt);
    EXPECT_TRUE(view->showsList());
}

TEST_F(Page, PickingARowInTheListSelectsItAndTheCaptionTitleDoesToo)
{
    auto view = page(940, busyDay());
    showAndWait(*view);
    const QModelIndex second = view->list()->model()->index(1, 0);
    view->list()->selectionModel()->select(second, QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(state.todayEvent(), busyDay()[1].id());
    view->list()->selectionModel()->clearSelection();
    EXPECT_EQ(state.todayEvent(), std::nullopt);

    ASSERT_TRUE(view->details()->titleIsButton());
    view->details()->pressTitle();
    EXPECT_EQ(state.todayEvent(), busyDay()[2].id());
}

TEST_F(Page, ASelectionThatLeftTheListIsCleared)
{
    state.setTodayEvent(QStringLiteral("moved-call@1773100000"));
    auto view = page(940, busyDay());
    EXPECT_EQ(state.todayEvent(), std::nullopt);
    ASSERT_NE(view->details(), nullptr);
    EXPECT_EQ(view->details()->titleText(), QStringLiteral("Weekly sync"));

    // A call that is deleted while selected.
    state.setTodayEvent(busyDay()[3].id());
    agenda.erase(agenda.begin() + 3);
    view->refresh();
    EXPECT_EQ(state.todayEvent(), std::nullopt);
}

// A meeting opened from outside the page names its recording: the row that holds it is selected, a
// call's row for a recording of the call; a recording the page does not hold selects nothing.
TEST_F(Page, ASelectionNamingARecordingSelectsItsRow)
{
    auto view = page(940, pastDay());
    const auto recordingText = [](const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); };
    state.setTodayEvent(recordingText(uuid(1)));
    EXPECT_EQ(state.todayEvent(), pastDay()[0].id());
    ASSERT_NE(view->details(), nullptr);
    EXPECT_EQ(view->details()->titleText(), QStringLiteral("Standup"));
    EXPECT_TRUE(view->list()->selectionModel()->isRowSelected(0));

    state.setTodayEvent(recordingText(uuid(2)).toLower());
    EXPECT_EQ(state.todayEvent(), pastDay()[2].id());
    EXPECT_TRUE(view->list()->selectionModel()->isRowSelected(2));

    state.setTodayEvent(recordingText(uuid(99)));
    EXPECT_EQ(state.todayEvent(), std::nullopt);
    EXPECT_FALSE(view->list()->selectionModel()->hasSelection());
}

TEST_F(Page, ThePrimaryActionOpensTheFirstRecordingAndNothingWithout)
{
    std::vector<TodayAgenda::Item> day = busyDay();
    day[0].sessions.push_back(recording(9, at(8, 5), 5));
    auto view = page(940, day);
    showAndWait(*view);
    view->list()->setFocus();
    view->list()->setCurrentIndex(view->list()->model()->index(0, 0));
    state.navigation().setSelection(Destination::today());
    QTest::keyClick(view->list(), Qt::Key_Return);
    EXPECT_EQ(state.navigation().selection(), Destination::meeting(uuid(1)));

    state.navigation().setSelection(Destination::today());
    const std::optional<Destination> before = state.navigation().selection();
    view->open(day[1]); // missed: no recording
    EXPECT_EQ(state.navigation().selection(), before);
    emit view->list()->doubleClicked(view->list()->model()->index(1, 0));
    EXPECT_EQ(state.navigation().selection(), before);
}

// A row's "Open Meeting" opens what the list holds when it runs: a row drawn before the list changed
// opens its call's recordings as they are now, or nothing once the row left the list.
TEST_F(Page, ARowOpensWhatTheListHoldsWhenItRuns)
{
    std::vector<TodayAgenda::Item> day = pastDay();
    auto view = page(940, day);
    TodayRow* standup = view->rows().at(0);
    TodayRow* notes = view->rows().at(2);
    ASSERT_EQ(standup->item().id(), day[0].id());

    // The call's first recording changes, then the recording of no call is deleted; the list is drawn again.
    agenda[0].sessions.insert(agenda[0].sessions.begin(), recording(7, at(7, 59), 10));
    agenda.erase(agenda.begin() + 2);
    view->refresh();

    state.navigation().setSelection(Destination::today());
    standup->openMeeting();
    EXPECT_EQ(state.navigation().selection(), Destination::meeting(uuid(7)));
    state.navigation().setSelection(Destination::today());
    notes->openMeeting();
    EXPECT_EQ(state.navigation().selection(), Destination::today());
}

TEST_F(Page, AtAMinuteBoundaryACallPassesFromUpNextToNow)
{
    std::vector<TodayAgenda::Item> day = busyDay();
    day.erase(day.begin() + 2);
    clock = testsupport::ManualClock(at(9, 59, 30));
    auto view = page(940, day);
    showAndWait(*view);
    ASSERT_NE(view->details(), nullptr);
    EXPECT_EQ(view->details()->statusLine(), QStringLiteral("Starting now \u00B7 Zoom \u00B7 4 people"));
    const int before = asked;
    clock.advance(29s);
    EXPECT_EQ(asked, before); // nothing new before the minute
    clock.advance(1s);
    EXPECT_EQ(view->now(), at(10, 0));
    ASSERT_NE(view->details(), nullptr);
    const QList<QLabel*> labels = view->details()->widget()->findChildren<QLabel*>();
    ASSERT_FALSE(labels.isEmpty());
    EXPECT_EQ(labels.front()->text(), QStringLiteral("Now"));
    EXPECT_EQ(view->details()->statusLine(), QStringLiteral("Now \u00B7 Zoom \u00B7 4 people"));
}

// --- The details pane.

using Details = Page;

TEST_F(Details, WithoutAnEventShowsTheStartAloneAndNoCallSections)
{
    TodayAgenda::Item lone = item(State::transcribed, std::nullopt, {recording(1, at(9, 10), 20)});
    int looked = 0;
    TodayDetails pane(services(), lone, at(9, 50), [&](const CalendarEvent&) {
        ++looked;
        return std::optional<AgendaSession>(recording(5, at(9, 0).addDays(-7), 30));
    }, std::nullopt, {}, {});
    EXPECT_FALSE(pane.showsJoinButton());
    EXPECT_TRUE(pane.showsOpenMeetingButton());
    EXPECT_TRUE(pane.sectionHeaders().isEmpty());
    EXPECT_EQ(pane.timeText(), timeOfDayText(at(9, 10)));
    EXPECT_EQ(looked, 0);
}

TEST_F(Details, ListsTwelveAttendeesThenHowManyMoreThenYou)
{
    QStringList people;
    for (int i = 1; i <= 14; ++i)
        people << QStringLiteral("Person %1").arg(i);
    people.insert(3, QStringLiteral("Olga Organizer"));
    CalendarEvent event = call("All hands", at(11, 0), 60, people);
    event.organizer = QStringLiteral("Olga Organizer");
    TodayDetails pane(services(), item(State::later, event), at(9, 50), {}, std::nullopt, {}, {});
    QStringList expected = {QStringLiteral("Olga Organizer organizer")};
    for (int i = 1; i <= 12; ++i)
        expected << QStringLiteral("Person %1").arg(i);
    expected << QStringLiteral("and 2 more") << QStringLiteral("You");
    EXPECT_EQ(pane.attendeeLines(), expected);

    CalendarEvent alone = call("Office hours", at(12, 0), 30, {});
    alone.organizer = QStringLiteral("Olga Organizer");
    TodayDetails organizerOnly(services(), item(State::later, alone), at(9, 50), {}, std::nullopt, {}, {});
    EXPECT_EQ(organizerOnly.attendeeLines(),
              (QStringList{QStringLiteral("Olga Organizer organizer"), QStringLiteral("You")}));
}

TEST_F(Details, ACaptionMakesTheCompactForm)
{
    CalendarEvent event = call("Design review", at(10, 0), 30, three);
    event.organizer = QStringLiteral("Anna");
    event.notes = QStringLiteral("Agenda: the new onboarding flow");
    TodayAgenda::Item next = item(State::next, event);
    TodayDetails compact(services(), next, at(9, 50), {}, QStringLiteral("Up next"),
                         {{QStringLiteral("x-0"), QStringLiteral("send the deck"), QStringLiteral("Standup"), uuid(1)}}, {});
    EXPECT_TRUE(compact.titleIsButton());
    EXPECT_TRUE(compact.showsJoinButton());
    EXPECT_EQ(compact.sectionHeaders(), QStringList{QStringLiteral("From today's calls")});
    compact.pressTitle();
    EXPECT_EQ(state.todayEvent(), next.id());
    // Escape does nothing without a way back.
    QTest::keyClick(&compact, Qt::Key_Escape);
    EXPECT_EQ(state.todayEvent(), next.id());

    TodayDetails full(services(), next, at(9, 50), {}, std::nullopt, {}, {});
    EXPECT_EQ(full.sectionHeaders(), (QStringList{QStringLiteral("Attendees"), QStringLiteral("Notes")}));
    EXPECT_EQ(full.notes(), QStringLiteral("Agenda: the new onboarding flow"));
}

struct NotesCase {
    const char* name;
    QString raw;
    QString shown;     // what the Notes section shows; empty: no section
    const char* toggle; // "" without the toggle
};

class NotesOfTheCall : public Page, public ::testing::WithParamInterface<NotesCase> {};

TEST_P(NotesOfTheCall, AreShownPlainAndFoldedWhenLong)
{
    const NotesCase& c = GetParam();
    CalendarEvent event = call("Planning", at(11, 0), 30, three);
    event.notes = c.raw;
    TodayDetails pane(services(), item(State::later, event), at(9, 50), {}, std::nullopt, {}, {});
    EXPECT_EQ(pane.notes(), c.shown);
    EXPECT_EQ(pane.sectionHeaders().contains(QStringLiteral("Notes")), !c.shown.isEmpty());
    EXPECT_EQ(pane.notesToggleText(), QString::fromUtf8(c.toggle));
    if (!pane.notesToggleText().isEmpty()) {
        pane.toggleNotes();
        EXPECT_EQ(pane.notesToggleText(), QStringLiteral("Show Less"));
    }
}

const QString line60 = QString(60, QLatin1Char('a'));

INSTANTIATE_TEST_SUITE_P(
    Notes, NotesOfTheCall,
    ::testing::Values(
        NotesCase{"FiveShortLines", QStringLiteral("one\ntwo\nthree\nfour\nfive"),
                  QStringLiteral("one\ntwo\nthree\nfour\nfive"), "Show More"},
        NotesCase{"FourLinesOf240Characters", QStringList(4, line60).join(QLatin1Char('\n')).left(239) + QLatin1Char('b'),
                  QStringList(4, line60).join(QLatin1Char('\n')).left(239) + QLatin1Char('b'), ""},
        NotesCase{"OneLineOf241Characters", QString(241, QLatin1Char('x')), QString(241, QLatin1Char('x')), "Show More"},
        NotesCase{"OnlyLinks", QStringLiteral("https://zoom.us/j/1 <https://example.org/a>\n\nhttp://x.y/z"), QString(), ""},
        NotesCase{"OnlyMarkup", QStringLiteral("<div><br><span></span></div><p>&nbsp;</p>"), QString(), ""},
        NotesCase{"Html", QStringLiteral("<p>Agenda&nbsp;for &amp; today</p><ul><li>Roadmap</li><li>Q&amp;A &#x2014; all</li></ul>"
                                         "<style>p{color:red}</style><!-- hidden -->Join: https://zoom.us/j/1"),
                  QStringLiteral("Agenda for & today\n\u2022 Roadmap\n\u2022 Q&A \u2014 all\nJoin:"), ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DetailsNotes, AreCutToTheirFirst20000CharactersBeforeConversion)
{
    // The cut falls inside the closing tag, whose rest then stays as text; converted first, the tail
    // would have come within the limit.
    const QString raw = QString(19'990, QLatin1Char('a')) + QStringLiteral(" <b>bold</b> tail");
    EXPECT_EQ(detailsNotesText(raw), QString(19'990, QLatin1Char('a')) + QStringLiteral(" bold</"));
    // Characters are user-perceived ones: a letter with a combining mark counts once.
    const QString marked = QString(20'000, QLatin1Char('e')).replace(QLatin1Char('e'), QStringLiteral("e\u0301"));
    EXPECT_EQ(detailsNotesText(marked + QStringLiteral("zzz")), marked);
}

TEST_F(Details, ARevisionChangeLooksUpThePreviousRecordingAgain)
{
    std::optional<AgendaSession> previous;
    int looked = 0;
    TodayDetails pane(services(), item(State::next, call("Weekly sync", at(10, 0), 30, three)), at(9, 50),
                      [&](const CalendarEvent&) {
                          ++looked;
                          return previous;
                      },
                      std::nullopt, {}, {});
    EXPECT_EQ(looked, 1);
    EXPECT_EQ(pane.lastTimeLabel(), QString());
    AgendaSession earlier = recording(7, QDateTime(QDate(2026, 3, 3), QTime(10, 0), Qt::UTC), 45);
    earlier.calendarEventTitle = QStringLiteral("Weekly sync");
    previous = earlier;
    recorder.bumpRevision();
    EXPECT_EQ(looked, 2);
    EXPECT_EQ(pane.lastTimeLabel(), QStringLiteral("Weekly sync \u00B7 Mar 3 \u00B7 45 min"));
    EXPECT_TRUE(pane.sectionHeaders().contains(QStringLiteral("Last time")));
    pane.pressLastTime();
    EXPECT_EQ(state.navigation().selection(), Destination::meeting(uuid(7)));
}

// --- Fed from a real store file and a calendar store.

class Fed : public StoreFixture {
protected:
    void SetUp() override
    {
        NALTO_NEED_SERVICE(testsupport::display());
        StoreFixture::SetUp();
        defaults.set(CalendarService::accessKey, QStringLiteral("granted"));
        service = std::make_unique<CalendarService>(calendarStore, defaults,
                                                    [](std::function<void(bool)> answer) { answer(true); });
        calendar = std::make_unique<TodayCalendar>(*service, clock);
        calendar->setSource(TodayCalendar::Source{service.get(), true, QDateTime(QDate(2026, 3, 10), QTime(0, 0), Qt::UTC)});
        calendar->reload();
        testsupport::runQueuedWork(); // the calendar answers on the event loop
        sessions = std::make_unique<SessionStore>(context());
        feed = std::make_unique<TodayFeed>(TodayFeed::Sources{*sessions, *calendar, recorder,
                                                              [] { return QStringLiteral("Mia"); },
                                                              [] { return QTimeZone::utc(); }});
    }

    std::shared_ptr<MeetingSession> meetingAt(const QDateTime& start, int minutes)
    {
        auto meeting = std::make_shared<MeetingSession>(QUuid::createUuid(), Platform::Zoom, start,
                                                        TranscriptionLocale::enUS, QStringLiteral("Zoom call"));
        context().insert(meeting);
        meeting->setEndedAt(start.addSecs(minutes * 60));
        meeting->setStateRaw(QStringLiteral("done"));
        return meeting;
    }

    platform::UserDefaults defaults{testsupport::freshDir() + QStringLiteral("/Nalto.conf")};
    testsupport::MemoryCalendar calendarStore;
    testsupport::ManualClock clock{todaytest::at(9, 50)};
    ManualStateClock stateClock{todaytest::at(9, 50)};
    DashboardState state{{defaults, stateClock, QStringLiteral("1.0.0"), {}, std::nullopt, std::nullopt}};
    FakeRecorder recorder;
    std::unique_ptr<CalendarService> service;
    std::unique_ptr<TodayCalendar> calendar;
    std::unique_ptr<SessionStore> sessions;
    std::unique_ptr<TodayFeed> feed;
};

TEST_F(Fed, TodaysMeetingShowsAsATranscribedRowWithItsActionNamed)
{
    auto meeting = meetingAt(todaytest::at(9, 0), 30);
    meeting->setSummaryMarkdown(QStringLiteral("## Overview\nThe launch.\n\n## Action items\n- @ME: send the deck to @S2\n"));
    meeting->setSummaryTokens({{QStringLiteral("@S2"), {QStringLiteral("Speaker 2")}}});
    meeting->setSpeakerNames({{QStringLiteral("Speaker 2"), QStringLiteral("Anna")}});
    meetingAt(todaytest::at(9, 0).addDays(-1), 30); // yesterday's: not today's
    save();

    TodayView view({state, recorder, clock}, [this](const QDateTime& now) { return feed->agenda(now); }, LastTime{});
    QObject::connect(feed.get(), &TodayFeed::changed, &view, &TodayView::refresh);
    view.resize(940, 600);
    showAndWait(view);
    ASSERT_EQ(view.rows().size(), 1u);
    EXPECT_EQ(view.rows()[0]->item().state, State::transcribed);
    EXPECT_EQ(view.rows()[0]->item().sessions.front().id, meeting->id());
    // A meeting of no calendar event goes by its own title, in the row and beside its action.
    EXPECT_EQ(itemTitle(view.rows()[0]->item()), QStringLiteral("Zoom call"));
    EXPECT_EQ(view.rows()[0]->accessibleLabel().section(QStringLiteral(", "), 1, 1), QStringLiteral("Zoom call"));
    ASSERT_EQ(view.rows()[0]->item().actions().size(), 1u);
    EXPECT_EQ(view.rows()[0]->item().actions()[0].meeting, QStringLiteral("Zoom call"));
    ASSERT_NE(view.summary(), nullptr);
    ASSERT_NE(view.summary()->actions(), nullptr);
    ASSERT_EQ(view.summary()->actions()->shownEntries().size(), 1);
    EXPECT_EQ(view.summary()->actions()->shownEntries()[0]->text(), QStringLiteral("send the deck to Anna"));

    // A change the recorder counts is read again: a rename shows at once.
    meeting->setSpeakerNames({{QStringLiteral("Speaker 2"), QStringLiteral("Anja")}});
    save();
    recorder.bumpRevision();
    ASSERT_NE(view.summary(), nullptr);
    ASSERT_NE(view.summary()->actions(), nullptr);
    EXPECT_EQ(view.summary()->actions()->shownEntries()[0]->text(), QStringLiteral("send the deck to Anja"));
}

// The day's calendar holds a call cancelled in its join window, then a call at 10:30: the cancelled
// one keeps its row, which says so and offers nothing to join, and the page features the other.
TEST_F(Fed, ACancelledCallKeepsARowThatOffersNothingAndTheNextCallIsFeatured)
{
    const auto stored = [](const QString& id, const QString& title, const QDateTime& start, bool isCancelled) {
        platform::calendar::StoreEvent event;
        event.identifier = id;
        event.title = title;
        event.start = start;
        event.end = start.addSecs(1800);
        event.url = QStringLiteral("https://example.zoom.us/j/123");
        platform::calendar::Participant guest;
        guest.name = QStringLiteral("Dana Lee");
        event.attendees = QList<platform::calendar::Participant>{guest};
        if (isCancelled)
            event.status = platform::calendar::EventStatus::cancelled;
        return event;
    };
    calendarStore.list = {stored(QStringLiteral("review"), QStringLiteral("Design review"), todaytest::at(10, 0), true),
                          stored(QStringLiteral("demo"), QStringLiteral("Customer demo"), todaytest::at(10, 30), false)};
    calendar->reload();
    testsupport::runQueuedWork(); // the calendar answers on the event loop

    TodayView view({state, recorder, clock}, [this](const QDateTime& now) { return feed->agenda(now); }, LastTime{});
    view.resize(940, 600);
    showAndWait(view);
    const std::vector<TodayRow*> rows = view.rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->item().state, State::cancelled);
    EXPECT_EQ(statusText(rows[0]->item(), todaytest::at(9, 50)), QStringLiteral("Cancelled"));
    EXPECT_FALSE(rows[0]->showsJoinButton());
    EXPECT_FALSE(rows[0]->showsTranscribeButton());
    EXPECT_EQ(rows[1]->item().state, State::next);
    ASSERT_NE(view.details(), nullptr);
    EXPECT_EQ(view.details()->titleText(), QStringLiteral("Customer demo"));
    saveScreenshot(view, QStringLiteral("today-page-cancelled-call"));

    // Its details, when picked, say the same and offer no Join.
    TodayDetails pane({state, recorder, clock}, rows[0]->item(), todaytest::at(9, 50), {}, std::nullopt, {}, {});
    EXPECT_EQ(pane.statusLine(), QStringLiteral("Cancelled"));
    EXPECT_FALSE(pane.showsJoinButton());
}

// The day's meetings are read from the file by their start, from the host zone's midnight up to the
// next one, newest first; the meetings of the days around stay out.
TEST_F(Fed, ReadsTheMeetingsStartedFromMidnightToMidnightInTheHostsZone)
{
    const QTimeZone warsaw("Europe/Warsaw"); // an hour ahead of UTC in March
    ASSERT_TRUE(warsaw.isValid());
    const QDateTime midnight(QDate(2026, 3, 10), QTime(0, 0), warsaw);
    struct Case {
        qint64 msFromMidnight;
        bool today;
    };
    constexpr qint64 hour = 3'600'000;
    const std::vector<Case> cases{
        {12 * hour, true}, {-1, false}, {0, true}, {24 * hour - 1, true}, {24 * hour, false}, {-hour, false}, {hour, true},
    };
    std::vector<QUuid> expected;
    for (const Case& c : cases) {
        auto meeting = meetingAt(midnight.addMSecs(c.msFromMidnight).toUTC(), 10);
        if (c.today)
            expected.push_back(meeting->id());
    }
    save();

    TodayFeed warsawFeed(TodayFeed::Sources{*sessions, *calendar, recorder, [] { return QStringLiteral("Mia"); },
                                            [warsaw] { return warsaw; }});
    const QDateTime now = midnight.addSecs(15 * 3600).toUTC();
    const std::vector<TodayAgenda::Item> items = warsawFeed.agenda(now);
    std::vector<QUuid> read;
    for (const AgendaSession& session : warsawFeed.sessions())
        read.push_back(session.id);
    const std::vector<QUuid> newestFirst{expected[2], expected[0], expected[3], expected[1]};
    EXPECT_EQ(read, newestFirst);
    EXPECT_EQ(items.size(), 4u);
}

} // namespace
