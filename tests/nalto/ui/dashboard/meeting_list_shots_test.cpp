// The dashboard window's meeting list as the desktop draws it, under Xvfb in the light and the dark
// scheme, at the first size and at the smallest: every kind of row, a folded group and the "Meeting
// not found" page fit (texts whole or cut with "…"), are saved for review in
// <build>/screenshots/tray, and the toolbar's buttons, a row's label and a header's state are read
// back over the accessibility bus.

#include "nalto/ui/state/meeting_list_model.h"
#include "nalto/ui/dashboard/meeting_list_view.h"

#include "atspi_readback.h"
#include "dashboard_window_fixture.h"
#include "services.h"
#include "view_shots.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>
#include <gtest/gtest.h>

using namespace nalto::ui;
using nalto::ui::DashboardWindow;

namespace {

QJsonObject meeting(const char* key, const char* title, const QDateTime& start, QJsonObject more = {})
{
    more.insert("key", key);
    more.insert("title", title);
    more.insert("start", start.toString(Qt::ISODate));
    return more;
}

class ListShots : public DashboardWindowFixture {
protected:
    void SetUp() override
    {
        testsupport::publishOwnTree();
        NALTO_NEED_SERVICE(testsupport::display());
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        NALTO_NEED_SERVICE(testsupport::atspi());
        DashboardWindowFixture::SetUp();
        const QJsonArray attendees{"Ana Lima", "J\u00fcrgen M\u00fcller"};
        const QJsonObject attachment{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                     {"name", "Roadmap.pdf"}, {"type", "com.adobe.pdf"}, {"kind", "pdf"},
                                     {"bytes", 1000}, {"addedAt", now.toString(Qt::ISODate)}};
        library->add(QJsonObject{
            {"meetings",
             QJsonArray{
                 meeting("live", "Customer call with the Northwind procurement team", now.addSecs(-600),
                         {{"state", "recording"}, {"platform", "zoom"}}),
                 meeting("processing", "Design review", now.addSecs(-7200), {{"state", "processing"}, {"seconds", 1800}}),
                 meeting("summaryFailed", "Weekly product sync", now.addDays(-1),
                         {{"seconds", 3720}, {"summaryError", "The model stopped."}, {"attendees", attendees},
                          {"attachments", QJsonArray{attachment}}}),
                 meeting("failed", "Hiring debrief", now.addDays(-2), {{"state", "failed"}, {"seconds", 60}}),
                 meeting("done", "Budget", now.addDays(-9), {{"seconds", 1500}, {"platform", "meet"}}),
                 meeting("old", "Kickoff", now.addDays(-40), {{"seconds", 1500}, {"platform", "slackHuddle"}})}}});
    }

    std::unique_ptr<DashboardWindow> makeWindow(QSize size)
    {
        DashboardWindow::Environment environment = windowEnvironment();
        environment.isSignedIn = [] { return true; };
        auto window = std::make_unique<DashboardWindow>(std::move(environment), windowPages());
        showAt(*window, size);
        return window;
    }
};

TEST_F(ListShots, EveryRowKindAFoldedGroupAndThePlaceholderFit)
{
    for (const Scheme scheme : {Scheme::light, Scheme::dark}) {
        const SchemePalette palette(scheme);
        for (const QSize size : {DashboardWindow::firstSize, QSize(0, 0)}) {
            const QString tag = schemeName(scheme) + (size.isEmpty() ? QStringLiteral("-smallest") : QString());
            SCOPED_TRACE(tag.toStdString());
            dashboard.list().setGroupExpansion({});
            dashboard.navigation().setSelection(Destination::meeting(library->id("summaryFailed")));
            auto window = makeWindow(size);
            settleLayout();
            EXPECT_GE(window->width(), 820);
            EXPECT_GE(window->height(), 520);
            EXPECT_TRUE(layoutProblems(*window, {"Meetings"}).isEmpty())
                << qPrintable(layoutProblems(*window, {"Meetings"}).join("; "));
            saveScreenshot(*window, QStringLiteral("dashboard-list-%1").arg(tag));

            // The oldest group folded; a meeting nobody has.
            auto* model = window->meetingListModel();
            model->setExpanded(model->groupCount() - 1, false);
            dashboard.navigation().setSelection(Destination::meeting(QUuid::createUuid()));
            settleLayout();
            EXPECT_FALSE(window->meetingList()->isExpanded(model->index(model->groupCount() - 1, 0)));
            EXPECT_EQ(window->windowTitle(), "Nalto");
            saveScreenshot(*window, QStringLiteral("dashboard-list-folded-not-found-%1").arg(tag));
        }
    }
}

TEST_F(ListShots, ToolbarRowsAndHeadersReadBackOverTheBus)
{
    dashboard.navigation().setSelection(Destination::today());
    auto window = makeWindow(DashboardWindow::firstSize);
    auto* model = window->meetingListModel();
    model->setAll(true);
    model->setExpanded(model->groupCount() - 1, false);
    settleLayout();
    const auto tree = testsupport::ownBusTree();
    ASSERT_TRUE(tree) << "this process's widgets did not reach the accessibility bus";
    const QStringList buttons = testsupport::busNames(*tree, QStringLiteral("push button"));
    for (const QString& button : {"Today", "Go to Date", "Sidebar"})
        EXPECT_TRUE(buttons.contains(button)) << qPrintable(button) << " among " << qPrintable(buttons.join(", "));

    const QString budgetLabel = model->indexOf(library->id("done")).data(Qt::AccessibleTextRole).toString();
    const QString oldHeader = model->index(model->groupCount() - 1, 0).data(Qt::AccessibleTextRole).toString();
    const QString todayHeader = model->index(0, 0).data(Qt::AccessibleTextRole).toString();
    EXPECT_EQ(todayHeader, "Today, 2 meetings");
    bool row = false;
    std::optional<QStringList> folded;
    std::optional<QStringList> open;
    for (const auto& element : *tree) {
        row = row || element.name == budgetLabel;
        if (element.name == oldHeader)
            folded = element.states;
        if (element.name == todayHeader)
            open = element.states;
    }
    QStringList seen;
    for (const auto& element : *tree)
        if (element.role.contains("item") || element.role.contains("cell") || element.role.contains("row"))
            seen << element.role + ": " + element.name + " [" + element.states.join(",") + "]";
    EXPECT_TRUE(row) << qPrintable(budgetLabel) << " among " << qPrintable(seen.join(" | "));
    ASSERT_TRUE(folded) << qPrintable(oldHeader);
    ASSERT_TRUE(open) << qPrintable(todayHeader);
    // Qt's bridge tells a folded row as expandable and not expanded.
    EXPECT_TRUE(folded->contains("expandable")) << qPrintable(folded->join(", "));
    EXPECT_FALSE(folded->contains("expanded")) << qPrintable(folded->join(", "));
    EXPECT_TRUE(open->contains("expanded")) << qPrintable(open->join(", "));
    EXPECT_FALSE(open->contains("selectable"));
}

} // namespace
