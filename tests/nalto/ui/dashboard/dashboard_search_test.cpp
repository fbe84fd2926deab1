// The dashboard window's search over a real store file and a real search index in a temporary root:
// the field and what it edits, the pause before a query settles, the index's answers and when they
// are dropped, the in-memory search when the index cannot answer, and what the sidebar says.

#include "nalto/ui/state/meeting_list_model.h"
#include "nalto/ui/state/sidebar_search.h"
#include "nalto/ui/dashboard/sidebar_search_texts.h"
#include "nalto/search/meeting_date_filter.h"
#include "nalto/search/search_index.h"
#include "nalto/search/search_index_client.h"
#include "nalto/search/store_index_source.h"
#include "nalto/store/transcript_revision.h"

#include "dashboard_window_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace nalto::ui;
using nalto::ui::Destination;
using nalto::ui::MeetingListModel;
using namespace std::chrono_literals;

namespace {

QJsonObject turn(double start, const char* track, const char* speaker, const char* text)
{
    return QJsonObject{{"start", start}, {"end", start + 4}, {"track", track}, {"speaker", speaker}, {"text", text}};
}

// Lab review: content that "abcd" and "zebra" find, a summary that names the user, a named speaker.
// Budget: "ab" only in an invited name. Retro: nothing. Live call: still recording, never searched.
QJsonObject meetings()
{
    QJsonObject lab{{"key", "lab"},
                    {"title", "Lab review"},
                    {"start", now.addDays(-1).toString(Qt::ISODate)},
                    {"seconds", 1800},
                    {"speakerNames", QJsonObject{{"Speaker 2", "Dana"}}},
                    {"turns", QJsonArray{turn(0, "mic", "Me", "Our abcd numbers are up"),
                                         turn(10, "remote", "Speaker 1", "Fine by me"),
                                         turn(20, "remote", "Speaker 2", "Mind the zebra crossing")}},
                    {"summary", QJsonObject{{"text", "- @ME will send the abcd report."}, {"model", "m"}}}};
    QJsonObject budget{{"key", "budget"},
                       {"title", "Budget"},
                       {"start", now.addDays(-3).toString(Qt::ISODate)},
                       {"seconds", 1800},
                       {"attendees", QJsonArray{"Abby Lane"}},
                       {"turns", QJsonArray{turn(0, "remote", "Speaker 1", "Numbers for March")}}};
    QJsonObject retro{{"key", "retro"},
                      {"title", "Retro"},
                      {"start", now.addDays(-9).toString(Qt::ISODate)},
                      {"seconds", 1800},
                      {"turns", QJsonArray{turn(0, "remote", "Speaker 1", "What went well")}}};
    QJsonObject live{{"key", "live"},
                     {"title", "Live call"},
                     {"start", now.addSecs(-600).toString(Qt::ISODate)},
                     {"state", "recording"},
                     {"turns", QJsonArray{turn(0, "remote", "Speaker 1", "abcd zebra live")}}};
    return QJsonObject{{"meetings", QJsonArray{lab, budget, retro, live}}};
}

class SearchWindow : public DashboardWindowFixture {
protected:
    void SetUp() override
    {
        DashboardWindowFixture::SetUp();
        source = std::make_unique<StoreIndexSource>(library->container());
        // The store's saves reach the index, as in the app.
        library->onSave = [this](const QSet<QUuid>& ids) {
            if (client)
                client->markChanged(ids);
        };
    }

    void TearDown() override
    {
        window.reset();
        client.reset();
        pump();
        index.reset();
    }

    // The index over the store, filled before the window opens unless told otherwise.
    void makeIndex(bool fill = true)
    {
        index = std::make_unique<SearchIndex>(*source, root + QStringLiteral("/SearchIndex/index.sqlite"));
        client = std::make_unique<SearchIndexClient>(
            *index, indexJobs, [] { return QStringLiteral("Mia"); }, &defaults);
        if (fill) {
            client->start();
            pump();
            ASSERT_FALSE(client->isBuilding());
            ASSERT_EQ(index->indexed().size(), 3u);
        }
    }

    // `ownWorker`: the in-memory search runs on the window's own queue rather than the test's.
    void makeWindow(bool ownWorker = false)
    {
        DashboardWindow::Pages pages = windowPages();
        pages.searchIndex = client.get();
        pages.container = &library->container();
        pages.searchWorker = ownWorker ? nullptr : &memoryJobs;
        window = std::make_unique<DashboardWindow>(windowEnvironment(), std::move(pages));
    }

    // Runs the index's and the memory search's jobs and their answers until nothing is left.
    void pump()
    {
        do {
            indexJobs.runAll();
            memoryJobs.runAll();
            QCoreApplication::processEvents();
        } while (indexJobs.queued() > 0 || memoryJobs.queued() > 0);
    }

    void type(const QString& text) { QTest::keyClicks(window->searchField(), text); }
    void clearField()
    {
        window->searchField()->selectAll();
        QTest::keyClick(window->searchField(), Qt::Key_Backspace);
    }

    // The titles the list shows, in order.
    QStringList listed() const
    {
        QStringList titles;
        MeetingListModel& model = *window->meetingListModel();
        for (int g = 0; g < model.groupCount(); ++g)
            for (int r = 0; r < model.rowCount(model.index(g, 0)); ++r)
                titles << model.index(r, 0, model.index(g, 0)).data().toString();
        return titles;
    }

    QVariant rowData(const char* key, int role) const
    {
        return window->meetingListModel()->indexOf(id(key)).data(role);
    }

    nalto::ui::SidebarSearch& search() const { return *window->sidebarSearch(); }

    std::unique_ptr<StoreIndexSource> source;
    ManualExecutor indexJobs;
    ManualExecutor memoryJobs;
    std::unique_ptr<SearchIndex> index;
    std::unique_ptr<SearchIndexClient> client;
    std::unique_ptr<DashboardWindow> window;
};

const QStringList everyMeeting{"Live call", "Lab review", "Budget", "Retro"};

} // namespace

TEST_F(SearchWindow, TwoLettersMatchTheMeetingsDetailsAtOnceAndAskNoIndex)
{
    library->add(meetings());
    ASSERT_NO_FATAL_FAILURE(makeIndex());
    makeWindow();
    EXPECT_EQ(window->searchField()->placeholderText(), "Search");
    EXPECT_FALSE(window->searchHeader()->isVisibleTo(window.get()));

    type("ab");
    EXPECT_EQ(dashboard.list().search(), "ab");
    EXPECT_EQ(listed(), (QStringList{"Lab review", "Budget"}));
    EXPECT_EQ(rowData("budget", MeetingListModel::SearchLineRole).toStringList(), (QStringList{"Invited", "Abby Lane"}));
    EXPECT_EQ(dashboard.list().settledSearchQuery(), "");

    stateClock.advance(200ms);
    EXPECT_EQ(dashboard.list().settledSearchQuery(), "ab");
    EXPECT_EQ(indexJobs.queued(), 0u);
    pump();
    EXPECT_EQ(search().indexQueries(), 0);
    EXPECT_EQ(search().memorySearches(), 0);
    EXPECT_TRUE(search().hits().isEmpty());
    EXPECT_EQ(search().searchedQuery(), "ab");
    EXPECT_FALSE(window->indexingNotice()->isVisibleTo(window.get()));
    EXPECT_EQ(window->searchHeader()->title(), "Results");
    EXPECT_EQ(window->searchHeader()->countText(), "2 matching");
}

TEST_F(SearchWindow, TypingOnWithinThePauseAsksTheIndexOnceForTheLastQuery)
{
    library->add(meetings());
    ASSERT_NO_FATAL_FAILURE(makeIndex());
    makeWindow();

    type("abc");
    stateClock.advance(150ms);
    type("d");
    EXPECT_EQ(dashboard.list().settledSearchQuery(), "");
    stateClock.advance(150ms);
    EXPECT_EQ(dashboard.list().settledSearchQuery(), ""); // the pause began again with the "d"
    EXPECT_EQ(indexJobs.queued(), 0u);
    stateClock.advance(50ms);
    EXPECT_EQ(dashboard.list().settledSearchQuery(), "abcd");
    EXPECT_EQ(indexJobs.queued(), 1u);
    pump();
    EXPECT_EQ(search().indexQueries(), 1);
    EXPECT_EQ(search().memorySearches(), 0);
    EXPECT_EQ(search().searchedQuery(), "abcd");

    // The content hit, with the user's name for the mic turn and for "@ME" in the summary; a
    // recording meeting is never found by its content.
    EXPECT_EQ(listed(), QStringList{"Lab review"});
    ASSERT_TRUE(search().hits().contains(id("lab")));
    const auto& hit = search().hits().value(id("lab"));
    ASSERT_TRUE(hit.transcript && hit.summary);
    EXPECT_EQ(hit.transcript->speaker, "Mia");
    EXPECT_EQ(hit.transcript->snippet, "Our abcd numbers are up");
    EXPECT_EQ(hit.transcript->count, 1);
    EXPECT_EQ(hit.summary->snippet, "Mia will send the abcd report.");
    EXPECT_EQ(rowData("lab", MeetingListModel::SearchLineRole).toStringList(),
              (QStringList{"Mia", "Our abcd numbers are up"}));
    EXPECT_EQ(rowData("lab", MeetingListModel::CountsLineRole).toString(), "1 in transcript · 1 in summary");
    EXPECT_EQ(window->searchHeader()->countText(), "1 matching");

    // Emptied: every meeting returns and the settled query empties without the pause.
    clearField();
    EXPECT_EQ(listed(), everyMeeting);
    EXPECT_EQ(dashboard.list().settledSearchQuery(), "");
    EXPECT_TRUE(search().hits().isEmpty());
    EXPECT_FALSE(window->searchHeader()->isVisibleTo(window.get()));
    stateClock.advance(200ms);
    pump();
    EXPECT_EQ(search().indexQueries(), 1);
    EXPECT_EQ(dashboard.list().settledSearchQuery(), "");
}

TEST_F(SearchWindow, WithoutAnIndexThatAnswersTheMeetingsAreSearchedInMemory)
{
    library->add(meetings());
    // The store's own folder for the index is taken by a file of garbage: no index can be opened.
    {
        QFile garbage(root + QStringLiteral("/SearchIndex"));
        ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
        garbage.write(QByteArray(4096, 'x'));
    }
    struct Case {
        const char* name;
        bool withIndex;
    };
    for (const Case& c : {Case{"no index client", false}, Case{"an index that cannot be opened", true}}) {
        SCOPED_TRACE(c.name);
        window.reset();
        client.reset();
        pump();
        index.reset();
        dashboard.list().setSearch(QString());
        if (c.withIndex)
            ASSERT_NO_FATAL_FAILURE(makeIndex(false));
        makeWindow(true);
        type("zebra");
        stateClock.advance(200ms);
        pump();
        ASSERT_TRUE(QTest::qWaitFor([&] { return search().searchedQuery() == "zebra"; }, 10000));
        EXPECT_EQ(search().memorySearches(), 1);
        EXPECT_EQ(search().indexQueries(), c.withIndex ? 1 : 0);
        // The named speaker reads under the chosen name; the recording meeting stays out.
        EXPECT_EQ(search().hits().keys(), QList<QUuid>{id("lab")});
        const auto& hit = search().hits().value(id("lab"));
        ASSERT_TRUE(hit.transcript);
        EXPECT_EQ(hit.transcript->speaker, "Dana");
        EXPECT_EQ(listed(), QStringList{"Lab review"});

        // In memory too, "@ME" reads as the user's name and the mic turn is the user's.
        clearField();
        type("abcd");
        stateClock.advance(200ms);
        pump();
        ASSERT_TRUE(QTest::qWaitFor([&] { return search().searchedQuery() == "abcd"; }, 10000));
        const auto& mine = search().hits().value(id("lab"));
        ASSERT_TRUE(mine.transcript && mine.summary);
        EXPECT_EQ(mine.transcript->speaker, "Mia");
        EXPECT_EQ(mine.summary->snippet, "Mia will send the abcd report.");
        clearField();
    }
}

TEST_F(SearchWindow, ARenamedSpeakerIsFoundByTheNewName)
{
    library->add(meetings());
    ASSERT_NO_FATAL_FAILURE(makeIndex());
    makeWindow();
    type("dana");
    EXPECT_EQ(listed(), QStringList{"Lab review"});
    EXPECT_EQ(rowData("lab", MeetingListModel::SearchLineRole).toStringList(), (QStringList{"Speaker", "Dana"}));

    // Renamed again: the details read afresh after the store's save.
    clearField();
    const auto lab = library->meeting(id("lab"));
    ASSERT_TRUE(
        library->store().edits().renameSpeaker(QStringLiteral("Dora"), {QStringLiteral("Speaker 2")}, lab, RevisionAuthor::user()).ok());
    type("dora");
    EXPECT_EQ(listed(), QStringList{"Lab review"});
    stateClock.advance(200ms);
    pump();
    EXPECT_EQ(search().searchedQuery(), "dora");
    clearField();
    type("zebra");
    stateClock.advance(200ms);
    pump();
    ASSERT_TRUE(search().hits().contains(id("lab")));
    EXPECT_EQ(search().hits().value(id("lab")).transcript->speaker, "Dora");
}

TEST_F(SearchWindow, AnAnswerForAQueryNoLongerCurrentIsDropped)
{
    library->add(meetings());
    ASSERT_NO_FATAL_FAILURE(makeIndex());
    makeWindow();
    type("abcd");
    stateClock.advance(200ms);
    ASSERT_EQ(indexJobs.queued(), 1u); // held until the test runs it

    clearField();
    type("zebra");
    pump(); // the answer for "abcd" arrives now
    EXPECT_TRUE(search().hits().isEmpty());
    EXPECT_EQ(search().searchedQuery(), "");
    EXPECT_TRUE(listed().isEmpty());

    stateClock.advance(200ms);
    pump();
    EXPECT_EQ(search().indexQueries(), 2);
    EXPECT_EQ(search().hits().keys(), QList<QUuid>{id("lab")});
    EXPECT_EQ(listed(), QStringList{"Lab review"});
}

TEST_F(SearchWindow, WhileTheIndexIsBuiltTheNoticeShowsAndTheSearchRunsAgainWhenItIsDone)
{
    library->add(meetings());
    ASSERT_NO_FATAL_FAILURE(makeIndex(false));
    client->start();
    indexJobs.runOne(); // the index learns what it lacks
    QCoreApplication::processEvents();
    ASSERT_TRUE(client->isBuilding());
    makeWindow();

    type("ab");
    EXPECT_FALSE(window->indexingNotice()->isVisibleTo(window.get())); // too short to ask the index
    clearField();
    type("zebra");
    EXPECT_TRUE(window->indexingNotice()->isVisibleTo(window.get()));
    EXPECT_EQ(window->indexingNotice()->toolTip(),
              "Nalto is building its search index; older meetings join the results as it goes");
    EXPECT_TRUE(window->emptyListLabel()->isVisibleTo(window.get()));
    EXPECT_EQ(window->emptyListLabel()->text(), "Nothing matches yet.");

    stateClock.advance(200ms);
    pump(); // the build ends, and the search runs again once the pause has passed
    ASSERT_FALSE(client->isBuilding());
    EXPECT_FALSE(window->indexingNotice()->isVisibleTo(window.get()));
    EXPECT_EQ(search().indexQueries(), 1);
    stateClock.advance(200ms);
    pump();
    EXPECT_EQ(search().indexQueries(), 2);
    EXPECT_EQ(listed(), QStringList{"Lab review"});
    EXPECT_FALSE(window->emptyListLabel()->isVisibleTo(window.get()));
}

TEST_F(SearchWindow, AQueryAndADayWithoutAMatchSayNoMatches)
{
    library->add(meetings());
    ASSERT_NO_FATAL_FAILURE(makeIndex());
    makeWindow();
    const auto user = nalto::ui::userCalendar();
    ASSERT_TRUE(user);
    const MeetingDateFilter day = MeetingDateFilter::dayContaining(now.addDays(-3), *user);
    dashboard.list().setDateFilter(day);
    EXPECT_EQ(listed(), QStringList{"Budget"});
    const QString dayLabel = day.label(now, *user, icu::Locale::getDefault());
    EXPECT_EQ(window->searchHeader()->title(), dayLabel);
    EXPECT_EQ(window->searchHeader()->countText(), "1");
    EXPECT_TRUE(window->searchHeader()->showAllButton()->isVisibleTo(window.get()));

    type("abcd");
    stateClock.advance(200ms);
    pump();
    EXPECT_TRUE(listed().isEmpty());
    EXPECT_EQ(window->searchHeader()->title(), dayLabel);
    EXPECT_EQ(window->searchHeader()->countText(), "No matches");
    EXPECT_FALSE(window->searchHeader()->showAllButton()->isVisibleTo(window.get()));
    EXPECT_EQ(window->emptyListLabel()->text(), "Nothing matches.");
    EXPECT_EQ(dashboard.list().dateFilter(), day); // the query never clears the filter

    clearField();
    EXPECT_EQ(dashboard.list().dateFilter(), day); // nor the other way round
    window->searchHeader()->showAllButton()->click();
    EXPECT_EQ(dashboard.list().dateFilter(), std::nullopt);
    EXPECT_EQ(listed(), everyMeeting);
}

TEST_F(SearchWindow, TheEmptyListLineFollowsItsPrecedence)
{
    struct Case {
        EmptyListState state;
        std::optional<QString> text;
    };
    const std::vector<Case> cases{
        {{.hasGroups = true, .searching = true}, std::nullopt},
        {{.storeEmpty = true, .searching = true}, std::nullopt},
        {{.indexingNotice = true, .searching = true, .dayFilter = true}, "Nothing matches yet."},
        {{.searching = true, .monthFilter = true}, "Nothing matches."},
        {{.monthFilter = true}, "No meetings in this month."},
        {{.dayFilter = true}, "No meetings on this day."},
        {{}, "No meetings yet."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(emptyListText(c.state), c.text) << c.text.value_or("none").toStdString();
}

TEST_F(SearchWindow, AnEmptyStoreTakesNoText)
{
    makeWindow();
    EXPECT_TRUE(window->searchField()->isReadOnly());
    type("abc");
    EXPECT_EQ(window->searchField()->text(), "");
    EXPECT_EQ(dashboard.list().search(), "");
    EXPECT_FALSE(window->emptyListLabel()->isVisibleTo(window.get()));

    // The first meeting arrives: the field takes text.
    library->add(meetings());
    EXPECT_FALSE(window->searchField()->isReadOnly());
    type("abc");
    EXPECT_EQ(dashboard.list().search(), "abc");
}

TEST_F(SearchWindow, OnTheDictionaryPageTheFieldEditsTheTermsAndTheListKeepsItsQuery)
{
    library->add(meetings());
    ASSERT_NO_FATAL_FAILURE(makeIndex());
    makeWindow();
    type("ab");
    dashboard.navigation().setSelection(Destination::dictionary());
    EXPECT_EQ(window->searchField()->placeholderText(), "Search Terms");
    EXPECT_EQ(window->searchField()->text(), "");
    type("ship");
    EXPECT_EQ(dashboard.dictionary().search(), "ship");
    EXPECT_EQ(dashboard.list().search(), "ab");
    EXPECT_EQ(window->meetingListModel()->query(), "ab");
    EXPECT_EQ(listed(), (QStringList{"Lab review", "Budget"}));

    // Return asks the open meeting for its next match, but not on the dictionary page.
    const int before = dashboard.requests().findNextRequest();
    QTest::keyClick(window->searchField(), Qt::Key_Return);
    EXPECT_EQ(dashboard.requests().findNextRequest(), before);

    dashboard.navigation().setSelection(Destination::meeting(id("lab")));
    EXPECT_EQ(window->searchField()->placeholderText(), "Search");
    EXPECT_EQ(window->searchField()->text(), "ab");
    QTest::keyClick(window->searchField(), Qt::Key_Return);
    EXPECT_EQ(dashboard.requests().findNextRequest(), before + 1);
}

TEST_F(SearchWindow, FindMeetingsFocusesTheField)
{
    library->add(meetings());
    makeWindow();
    window->open();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    window->findAction()->trigger();
    EXPECT_TRUE(window->searchField()->hasFocus());
}
