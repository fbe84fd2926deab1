#include "nalto/ui/state/dashboard_state.h"

#include "manual_state_clock.h"
#include "nalto/store/meeting_session.h"
#include "nalto/system/app_settings.h"
#include "platform/defaults/user_defaults.h"
#include "bus_order.h"
#include "logind_standin.h"
#include "services.h"
#include "test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <functional>

using namespace nalto::ui;
using MeetingGroups::ID;
using MeetingGroups::Kind;
using namespace std::chrono_literals;

namespace {

const QUuid meetingA = QUuid::fromString(QStringLiteral("{0a000000-0000-4000-8000-00000000000a}"));
const QUuid meetingB = QUuid::fromString(QStringLiteral("{0b000000-0000-4000-8000-00000000000b}"));
const QUuid meetingC = QUuid::fromString(QStringLiteral("{0c000000-0000-4000-8000-00000000000c}"));
const Destination A = Destination::meeting(meetingA);
const Destination B = Destination::meeting(meetingB);
const Destination C = Destination::meeting(meetingC);
const Destination today = Destination::today();
const Destination dictionary = Destination::dictionary();

// 23:00 on a Tuesday, one hour east of UTC.
QDateTime lateEvening()
{
    return QDateTime(QDate(2026, 3, 10), QTime(23, 0), Qt::OffsetFromUTC, 3600);
}

class StateTest : public ::testing::Test {
protected:
    StateTest()
        : defaults(testsupport::freshDir() + QStringLiteral("/Nalto.conf")), clock(lateEvening()),
          state(std::make_unique<DashboardState>(environment()))
    {
    }

    DashboardState::Environment environment(std::optional<QString> version = QStringLiteral("1.4.0"))
    {
        return {defaults, clock, std::move(version), [this] { ++activations; }, std::nullopt, std::nullopt};
    }

    platform::UserDefaults defaults;
    ManualStateClock clock;
    int activations = 0;
    std::unique_ptr<DashboardState> state;
};

// --- History.

struct HistoryCase {
    const char* name;
    std::function<void(DashboardState&)> steps;
    std::optional<Destination> selection;
    std::vector<Destination> back;
    std::vector<Destination> forward;
};

std::vector<Destination> distinctMeetings(int count)
{
    std::vector<Destination> all;
    for (int i = 0; i < count; ++i)
        all.push_back(Destination::meeting(QUuid::createUuidV5(QUuid(), QString::number(i))));
    return all;
}

const std::vector<Destination> sixty = distinctMeetings(60);

const HistoryCase historyCases[] = {
    {"FreshStateHasNothing", [](DashboardState&) {}, std::nullopt, {}, {}},
    {"BackAndForwardOnAFreshStateChangeNothing",
     [](DashboardState& s) {
         s.navigation().goBack();
         s.navigation().goForward();
     },
     std::nullopt, {}, {}},
    {"FromNoSelectionToAPushesToday", [](DashboardState& s) { s.navigation().setSelection(A); }, A, {today}, {}},
    {"SelectingTheShownMeetingAgainMakesNoStep",
     [](DashboardState& s) {
         s.navigation().setSelection(A);
         s.navigation().setSelection(A);
     },
     A, {today}, {}},
    {"TodayWhileNothingIsSelectedMakesNoStep", [](DashboardState& s) { s.navigation().setSelection(today); }, today, {}, {}},
    {"NothingWhileTodayIsShownMakesNoStep",
     [](DashboardState& s) {
         s.navigation().setSelection(today);
         s.navigation().setSelection(std::nullopt);
     },
     std::nullopt, {}, {}},
    {"SixtySelectionsKeepTheFiftyNewest",
     [](DashboardState& s) {
         for (const Destination& d : sixty)
             s.navigation().setSelection(d);
     },
     sixty[59], std::vector<Destination>(sixty.begin() + 9, sixty.begin() + 59), {}},
    {"ABBack",
     [](DashboardState& s) {
         s.navigation().setSelection(A);
         s.navigation().setSelection(B);
         s.navigation().goBack();
     },
     A, {today}, {B}},
    {"ABBackThenCEmptiesForwardAndPushesA",
     [](DashboardState& s) {
         s.navigation().setSelection(A);
         s.navigation().setSelection(B);
         s.navigation().goBack();
         s.navigation().setSelection(C);
     },
     C, {today, A}, {}},
    {"ForwardReturnsToTheMeetingLeftByBack",
     [](DashboardState& s) {
         s.navigation().setSelection(A);
         s.navigation().setSelection(B);
         s.navigation().goBack();
         s.navigation().goForward();
     },
     B, {today, A}, {}},
    {"ArrowKeyBetweenMeetingsPushesNothingButEmptiesForward",
     [](DashboardState& s) {
         s.navigation().setSelection(A);
         s.navigation().setSelection(C);
         s.navigation().goBack();
         s.navigation().setSelection(B, SelectionSource::arrowKey);
     },
     B, {today}, {}},
    {"ArrowKeyFromTodayPushesToday", [](DashboardState& s) { s.navigation().setSelection(A, SelectionSource::arrowKey); }, A,
     {today}, {}},
    {"ArrowKeyFromAMeetingToTheDictionaryPushes",
     [](DashboardState& s) {
         s.navigation().setSelection(A);
         s.navigation().setSelection(dictionary, SelectionSource::arrowKey);
     },
     dictionary, {today, A}, {}},
    {"BackWithNoSelectionGivesTodayToForward",
     [](DashboardState& s) {
         s.navigation().setSelection(A);
         s.navigation().setSelection(std::nullopt);
         s.navigation().goBack();
     },
     A, {today}, {today}},
    {"ForgettingBDropsItAndTheShownAAtTheEnd",
     [](DashboardState& s) {
         s.navigation().setSelection(A);
         s.navigation().setSelection(B);
         s.navigation().setSelection(A);
         s.navigation().forget(meetingB);
     },
     // [today, A, B] -> B gone -> [today, A] -> the last A is the one shown -> [today]
     A, {today}, {}},
    {"ForgettingCollapsesEqualNeighbours",
     [](DashboardState& s) {
         s.navigation().setSelection(A);
         s.navigation().setSelection(B);
         s.navigation().setSelection(A);
         s.navigation().setSelection(C);
         s.navigation().forget(meetingB);
     },
     // [today, A, B, A] -> [today, A, A] -> [today, A]
     C, {today, A}, {}},
    {"ForgettingTheShownMeetingDropsItEverywhere",
     [](DashboardState& s) {
         s.navigation().setSelection(B);
         s.navigation().setSelection(A);
         s.navigation().setSelection(C);
         s.navigation().goBack();
         s.navigation().forget(meetingA);
     },
     // the selection stays (the caller clears it); back [today, B], forward [C]
     A, {today, B}, {C}},
    {"DeleteFlowOfTheShownMeeting",
     [](DashboardState& s) {
         s.navigation().setSelection(A);
         s.navigation().setSelection(std::nullopt); // the menu clears the selection first
         s.navigation().forget(meetingA);
     },
     std::nullopt, {}, {}},
};

class History : public StateTest, public ::testing::WithParamInterface<HistoryCase> {};

TEST_P(History, EndsWithTheStacksOfTheEdgeList)
{
    const HistoryCase& c = GetParam();
    c.steps(*state);
    EXPECT_EQ(state->navigation().selection(), c.selection);
    EXPECT_EQ(state->navigation().backStack(), c.back);
    EXPECT_EQ(state->navigation().forwardStack(), c.forward);
    EXPECT_EQ(state->navigation().canGoBack(), !c.back.empty());
    EXPECT_EQ(state->navigation().canGoForward(), !c.forward.empty());
    EXPECT_LE(state->navigation().backStack().size() + state->navigation().forwardStack().size(), std::size_t(DashboardNavigation::historyLimit));
}

INSTANTIATE_TEST_SUITE_P(Steps, History, ::testing::ValuesIn(historyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StateTest, FlagsSignalOnlyWhenTheyFlip)
{
    QSignalSpy back(&state.get()->navigation(), &DashboardNavigation::canGoBackChanged);
    QSignalSpy forward(&state.get()->navigation(), &DashboardNavigation::canGoForwardChanged);
    QSignalSpy selection(&state.get()->navigation(), &DashboardNavigation::selectionChanged);
    state->navigation().setSelection(A);
    state->navigation().setSelection(B);
    state->navigation().setSelection(B);
    EXPECT_EQ(back.count(), 1);
    EXPECT_EQ(selection.count(), 2);
    state->navigation().goBack();
    state->navigation().goBack();
    EXPECT_EQ(forward.count(), 1);
    EXPECT_EQ(back.count(), 2); // true, then false once the stack is empty
    EXPECT_TRUE(state->navigation().isShowingToday());
}

struct TodayEventCase {
    const char* name;
    std::optional<Destination> selection;
    bool kept;
};

class TodayEvent : public StateTest, public ::testing::WithParamInterface<TodayEventCase> {};

TEST_P(TodayEvent, IsClearedOnlyWhenTheSelectionLeavesToday)
{
    state->setTodayEvent(QStringLiteral("event-1@2026-03-10"));
    QSignalSpy changed(state.get(), &DashboardState::todayEventChanged);
    state->navigation().setSelection(GetParam().selection);
    EXPECT_EQ(state->todayEvent().has_value(), GetParam().kept);
    EXPECT_EQ(changed.count(), GetParam().kept ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Selections, TodayEvent,
                         ::testing::Values(TodayEventCase{"Meeting", A, false},
                                           TodayEventCase{"Dictionary", dictionary, false},
                                           TodayEventCase{"Today", today, true},
                                           TodayEventCase{"Nothing", std::nullopt, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StateTest, BackToAMeetingClearsTheTodayEventToo)
{
    state->navigation().setSelection(A);
    state->navigation().goBack();
    state->setTodayEvent(QStringLiteral("event-1"));
    state->navigation().goForward();
    EXPECT_EQ(state->navigation().selection(), A);
    EXPECT_FALSE(state->todayEvent());
}

TEST_F(StateTest, ShowAndShowHistorySelectThroughTheHistory)
{
    QStringList opened;
    const auto open = [&](const QString& id) { opened << id; };
    state->show(nullptr, open);
    EXPECT_FALSE(state->navigation().selection());
    EXPECT_FALSE(state->navigation().canGoBack());

    const MeetingSession meeting(meetingA, Platform::Zoom, lateEvening(), TranscriptionLocale::automatic,
                                 QStringLiteral("Standup"));
    state->show(&meeting, open);
    EXPECT_EQ(state->navigation().selection(), A);
    EXPECT_EQ(state->navigation().backStack(), std::vector<Destination>{today});
    EXPECT_EQ(opened, (QStringList{QStringLiteral("dashboard"), QStringLiteral("dashboard")}));
    EXPECT_EQ(activations, 2);

    state->navigation().setSelection(B);
    QSignalSpy history(state.get(), &DashboardState::historySessionIDChanged);
    state->showHistory(meeting);
    state->showHistory(meeting);
    EXPECT_EQ(state->navigation().selection(), A);
    EXPECT_EQ(state->historySessionID(), meetingA);
    EXPECT_EQ(history.count(), 1);
    EXPECT_EQ(state->navigation().backStack(), (std::vector<Destination>{today, A, B}));
}

// --- The copied confirmation.

TEST_F(StateTest, ASecondCopyKeepsItsTextForTheWholeTime)
{
    QSignalSpy changed(state.get(), &DashboardState::copiedChanged);
    state->showCopied(QStringLiteral("Link"));
    clock.advance(1000ms);
    state->showCopied(QStringLiteral("Message"));
    EXPECT_EQ(state->copied(), QStringLiteral("Message"));
    clock.advance(1000ms); // the first copy's 1.5 s are over: it clears nothing
    EXPECT_EQ(state->copied(), QStringLiteral("Message"));
    clock.advance(499ms);
    EXPECT_EQ(state->copied(), QStringLiteral("Message"));
    clock.advance(1ms);
    EXPECT_FALSE(state->copied());
    EXPECT_EQ(changed.count(), 3); // Link, Message, cleared
}

TEST_F(StateTest, TheSameTextAgainRestartsTheTimeWithoutASignal)
{
    state->showCopied(QStringLiteral("Link"));
    QSignalSpy changed(state.get(), &DashboardState::copiedChanged);
    clock.advance(1400ms);
    state->showCopied(QStringLiteral("Link"));
    EXPECT_EQ(changed.count(), 0);
    clock.advance(1400ms);
    EXPECT_EQ(state->copied(), QStringLiteral("Link"));
    clock.advance(100ms);
    EXPECT_FALSE(state->copied());
}

// --- The current day.

TEST_F(StateTest, TodayIsTheStartOfTheLocalDay)
{
    EXPECT_EQ(state->today(), QDateTime(QDate(2026, 3, 10), QTime(0, 0), Qt::OffsetFromUTC, 3600));
}

TEST_F(StateTest, NoticesOnTheSameDaySignalNothing)
{
    QSignalSpy changed(state.get(), &DashboardState::todayChanged);
    clock.advance(30min);
    state->timeZoneDidChange();
    state->systemDidWake();
    // The same instant one hour further west is still the same day.
    clock.set(clock.now().toOffsetFromUtc(0));
    state->timeZoneDidChange();
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(StateTest, MidnightSignalsTheNewDayOnce)
{
    QSignalSpy changed(state.get(), &DashboardState::todayChanged);
    clock.advance(59min + 59s);
    EXPECT_EQ(changed.count(), 0);
    clock.advance(1s);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(state->today().date(), QDate(2026, 3, 11));
    state->timeZoneDidChange();
    state->systemDidWake();
    EXPECT_EQ(changed.count(), 1);
    // And the next midnight too.
    clock.advance(24h);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(clock.pendingTimers(), 1u);
}

TEST_F(StateTest, AZoneFurtherEastCanBeTomorrow)
{
    QSignalSpy changed(state.get(), &DashboardState::todayChanged);
    clock.set(clock.now().toOffsetFromUtc(3 * 3600)); // 01:00 the next day
    state->timeZoneDidChange();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(state->today().date(), QDate(2026, 3, 11));
}

TEST_F(StateTest, TheSystemZoneChangingToTomorrowIsSeen)
{
    QDir dir(testsupport::freshDir());
    for (const char* zone : {"Berlin", "Tokyo"}) {
        QFile file(dir.filePath(QString::fromUtf8(zone)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(zone);
    }
    const QString zoneFile = dir.filePath(QStringLiteral("localtime"));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("Berlin")), zoneFile));
    auto environment = this->environment();
    environment.zoneFile = zoneFile;
    DashboardState watching(environment);
    QSignalSpy changed(&watching, &DashboardState::todayChanged);

    clock.set(clock.now().toOffsetFromUtc(9 * 3600)); // 07:00 the next day in Tokyo
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("Tokyo")), zoneFile + QStringLiteral(".new")));
    ASSERT_TRUE(QFile::remove(zoneFile));
    ASSERT_TRUE(QFile::rename(zoneFile + QStringLiteral(".new"), zoneFile));
    EXPECT_TRUE(changed.wait(5000));
    EXPECT_EQ(watching.today().date(), QDate(2026, 3, 11));
}

TEST_F(StateTest, LogindAnnouncingAWakeOnALaterDayIsSeen)
{
    NALTO_NEED_SERVICE(testsupport::systemBus());
    testsupport::LogindStandIn logind;
    ASSERT_TRUE(logind.ownsName());
    auto environment = this->environment();
    environment.wakeBus = QDBusConnection::systemBus();
    DashboardState watching(environment);
    QSignalSpy changed(&watching, &DashboardState::todayChanged);

    ASSERT_TRUE(logind.prepareForSleep(true));
    clock.set(clock.now().addDays(1)); // asleep: no timer ran
    ASSERT_TRUE(testsupport::awaitMessagesFrom(QDBusConnection::systemBus(), testsupport::LogindStandIn::service()));
    EXPECT_EQ(changed.count(), 0) << "going to sleep is no wake";
    ASSERT_TRUE(logind.prepareForSleep(false));
    EXPECT_TRUE(changed.wait(5000));
    EXPECT_EQ(watching.today().date(), QDate(2026, 3, 11));
}

TEST_F(StateTest, WakingOnALaterDaySignalsOnce)
{
    QSignalSpy changed(state.get(), &DashboardState::todayChanged);
    clock.set(clock.now().addDays(2)); // asleep: no timer ran
    state->systemDidWake();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(state->today().date(), QDate(2026, 3, 12));
}

// --- Sections open by default.

ID month(int m)
{
    return ID{Kind::month, QDateTime(QDate(2026, m, 1), QTime(0, 0), Qt::OffsetFromUTC, 3600)};
}
const ID todaySection{Kind::today, QDateTime(QDate(2026, 3, 10), QTime(0, 0), Qt::OffsetFromUTC, 3600)};

TEST_F(StateTest, TheNewestSectionOpensAndStaysOpenThroughTheDay)
{
    EXPECT_EQ(state->list().openByDefault({month(2), month(1)}), (QSet<ID>{month(2)}));
    // A newer section above it: both open, the earlier one because it opened today.
    EXPECT_EQ(state->list().openByDefault({todaySection, month(2), month(1)}), (QSet<ID>{todaySection, month(2)}));
}

TEST_F(StateTest, ANewDayStartsTheRecordAgain)
{
    state->list().openByDefault({month(2), month(1)});
    clock.advance(2h);
    EXPECT_EQ(state->list().openByDefault({todaySection, month(2), month(1)}), (QSet<ID>{todaySection}));
}

TEST_F(StateTest, ANarrowedListRecordsNothing)
{
    for (const auto& narrow : std::vector<std::function<void()>>{
             [&] { state->list().setSearch(QStringLiteral("  budget\n")); },
             [&] { state->list().setDateFilter(MeetingDateFilter::monthOf(2026, 1)); }}) {
        state->list().setSearch({});
        state->list().setDateFilter(std::nullopt);
        state->list().openByDefault({month(2)});
        narrow();
        EXPECT_EQ(state->list().openByDefault({month(1), month(2)}), (QSet<ID>{month(1), month(2)}));
        state->list().setSearch({});
        state->list().setDateFilter(std::nullopt);
        // month(1) opened only while narrowed: it was not recorded.
        EXPECT_EQ(state->list().openByDefault({todaySection, month(1), month(2)}), (QSet<ID>{todaySection, month(2)}));
    }
}

TEST_F(StateTest, ABlankSearchDoesNotNarrow)
{
    state->list().setSearch(QStringLiteral(" \n\t"));
    EXPECT_TRUE(state->list().searchQuery().isEmpty());
    state->list().openByDefault({month(2)});
    EXPECT_EQ(state->list().openByDefault({month(1), month(2)}), (QSet<ID>{month(1), month(2)}));
}

TEST_F(StateTest, AnEmptyListOpensNothing)
{
    EXPECT_TRUE(state->list().openByDefault({}).isEmpty());
}

// --- The taskbar setting.

TEST_F(StateTest, ShowInDockIsReadFromTheDefaults)
{
    defaults.set(AppSettings::Key::showInDock, true);
    DashboardState fresh(environment());
    EXPECT_TRUE(fresh.showInDock());
    EXPECT_FALSE(state->showInDock());
}

TEST_F(StateTest, ShowInDockAssignedItsOwnValueStillWritesAndReactivates)
{
    QSignalSpy changed(state.get(), &DashboardState::showInDockChanged);
    QSignalSpy written(&defaults, &platform::UserDefaults::changed);
    state->setShowInDock(false);
    EXPECT_EQ(changed.count(), 0);
    ASSERT_EQ(written.count(), 1);
    EXPECT_EQ(written.at(0).at(0).toString(), QStringLiteral("showInDock"));
    EXPECT_EQ(defaults.typedBoolValue(AppSettings::Key::showInDock), false);
    // The re-activation waits for the current work to end.
    EXPECT_EQ(activations, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(activations, 1);

    state->setShowInDock(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(defaults.typedBoolValue(AppSettings::Key::showInDock), true);
    EXPECT_EQ(activations, 1); // showing in the taskbar needs no re-activation
}

// --- Settings and What's New.

TEST_F(StateTest, OpenSettingsSelectsThePageOpensTheWindowAndActivates)
{
    int windows = 0;
    QSignalSpy installed(state.get(), &DashboardState::openSettingsWindowChanged);
    state->setOpenSettingsWindow([&] { ++windows; });
    state->setOpenSettingsWindow([&] { ++windows; });
    EXPECT_EQ(installed.count(), 2); // actions are never compared
    QSignalSpy page(state.get(), &DashboardState::settingsPageChanged);
    state->openSettings(SettingsPage::summaries);
    state->openSettings(SettingsPage::summaries);
    EXPECT_EQ(page.count(), 1);
    EXPECT_EQ(state->settingsPage(), SettingsPage::summaries);
    EXPECT_EQ(windows, 2);
    EXPECT_EQ(activations, 2);
}

TEST_F(StateTest, OpenSettingsWithoutAWindowStillSelectsAndActivates)
{
    state->openSettings(SettingsPage::mcp);
    EXPECT_EQ(state->settingsPage(), SettingsPage::mcp);
    EXPECT_EQ(activations, 1);
}

TEST_F(StateTest, WhatsNewFromNothingToTheRunningVersion)
{
    defaults.set(AppSettings::Key::whatsNewVersion, QStringLiteral("1.4.0"));
    defaults.set(AppSettings::Key::whatsNewFromVersion, QStringLiteral("1.2.0"));
    QStringList opened;
    QSignalSpy changed(state.get(), &DashboardState::whatsNewChanged);
    state->openWhatsNew(std::nullopt, [&](const QString& id) { opened << id; });
    ASSERT_TRUE(state->whatsNew());
    EXPECT_EQ(state->whatsNew()->identity(), QStringLiteral("\u21921.4.0"));
    EXPECT_FALSE(defaults.contains(AppSettings::Key::whatsNewVersion));
    EXPECT_FALSE(defaults.contains(AppSettings::Key::whatsNewFromVersion));

    // The same call again: no signal, but the keys go, the window opens and the app activates.
    defaults.set(AppSettings::Key::whatsNewVersion, QStringLiteral("1.4.0"));
    state->openWhatsNew(std::nullopt, [&](const QString& id) { opened << id; });
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(defaults.contains(AppSettings::Key::whatsNewVersion));
    EXPECT_EQ(opened, (QStringList{QStringLiteral("dashboard"), QStringLiteral("dashboard")}));
    EXPECT_EQ(activations, 2);
    EXPECT_FALSE(state->changelogExpanded());
}

TEST_F(StateTest, WhatsNewRangesCompareBothEnds)
{
    const WhatsNewRange fromOld{QStringLiteral("1.2.0"), QStringLiteral("1.4.0")};
    EXPECT_EQ(fromOld.identity(), QStringLiteral("1.2.0\u21921.4.0"));
    EXPECT_NE(fromOld, (WhatsNewRange{std::nullopt, QStringLiteral("1.4.0")}));
    EXPECT_NE(fromOld, (WhatsNewRange{QStringLiteral(""), QStringLiteral("1.4.0")}));
    state->openWhatsNew(QStringLiteral("1.2.0"), {});
    EXPECT_EQ(state->whatsNew(), fromOld);
}

TEST_F(StateTest, WhatsNewWithoutAVersionOpensTheInfoPageWithTheChangelog)
{
    defaults.set(AppSettings::Key::whatsNewVersion, QStringLiteral("1.4.0"));
    DashboardState unversioned(environment(std::nullopt));
    int settingsWindows = 0;
    unversioned.setOpenSettingsWindow([&] { ++settingsWindows; });
    QStringList opened;
    unversioned.openWhatsNew(QStringLiteral("1.2.0"), [&](const QString& id) { opened << id; });
    EXPECT_FALSE(unversioned.whatsNew());
    EXPECT_TRUE(unversioned.changelogExpanded());
    EXPECT_EQ(unversioned.settingsPage(), SettingsPage::info);
    EXPECT_EQ(settingsWindows, 1);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(defaults.contains(AppSettings::Key::whatsNewVersion));
    EXPECT_EQ(activations, 1);
}

TEST_F(StateTest, RequestsCountEveryAsk)
{
    QSignalSpy find(&state.get()->requests(), &DashboardRequests::findNextRequestChanged);
    state->requests().requestFindNext();
    state->requests().requestFindNext();
    state->requests().requestFocusSearch();
    state->requests().requestGoToDate();
    EXPECT_EQ(find.count(), 2);
    EXPECT_EQ(state->requests().findNextRequest(), 2);
    EXPECT_EQ(state->requests().focusSearchRequest(), 1);
    EXPECT_EQ(state->requests().goToDateRequest(), 1);
}

TEST(SettingsPages, RawValuesAreTheCaseNames)
{
    for (const auto& [page, raw] : std::vector<std::pair<SettingsPage, QString>>{
             {SettingsPage::general, "general"}, {SettingsPage::account, "account"},
             {SettingsPage::transcription, "transcription"}, {SettingsPage::summaries, "summaries"},
             {SettingsPage::mcp, "mcp"}, {SettingsPage::info, "info"}}) {
        EXPECT_EQ(rawValue(page), raw);
        EXPECT_EQ(settingsPageFromRaw(raw), page);
    }
    EXPECT_FALSE(settingsPageFromRaw(QStringLiteral("General")));
}

} // namespace
