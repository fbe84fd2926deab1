// The Meet tile locator's rules that need no bus: what ends the search for the main content, over a
// tree described in JSON whose requests are counted.
#include "nalto/capture/meet_tile_locator.h"

#include "json_accessibility_tree.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace AI = AccessibilityInspector;

namespace {

const QJsonArray windowExtents{0, 0, 1000, 700};

QJsonObject group(QJsonArray children)
{
    return QJsonObject{{"role", "panel"}, {"extents", windowExtents}, {"children", children}};
}

// A window whose main landmark holds a chain of `depth` groups covering the whole window, so that
// every probe point hits the innermost group, `depth` elements below the landmark. The landmark's
// role is `landmarkRole`, with "xml-roles" `xmlRoles`.
QJsonObject chainWindow(int depth, const char* landmarkRole = "landmark", const char* xmlRoles = "main")
{
    QJsonObject innermost = group({});
    innermost.insert("key", "innermost");
    QJsonObject below = innermost;
    for (int i = 1; i < depth; ++i)
        below = group({below});
    QJsonObject landmark{{"role", landmarkRole}, {"key", "main"}, {"attributes", QJsonObject{{"xml-roles", xmlRoles}}},
                         {"extents", windowExtents}, {"children", depth > 0 ? QJsonArray{below} : QJsonArray{}}};
    QJsonObject window{{"role", "frame"}, {"key", "window"}, {"name", "Meet"}, {"extents", windowExtents},
                       {"children", QJsonArray{landmark}}};
    return QJsonObject{{"apps", QJsonArray{QJsonObject{{"pid", 42}, {"children", QJsonArray{window}}}}}};
}

} // namespace

TEST(MeetTileLocator, MainContentIsSoughtAtMostTwentyFiveElementsUpFromWhatAPointHits)
{
    const struct {
        int depth;
        bool found;
    } cases[] = {
        {0, true},   // the landmark itself is hit
        {24, true},  // the landmark is the 25th element looked at
        {25, false}, // the 26th
        {30, false},
    };
    for (const auto& c : cases) {
        JsonAccessibilityTree tree(chainWindow(c.depth));
        const auto content = MeetTileLocator::mainContent(tree, tree.element("window"), QRectF(0, 0, 1000, 700));
        EXPECT_EQ(content.has_value(), c.found) << c.depth;
        if (content) {
            EXPECT_EQ(*content, tree.element("main"));
        }
    }
}

TEST(MeetTileLocator, OnlyALandmarkNamedMainIsTheMainContent)
{
    const struct {
        const char* role;
        const char* xmlRoles;
        bool found;
    } cases[] = {
        {"landmark", "main", true},
        {"landmark", "navigation", false},
        {"landmark", "", false},
        {"panel", "main", false},
    };
    for (const auto& c : cases) {
        JsonAccessibilityTree tree(chainWindow(3, c.role, c.xmlRoles));
        EXPECT_EQ(MeetTileLocator::mainContent(tree, tree.element("window"), QRectF(0, 0, 1000, 700)).has_value(),
                  c.found)
            << c.role << " " << c.xmlRoles;
    }
}

TEST(MeetTileLocator, AWindowOnTheWayUpEndsTheWalk)
{
    // A dialog between the hit element and the landmark: the landmark is out of reach.
    QJsonObject dialog{{"role", "dialog"}, {"extents", windowExtents}, {"children", QJsonArray{group({})}}};
    QJsonObject landmark{{"role", "landmark"}, {"attributes", QJsonObject{{"xml-roles", "main"}}},
                         {"extents", windowExtents}, {"children", QJsonArray{dialog}}};
    QJsonObject window{{"role", "frame"}, {"key", "window"}, {"extents", windowExtents},
                       {"children", QJsonArray{landmark}}};
    JsonAccessibilityTree tree(
        QJsonObject{{"apps", QJsonArray{QJsonObject{{"pid", 42}, {"children", QJsonArray{window}}}}}});
    EXPECT_FALSE(MeetTileLocator::mainContent(tree, tree.element("window"), QRectF(0, 0, 1000, 700)));
}

TEST(MeetTileLocator, ProbesFiveFixedPointsOfTheWindowInOrder)
{
    // The landmark covers one small patch of the window; other points hit nothing.
    const struct {
        double x;
        double y;
        bool found;
    } cases[] = {
        {0.4, 0.5, true}, {0.5, 0.4, true}, {0.3, 0.3, true}, {0.6, 0.6, true}, {0.5, 0.7, true},
        {0.1, 0.1, false}, {0.9, 0.9, false},
    };
    const QRectF windowFrame(100, 50, 1000, 700);
    for (const auto& c : cases) {
        const double px = windowFrame.x() + c.x * windowFrame.width();
        const double py = windowFrame.y() + c.y * windowFrame.height();
        QJsonObject landmark{{"role", "landmark"}, {"attributes", QJsonObject{{"xml-roles", "main"}}},
                             {"extents", QJsonArray{px - 2, py - 2, 4, 4}}};
        QJsonObject window{{"role", "frame"}, {"key", "window"}, {"extents", QJsonArray{100, 50, 1000, 700}},
                           {"children", QJsonArray{landmark}}};
        JsonAccessibilityTree tree(
            QJsonObject{{"apps", QJsonArray{QJsonObject{{"pid", 42}, {"children", QJsonArray{window}}}}}});
        EXPECT_EQ(MeetTileLocator::mainContent(tree, tree.element("window"), windowFrame).has_value(), c.found)
            << c.x << "," << c.y;
    }
}

TEST(MeetTileLocator, PresentationIsShownByAnyOfATilesTexts)
{
    EXPECT_TRUE(MeetTileLocator::showsPresentation({"Mute", "Anna Lind (Presentation)"}));
    EXPECT_TRUE(MeetTileLocator::showsPresentation({"You are presenting", "Anna Lind"}));
    EXPECT_FALSE(MeetTileLocator::showsPresentation({"Anna Lind", "Pinned for everyone", "Presenting"}));
    EXPECT_FALSE(MeetTileLocator::showsPresentation({}));
}
