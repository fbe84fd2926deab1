// The dashboard's search as the desktop draws it, under Xvfb in the light and the dark scheme: results
// with their counts and the reasons meetings matched, and the indexing notice while the index is still
// being built. Every text fits (whole or cut with "…"), the pictures are saved for review in
// <build>/screenshots/tray, and the search field is read back over the accessibility bus.

#include "nalto/ui/state/meeting_list_model.h"
#include "nalto/ui/state/sidebar_search.h"
#include "nalto/ui/dashboard/sidebar_search_texts.h"
#include "nalto/search/search_index.h"
#include "nalto/search/search_index_client.h"
#include "nalto/search/store_index_source.h"

#include "atspi_readback.h"
#include "dashboard_window_fixture.h"
#include "services.h"
#include "view_shots.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace nalto::ui;
using nalto::ui::DashboardWindow;
using namespace std::chrono_literals;

namespace {

QJsonObject turn(double start, const char* track, const char* speaker, const char* text)
{
    return QJsonObject{{"start", start}, {"end", start + 4}, {"track", track}, {"speaker", speaker}, {"text", text}};
}

QJsonObject meetings()
{
    const QJsonObject attachment{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                 {"name", "Roadmap for the second half of the year, final.pdf"},
                                 {"type", "com.adobe.pdf"},
                                 {"kind", "pdf"},
                                 {"bytes", 1000},
                                 {"addedAt", now.toString(Qt::ISODate)}};
    const QJsonObject sync{
        {"key", "sync"},
        {"title", "Weekly product sync with the Northwind procurement team"},
        {"start", now.addDays(-1).toString(Qt::ISODate)},
        {"seconds", 3600},
        {"speakerNames", QJsonObject{{"Speaker 1", "Jürgen Müller"}}},
        {"turns", QJsonArray{turn(0, "remote", "Speaker 1",
                                  "Before we get to hiring, the roadmap needs one more pass from everyone here"),
                             turn(30, "mic", "Me", "Fine"),
                             turn(60, "remote", "Speaker 1", "The roadmap goes out on Friday")}},
        {"summary", QJsonObject{{"text", "- @ME shares the roadmap draft."}, {"model", "m"}}}};
    const QJsonObject budget{{"key", "budget"},
                             {"title", "Budget"},
                             {"start", now.addDays(-3).toString(Qt::ISODate)},
                             {"seconds", 1500},
                             {"attachments", QJsonArray{attachment}}};
    const QJsonObject design{{"key", "design"},
                             {"title", "Design review"},
                             {"start", now.addDays(-9).toString(Qt::ISODate)},
                             {"seconds", 1500},
                             {"calendar", QJsonObject{{"title", "Roadmap review"}}}};
    const QJsonObject kickoff{{"key", "kickoff"},
                              {"title", "Kickoff"},
                              {"start", now.addDays(-40).toString(Qt::ISODate)},
                              {"seconds", 1500},
                              {"turns", QJsonArray{turn(0, "remote", "Speaker 1", "Mind the zebra crossing")}}};
    return QJsonObject{{"meetings", QJsonArray{sync, budget, design, kickoff}}};
}

class SearchShots : public DashboardWindowFixture {
protected:
    void SetUp() override
    {
        testsupport::publishOwnTree();
        NALTO_NEED_SERVICE(testsupport::display());
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        DashboardWindowFixture::SetUp();
        library->add(meetings());
        source = std::make_unique<StoreIndexSource>(library->container());
    }

    void TearDown() override
    {
        window.reset();
        client.reset();
        indexJobs.runAll();
        index.reset();
    }

    void makeWindow(SearchIndexClient* searchIndex = nullptr)
    {
        window.reset();
        DashboardWindow::Environment environment = windowEnvironment();
        environment.isSignedIn = [] { return true; };
        DashboardWindow::Pages pages = windowPages();
        pages.searchIndex = searchIndex;
        pages.container = &library->container();
        window = std::make_unique<DashboardWindow>(std::move(environment), std::move(pages));
        showAt(*window);
    }

    // Types the query and waits for its content search to end.
    void searchFor(const QString& query)
    {
        window->searchField()->clear();
        QTest::keyClicks(window->searchField(), query);
        stateClock.advance(200ms);
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->sidebarSearch()->searchedQuery() == query; }, 10000));
        settleLayout();
    }

    std::unique_ptr<StoreIndexSource> source;
    ManualExecutor indexJobs;
    std::unique_ptr<SearchIndex> index;
    std::unique_ptr<SearchIndexClient> client;
    std::unique_ptr<DashboardWindow> window;
};

TEST_F(SearchShots, ResultsWithCountsAndMatchReasonsFit)
{
    for (const Scheme scheme : {Scheme::light, Scheme::dark}) {
        const SchemePalette palette(scheme);
        SCOPED_TRACE(schemeName(scheme).toStdString());
        dashboard.navigation().setSelection(Destination::meeting(library->id("sync")));
        makeWindow();
        searchFor("roadmap");
        MeetingListModel& model = *window->meetingListModel();
        const auto row = [&](const char* key, int role) { return model.indexOf(library->id(key)).data(role); };
        EXPECT_EQ(row("sync", MeetingListModel::CountsLineRole).toString(), "2 in transcript · 1 in summary");
        EXPECT_EQ(row("sync", MeetingListModel::SearchLineRole).toStringList().value(0), "Jürgen Müller");
        EXPECT_EQ(row("budget", MeetingListModel::SearchLineRole).toStringList().value(0), "File");
        EXPECT_EQ(row("design", MeetingListModel::SearchLineRole).toStringList().value(0), "Event");
        EXPECT_FALSE(model.indexOf(library->id("kickoff")).isValid());
        EXPECT_EQ(window->searchHeader()->countText(), "3 matching");
        const QStringList named{"Search"};
        EXPECT_TRUE(layoutProblems(*window, named).isEmpty()) << qPrintable(layoutProblems(*window, named).join("; "));
        saveScreenshot(*window, QStringLiteral("dashboard-search-results-%1").arg(schemeName(scheme)));

        // Nothing found: the header's count and the list's line.
        searchFor("nothing like this");
        EXPECT_EQ(window->emptyListLabel()->text(), "Nothing matches.");
        EXPECT_TRUE(layoutProblems(*window, named).isEmpty()) << qPrintable(layoutProblems(*window, named).join("; "));
        saveScreenshot(*window, QStringLiteral("dashboard-search-nothing-%1").arg(schemeName(scheme)));
        window->searchField()->clear();
    }
}

TEST_F(SearchShots, TheIndexingNoticeFits)
{
    index = std::make_unique<SearchIndex>(*source, root + QStringLiteral("/SearchIndex/index.sqlite"));
    client = std::make_unique<SearchIndexClient>(
        *index, indexJobs, [] { return QStringLiteral("Mia"); }, &defaults);
    client->start();
    indexJobs.runOne(); // the index learns what it lacks, and its build waits
    QCoreApplication::processEvents();
    ASSERT_TRUE(client->isBuilding());
    for (const Scheme scheme : {Scheme::light, Scheme::dark}) {
        const SchemePalette palette(scheme);
        SCOPED_TRACE(schemeName(scheme).toStdString());
        dashboard.navigation().setSelection(Destination::today());
        makeWindow(client.get());
        QTest::keyClicks(window->searchField(), "zebra");
        settleLayout();
        EXPECT_EQ(window->emptyListLabel()->text(), "Nothing matches yet.");
        const QStringList named{"Search", nalto::ui::IndexingNotice::text};
        EXPECT_TRUE(layoutProblems(*window, named).isEmpty()) << qPrintable(layoutProblems(*window, named).join("; "));
        saveScreenshot(*window, QStringLiteral("dashboard-search-indexing-%1").arg(schemeName(scheme)));
        window->searchField()->clear();
    }
}

TEST_F(SearchShots, TheFieldReadsBackOverTheBus)
{
    NALTO_NEED_SERVICE(testsupport::atspi());
    dashboard.navigation().setSelection(Destination::meeting(library->id("sync")));
    makeWindow();
    searchFor("roadmap");
    const auto tree = testsupport::ownBusTree();
    ASSERT_TRUE(tree) << "this process's widgets did not reach the accessibility bus";
    std::optional<testsupport::BusElement> field;
    QStringList seen;
    for (const auto& element : *tree) {
        if (element.name == "Search")
            field = element;
        if (element.role.contains("text") || element.role.contains("entry"))
            seen << element.role + ": " + element.name + " [" + element.states.join(",") + "]";
    }
    ASSERT_TRUE(field) << qPrintable(seen.join(" | "));
    EXPECT_TRUE(field->role.contains("text") || field->role.contains("entry")) << qPrintable(field->role);
    const QStringList buttons = testsupport::busNames(*tree, QStringLiteral("push button"));
    for (const QString& button : {"Today", "Go to Date"})
        EXPECT_TRUE(buttons.contains(button)) << qPrintable(button) << " among " << qPrintable(buttons.join(", "));
}

} // namespace
