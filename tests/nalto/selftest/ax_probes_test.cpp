// The accessibility probes (--ax-dump, --ax-watch, --ax-hit) over trees described in JSON: the watch's
// changes, the hit test's choice of window, its grid and its chains, and the dump's reports; the app named
// by a process identity; the grid's counts read as strict whole numbers.
#include "nalto/selftest/ax_probes.h"
#include "nalto/selftest/tap_self_test.h"

#include "json_accessibility_tree.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace TapSelfTest;
namespace AI = AccessibilityInspector;

namespace {

QJsonObject json(const char* text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << qPrintable(error.errorString()) << " at " << error.offset;
    return document.object();
}

// Process 42 is "zoom", every other one "bash".
const AI::App zoom = appIdentifiedBy(QStringLiteral("zoom"), [](int pid) {
    return pid == 42 ? QStringLiteral("zoom") : QStringLiteral("bash");
});

// A meeting window of 200 × 100 at 0,0: two buttons side by side in the top half, nothing below.
const char* const meetingWindow = R"({"apps": [{"pid": 7, "children": [{"role": "frame", "name": "Other",
    "extents": [0, 0, 900, 900]}]},
  {"pid": 42, "children": [{"role": "frame", "name": "Zoom Meeting", "extents": [0, 0, 200, 100], "children": [
    {"role": "panel", "extents": [0, 0, 200, 50], "children": [
      {"role": "push button", "name": "Mute", "extents": [0, 0, 100, 50],
       "children": [{"role": "label", "name": "Mute", "description": "Turn the microphone off"}]},
      {"role": "push button", "name": "Leave", "description": "Leave the meeting", "extents": [100, 0, 100, 50]}]}]}]}]})";

std::string joined(const QStringList& lines)
{
    return lines.join(u'\n').toStdString();
}

} // namespace

TEST(AxProbes, AnAppIsTheProcessIdentityOrOneBeginningWithItAndADot)
{
    const auto identities = [](const QString& identifier, const QString& identity) {
        return appIdentifiedBy(identifier, [identity](int) { return identity; }).owns(1);
    };
    EXPECT_TRUE(identities("zoom", "zoom"));
    EXPECT_TRUE(identities("us.zoom.Zoom", "us.zoom.Zoom"));
    EXPECT_TRUE(identities("us.zoom", "us.zoom.Zoom"));
    EXPECT_FALSE(identities("zoom", "zoomer"));
    EXPECT_FALSE(identities("zoom", "Zoom"));
    EXPECT_FALSE(identities("us.zoom.Zoom", "us.zoom"));
    EXPECT_FALSE(identities("zoom", ""));
}

TEST(AxProbes, GridCountsAreStrictWholeNumbers)
{
    const struct {
        const char* text;
        std::optional<int> value;
    } cases[] = {
        {"6", 6}, {"+3", 3}, {"-2", -2}, {"0", 0}, {"2.0", std::nullopt}, {" 3", std::nullopt},
        {"3 ", std::nullopt}, {"", std::nullopt}, {"3x", std::nullopt}, {"+-3", std::nullopt},
        {"+", std::nullopt}, {"0x10", std::nullopt}, {"99999999999", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(strictInteger(QString::fromUtf8(c.text)), c.value) << c.text;
}

TEST(AxProbes, TheHitTestNeedsAnApp)
{
    EXPECT_EQ(axHitIfRequested({"nalto", "--ax-hit"}), std::nullopt);
    EXPECT_EQ(axHitIfRequested({"nalto", "--ax-dump", "zoom"}), std::nullopt);
    EXPECT_EQ(axDumpIfRequested({"nalto", "--ax-hit", "zoom"}), std::nullopt);
    EXPECT_EQ(axWatchIfRequested({"nalto", "--ax-hit", "zoom"}), std::nullopt);
}

TEST(AxWatch, RemovalsBeforeAdditionsEachSorted)
{
    const QSet<QString> previous{"push button: Mute", "label: Cleo", "label: Anna"};
    const QSet<QString> current{"label: Anna", "push button: Unmute", "label: Bo", "label: Dan"};
    EXPECT_EQ(watchChanges(previous, current, "09:15:27.004"),
              (QStringList{"[09:15:27.004] - label: Cleo", "[09:15:27.004] - push button: Mute",
                           "[09:15:27.004] + label: Bo", "[09:15:27.004] + label: Dan",
                           "[09:15:27.004] + push button: Unmute"}));
    EXPECT_TRUE(watchChanges(current, current, "x").isEmpty());
    EXPECT_EQ(watchStart(current, "09:15:27.004"),
              (QStringList{"[09:15:27.004] initial 4 described elements:", "    label: Anna", "    label: Bo",
                           "    label: Dan", "    push button: Unmute"}));
    EXPECT_EQ(watchStart({}, "t"), (QStringList{"[t] initial 0 described elements:"}));
}

TEST(AxWatch, ReadsTheDescribedElementsOnlyAndCountsItsReadings)
{
    JsonAccessibilityTree tree(json(meetingWindow));
    const AxReport none = runAxWatch(tree, zoom, 0);
    ASSERT_EQ(none.lines.size(), 2);
    EXPECT_TRUE(none.lines[0].startsWith("AX watch ")) << joined(none.lines);
    EXPECT_TRUE(none.lines[0].endsWith(" of zoom for 0.0s")) << joined(none.lines);
    EXPECT_EQ(none.lines[1], "Polls: 0");
    EXPECT_EQ(none.status, 0);

    // One reading (the next comes after 0.25 s): the panel says nothing and is left out.
    const AxReport once = runAxWatch(tree, zoom, 0.1);
    ASSERT_EQ(once.lines.size(), 7) << joined(once.lines);
    EXPECT_TRUE(QRegularExpression("^\\[\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d\\] initial 4 described elements:$")
                    .match(once.lines[1])
                    .hasMatch())
        << joined(once.lines);
    EXPECT_EQ(once.lines.mid(2), (QStringList{"    frame: Zoom Meeting", "    label: Mute | Turn the microphone off",
                                              "    push button: Leave | Leave the meeting", "    push button: Mute",
                                              "Polls: 1"}));

    JsonAccessibilityTree untrusted(json(R"({"apps": [], "trusted": false})"));
    const AxReport refused = runAxWatch(untrusted, zoom, 1);
    EXPECT_EQ(refused.lines, QStringList{"Accessibility not trusted"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.finalLineFeed);
}

TEST(AxDump, TheTreeAndTheRoleListingOrWhyNot)
{
    JsonAccessibilityTree tree(json(meetingWindow));
    const AxReport dumped = runAxDump(tree, zoom);
    EXPECT_EQ(dumped.status, 0);
    ASSERT_GE(dumped.lines.size(), 8) << joined(dumped.lines);
    EXPECT_TRUE(dumped.lines[0].startsWith("AX dump ") && dumped.lines[0].endsWith(" of zoom"));
    EXPECT_EQ(dumped.lines[1], "Accessibility trusted: true");
    EXPECT_EQ(dumped.lines[2], "zoom: 1 windows");
    EXPECT_EQ(dumped.lines[3], "frame @0,0 200x100 title=\"Zoom Meeting\"");
    const qsizetype listing = dumped.lines.indexOf("=== full attributes of tiles, lists and rows ===");
    ASSERT_GT(listing, 3);
    EXPECT_EQ(dumped.lines[listing - 1], "");
    EXPECT_EQ(dumped.lines.value(listing + 1), "== panel ") << "the panel is a group";

    const AxReport absent = runAxDump(tree, appIdentifiedBy("slack", [](int) { return QStringLiteral("zoom"); }));
    EXPECT_EQ(absent.lines.mid(2),
              (QStringList{"slack is not running", "", "=== full attributes of tiles, lists and rows ===",
                           "slack is not running"}));
    EXPECT_EQ(absent.status, 0);

    JsonAccessibilityTree untrusted(json(R"({"apps": [], "trusted": false})"));
    const AxReport refused = runAxDump(untrusted, zoom);
    EXPECT_EQ(refused.lines.size(), 2);
    EXPECT_EQ(refused.lines.value(1), "Accessibility trusted: false");
    EXPECT_EQ(refused.status, 1);
}

TEST(AxHit, ChoosesTheLargestWindowThatHoldsTheHint)
{
    const std::vector<HitWindow> windows{
        {"Zoom", QRectF(0, 0, 100, 100)},
        {"Zoom Meeting", QRectF(0, 0, 300, 200)},
        {"Zoom Meeting 2", QRectF(50, 50, 200, 300)}, // the same area, later
        {"Chat", QRectF(0, 0, 900, 900)},
        {"Untitled", std::nullopt},
    };
    EXPECT_EQ(chooseWindow(windows, std::nullopt), 3u);
    EXPECT_EQ(chooseWindow(windows, QStringLiteral("meeting")), 1u) << "case is ignored; the earlier on equal areas";
    EXPECT_EQ(chooseWindow(windows, QStringLiteral("ZOOM")), 1u);
    EXPECT_EQ(chooseWindow(windows, QStringLiteral("zoom meeting 2")), 2u);
    EXPECT_EQ(chooseWindow(windows, QStringLiteral("titled")), 4u) << "a window without a frame weighs 0";
    EXPECT_EQ(chooseWindow(windows, QStringLiteral("nope")), std::nullopt);
    EXPECT_EQ(chooseWindow({}, std::nullopt), std::nullopt);
    EXPECT_EQ(chooseWindow({{"a", std::nullopt}, {"b", std::nullopt}}, std::nullopt), 0u);
}

TEST(AxHit, ProbesTheCentresOfTheGridsCells)
{
    const QRectF frame(100, 50, 600, 400);
    EXPECT_EQ(gridPoint(frame, 0, 0, 6, 4), QPointF(150, 100));
    EXPECT_EQ(gridPoint(frame, 5, 3, 6, 4), QPointF(650, 400));
    EXPECT_EQ(gridPoint(frame, 0, 0, 1, 1), QPointF(400, 250));
    EXPECT_EQ(gridPoint(QRectF(0, 0, 7, 3), 1, 0, 2, 2), QPointF(5.25, 0.75));
}

TEST(AxHit, WritesEachElementOnceWithItsChainAndTexts)
{
    JsonAccessibilityTree tree(json(meetingWindow));
    const AxReport report = runAxHit(tree, zoom, std::nullopt, 4, 2);
    EXPECT_EQ(report.status, 0);
    EXPECT_TRUE(report.finalLineFeed);
    ASSERT_FALSE(report.lines.isEmpty());
    EXPECT_TRUE(report.lines[0].startsWith("AX hit-test ") && report.lines[0].endsWith(" zoom hint=* grid 4x2"))
        << joined(report.lines);
    // Row 0: 25,25 and 75,25 over Mute (one block), 125,25 and 175,25 over Leave; row 1 over nothing.
    EXPECT_EQ(report.lines.mid(1),
              (QStringList{
                  "Window: Zoom Meeting @0,0 200x100",
                  "== hit at (25,25)",
                  "frame @0,0 200x100 title=\"Zoom Meeting\"",
                  "  panel @0,0 200x50",
                  "    push button @0,0 100x50 title=\"Mute\"",
                  "   texts under hit: Mute | Turn the microphone off",
                  "== hit at (125,25)",
                  "frame @0,0 200x100 title=\"Zoom Meeting\"",
                  "  panel @0,0 200x50",
                  "    push button @100,0 100x50 title=\"Leave\" desc=\"Leave the meeting\"",
                  "   texts under hit: Leave | Leave the meeting",
                  "(25,75): nothing",
                  "(75,75): nothing",
                  "(125,75): nothing",
                  "(175,75): nothing",
              }))
        << joined(report.lines);
}

TEST(AxHit, AChainStopsAfter25Elements)
{
    // A button 30 panels below the window, each panel the window's size.
    QJsonObject node{{"role", "push button"}, {"name", "Deep"}, {"extents", QJsonArray{0, 0, 100, 100}}};
    for (int i = 0; i < 30; ++i)
        node = QJsonObject{{"role", "panel"}, {"extents", QJsonArray{0, 0, 100, 100}}, {"children", QJsonArray{node}}};
    const QJsonObject window{{"role", "frame"}, {"name", "Zoom Meeting"}, {"extents", QJsonArray{0, 0, 100, 100}},
                             {"children", QJsonArray{node}}};
    JsonAccessibilityTree tree(QJsonObject{{"apps", QJsonArray{QJsonObject{{"pid", 42}, {"children", QJsonArray{window}}}}}});
    const AxReport report = runAxHit(tree, zoom, std::nullopt, 1, 1);
    ASSERT_EQ(report.lines.size(), 1 + 1 + 1 + 25 + 1) << joined(report.lines);
    EXPECT_EQ(report.lines[2], "== hit at (50,50)");
    EXPECT_EQ(report.lines[3], "panel @0,0 100x100") << "the window is not reached";
    EXPECT_EQ(report.lines[27], QString(48, u' ') + "push button @0,0 100x100 title=\"Deep\"");
    EXPECT_EQ(report.lines[28], "   texts under hit: Deep");
}

TEST(AxHit, NoGridNoWindowNoApp)
{
    JsonAccessibilityTree tree(json(meetingWindow));
    // A negative count is 0: the first two lines only.
    for (const auto& [columns, rows] : {std::pair{-1, 4}, std::pair{6, -3}, std::pair{0, 4}, std::pair{6, 0}}) {
        const AxReport report = runAxHit(tree, zoom, std::nullopt, columns, rows);
        EXPECT_EQ(report.status, 0);
        ASSERT_EQ(report.lines.size(), 2) << joined(report.lines);
        EXPECT_EQ(report.lines[1], "Window: Zoom Meeting @0,0 200x100");
    }
    EXPECT_TRUE(runAxHit(tree, zoom, std::nullopt, -1, -1).lines[0].endsWith(" grid 0x0"));

    const AxReport noWindow = runAxHit(tree, zoom, QStringLiteral("Chat"), 2, 2);
    EXPECT_TRUE(noWindow.lines[0].endsWith(" zoom hint=Chat grid 2x2"));
    EXPECT_EQ(noWindow.lines.mid(1), QStringList{"No window matching Chat"});
    EXPECT_EQ(noWindow.status, 1);
    EXPECT_FALSE(noWindow.finalLineFeed);

    const AxReport noApp = runAxHit(tree, appIdentifiedBy("slack"), std::nullopt, 2, 2);
    EXPECT_EQ(noApp.lines.mid(1), QStringList{"Accessibility not trusted or app not running"});
    EXPECT_EQ(noApp.status, 1);
    EXPECT_FALSE(noApp.finalLineFeed);

    JsonAccessibilityTree untrusted(json(R"({"apps": [], "trusted": false})"));
    const AxReport refused = runAxHit(untrusted, zoom, std::nullopt, 2, 2);
    EXPECT_EQ(refused.lines.mid(1), QStringList{"Accessibility not trusted or app not running"});
    EXPECT_EQ(refused.status, 1);

    // A window without a frame cannot be probed.
    JsonAccessibilityTree frameless(json(R"({"apps": [{"pid": 42, "children": [{"role": "frame", "name": "Zoom"}]}]})"));
    EXPECT_EQ(runAxHit(frameless, zoom, std::nullopt, 2, 2).lines.mid(1), QStringList{"No window matching *"});
}
