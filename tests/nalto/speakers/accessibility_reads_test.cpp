#include "nalto/speakers/accessibility_reads.h"

#include "json_accessibility_tree.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace AI = AccessibilityInspector;

namespace {

QJsonObject json(const char* text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << qPrintable(error.errorString()) << " at " << error.offset;
    return document.object();
}

// The app the tests read: the process with id 42.
const AI::App zoom{QStringLiteral("zoom"), [](int pid) { return pid == 42; }};

std::string joined(const QStringList& lines)
{
    return lines.join(u'\n').toStdString();
}

// A window of `count` text-less panels in a row under one panel at depth 2, so every panel is at depth 3.
QJsonObject wideTree(int count)
{
    QJsonArray panels;
    for (int i = 0; i < count; ++i)
        panels.append(QJsonObject{{"role", "panel"}});
    const QJsonObject inner{{"role", "filler"}, {"children", panels}};
    const QJsonObject outer{{"role", "filler"}, {"children", QJsonArray{inner}}};
    const QJsonObject window{{"role", "frame"}, {"name", "Zoom Meeting"}, {"children", QJsonArray{outer}}};
    return QJsonObject{{"apps", QJsonArray{QJsonObject{{"pid", 42}, {"children", QJsonArray{window}}}}}};
}

} // namespace

struct NodeLineCase {
    const char* name;
    AI::Node node;
    const char* line;
};

class NodeLine : public ::testing::TestWithParam<NodeLineCase> {};

TEST_P(NodeLine, IsWrittenAsTheReportsExpect)
{
    EXPECT_EQ(GetParam().node.line().toStdString(), GetParam().line);
}

namespace {

AI::Node node(QString role)
{
    AI::Node n;
    n.role = std::move(role);
    return n;
}

template <typename F>
AI::Node with(AI::Node n, F change)
{
    change(n);
    return n;
}

const QString longValue = QString(79, u'a') + QStringLiteral("bc");

} // namespace

INSTANTIATE_TEST_SUITE_P(
    Cases, NodeLine,
    ::testing::Values(
        NodeLineCase{"frameCutTowardZero", with(node("push button"), [](AI::Node& n) { n.frame = QRectF(10.7, 20.2, 300.9, 40); }),
                     "push button @10,20 300x40"},
        NodeLineCase{"negativeFrameCutTowardZero",
                     with(node("panel"), [](AI::Node& n) { n.frame = QRectF(-10.7, -0.5, 1.5, 2); }), "panel @-10,0 1x2"},
        NodeLineCase{"emptySubroleAlone", with(node("label"), [](AI::Node& n) { n.subrole = QString(); }), "label /"},
        NodeLineCase{"emptySubroleAfterFrame",
                     with(node("label"),
                          [](AI::Node& n) {
                              n.subrole = QString();
                              n.frame = QRectF(1, 2, 3, 4);
                          }),
                     "label @1,2 3x4 /"},
        NodeLineCase{"valueCutAt80Characters", with(node("text"), [](AI::Node& n) { n.value = longValue; }),
                     "text value=\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab\""},
        NodeLineCase{"emptyTextsLeftOut",
                     with(node("panel"),
                          [](AI::Node& n) {
                              n.title = QString();
                              n.description = QString();
                              n.value = QString();
                              n.identifier = QString();
                              n.help = QString();
                          }),
                     "panel"},
        NodeLineCase{"everyPieceInOrderAndIndented",
                     with(node("section"),
                          [](AI::Node& n) {
                              n.depth = 2;
                              n.frame = QRectF(5, 6, 7, 8);
                              n.subrole = QStringLiteral("main");
                              n.identifier = QStringLiteral("tile-1");
                              n.title = QStringLiteral("Anna \"A\" Lind");
                              n.description = QStringLiteral("Muted");
                              n.value = QStringLiteral("3");
                              n.help = QStringLiteral("Double-click");
                              n.classes = {QStringLiteral("huddle"), QStringLiteral("tile")};
                          }),
                     "    section @5,6 7x8 /main id=tile-1 title=\"Anna \"A\" Lind\" desc=\"Muted\" value=\"3\" "
                     "help=\"Double-click\" class=\"huddle tile\""},
        NodeLineCase{"notFiniteCoordinate",
                     with(node("panel"), [](AI::Node& n) { n.frame = QRectF(qInf(), 0, 1, 1); }), "panel @?,0 1x1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AccessibilityInspector, ReadsANodeThroughTheAttributeTable)
{
    JsonAccessibilityTree tree(json(R"({"apps": [{"pid": 42, "children": [
        {"key": "a", "role": "section", "name": "Tile", "description": "Anna", "text": "typed",
         "attributes": {"xml-roles": "", "id": "t1", "class": "  tile  speaking\tbig "},
         "extents": [1, 2, 3, 0]},
        {"key": "b", "role": "slider", "value": 0.25, "extents": [1, 2, 3, 4]},
        {"key": "c", "role": "slider", "value": 5, "text": ""}]}]})"));

    const AI::Node a = AI::Node::read(tree, tree.element("a"), 1);
    EXPECT_EQ(a.role, "section");
    EXPECT_EQ(a.subrole, QString());
    EXPECT_EQ(a.identifier, "t1");
    EXPECT_EQ(a.title, "Tile");
    EXPECT_EQ(a.description, "Anna");
    EXPECT_EQ(a.value, "typed");
    EXPECT_EQ(a.help, std::nullopt);
    EXPECT_EQ(a.frame, std::nullopt) << "a zero height is no frame";
    EXPECT_EQ(a.classes, QStringList({"tile", "speaking", "big"}));
    EXPECT_EQ(a.line(), "  section / id=t1 title=\"Tile\" desc=\"Anna\" value=\"typed\" class=\"tile speaking big\"");

    const AI::Node b = AI::Node::read(tree, tree.element("b"), 0);
    EXPECT_EQ(b.value, "0.25");
    EXPECT_EQ(b.subrole, std::nullopt) << "no xml-roles attribute, no subrole";
    EXPECT_EQ(b.frame, QRectF(1, 2, 3, 4));
    EXPECT_EQ(AI::stringAttribute(tree, AI::TextAttribute::value, tree.element("c")), "") << "the text wins over the number";
    EXPECT_EQ(AI::stringAttribute(tree, AI::TextAttribute::help, tree.element("c")), std::nullopt);
}

TEST(AccessibilityInspector, NumbersReadInTheirShortestForm)
{
    JsonAccessibilityTree tree(json(R"({"apps": [{"pid": 42, "children": [
        {"key": "whole", "role": "slider", "value": 5}, {"key": "half", "role": "slider", "value": -0.5}]}]})"));
    EXPECT_EQ(AI::stringAttribute(tree, AI::TextAttribute::value, tree.element("whole")), "5");
    EXPECT_EQ(AI::stringAttribute(tree, AI::TextAttribute::value, tree.element("half")), "-0.5");
}

TEST(AccessibilityInspector, FindsTheFirstApplicationTheAppOwnsAndItsWindows)
{
    JsonAccessibilityTree tree(json(R"({"apps": [
        {"pid": 7, "children": [{"role": "frame", "name": "Other"}]},
        {"pid": 42, "children": [{"key": "w1", "role": "frame"}, {"role": "menu"}, {"key": "w2", "role": "dialog"},
                                 {"key": "w3", "role": "window"}]},
        {"pid": 42, "children": [{"role": "frame", "name": "Second"}]}]})"));
    const auto app = AI::applicationElement(tree, zoom);
    ASSERT_TRUE(app);
    const std::vector<AI::Element> windows = AI::windows(tree, app->element);
    EXPECT_EQ(windows, (std::vector<AI::Element>{tree.element("w1"), tree.element("w2"), tree.element("w3")}));

    EXPECT_FALSE(AI::applicationElement(tree, AI::App{"slack", [](int pid) { return pid == 9; }}));
}

TEST(AccessibilityInspector, RolesGoThroughOneTable)
{
    JsonAccessibilityTree tree(json(R"({"apps": [{"pid": 42, "children": [
        {"key": "main", "role": "landmark", "attributes": {"xml-roles": "main"}},
        {"key": "nav", "role": "landmark", "attributes": {"xml-roles": "navigation"}},
        {"key": "tabs", "role": "page tab list"}, {"key": "label", "role": "label"}, {"key": "static", "role": "static"}]}]})"));
    using R = AI::Role;
    EXPECT_TRUE(AI::hasRole(tree, tree.element("main"), R::mainLandmark));
    EXPECT_FALSE(AI::hasRole(tree, tree.element("nav"), R::mainLandmark));
    EXPECT_TRUE(AI::hasRole(tree, tree.element("tabs"), R::tabGroup));
    EXPECT_TRUE(AI::hasRole(tree, tree.element("label"), R::staticText));
    EXPECT_TRUE(AI::hasRole(tree, tree.element("static"), R::staticText));
    EXPECT_FALSE(AI::hasRole(tree, tree.element("tabs"), R::staticText));
}

TEST(AccessibilityInspector, CollectsEachTextOnceWithinTheLimitAndDepth12)
{
    // A chain of 14 levels, each naming its depth, with one repeated text.
    QJsonObject chain{{"role", "label"}, {"name", "13"}};
    for (int depth = 12; depth >= 0; --depth)
        chain = QJsonObject{{"role", "panel"},
                            {"name", QString::number(depth)},
                            {"description", depth == 3 ? "0" : ""},
                            {"children", QJsonArray{chain}}};
    chain.insert("key", "top");
    JsonAccessibilityTree tree(QJsonObject{{"apps", QJsonArray{QJsonObject{{"pid", 42}, {"children", QJsonArray{chain}}}}}});

    QStringList texts;
    int count = 0;
    AI::collectText(tree, tree.element("top"), 0, count, 100, texts);
    EXPECT_EQ(texts, QStringList({"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"}));
    EXPECT_EQ(count, 12);

    texts.clear();
    count = 0;
    AI::collectText(tree, tree.element("top"), 0, count, 4, texts);
    EXPECT_EQ(texts, QStringList({"0", "1", "2", "3"}));

    texts = QStringList{"2"};
    count = 1;
    AI::collectText(tree, tree.element("top"), 5, count, 100, texts) ;
    EXPECT_EQ(texts, QStringList({"2", "0", "1", "3", "4", "5", "6"})) << "entered at depth 5: seven levels";
}

TEST(AccessibilityInspectorReports, DumpHeaderLinesAndTruncation)
{
    JsonAccessibilityTree windowless(json(R"({"apps": [{"pid": 42, "children": [{"role": "menu"}]}]})"));
    EXPECT_EQ(AI::dump(windowless, zoom, 100, 60), QStringList{"zoom: 0 windows"});
    EXPECT_EQ(AI::dump(windowless, AI::App{"slack", [](int) { return false; }}, 100, 60),
              QStringList{"slack is not running"});

    // 1 window + 2 fillers + 5 panels = 8 elements; only the first three levels are written.
    JsonAccessibilityTree tree(wideTree(5));
    const QStringList expectedTop{"zoom: 1 windows", "frame title=\"Zoom Meeting\"", "  filler", "    filler"};
    EXPECT_EQ(AI::dump(tree, zoom, 9, 60), expectedTop) << "below the limit: no truncation line";
    EXPECT_EQ(AI::dump(tree, zoom, 8, 60), expectedTop + QStringList{"… truncated at 8 nodes"})
        << "reaching the limit exactly still truncates";
    EXPECT_EQ(AI::dump(tree, zoom, 2, 60),
              (QStringList{"zoom: 1 windows", "frame title=\"Zoom Meeting\"", "  filler", "… truncated at 2 nodes"}));
    EXPECT_EQ(AI::dump(tree, zoom, 100, 1), (QStringList{"zoom: 1 windows", "frame title=\"Zoom Meeting\"", "  filler"}));
}

TEST(AccessibilityInspectorReports, DumpCountsTextlessDeepElementsAndWalksTheirChildren)
{
    JsonAccessibilityTree tree(json(R"({"apps": [{"pid": 42, "children": [
      {"role": "frame", "children": [{"role": "panel", "children": [{"role": "panel", "children": [
        {"role": "panel", "children": [
          {"role": "label", "name": "Anna"},
          {"role": "panel", "attributes": {"class": "p-Huddle_root"}},
          {"role": "panel", "attributes": {"class": "avatar speaking-ring"}},
          {"role": "panel", "attributes": {"id": "x"}},
          {"role": "panel", "attributes": {"class": "plain"}}]}]}]}]}]}]})"));
    const auto marker = [](const QString& c) { return c == u"speaking-ring"; };
    EXPECT_EQ(AI::dump(tree, zoom, 100, 60, marker),
              (QStringList{"zoom: 1 windows", "frame", "  panel", "    panel", "        label title=\"Anna\"",
                           "        panel class=\"p-Huddle_root\"", "        panel class=\"avatar speaking-ring\"",
                           "        panel id=x"}))
        << "the depth-3 panel is unwritten, its children are";
    EXPECT_EQ(AI::dump(tree, zoom, 9, 60).last(), "… truncated at 9 nodes") << "unwritten elements count";
}

TEST(AccessibilityInspectorReports, ACycleIsVisitedOnce)
{
    JsonAccessibilityTree tree(json(R"({"apps": [{"pid": 42, "children": [
      {"key": "w", "role": "frame", "children": [{"role": "label", "name": "A", "children": [{"same": "w"}]},
                                               {"role": "label", "name": "B", "children": [{"same": "w"}]}]}]}]})"));
    EXPECT_EQ(AI::dump(tree, zoom, 100, 60), (QStringList{"zoom: 1 windows", "frame", "  label title=\"A\"", "  label title=\"B\""}));
    EXPECT_EQ(AI::texts(tree, zoom, 100), (std::vector<AI::RoleText>{{"label", "A"}, {"label", "B"}}));
    EXPECT_EQ(AI::describeRoles(tree, {"frame"}, zoom).filter("== ").size(), 1);
}

TEST(AccessibilityInspectorReports, TextsJoinTitleDescriptionAndValue)
{
    JsonAccessibilityTree tree(json(R"({"apps": [{"pid": 42, "children": [
      {"role": "frame", "name": "Meeting", "children": [
        {"role": "text", "name": "x", "text": "x"},
        {"role": "panel"},
        {"role": "slider", "description": "Volume", "value": 30}]}]}]})"));
    EXPECT_EQ(AI::texts(tree, zoom, 100),
              (std::vector<AI::RoleText>{{"frame", "Meeting"}, {"text", "x | x"}, {"slider", "Volume | 30"}}));
    EXPECT_EQ(AI::texts(tree, zoom, 2), (std::vector<AI::RoleText>{{"frame", "Meeting"}, {"text", "x | x"}}));
    EXPECT_TRUE(AI::texts(tree, AI::App{"slack", [](int) { return false; }}, 100).empty());
}

TEST(AccessibilityInspectorReports, RoleListingWithAttributesAndChildren)
{
    JsonAccessibilityTree tree(json(R"({"apps": [{"pid": 42, "children": [
      {"role": "frame", "children": [
        {"role": "page tab list", "children": [{"role": "slider", "value": 2.5}]},
        {"role": "page tab list", "description": "Participants", "extents": [10.5, 20, 300, 40],
         "attributes": {"class": "tabs", "id": "list"}, "actions": ["press", "focus"], "children": [
          {"role": "page tab", "name": "Anna", "text": "Anna"},
          {"role": "page tab", "unanswered": true}]}]}]}]})"));
    EXPECT_EQ(joined(AI::describeRoles(tree, {"page tab list"}, zoom)),
              joined({"== page tab list ",
                      "   Children = [1 items]",
                      "   Description = \"\"",
                      "   Interfaces = [1 items]",
                      "   Name = \"\"",
                      "   Role = \"page tab list\"",
                      "   -- child slider",
                      "      Children = [0 items]",
                      "      Description = \"\"",
                      "      Interfaces = [2 items]",
                      "      Name = \"\"",
                      "      Role = \"slider\"",
                      "      Value = 2.5",
                      "== page tab list Participants",
                      "   Children = [2 items]",
                      "   Description = \"Participants\"",
                      "   Interfaces = [3 items]",
                      "   Name = \"\"",
                      "   Position = (10, 20)",
                      "   Role = \"page tab list\"",
                      "   Size = 300x40",
                      "   class = \"tabs\"",
                      "   id = \"list\"",
                      "   actions: press, focus",
                      "   -- child page tab",
                      "      Children = [0 items]",
                      "      Description = \"\"",
                      "      Interfaces = [2 items]",
                      "      Name = \"Anna\"",
                      "      Role = \"page tab\"",
                      "      Text = \"Anna\"",
                      "   -- child ?"}));
    EXPECT_TRUE(AI::describeRoles(tree, {"table"}, zoom).isEmpty()) << "running, but nothing matches";
    EXPECT_EQ(AI::describeRoles(tree, {"frame"}, AI::App{"slack", [](int) { return false; }}),
              QStringList{"slack is not running"});
}

TEST(AccessibilityInspectorReports, AnUnansweredElementCostsOneRequestAndEndsTheWalk)
{
    JsonAccessibilityTree tree(json(R"({"apps": [{"pid": 42, "children": [
      {"role": "frame", "children": [
        {"role": "label", "name": "Before"},
        {"role": "panel", "unanswered": true, "children": [{"role": "label", "name": "Inside"}]},
        {"role": "label", "name": "After"}]}]}]})"));
    EXPECT_EQ(AI::dump(tree, zoom, 100, 60), (QStringList{"zoom: 1 windows", "frame", "  label title=\"Before\""}));
    EXPECT_EQ(tree.unansweredRequests(), 1);
    EXPECT_EQ(AI::texts(tree, zoom, 100), (std::vector<AI::RoleText>{{"label", "Before"}}));
    EXPECT_EQ(tree.unansweredRequests(), 2);
    QStringList texts;
    int count = 0;
    AI::collectText(tree, tree.applications().front(), 0, count, 100, texts);
    EXPECT_EQ(texts, QStringList({"Before", "After"}));
    EXPECT_EQ(tree.unansweredRequests(), 3);
}

TEST(AccessibilityInspectorReports, AnAppThatQuitsMidWalkEndsItWithWhatWasRead)
{
    QJsonObject description = wideTree(20);
    QJsonArray apps = description.value("apps").toArray();
    QJsonObject app = apps.at(0).toObject();
    app.insert("quitAfter", 30);
    apps.replace(0, app);
    description.insert("apps", apps);
    JsonAccessibilityTree tree(description);
    const QStringList lines = AI::dump(tree, zoom, 1000, 60);
    EXPECT_EQ(lines.mid(0, 4),
              (QStringList{"zoom: 1 windows", "frame title=\"Zoom Meeting\"", "  filler", "    filler"}));
    EXPECT_EQ(lines.size(), 4);
    const int asked = tree.requests();
    EXPECT_LT(asked, 50) << "the walk stops at the first element that does not answer";
}
