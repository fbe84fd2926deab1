// The dashboard window's strips and its mouse navigation, offscreen: the recording status strip over a
// stand-in recorder, the count lines, the next-meeting strip over a calendar in memory and a clock moved
// by hand, and back, forward, swipes and clicks into the sidebar sent to the window as the desktop
// sends them.

#include "nalto/calendar/calendar_service.h"
#include "nalto/calendar/today_calendar.h"
#include "nalto/ui/kit/dashboard_activity_status.h"
#include "nalto/ui/kit/count_texts.h"
#include "nalto/ui/state/dashboard_state.h"
#include "nalto/ui/kit/mouse_navigation.h"
#include "nalto/ui/dashboard/next_meeting_strip.h"
#include "nalto/ui/kit/recording_timer.h"
#include "nalto/ui/kit/view_style.h"
#include "platform/defaults/user_defaults.h"

#include "../state/fake_recorder.h"
#include "manual_clock.h"
#include "../state/manual_state_clock.h"
#include "memory_calendar.h"
#include "test_env.h"
#include "today_items.h"
#include "queued_work.h"

#include <QAccessible>
#include <QApplication>
#include <QListView>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <unicode/locid.h>

using namespace nalto::ui;
using namespace std::chrono_literals;
using todaytest::at;
using todaytest::uuid;

namespace {

const auto* const zoneUtc = ::testing::AddGlobalTestEnvironment(new testsupport::ZoneUtc);

class English : public ::testing::Environment {
public:
    void SetUp() override
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
        ASSERT_TRUE(U_SUCCESS(status));
    }
};
const auto* const english = ::testing::AddGlobalTestEnvironment(new English);

// A state with the day of the fixtures and no system services.
struct StateHost {
    platform::UserDefaults defaults{testsupport::freshDir() + QStringLiteral("/Nalto.conf")};
    ManualStateClock stateClock{at(9, 49)};
    DashboardState state{{defaults, stateClock, QStringLiteral("1.0.0"), {}, std::nullopt, std::nullopt}};
};

// --- Count lines

TEST(CountTexts, FinishingTranscripts)
{
    EXPECT_EQ(processingCountText(0), std::nullopt);
    EXPECT_EQ(processingCountText(1), QStringLiteral("Finishing 1 transcript"));
    EXPECT_EQ(processingCountText(12), QStringLiteral("Finishing 12 transcripts"));
    EXPECT_EQ(processingCountText(1234), QStringLiteral("Finishing 1234 transcripts")); // plain digits
}

TEST(CountTexts, DictionaryTermsAndMatchesInTheLocale)
{
    const icu::Locale us("en_US");
    const icu::Locale german("de_DE");
    struct Case {
        int total;
        int matching;
        bool searching;
        const icu::Locale& locale;
        QString text;
    };
    const std::vector<Case> cases{
        {40, 0, true, us, QStringLiteral("No matches")},
        {40, 1, true, us, QStringLiteral("1 matching")},
        {9000, 1234, true, us, QStringLiteral("1,234 matching")},
        {0, 0, false, us, QStringLiteral("0 terms")},
        {1, 0, false, us, QStringLiteral("1 term")},
        {1234, 3, false, us, QStringLiteral("1,234 terms")},
        {1234, 0, false, german, QStringLiteral("1.234 terms")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(dictionaryCountText(c.total, c.matching, c.searching, c.locale), c.text);
    }
}

TEST(CountTexts, TheSidebarCountsTheMeetingsItListsWithTheLocalesGrouping)
{
    const icu::Locale us("en_US");
    const icu::Locale german("de_DE");
    struct Case {
        int count;
        int total;
        bool filtering;
        const icu::Locale& locale;
        QString text;
    };
    const std::vector<Case> cases{
        {0, 0, true, us, QStringLiteral("No matches")},
        {1, 1, true, us, QStringLiteral("1 matching")},
        {12345, 12345, true, german, QStringLiteral("12.345 matching")},
        {0, 0, false, us, QStringLiteral("0")},
        {3, 10000, false, us, QStringLiteral("10,000")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(matchCountLabel(c.count, c.total, c.filtering, c.locale), c.text);
    }
}

// --- The recording status strip

class StatusStrip : public ::testing::Test, protected StateHost {
protected:
    testsupport::ManualClock clock{at(10, 0)};
    FakeRecorder recorder;
    DashboardActivityStatus strip{recorder, state, clock};
};

TEST_F(StatusStrip, ShowsTheFirstStateThatHoldsOfTheRecording)
{
    struct Case {
        const char* what;
        bool paused, micStalled, remoteSilent;
        std::optional<QString> capture;
        QString symbol;
        QColor color;
        QString label;
        QString help;
    };
    const QString capturing = QStringLiteral("Capturing Zoom");
    const std::vector<Case> cases{
        {"paused with a stalled microphone", true, true, true, capturing, QStringLiteral("pause.circle.fill"),
         systemOrange(), QStringLiteral("Transcribing paused"),
         QStringLiteral("Paused: nothing is captured until you resume. Click to show this meeting.")},
        {"microphone stalled", false, true, true, capturing, QStringLiteral("mic.slash.fill"), systemOrange(),
         QStringLiteral("Transcribing, microphone not delivering audio"),
         QStringLiteral("Your microphone is not delivering audio; reconnecting\u2026")},
        {"others silent", false, false, true, capturing, QStringLiteral("speaker.slash.fill"), systemOrange(),
         QStringLiteral("Transcribing, others silent"),
         QStringLiteral("Nalto hasn't heard anyone else in this call yet. If others are speaking, their side isn't "
                        "being captured. Click to show this meeting.")},
        {"recording", false, false, false, capturing, QStringLiteral("record.circle.fill"), systemRed(),
         QStringLiteral("Transcribing"),
         QStringLiteral("Transcribing \u00B7 Capturing Zoom \u00B7 Click to show this meeting.")},
        {"recording without a capture line", false, false, false, std::nullopt, QStringLiteral("record.circle.fill"),
         systemRed(), QStringLiteral("Transcribing"), QStringLiteral("Transcribing \u00B7 Click to show this meeting.")},
    };
    recorder.setRecordingStart(at(9, 58));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        recorder.setPaused(c.paused);
        recorder.setWarnings(c.micStalled, c.remoteSilent);
        recorder.setCaptureDescription(c.capture);
        EXPECT_TRUE(strip.showsStatus());
        EXPECT_EQ(strip.look().symbol, c.symbol);
        EXPECT_EQ(strip.look().color, c.color);
        EXPECT_EQ(strip.statusButton()->accessibleName(), c.label);
        EXPECT_EQ(strip.statusButton()->toolTip(), c.help);
        EXPECT_EQ(strip.statusButton()->accessibleDescription(), QStringLiteral("Shows this meeting"));
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(strip.statusButton());
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->role(), QAccessible::Button);
        EXPECT_EQ(element->text(QAccessible::Name), c.label);
        EXPECT_EQ(element->childCount(), 0); // the symbol and the time are not announced on their own
        const RecordingTimer& timer = *strip.timer();
        EXPECT_EQ(timer.palette().color(timer.foregroundRole()), c.paused ? systemOrange() : systemRed());
    }
}

TEST_F(StatusStrip, OffersStartWhileNothingRecordsAndAfterAFailedStart)
{
    strip.show();
    EXPECT_FALSE(strip.showsStatus());
    EXPECT_TRUE(strip.startButton()->isVisible());
    EXPECT_FALSE(strip.stopButton()->isVisible()); // the hidden half takes no focus and is not announced
    EXPECT_EQ(strip.startButton()->toolTip(), QStringLiteral("Start transcribing the call on this computer (Ctrl+R)"));
    strip.startButton()->click();
    EXPECT_EQ(recorder.starts, 1);

    recorder.setRecordingStart(at(10, 0));
    EXPECT_TRUE(strip.showsStatus());
    EXPECT_FALSE(strip.startButton()->isVisible());
    EXPECT_TRUE(strip.stopButton()->isVisible());
    strip.stopButton()->click();
    EXPECT_EQ(recorder.stops, 1);

    recorder.setRecordingStart(std::nullopt); // the start failed, or the recording ended
    EXPECT_FALSE(strip.showsStatus());
    EXPECT_EQ(strip.timer()->text(), QStringLiteral("00:00"));
}

TEST_F(StatusStrip, StatusShowsTheMeetingUnderWayAndNothingWithoutOne)
{
    state.navigation().setSelection(Destination::dictionary());
    recorder.setRecordingStart(at(9, 58));
    strip.statusButton()->click();
    EXPECT_EQ(state.navigation().selection(), Destination::dictionary());
    EXPECT_EQ(state.navigation().backStack().size(), 1u);

    recorder.current = uuid(4);
    strip.statusButton()->click();
    EXPECT_EQ(state.navigation().selection(), Destination::meeting(uuid(4)));
    ASSERT_EQ(state.navigation().backStack().size(), 2u);
    EXPECT_EQ(state.navigation().backStack().back(), Destination::dictionary());
}

TEST_F(StatusStrip, KeepsOneWidthBeforeDuringAndAfterARecording)
{
    strip.show();
    const QSize idle = strip.sizeHint();
    recorder.setRecordingStart(at(8, 0)); // "2:00:00", the widest the timer gets today
    recorder.setPaused(true);
    const QSize recording = strip.sizeHint();
    recorder.setRecordingStart(std::nullopt);
    EXPECT_EQ(recording, idle);
    EXPECT_EQ(strip.sizeHint(), idle);
    EXPECT_GE(idle.width(), strip.startButton()->sizeHint().width());
}

TEST_F(StatusStrip, PauseButtonAsksForTheOtherStateAndFollowsIt)
{
    recorder.setRecordingStart(at(9, 58));
    PauseButton& pause = *strip.pauseButton();
    EXPECT_EQ(pause.symbol(), QStringLiteral("pause.fill"));
    EXPECT_EQ(pause.accessibleName(), QStringLiteral("Pause"));
    EXPECT_EQ(pause.toolTip(), QStringLiteral("Pause transcribing: nothing is captured until you resume (Ctrl+P)"));
    pause.click();
    EXPECT_EQ(recorder.pauses, 1);
    EXPECT_EQ(pause.symbol(), QStringLiteral("play.fill"));
    EXPECT_EQ(pause.accessibleName(), QStringLiteral("Resume"));
    EXPECT_EQ(pause.toolTip(), QStringLiteral("Resume transcribing (Ctrl+P)"));
    pause.click();
    EXPECT_EQ(recorder.resumes, 1);
    EXPECT_EQ(pause.symbol(), QStringLiteral("pause.fill"));
}

// Pixels of the widget as drawn now in its palette's accent, the colour of its focus ring.
int accentPixels(QWidget& widget)
{
    const QImage image = widget.grab().toImage();
    const QColor accent = accentColor(widget.palette());
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            count += std::abs(pixel.red() - accent.red()) + std::abs(pixel.green() - accent.green()) +
                         std::abs(pixel.blue() - accent.blue()) <
                     60;
        }
    return count;
}

// The status button (its face is the timer) and the toolbar buttons beside it show a focus ring only
// when the keyboard brought the focus there, not when the window coming forward or a click did.
TEST_F(StatusStrip, ShowsAFocusRingOnlyForTheKeyboardsFocus)
{
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* shown = new DashboardActivityStatus(recorder, state, clock);
    column->addWidget(shown);
    recorder.setRecordingStart(at(9, 58));
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QAbstractButton* status = shown->statusButton();
    // What the window does for its first control as it comes forward.
    status->setFocus(Qt::ActiveWindowFocusReason);
    ASSERT_TRUE(status->hasFocus());
    EXPECT_EQ(accentPixels(*status), 0) << "focus from the window coming forward";
    QTest::mouseClick(status, Qt::LeftButton);
    EXPECT_EQ(accentPixels(*status), 0) << "after a click";
    QTest::mouseClick(shown->pauseButton(), Qt::LeftButton);
    EXPECT_EQ(accentPixels(*shown->pauseButton()), 0) << "pause, after a click";

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(shown->pauseButton()->hasFocus());
    EXPECT_GT(accentPixels(*shown->pauseButton()), 0) << "pause, reached with Tab";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    ASSERT_TRUE(status->hasFocus());
    EXPECT_GT(accentPixels(*status), 0) << "the status, reached with Shift+Tab";
}

TEST(ToolbarIconButtons, FillWhilePressedOrHoveredAndTakeClicksOnlyInTheirCircle)
{
    ToolbarIconButton button;
    button.setSymbol(QStringLiteral("stop.fill"), QStringLiteral("Stop"));
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    EXPECT_EQ(button.size(), QSize(28, 28));
    EXPECT_EQ(button.accessibleName(), QStringLiteral("Stop"));
    EXPECT_EQ(button.fillOpacity(), 0);

    QEnterEvent enter(QPointF(14, 14), QPointF(14, 14), QPointF(button.mapToGlobal(QPoint(14, 14))));
    QApplication::sendEvent(&button, &enter);
    QTRY_COMPARE(button.fillOpacity(), 0.1); // faded in
    button.setDown(true);
    EXPECT_EQ(button.fillOpacity(), 0.2);
    button.setDown(false);
    button.setEnabled(false);
    EXPECT_EQ(button.fillOpacity(), 0);
    button.setEnabled(true);

    int clicks = 0;
    QObject::connect(&button, &QToolButton::clicked, [&] { ++clicks; });
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(1, 1)); // the square's corner, outside the circle
    EXPECT_EQ(clicks, 0);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(14, 14));
    EXPECT_EQ(clicks, 1);
}

TEST(RecordingTimerText, CountsWholeSecondsFromTheStartPausesIncluded)
{
    testsupport::ManualClock clock{at(10, 59, 59)};
    RecordingTimer timer(clock);
    timer.setRecording(at(10, 0), false);
    EXPECT_EQ(timer.text(), QStringLiteral("59:59"));
    EXPECT_EQ(timer.palette().color(timer.foregroundRole()), systemRed());
    clock.advance(1s);
    EXPECT_EQ(timer.text(), QStringLiteral("1:00:00"));

    // Paused: orange, and still counting the time since the start.
    timer.setRecording(at(10, 0), true);
    EXPECT_EQ(timer.palette().color(timer.foregroundRole()), systemOrange());
    clock.advance(10s);
    EXPECT_EQ(timer.text(), QStringLiteral("1:00:10"));
    // Resumed: red again, without a jump.
    timer.setRecording(at(10, 0), false);
    EXPECT_EQ(timer.palette().color(timer.foregroundRole()), systemRed());
    EXPECT_EQ(timer.text(), QStringLiteral("1:00:10"));

    timer.setRecording(at(1, 0), false);
    EXPECT_EQ(timer.text(), QStringLiteral("10:00:10"));

    // A start a little ahead (the clock was set back) reads 00:00 and ticks on from the start.
    timer.setRecording(clock.now().addMSecs(1500), false);
    EXPECT_EQ(timer.text(), QStringLiteral("00:00"));
    clock.advance(2500ms);
    EXPECT_EQ(timer.text(), QStringLiteral("00:01"));

    timer.setRecording(std::nullopt, false);
    EXPECT_EQ(timer.text(), QStringLiteral("00:00"));
    EXPECT_EQ(clock.nextDeadline(), std::nullopt); // no timer while nothing records
}

// --- The next-meeting strip

platform::calendar::StoreEvent storeEvent(const QString& id, const QString& title, const QDateTime& start, int minutes,
                                          const QString& url = {})
{
    platform::calendar::StoreEvent e;
    e.identifier = id;
    e.title = title;
    e.start = start;
    e.end = start.addSecs(minutes * 60);
    if (!url.isEmpty())
        e.url = url;
    platform::calendar::Participant guest;
    guest.name = QStringLiteral("Dana Lee");
    e.attendees = QList<platform::calendar::Participant>{guest};
    return e;
}

class NextStrip : public ::testing::Test, protected StateHost {
protected:
    void SetUp() override
    {
        defaults.set(CalendarService::accessKey, QStringLiteral("granted"));
        service = std::make_unique<CalendarService>(store, defaults, [](std::function<void(bool)> answer) { answer(true); });
        calendar = std::make_unique<TodayCalendar>(*service, clock);
        calendar->setSource(TodayCalendar::Source{service.get(), true, QDateTime(QDate(2026, 3, 10), QTime(0, 0), Qt::UTC)});
    }

    void events(QList<platform::calendar::StoreEvent> list)
    {
        store.list = std::move(list);
        calendar->reload();
        testsupport::runQueuedWork(); // the calendar answers on the event loop
    }

    std::unique_ptr<NextMeetingStrip> strip()
    {
        auto made = std::make_unique<NextMeetingStrip>(state, *calendar, clock, [this](const QUrl& url) {
            opened << url;
            return true;
        });
        made->resize(300, made->sizeHint().height());
        made->show();
        return made;
    }

    testsupport::MemoryCalendar store;
    testsupport::ManualClock clock{at(9, 49)};
    std::unique_ptr<CalendarService> service;
    std::unique_ptr<TodayCalendar> calendar;
    QList<QUrl> opened;
};

const QString zoomLink = QStringLiteral("https://example.zoom.us/j/123");

TEST_F(NextStrip, NamesTheCallThenOffersToJoinItThenMovesOn)
{
    events({storeEvent(QStringLiteral("review"), QStringLiteral("Design review"), at(10, 0), 30, zoomLink),
            storeEvent(QStringLiteral("demo"), QStringLiteral("Customer demo"), at(15, 30), 60)});
    auto next = strip();
    EXPECT_EQ(next->text(), QStringLiteral("Next: Design review"));
    EXPECT_EQ(next->symbol(), QStringLiteral("clock"));
    EXPECT_EQ(next->timeText(), QStringLiteral("10:00\u202FAM"));
    EXPECT_EQ(next->button()->accessibleName(), QStringLiteral("Next: Design review, at 10:00\u202FAM"));
    EXPECT_EQ(next->button()->toolTip(), QStringLiteral("Show Design review in Today"));
    EXPECT_EQ(clock.nextDeadline(), std::chrono::milliseconds(60s)); // asleep until the join window opens

    clock.advanceTo(at(9, 50));
    EXPECT_TRUE(next->isJoinable());
    EXPECT_EQ(next->text(), QStringLiteral("Join: Design review"));
    EXPECT_EQ(next->symbol(), QStringLiteral("video"));
    EXPECT_EQ(next->button()->toolTip(), QStringLiteral("Join Design review"));
    EXPECT_EQ(next->button()->accessibleName(), QStringLiteral("Join Design review, at 10:00\u202FAM"));
    next->button()->click();
    EXPECT_EQ(opened, QList<QUrl>{QUrl(zoomLink)});
    EXPECT_EQ(state.navigation().selection(), std::nullopt);

    clock.advanceTo(at(10, 10));
    EXPECT_EQ(next->text(), QStringLiteral("Next: Customer demo"));
    clock.advanceTo(at(15, 30));
    EXPECT_EQ(next->next(), std::nullopt);
    EXPECT_EQ(next->sizeHint().height(), 0); // no row and no divider
    EXPECT_EQ(clock.nextDeadline(), std::nullopt);
}

TEST_F(NextStrip, ACallWithoutALinkIsNextUntilItsStart)
{
    events({storeEvent(QStringLiteral("plan"), QStringLiteral("Planning"), at(10, 0), 30)});
    auto next = strip();
    for (const QDateTime& moment : {at(9, 49), at(9, 55), at(9, 59, 59)}) {
        clock.advanceTo(moment);
        EXPECT_EQ(next->text(), QStringLiteral("Next: Planning")) << moment.toString(Qt::ISODate).toStdString();
    }
    clock.advanceTo(at(10, 0));
    EXPECT_EQ(next->next(), std::nullopt);
}

TEST_F(NextStrip, AChangeDueSoonerThanASecondStillSleepsASecond)
{
    clock.advanceTo(at(9, 49, 59).addMSecs(800));
    events({storeEvent(QStringLiteral("review"), QStringLiteral("Design review"), at(10, 0), 30, zoomLink)});
    auto next = strip();
    EXPECT_EQ(next->text(), QStringLiteral("Next: Design review"));
    EXPECT_EQ(clock.nextDeadline(), std::chrono::milliseconds(1000));
}

TEST_F(NextStrip, NewEventsAreTakenAtOnceNotAtTheNextWaking)
{
    events({storeEvent(QStringLiteral("review"), QStringLiteral("Design review"), at(10, 0), 30, zoomLink)});
    auto next = strip();
    store.replace({storeEvent(QStringLiteral("review"), QStringLiteral("Design review"), at(9, 52), 30)});
    clock.advance(std::chrono::milliseconds(TodayCalendar::debounceMs)); // the calendar's reload delay
    EXPECT_EQ(next->next()->start, at(9, 52));
    EXPECT_EQ(clock.nextDeadline(), std::chrono::milliseconds(3min - 1s));
}

TEST_F(NextStrip, NextShowsTodayWithTheCallInFocus)
{
    events({storeEvent(QStringLiteral("review"), QStringLiteral("Design review"), at(10, 0), 30, zoomLink)});
    auto next = strip();
    state.navigation().setSelection(Destination::meeting(uuid(1)));
    QStringList order;
    QObject::connect(&state.navigation(), &DashboardNavigation::selectionChanged, [&] { order << QStringLiteral("selection"); });
    QObject::connect(&state, &DashboardState::todayEventChanged, [&] { order << QStringLiteral("todayEvent"); });
    next->button()->click();
    EXPECT_EQ(order, (QStringList{QStringLiteral("selection"), QStringLiteral("todayEvent")}));
    EXPECT_EQ(state.navigation().selection(), Destination::today());
    EXPECT_EQ(state.todayEvent(), next->next()->occurrenceID());
    EXPECT_EQ(state.navigation().backStack().back(), Destination::meeting(uuid(1))); // one step back to the meeting
    EXPECT_TRUE(opened.isEmpty());
}

// A call cancelled while the strip shows it gives its place to the next call as soon as the
// calendar is read again, in its join window too.
TEST_F(NextStrip, ACancelledCallGivesWayToTheNextOne)
{
    const auto review = storeEvent(QStringLiteral("review"), QStringLiteral("Design review"), at(10, 0), 30, zoomLink);
    const auto demo = storeEvent(QStringLiteral("demo"), QStringLiteral("Customer demo"), at(15, 30), 60, zoomLink);
    events({review, demo});
    auto next = strip();
    clock.advanceTo(at(9, 50));
    ASSERT_EQ(next->text(), QStringLiteral("Join: Design review"));

    auto cancelledReview = review;
    cancelledReview.status = platform::calendar::EventStatus::cancelled;
    store.replace({cancelledReview, demo});
    clock.advance(std::chrono::milliseconds(TodayCalendar::debounceMs));
    EXPECT_EQ(next->text(), QStringLiteral("Next: Customer demo"));
    EXPECT_FALSE(next->isJoinable());
    next->button()->click();
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(state.todayEvent(), next->next()->occurrenceID());
}

TEST_F(NextStrip, ShowsNothingWithoutACall)
{
    auto declined = storeEvent(QStringLiteral("x"), QStringLiteral("Declined"), at(11, 0), 30);
    platform::calendar::Participant me;
    me.name = QStringLiteral("Me");
    me.isCurrentUser = true;
    me.declined = true;
    declined.attendees->append(me);
    events({declined});
    auto next = strip();
    EXPECT_EQ(next->next(), std::nullopt);
    EXPECT_EQ(next->sizeHint().height(), 0);
    next->button()->click();
    EXPECT_EQ(state.navigation().selection(), std::nullopt);
}

// --- Mouse navigation

// Counts the presses that reach it.
class Probe : public QWidget {
public:
    using QWidget::QWidget;
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        ++presses;
        event->accept();
    }
};

QListView* listOf(int rows, QWidget* parent)
{
    auto* model = new QStandardItemModel(parent);
    for (int i = 0; i < rows; ++i)
        model->appendRow(new QStandardItem(QStringLiteral("Meeting %1").arg(i + 1)));
    auto* view = new QListView(parent);
    view->setModel(model);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return view;
}

class Mouse : public ::testing::Test, protected StateHost {
protected:
    void SetUp() override
    {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* splitter = new QSplitter(&window);
        layout->addWidget(splitter);
        sidebar = listOf(3, splitter);
        auto* detail = new QWidget(splitter);
        auto* detailLayout = new QVBoxLayout(detail);
        otherList = listOf(1, detail);
        probe = new Probe(detail);
        probe->setMinimumHeight(120);
        detailLayout->addWidget(otherList);
        detailLayout->addWidget(probe);
        splitter->addWidget(sidebar);
        splitter->addWidget(detail);
        window.resize(600, 400);
        navigation.setWindow(&window);
        navigation.install(state);
        uptime = 50; // the window becomes active now
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        uptime = 51;

        state.navigation().setSelection(Destination::today());
        state.navigation().setSelection(Destination::meeting(uuid(1)));
        state.navigation().setSelection(Destination::meeting(uuid(2)));
    }

    QPoint in(QWidget* widget, QPoint at) const { return widget->mapTo(&window, at); }
    QPoint onProbe() const { return in(probe, probe->rect().center()); }
    QPoint emptySidebar() const { return in(sidebar->viewport(), {20, sidebar->viewport()->height() - 10}); }
    QPoint firstRow() const { return in(sidebar->viewport(), sidebar->visualRect(sidebar->model()->index(0, 0)).center()); }
    void press(Qt::MouseButton button, QPoint at, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mousePress(window.windowHandle(), button, modifiers, at);
        QTest::mouseRelease(window.windowHandle(), button, modifiers, at);
    }
    // Sends a swipe at the given angle; true when something took it.
    bool swipe(qreal angle)
    {
        const QPointF at = QPointF(onProbe());
        QNativeGestureEvent event(Qt::SwipeNativeGesture, QPointingDevice::primaryPointingDevice(), 3, at, at,
                                  window.mapToGlobal(at), angle, {});
        return QApplication::sendEvent(window.windowHandle(), &event) && event.isAccepted();
    }

    double uptime = 0;
    QWidget window;
    QListView* sidebar = nullptr;
    QListView* otherList = nullptr;
    Probe* probe = nullptr;
    MouseNavigation navigation{[this] { return uptime; }};
};

TEST_F(Mouse, BackAndForwardButtonsStepThroughTheHistoryAndAreSwallowed)
{
    press(Qt::BackButton, onProbe());
    EXPECT_EQ(state.navigation().selection(), Destination::meeting(uuid(1)));
    press(Qt::ForwardButton, onProbe());
    EXPECT_EQ(state.navigation().selection(), Destination::meeting(uuid(2)));
    EXPECT_EQ(probe->presses, 0);

    press(Qt::MiddleButton, onProbe());
    EXPECT_EQ(state.navigation().selection(), Destination::meeting(uuid(2)));
    EXPECT_EQ(probe->presses, 1);

    navigation.install(state); // once installed, once only: one press is one step
    press(Qt::BackButton, onProbe());
    EXPECT_EQ(state.navigation().selection(), Destination::meeting(uuid(1)));
}

TEST_F(Mouse, ButtonsOverAnotherWindowPassOn)
{
    Probe settings;
    settings.resize(200, 200);
    settings.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&settings));
    QTest::mousePress(settings.windowHandle(), Qt::BackButton, {}, {20, 20});
    EXPECT_EQ(state.navigation().selection(), Destination::meeting(uuid(2)));
    EXPECT_EQ(settings.presses, 1);
}

TEST_F(Mouse, HorizontalSwipesGoBackOrForwardAndUprightOnesPass)
{
    EXPECT_TRUE(swipe(180)); // leftward
    EXPECT_EQ(state.navigation().selection(), Destination::meeting(uuid(1)));
    EXPECT_TRUE(swipe(0)); // rightward
    EXPECT_EQ(state.navigation().selection(), Destination::meeting(uuid(2)));
    swipe(90);
    swipe(270);
    EXPECT_EQ(state.navigation().selection(), Destination::meeting(uuid(2)));
    EXPECT_EQ(state.navigation().backStack().size(), 2u);
}

TEST_F(Mouse, AClickInEmptySidebarSpaceShowsTodayWithoutAFocusedCall)
{
    ASSERT_TRUE(window.isActiveWindow());
    state.navigation().setSelection(Destination::today());
    state.setTodayEvent(QStringLiteral("review@1773136800"));
    uptime = 50.6;
    press(Qt::LeftButton, emptySidebar());
    EXPECT_EQ(state.navigation().selection(), Destination::today());
    EXPECT_EQ(state.todayEvent(), std::nullopt);

    state.navigation().setSelection(Destination::meeting(uuid(3)));
    press(Qt::LeftButton, emptySidebar());
    EXPECT_EQ(state.navigation().selection(), Destination::today());
    EXPECT_EQ(state.navigation().backStack().back(), Destination::meeting(uuid(3)));
}

TEST_F(Mouse, OtherClicksLeaveTheSelection)
{
    const QPoint scrollBar = in(sidebar->verticalScrollBar(), {4, sidebar->verticalScrollBar()->height() - 10});
    const QPoint otherEmpty = in(otherList->viewport(), {20, otherList->viewport()->height() - 10});
    struct Case {
        const char* what;
        double at;
        QPoint where;
        Qt::KeyboardModifiers modifiers;
    };
    const std::vector<Case> cases{
        {"0.3 s after activation", 50.3, emptySidebar(), {}},
        {"with Ctrl held", 51, emptySidebar(), Qt::ControlModifier},
        {"on the scroll bar", 51, scrollBar, {}},
        {"in a list of another pane", 51, otherEmpty, {}},
        {"on a row", 51, firstRow(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uptime = c.at;
        press(Qt::LeftButton, c.where, c.modifiers);
        EXPECT_EQ(state.navigation().selection(), Destination::meeting(uuid(2)));
    }
    // The click on the row still reached the list.
    EXPECT_EQ(sidebar->currentIndex().row(), 0);
}

TEST(MouseHit, EmptySpaceIsBelowTheRowsOfTheFirstPanesList)
{
    QWidget window;
    auto* splitter = new QSplitter(&window);
    QListView* list = listOf(2, splitter);
    splitter->addWidget(list);
    splitter->addWidget(new QWidget(splitter));
    splitter->resize(400, 300);
    window.resize(400, 300);
    window.show();
    const QPoint below = list->viewport()->mapTo(&window, QPoint(10, list->viewport()->height() - 5));
    const QPoint row = list->viewport()->mapTo(&window, list->visualRect(list->model()->index(1, 0)).center());
    EXPECT_TRUE(MouseNavigation::clickHitsEmptySidebarSpace(window, below));
    EXPECT_FALSE(MouseNavigation::clickHitsEmptySidebarSpace(window, row));
    EXPECT_FALSE(MouseNavigation::clickHitsEmptySidebarSpace(window, {399, 5})); // the other pane
}

} // namespace
