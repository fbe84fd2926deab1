// The dashboard's meeting list over a real store file, with the day, the time zone and the locale set
// by the test: its groups, titles and counts, what opens by default, the expansion rules, the reactions
// to the selection and the date filter, and saves that change only their own rows.

#include "nalto/ui/state/dashboard_state.h"
#include "nalto/ui/state/meeting_list_model.h"
#include "nalto/store/meeting_session.h"
#include "platform/defaults/user_defaults.h"

#include "log_capture.h"
#include "manual_state_clock.h"
#include "meeting_library.h"
#include "test_env.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <unicode/timezone.h>

using namespace nalto::ui;
using Kind = MeetingGroups::Kind;

namespace {

struct Place {
    const char* locale;
    const char* zone;
};
const Place newYork{"en_US", "America/New_York"};
const Place berlin{"de_DE", "Europe/Berlin"}; // weeks start on Monday

QDateTime localTime(const Place& place, QDate date, QTime time)
{
    return QDateTime(date, time, QTimeZone(place.zone));
}

// One meeting of the description, ended half an hour after its start.
QJsonObject meeting(const QString& key, const QString& title, const QDateTime& start, QJsonObject more = {})
{
    more.insert("key", key);
    more.insert("title", title);
    more.insert("start", start.toUTC().toString(Qt::ISODate));
    if (!more.contains("seconds"))
        more.insert("seconds", 1800);
    return more;
}

class ListModel : public ::testing::Test {
protected:
    // Three months of meetings around Thursday, March 26, 2026, 10:00 in the place's zone.
    void open(const Place& place = newYork, QDate today = QDate(2026, 3, 26),
              std::function<SessionStore::Fetched<std::vector<SessionStore::MeetingPtr>>()> fetch = {})
    {
        this->place = place;
        now = localTime(place, today, QTime(10, 0));
        clock = std::make_unique<ManualStateClock>(now);
        library = mcptest::MeetingLibrary::open(testsupport::freshDir() + QStringLiteral("/default.store"), now.toUTC());
        QJsonArray list;
        const auto at = [&](int day, int month, int hour) { return localTime(place, QDate(2026, month, day), QTime(hour, 0)); };
        list << meeting("today", "Standup", at(26, 3, 9)) << meeting("yesterday", "Design review", at(25, 3, 15))
             << meeting("monday", "Planning", at(23, 3, 11)) << meeting("sunday", "Sunday call", at(22, 3, 12))
             << meeting("lastWeek", "Retro", at(18, 3, 16)) << meeting("march5", "Budget", at(5, 3, 14))
             << meeting("march2", "Kickoff", at(2, 3, 9)) << meeting("feb10", "Hiring", at(10, 2, 10))
             << meeting("feb3", "Onboarding", at(3, 2, 13)) << meeting("jan20", "Offsite", at(20, 1, 8));
        library->add(QJsonObject{{"meetings", list}});
        state = std::make_unique<DashboardState>(DashboardState::Environment{
            defaults, *clock, QStringLiteral("1.0.0"), [] {}, std::nullopt, std::nullopt});
        makeModel(std::move(fetch));
    }

    void makeModel(std::function<SessionStore::Fetched<std::vector<SessionStore::MeetingPtr>>()> fetch = {})
    {
        model.reset();
        const Place where = place;
        model = std::make_unique<MeetingListModel>(MeetingListModel::Environment{
            library->store(), *state, *clock,
            [where] {
                UErrorCode status = U_ZERO_ERROR;
                return std::unique_ptr<icu::Calendar>(icu::Calendar::createInstance(
                    icu::TimeZone::createTimeZone(where.zone), icu::Locale(where.locale), status));
            },
            icu::Locale(place.locale), [] { return QStringList{QStringLiteral("Mia User")}; }, [this] { return work; },
            std::move(fetch)});
        tester = std::make_unique<QAbstractItemModelTester>(model.get(),
                                                            QAbstractItemModelTester::FailureReportingMode::Warning);
    }

    // "Title (count)" of each group, in order.
    QStringList groups() const
    {
        QStringList list;
        for (int row = 0; row < model->rowCount(); ++row)
            list << QStringLiteral("%1 (%2)").arg(model->groupTitle(row)).arg(model->data(model->index(row, 0), MeetingListModel::CountRole).toInt());
        return list;
    }

    // The expansion flag of each group: "open", "folded" or "-" when it cannot fold.
    QStringList expansion() const
    {
        QStringList list;
        for (int row = 0; row < model->rowCount(); ++row) {
            const auto flag = model->isExpanded(row);
            list << (!flag ? QStringLiteral("-") : *flag ? QStringLiteral("open") : QStringLiteral("folded"));
        }
        return list;
    }

    QUuid id(const char* key) const { return library->id(QString::fromLatin1(key)); }

    Place place = newYork;
    QDateTime now;
    platform::UserDefaults defaults{testsupport::freshDir() + QStringLiteral("/Nalto.conf")};
    std::unique_ptr<ManualStateClock> clock;
    std::unique_ptr<mcptest::MeetingLibrary> library;
    std::unique_ptr<DashboardState> state;
    MeetingWork work;
    std::unique_ptr<MeetingListModel> model;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

struct GroupsCase {
    const char* name;
    Place place;
    QDate today;
    QStringList groups;
};

class Grouping : public ListModel, public ::testing::WithParamInterface<GroupsCase> {};

TEST_P(Grouping, TitlesAndCountsFollowTheDayTheFirstWeekdayAndTheLocale)
{
    open(GetParam().place, GetParam().today);
    EXPECT_EQ(groups(), GetParam().groups);
    EXPECT_FALSE(model->loadError());
}

INSTANTIATE_TEST_SUITE_P(
    ListModel, Grouping,
    ::testing::Values(
        GroupsCase{"thursdayInNewYork", newYork, QDate(2026, 3, 26),
                   {"Today (1)", "Yesterday (1)", "Earlier this week (2)", "Last week (1)", "Earlier in March (2)",
                    "February (2)", "January (1)"}},
        // Monday first: Sunday the 22nd closes last week instead of opening this one.
        GroupsCase{"thursdayInBerlin", berlin, QDate(2026, 3, 26),
                   {"Today (1)", "Yesterday (1)", "Earlier this week (1)", "Last week (2)", "Earlier in M\u00e4rz (2)",
                    "Februar (2)", "Januar (1)"}},
        // A new year: last year's months carry their year.
        GroupsCase{"nextJanuary", newYork, QDate(2027, 1, 5),
                   {"March 2026 (7)", "February 2026 (2)", "January 2026 (1)"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ListModel, TheNewestGroupOpensByDefaultAndKeepsOpenUntilMidnight)
{
    open();
    EXPECT_EQ(expansion(), (QStringList{"open", "folded", "folded", "folded", "folded", "folded", "folded"}));

    // A meeting of a new kind of group ahead of Today is impossible; a deleted Today makes Yesterday
    // the newest, and Today's return keeps Yesterday open for the rest of the day.
    ASSERT_TRUE(library->store().edits().deleteSession(library->meeting(id("today"))).ok());
    EXPECT_EQ(model->groupTitle(0), "Yesterday");
    EXPECT_EQ(model->isExpanded(0), true);
    auto recording = library->store().createSession(Platform::Zoom, TranscriptionLocale::enUS);
    ASSERT_TRUE(recording.ok());
    EXPECT_EQ(model->groupTitle(0), "Today");
    EXPECT_EQ(expansion().mid(0, 3), (QStringList{"open", "open", "folded"}));

    // After midnight the day's memory is gone: only the newest group opens.
    clock->advance(std::chrono::hours(15));
    EXPECT_EQ(model->groupTitle(0), "Yesterday");
    EXPECT_EQ(expansion().mid(0, 3), (QStringList{"open", "folded", "folded"}));
}

TEST_F(ListModel, GroupsFoldOnlyInTheFullListAndSetAllReachesEveryShownGroup)
{
    open();
    model->setAll(false);
    EXPECT_EQ(expansion(), QStringList(7, "folded"));
    model->setExpanded(5, true);
    EXPECT_EQ(expansion()[5], "open");
    EXPECT_EQ(model->data(model->index(5, 0), Qt::AccessibleDescriptionRole).toString(), "expanded");
    EXPECT_EQ(model->data(model->index(4, 0), Qt::AccessibleDescriptionRole).toString(), "collapsed");

    state->list().setDateFilter(MeetingDateFilter::monthOf(2026, 3));
    EXPECT_EQ(groups(), (QStringList{"Today (1)", "Yesterday (1)", "Monday, March 23 (1)", "Sunday, March 22 (1)",
                                     "Wednesday, March 18 (1)", "Thursday, March 5 (1)", "Monday, March 2 (1)"}));
    EXPECT_EQ(expansion(), QStringList(7, "-"));
    EXPECT_TRUE(model->data(model->index(0, 0), Qt::AccessibleDescriptionRole).toString().isEmpty());
    model->setExpanded(0, false); // nothing folds while filtered
    state->list().setDateFilter(std::nullopt);

    model->setSearch(QStringLiteral("re"), {id("lastWeek"), id("yesterday")}, {});
    EXPECT_EQ(groups(), (QStringList{"Yesterday (1)", "Last week (1)"}));
    EXPECT_EQ(expansion(), QStringList(2, "-"));
    model->setSearch({}, {}, {});
    EXPECT_EQ(expansion()[5], "open");
}

TEST_F(ListModel, ADroppedFilterStaysQuietWhileAClearedOneScrollsToTheFirstGroup)
{
    open();
    QSignalSpy scrolls(model.get(), &MeetingListModel::scrollToFirstGroup);

    // Selecting a meeting outside the filter drops it without scrolling.
    state->list().setDateFilter(MeetingDateFilter::monthOf(2026, 2));
    EXPECT_EQ(groups(), (QStringList{"Tuesday, February 10 (1)", "Tuesday, February 3 (1)"}));
    state->navigation().setSelection(Destination::meeting(id("monday")));
    EXPECT_FALSE(state->list().dateFilter());
    clock->advance(std::chrono::seconds(1));
    EXPECT_EQ(scrolls.count(), 0);

    // A meeting inside the filter or Today keeps it; the dictionary drops it.
    state->list().setDateFilter(MeetingDateFilter::monthOf(2026, 2));
    state->navigation().setSelection(Destination::meeting(id("feb3")));
    state->navigation().setSelection(Destination::today());
    EXPECT_TRUE(state->list().dateFilter());
    state->navigation().setSelection(Destination::dictionary());
    EXPECT_FALSE(state->list().dateFilter());

    // Clearing it otherwise scrolls 0.03 s later, each clear with its own scroll.
    state->list().setDateFilter(MeetingDateFilter::dayOf(2026, 3, 5));
    state->list().setDateFilter(std::nullopt);
    state->list().setDateFilter(MeetingDateFilter::dayOf(2026, 3, 5));
    state->list().setDateFilter(std::nullopt);
    clock->advance(std::chrono::milliseconds(29));
    EXPECT_EQ(scrolls.count(), 0);
    clock->advance(std::chrono::milliseconds(1));
    EXPECT_EQ(scrolls.count(), 2);
}

TEST_F(ListModel, AMeetingSelectedInAFoldedGroupOpensItAndAsksForAScroll)
{
    open();
    QSignalSpy scrolls(model.get(), &MeetingListModel::scrollToMeeting);
    model->setExpanded(1, true);
    state->navigation().setSelection(Destination::meeting(id("feb3")));
    EXPECT_EQ(expansion(), (QStringList{"open", "open", "folded", "folded", "folded", "open", "folded"}));
    ASSERT_EQ(scrolls.count(), 1);
    EXPECT_EQ(scrolls.front().front().toUuid(), id("feb3"));

    // A folded group the user closed opens again for its selected meeting.
    model->setExpanded(5, false);
    state->navigation().setSelection(Destination::meeting(id("feb10")));
    EXPECT_EQ(model->isExpanded(5), true);
}

TEST_F(ListModel, ARecordingARenameAndADeletionEachTouchOnlyTheirRow)
{
    open();
    state->navigation().setSelection(Destination::meeting(id("lastWeek")));
    const QPersistentModelIndex selected = model->indexOf(id("lastWeek"));
    const QPersistentModelIndex header = model->index(3, 0);
    QSignalSpy inserted(model.get(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model.get(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
    QSignalSpy reset(model.get(), &QAbstractItemModel::modelReset);

    auto recording = library->store().createSession(Platform::Meet, TranscriptionLocale::enUS);
    ASSERT_TRUE(recording.ok());
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted.front().at(0).value<QModelIndex>(), model->index(0, 0));
    EXPECT_EQ(model->rowCount(model->index(0, 0)), 2);
    EXPECT_EQ(model->index(0, 0, model->index(0, 0)).data(MeetingListModel::MeetingIDRole).toUuid(), (*recording)->id());

    changed.clear();
    ASSERT_TRUE(library->store().edits().rename(library->meeting(id("march5")), QStringLiteral("Budget, final")).ok());
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.front().at(0).value<QModelIndex>(), model->indexOf(id("march5")));
    EXPECT_EQ(model->indexOf(id("march5")).data().toString(), "Budget, final");

    ASSERT_TRUE(library->store().edits().deleteSession(library->meeting(id("march2"))).ok());
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(model->data(model->index(4, 0), MeetingListModel::CountRole).toInt(), 1);

    // The last meeting of a group takes its header with it.
    ASSERT_TRUE(library->store().edits().deleteSession(library->meeting(id("jan20"))).ok());
    EXPECT_EQ(removed.count(), 2);
    EXPECT_EQ(model->rowCount(), 6);

    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(reset.count(), 0);
    ASSERT_TRUE(selected.isValid());
    EXPECT_EQ(selected.data(MeetingListModel::MeetingIDRole).toUuid(), id("lastWeek"));
    EXPECT_EQ(header.data().toString(), "Last week");
}

TEST_F(ListModel, RowsCarryTheirTextsAndAMeetingDeletedAMomentAgoShowsNothing)
{
    open();
    MeetingSearch::Hit hit;
    hit.summary = MeetingSearch::SummaryHit{QStringLiteral("the budget"), 2};
    model->setSearch(QStringLiteral("budget"), {id("march5"), id("feb10")}, {{id("feb10"), hit}});
    const QModelIndex budget = model->indexOf(id("march5"));
    const QModelIndex hiring = model->indexOf(id("feb10"));
    EXPECT_EQ(budget.data().toString(), "Budget");
    EXPECT_TRUE(budget.data(MeetingListModel::SearchLineRole).toStringList().isEmpty()); // the title shows it
    EXPECT_EQ(hiring.data(MeetingListModel::SearchLineRole).toStringList(), (QStringList{"Summary", "the budget"}));
    EXPECT_EQ(hiring.data(MeetingListModel::CountsLineRole).toString(), "2 in summary");
    EXPECT_EQ(budget.data(Qt::ToolTipRole).toString(), "Meeting");
    EXPECT_EQ(model->index(0, 0).data(Qt::AccessibleTextRole).toString(), "Earlier in March, 1 meeting");
    EXPECT_FALSE(model->flags(model->index(0, 0)).testFlag(Qt::ItemIsSelectable));
    EXPECT_TRUE(model->flags(budget).testFlag(Qt::ItemIsSelectable));

    library->store().context().deleteRecord(library->meeting(id("march5")));
    EXPECT_FALSE(budget.data().isValid());
    EXPECT_FALSE(budget.data(Qt::AccessibleTextRole).isValid());
    library->store().context().rollback();
}

// A search that keeps the listed rows tells the view of the rows that read otherwise, and only of
// them: the view lays out (and measures) just those, so one left untold would keep a wrong height.
TEST_F(ListModel, ASearchThatKeepsItsRowsTellsOnlyTheRowsThatReadOtherwise)
{
    open();
    const QSet<QUuid> listed{id("march5"), id("feb10"), id("feb3"), id("jan20")};
    model->setSearch(QStringLiteral("budget"), listed, {});
    MeetingSearch::Hit hit;
    hit.summary = MeetingSearch::SummaryHit{QStringLiteral("the budget"), 1};
    MeetingSearch::Hit counted = hit;
    counted.summary->count = 3;
    MeetingSearch::Hit moved = hit;
    moved.summary->snippet = QStringLiteral("a budget");
    struct Step {
        const char* name;
        QString query;
        QHash<QUuid, MeetingSearch::Hit> hits;
        QStringList told; // the keys of the rows told changed; "layout" when the whole layout is
    };
    const std::vector<Step> steps{
        {"a hit arrives for a listed row", "budget", {{id("feb10"), hit}}, {"feb10"}},
        {"the same answer again", "budget", {{id("feb10"), hit}}, {}},
        {"a hit that counts more", "budget", {{id("feb10"), counted}}, {"feb10"}},
        {"a hit with another snippet", "budget", {{id("feb10"), moved}}, {"feb10"}},
        {"the hit goes", "budget", {}, {"feb10"}},
        {"another query: most rows may name another reason", "budge", {}, {"layout"}},
        {"most rows change", "budge", {{id("feb10"), hit}, {id("feb3"), hit}, {id("jan20"), hit}}, {"layout"}},
        {"another query with the same hits", "budg", {{id("feb10"), hit}, {id("feb3"), hit}, {id("jan20"), hit}}, {}},
        {"another query, one hit fewer", "bud", {{id("feb10"), hit}, {id("feb3"), hit}}, {"jan20"}},
    };
    const QHash<QUuid, QString> keys{{id("march5"), "march5"}, {id("feb10"), "feb10"}, {id("feb3"), "feb3"},
                                     {id("jan20"), "jan20"}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
        QSignalSpy layout(model.get(), &QAbstractItemModel::layoutChanged);
        QSignalSpy inserted(model.get(), &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(model.get(), &QAbstractItemModel::rowsRemoved);
        model->setSearch(step.query, listed, step.hits);
        EXPECT_EQ(inserted.count() + removed.count(), 0);
        QStringList told;
        if (!layout.isEmpty())
            told << "layout";
        for (const auto& signal : changed) {
            const auto first = signal.at(0).value<QModelIndex>();
            const auto last = signal.at(1).value<QModelIndex>();
            ASSERT_EQ(first.parent(), last.parent());
            for (int row = first.row(); row <= last.row(); ++row)
                told << keys.value(model->index(row, 0, first.parent()).data(MeetingListModel::MeetingIDRole).toUuid());
        }
        told.sort();
        EXPECT_EQ(told, step.told);
    }
    // The rows read what the last search says.
    EXPECT_EQ(model->indexOf(id("feb3")).data(MeetingListModel::SearchLineRole).toStringList(),
              (QStringList{"Summary", "the budget"}));
    EXPECT_EQ(model->indexOf(id("jan20")).data(MeetingListModel::SearchKindRole).toInt(), 1);
    EXPECT_EQ(model->indexOf(id("march5")).data(MeetingListModel::SearchKindRole).toInt(), 0);
}

TEST_F(ListModel, AFailedReadShowsTheLoadMessageAndIsLogged)
{
    LogCapture log;
    open(newYork, QDate(2026, 3, 26), [] {
        return SessionStore::Fetched<std::vector<SessionStore::MeetingPtr>>(
            brisko::fail(objectstore::StoreError{objectstore::StoreError::Kind::io, 10, QStringLiteral("The disk failed.")}));
    });
    EXPECT_EQ(model->loadError(), "Couldn't load meetings.");
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_EQ(log.messages().filter("Loading the meeting list failed").size(), 1);
    // A later save does not fill a list that never loaded.
    ASSERT_TRUE(library->store().createSession(Platform::Zoom, TranscriptionLocale::enUS).ok());
    EXPECT_EQ(model->rowCount(), 0);
}

} // namespace
