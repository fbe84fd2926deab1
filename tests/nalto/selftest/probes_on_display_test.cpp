// The built program's tile-list, tile-highlight and accessibility probe self-tests on a private display with
// openbox and the accessibility bus, over the fixture app playing Zoom: nine video tiles published as
// tab groups whose green rings light on command, or buttons to hit. Every run leaves the bus's
// "IsEnabled" as it found it.
#include "nalto/capture/meeting_profiles.h"
#include "nalto/selftest/tap_self_test.h"
#include "nalto/speakers/zoom_tiles.h"
#include "platform/accessibility/a11y.h"

#include "atspi_fixture_app.h"
#include "self_test_run.h"
#include "services.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <future>

using namespace selftesttest;
using platform::accessibility::TreeSwitch;
namespace AI = AccessibilityInspector;

namespace {

const QStringList people{"Anna Lind", "Bo Ek",      "Cleo Berg", "Dan Holm", "Eva Ek",
                         "Finn Lund", "Gun Strand", "Hugo Sand", "Ida Falk"};

QString descriptionOf(const QString& name)
{
    return name + QStringLiteral(", Video on");
}

// Nine tiles of 200 × 120 in a grid of three by three, and a label below them.
// The elements whose reads tell the test where a client's pass over the tree is: a panel after the
// label, read last, and for the tiles the last tile too.
enum class Marked { none, lastElement, lastTileAndElement };

QJsonObject meetingTree(Marked marked = Marked::none)
{
    QJsonArray children;
    for (int i = 0; i < people.size(); ++i) {
        QJsonObject tile = fixtureNode("tabgroup", QString(), 10 + (i % 3) * 210, 10 + (i / 3) * 130, 200, 120);
        tile.insert("description", descriptionOf(people[i]));
        if (marked == Marked::lastTileAndElement && i == people.size() - 1)
            tile.insert("reportReads", true);
        children.append(tile);
    }
    // Named, without a text of its own: a rename changes all it says.
    children.append(fixtureNode("label", "Waiting room", 10, 400, 200, 16));
    if (marked != Marked::none) {
        QJsonObject last = fixtureNode("panel", QString(), 220, 400, 4, 4);
        last.insert("reportReads", true);
        children.append(last);
    }
    return QJsonObject{{"title", "Zoom Meeting"}, {"x", 30},       {"y", 30},
                       {"width", 660},           {"height", 430}, {"children", children}};
}

// Two buttons side by side filling a content panel 150 high, with nothing of the window beside it.
QJsonObject buttonsTree()
{
    QJsonObject mute = fixtureNode("button", "Mute", 0, 0, 200, 150);
    mute.insert("text", "Mute");
    QJsonObject leave = fixtureNode("button", "Leave", 200, 0, 200, 150);
    leave.insert("text", "Leave");
    return QJsonObject{{"title", "Zoom Meeting"}, {"x", 40},           {"y", 40},
                       {"width", 400},           {"height", 300},     {"contentHeight", 150},
                       {"children", QJsonArray{mute, leave}}};
}

// A button 30 panels below the content panel, each panel as large as it.
QJsonObject deepTree()
{
    QJsonObject node = fixtureNode("button", "Deep", 0, 0, 300, 200);
    node.insert("text", "Deep");
    for (int i = 0; i < 30; ++i) {
        QJsonObject panel = fixtureNode("panel", QString(), 0, 0, 300, 200);
        panel.insert("children", QJsonArray{node});
        node = panel;
    }
    return QJsonObject{{"title", "Zoom Meeting"}, {"x", 40}, {"y", 40}, {"width", 300}, {"height", 200},
                       {"children", QJsonArray{node}}};
}

void setEnabled(bool on)
{
    QDBusMessage call = QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties",
                                                       "Set");
    call << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled") << QVariant::fromValue(QDBusVariant(on));
    ASSERT_EQ(QDBusConnection::sessionBus().call(call).type(), QDBusMessage::ReplyMessage);
}

// The environment of a program that finds no accessibility bus: its session bus does not answer.
QProcessEnvironment withoutBus()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("AT_SPI_BUS_ADDRESS");
    environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + testsupport::freshDir() + "/no-bus");
    return environment;
}

class SelfTestsOnDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        NALTO_NEED_SERVICE(testsupport::display());
        NALTO_NEED_SERVICE(testsupport::windowManager());
        NALTO_NEED_SERVICE(testsupport::atspi());
        setEnabled(false);
    }
    // Starts the program and goes on while it runs; `finish` gives its status.
    void start(const QStringList& arguments, const QString& report)
    {
        QFile::remove(TapSelfTest::reportLocation(report));
        nalto.setProgram(QStringLiteral(NALTO_BINARY));
        nalto.setArguments(arguments);
        nalto.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        nalto.start();
        ASSERT_TRUE(nalto.waitForStarted(10000));
    }
    int finish()
    {
        if (!QTest::qWaitFor([this] { return nalto.state() == QProcess::NotRunning; }, 120000)) {
            nalto.kill();
            nalto.waitForFinished();
            return -1;
        }
        return nalto.exitStatus() == QProcess::NormalExit ? nalto.exitCode() : -1;
    }
    // Runs the program to its end, which must leave "IsEnabled" as it was, and gives its status.
    int run(const QStringList& arguments, const QString& report,
            const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
    {
        const auto before = TreeSwitch::isEnabled();
        QFile::remove(TapSelfTest::reportLocation(report));
        const NaltoRun ran = runNalto(arguments, environment);
        EXPECT_EQ(TreeSwitch::isEnabled(), before) << arguments.join(' ').toStdString();
        return ran.status;
    }
    // Waits until the fixture's tiles (or its window alone, for no tiles) are on the bus.
    void waitForApp(size_t tiles)
    {
        const AI::App zoom = meetingAppNamed(QStringLiteral("Zoom"));
        const auto ready = [&] {
            return std::async(std::launch::async, [&] {
                       const auto application = AI::applicationElement(tree, zoom);
                       if (!application || AI::windows(tree, application->element).empty())
                           return false;
                       return ZoomTiles::readTiles(tree, zoom).size() >= tiles;
                   })
                .get();
        };
        QElapsedTimer waited;
        waited.start();
        while (!ready() && waited.elapsed() < 20000)
            QThread::msleep(100);
    }

    AtspiTree tree;
    QProcess nalto;
};

QString reportText(const QString& name)
{
    return QString::fromUtf8(fileBytes(TapSelfTest::reportLocation(name)));
}

// The line's score at band 1 by the platform's rule and its colour for one tile.
struct TileReading {
    double score = -1;
    int red = -1, green = -1, blue = -1;
};
TileReading readingOf(const QString& line, const QString& name)
{
    const QRegularExpression form(QRegularExpression::escape(name) +
                                  "\\[1:(\\d\\.\\d\\d)/\\d\\.\\d\\d 2:\\S+ 4:\\S+\\] #([0-9A-F]{2})([0-9A-F]{2})([0-9A-F]{2})");
    const QRegularExpressionMatch match = form.match(line);
    if (!match.hasMatch())
        return {};
    return {match.captured(1).toDouble(), match.captured(2).toInt(nullptr, 16), match.captured(3).toInt(nullptr, 16),
            match.captured(4).toInt(nullptr, 16)};
}

} // namespace

TEST_F(SelfTestsOnDisplay, TilesAreLoggedAsTheyChange)
{
    auto app = std::make_unique<FixtureApp>("zoom", meetingTree(Marked::lastTileAndElement));
    waitForApp(9);
    ASSERT_EQ(run({"--tiles-test", "zoom", "3"}, "tiles-test.txt"), 0);
    QStringList lines = reportLines("tiles-test.txt");
    ASSERT_EQ(lines.size(), 2) << reportText("tiles-test.txt").toStdString();
    EXPECT_TRUE(QRegularExpression("^Tiles test \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\+0000 zoom for 3\\.0s, "
                                   "accessibility trusted: true$")
                    .match(lines[0])
                    .hasMatch())
        << lines[0].toStdString();
    EXPECT_TRUE(QRegularExpression("^\\[\\+0s, \\d+ ms\\] 9 tiles: Anna Lind @\\d+,\\d+ 200x120 \\| Bo Ek @").match(lines[1]).hasMatch())
        << lines[1].toStdString();
    EXPECT_EQ(lines[1].count(" | "), 8);

    // A participant renamed between two polls, then the app gone after the poll that saw it. A poll
    // reads the tiles' descriptions once each, in order, and the last element's role after them.
    start({"--tiles-test", "zoom", "6"}, "tiles-test.txt");
    ASSERT_TRUE(app->waitForRead("description"));
    app->send(QStringLiteral("describe %1\t%2").arg(descriptionOf("Cleo Berg"), descriptionOf("Cleo Lind")).toUtf8());
    ASSERT_TRUE(app->waitForRead("description"));
    ASSERT_TRUE(app->waitForRead("role"));
    app->send("quit");
    app->process().waitForFinished(5000);
    EXPECT_EQ(finish(), 0);
    EXPECT_EQ(TreeSwitch::isEnabled(), false);
    lines = reportLines("tiles-test.txt");
    // A poll that was reading when the app went sees the tiles it read before that: at most one such
    // line comes between the last full poll and the empty one.
    ASSERT_TRUE(lines.size() == 4 || lines.size() == 5) << reportText("tiles-test.txt").toStdString();
    EXPECT_TRUE(lines[1].contains("Cleo Berg @") && lines[1].contains("9 tiles: ")) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].contains("Cleo Lind @") && lines[2].contains("9 tiles: ")) << lines[2].toStdString();
    if (lines.size() == 5) {
        const QString read = lines[3].mid(lines[3].indexOf(" tiles: ") + 8);
        EXPECT_TRUE(QRegularExpression("^\\[\\+\\ds, \\d+ ms\\] [1-8] tiles: ").match(lines[3]).hasMatch() &&
                    lines[2].contains("tiles: " + read))
            << lines[3].toStdString();
    }
    EXPECT_TRUE(QRegularExpression("^\\[\\+\\ds, \\d+ ms\\] 0 tiles: none$").match(lines.last()).hasMatch())
        << lines.last().toStdString();
}

TEST_F(SelfTestsOnDisplay, TheLitTileScoresItsRingInEachPass)
{
    const auto app = std::make_unique<FixtureApp>("zoom", meetingTree());
    waitForApp(9);
    app->send(QStringLiteral("light %1\ton").arg(descriptionOf("Cleo Berg")).toUtf8());
    ASSERT_EQ(run({"--visual-test", "2", "zoom"}, "visual-test.txt"), 0);
    const QStringList lines = reportLines("visual-test.txt");
    ASSERT_GE(lines.size(), 4) << reportText("visual-test.txt").toStdString();
    EXPECT_TRUE(QRegularExpression("^Visual test \\S+ \\S+ \\+0000 zoom for 2\\.0s$").match(lines[0]).hasMatch())
        << lines[0].toStdString();
    EXPECT_EQ(lines[1], "Screen Recording: true");
    EXPECT_EQ(lines[2], "Accessibility: true");
    for (const QString& line : lines.mid(3)) {
        EXPECT_TRUE(QRegularExpression("^\\[\\d\\d:\\d\\d:\\d\\d\\.\\d\\] window \\d+x\\d+ img \\d+x\\d+ \\| ").match(line).hasMatch())
            << line.toStdString();
        EXPECT_EQ(line.count(QRegularExpression("\\] (#[0-9A-F]{6}|-)")), 9) << "nine tiles: " << line.toStdString();
        const TileReading lit = readingOf(line, "Cleo Berg");
        EXPECT_GE(lit.score, 0.9) << line.toStdString();
        EXPECT_GE(lit.green, 0xA0) << line.toStdString();
        EXPECT_LE(lit.red, 0x40) << line.toStdString();
        EXPECT_LE(lit.blue, 0x40) << line.toStdString();
        const TileReading dark = readingOf(line, "Anna Lind");
        EXPECT_EQ(dark.score, 0) << line.toStdString();
        EXPECT_LT(dark.green, 0x60) << line.toStdString();
    }
}

TEST_F(SelfTestsOnDisplay, NoTimeOrNoProfile)
{
    ASSERT_EQ(run({"--visual-test", "0", "zoom"}, "visual-test.txt"), 0);
    EXPECT_EQ(reportLines("visual-test.txt").size(), 3) << reportText("visual-test.txt").toStdString();
    ASSERT_EQ(run({"--tiles-test", "meet", "0"}, "tiles-test.txt"), 0);
    const QStringList tiles = reportLines("tiles-test.txt");
    ASSERT_EQ(tiles.size(), 1);
    EXPECT_TRUE(tiles[0].contains(" meet for 0.0s, accessibility trusted: true")) << tiles[0].toStdString();

    EXPECT_EQ(run({"--visual-test", "2", "slackHuddle"}, "visual-test.txt"), 1);
    EXPECT_EQ(reportText("visual-test.txt"), "No visual profile for slackHuddle\n");
    EXPECT_EQ(run({"--tiles-test", "unknown"}, "tiles-test.txt"), 1);
    EXPECT_EQ(reportText("tiles-test.txt"), "No profile for unknown\n");
}

TEST_F(SelfTestsOnDisplay, DumpsTheTreeAndItsTabGroups)
{
    const auto app = std::make_unique<FixtureApp>("zoom", meetingTree());
    waitForApp(9);
    ASSERT_EQ(run({"--ax-dump", "zoom"}, "ax-dump.txt"), 0);
    const QStringList lines = reportLines("ax-dump.txt");
    ASSERT_GE(lines.size(), 5) << reportText("ax-dump.txt").toStdString();
    EXPECT_TRUE(lines[0].startsWith("AX dump ") && lines[0].endsWith(" of zoom")) << lines[0].toStdString();
    EXPECT_EQ(lines[1], "Accessibility trusted: true");
    EXPECT_EQ(lines[2], "zoom: 1 windows");
    EXPECT_TRUE(lines[3].startsWith("frame @") && lines[3].contains("title=\"Zoom Meeting\"")) << lines[3].toStdString();
    EXPECT_FALSE(lines.filter(QRegularExpression("^ +label @\\d+,\\d+ 200x16 title=\"Waiting room\"")).isEmpty())
        << reportText("ax-dump.txt").toStdString();
    const qsizetype listing = lines.indexOf("=== full attributes of tiles, lists and rows ===");
    ASSERT_GT(listing, 3);
    EXPECT_EQ(lines[listing - 1], "");
    EXPECT_EQ(lines.mid(listing).filter(QRegularExpression("^== page tab list .*, Video on$")).size(), 9);

    ASSERT_EQ(run({"--ax-dump", "slack"}, "ax-dump.txt"), 0);
    EXPECT_EQ(reportLines("ax-dump.txt").mid(1), (QStringList{"Accessibility trusted: true", "slack is not running", "",
                                                             "=== full attributes of tiles, lists and rows ===",
                                                             "slack is not running"}));

    ASSERT_EQ(run({"--ax-dump", "zoom"}, "ax-dump.txt", withoutBus()), 1);
    const QStringList refused = reportLines("ax-dump.txt");
    ASSERT_EQ(refused.size(), 2);
    EXPECT_EQ(refused[1], "Accessibility trusted: false");
}

TEST_F(SelfTestsOnDisplay, WatchesElementsComeAndGo)
{
    const auto app = std::make_unique<FixtureApp>("zoom", meetingTree(Marked::lastElement));
    waitForApp(9);
    start({"--ax-watch", "2", "zoom"}, "ax-watch.txt");
    ASSERT_TRUE(app->waitForRead("name")); // the initial reading has passed the label
    app->send("rename Waiting room\tLobby");
    EXPECT_EQ(finish(), 0);
    EXPECT_EQ(TreeSwitch::isEnabled(), false);
    const QStringList lines = reportLines("ax-watch.txt");
    ASSERT_GE(lines.size(), 4) << reportText("ax-watch.txt").toStdString();
    EXPECT_TRUE(lines[0].startsWith("AX watch ") && lines[0].endsWith(" of zoom for 2.0s")) << lines[0].toStdString();
    const QRegularExpressionMatch initial =
        QRegularExpression("^\\[\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\] initial (\\d+) described elements:$").match(lines[1]);
    ASSERT_TRUE(initial.hasMatch()) << lines[1].toStdString();
    const int count = initial.captured(1).toInt();
    EXPECT_GE(count, 11) << "the window, the label and nine tiles";
    EXPECT_TRUE(lines.contains("    label: Waiting room")) << reportText("ax-watch.txt").toStdString();
    EXPECT_TRUE(lines.contains("    page tab list: " + descriptionOf("Anna Lind")));
    const QStringList changes = lines.mid(2 + count);
    ASSERT_EQ(changes.size(), 3) << reportText("ax-watch.txt").toStdString();
    EXPECT_TRUE(QRegularExpression("^\\[\\S+\\] - label: Waiting room$").match(changes[0]).hasMatch()) << changes[0].toStdString();
    EXPECT_TRUE(QRegularExpression("^\\[\\S+\\] \\+ label: Lobby$").match(changes[1]).hasMatch()) << changes[1].toStdString();
    const QRegularExpressionMatch polls = QRegularExpression("^Polls: (\\d+)$").match(changes[2]);
    ASSERT_TRUE(polls.hasMatch()) << changes[2].toStdString();
    EXPECT_GE(polls.captured(1).toInt(), 3);
    EXPECT_LE(polls.captured(1).toInt(), 8);

    ASSERT_EQ(run({"--ax-watch", "0", "zoom"}, "ax-watch.txt"), 0);
    EXPECT_EQ(reportLines("ax-watch.txt").mid(1), QStringList{"Polls: 0"});
}

TEST_F(SelfTestsOnDisplay, HitsTheButtonsOnAGrid)
{
    const auto app = std::make_unique<FixtureApp>("zoom", buttonsTree());
    waitForApp(0);
    // Two columns, four rows: the content panel covers at most two of the rows, each button two points.
    ASSERT_EQ(run({"--ax-hit", "zoom", "", "2", "4"}, "ax-hit.txt"), 0);
    const QStringList lines = reportLines("ax-hit.txt");
    const std::string text = reportText("ax-hit.txt").toStdString();
    ASSERT_GE(lines.size(), 2) << text;
    EXPECT_TRUE(lines[0].startsWith("AX hit-test ") && lines[0].endsWith(" zoom hint=* grid 2x4")) << text;
    EXPECT_TRUE(QRegularExpression("^Window: Zoom Meeting @\\d+,\\d+ 400x300$").match(lines[1]).hasMatch()) << text;
    EXPECT_EQ(lines.filter(QRegularExpression("^== hit at \\(")).size(), 2) << "one block a button: " << text;
    EXPECT_EQ(lines.filter(QRegularExpression("^\\(\\d+,\\d+\\): nothing$")).size(), 4) << text;
    for (const QString& button : {QStringLiteral("Mute"), QStringLiteral("Leave")}) {
        const qsizetype at = lines.indexOf(QRegularExpression("^ +push button @.* title=\"" + button + "\""));
        ASSERT_GT(at, 3) << text;
        EXPECT_TRUE(lines[at - 2].startsWith("frame @") && lines[at - 2].contains("title=\"Zoom Meeting\"")) << text;
        EXPECT_TRUE(lines[at - 3].startsWith("== hit at (")) << text;
        EXPECT_EQ(lines.value(at + 1), "   texts under hit: " + button) << text;
    }

    // Two by two: the top row over the buttons, the bottom one beside the content panel.
    ASSERT_EQ(run({"--ax-hit", "zoom", "", "2", "2"}, "ax-hit.txt"), 0);
    const QStringList small = reportLines("ax-hit.txt");
    EXPECT_TRUE(small.value(0).endsWith(" zoom hint=* grid 2x2"));
    EXPECT_EQ(small.filter(QRegularExpression("^== hit at \\(")).size(), 2) << reportText("ax-hit.txt").toStdString();
    EXPECT_EQ(small.filter(QRegularExpression("^\\(\\d+,\\d+\\): nothing$")).size(), 2);
    EXPECT_EQ(TreeSwitch::isEnabled(), false);
}

TEST_F(SelfTestsOnDisplay, ADeepChainStopsAt25)
{
    const auto app = std::make_unique<FixtureApp>("zoom", deepTree());
    waitForApp(0);
    ASSERT_EQ(run({"--ax-hit", "zoom", "meeting", "1", "1"}, "ax-hit.txt"), 0);
    const QStringList lines = reportLines("ax-hit.txt");
    ASSERT_EQ(lines.size(), 3 + 25 + 1) << reportText("ax-hit.txt").toStdString();
    EXPECT_TRUE(lines[0].endsWith(" zoom hint=meeting grid 1x1"));
    EXPECT_FALSE(lines[3].startsWith("frame")) << "the window is not reached";
    EXPECT_TRUE(lines[27].startsWith(QString(48, u' ') + "push button @")) << lines[27].toStdString();
    EXPECT_EQ(lines[28], "   texts under hit: Deep");
}

TEST_F(SelfTestsOnDisplay, HitTestFailuresEndWithoutALineFeed)
{
    EXPECT_EQ(run({"--ax-hit", "zoom", "", "2", "2"}, "ax-hit.txt", withoutBus()), 1);
    QString text = reportText("ax-hit.txt");
    EXPECT_TRUE(text.endsWith("\nAccessibility not trusted or app not running")) << text.toStdString();
    EXPECT_EQ(text.count(u'\n'), 1);

    EXPECT_EQ(run({"--ax-hit", "slack"}, "ax-hit.txt"), 1);
    EXPECT_TRUE(reportText("ax-hit.txt").endsWith(" slack hint=* grid 6x4\nAccessibility not trusted or app not running"));

    const auto app = std::make_unique<FixtureApp>("zoom", buttonsTree());
    waitForApp(0);
    EXPECT_EQ(run({"--ax-hit", "zoom", "Chat"}, "ax-hit.txt"), 1);
    EXPECT_TRUE(reportText("ax-hit.txt").endsWith(" zoom hint=Chat grid 6x4\nNo window matching Chat"));

    // A desktop whose trees are already published keeps them so.
    setEnabled(true);
    EXPECT_EQ(run({"--ax-hit", "zoom", "ZOOM", "1", "1"}, "ax-hit.txt"), 0);
    EXPECT_EQ(TreeSwitch::isEnabled(), true);
    EXPECT_EQ(run({"--ax-watch", "0.3", "zoom"}, "ax-watch.txt", withoutBus()), 1);
    EXPECT_EQ(reportText("ax-watch.txt"), "Accessibility not trusted\n");
    setEnabled(false);
}
