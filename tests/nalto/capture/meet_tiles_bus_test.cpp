// The Meet tile locator over the real accessibility bus under Xvfb: the tile walk over a Qt window
// published by Qt's own bridge (the fixture app), and the whole locator over Chromium showing
// Meet-like pages (a browser is what publishes a page's main landmark).
#include "nalto/capture/meet_tile_locator.h"

#include "atspi_fixture_app.h"
#include "chromium_window.h"
#include "nalto/capture/audio_process.h"
#include "services.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <future>

namespace AI = AccessibilityInspector;

namespace {

// Reads run off the main thread, as in the app.
template <typename F>
auto offMain(F read)
{
    return std::async(std::launch::async, read).get();
}

// Polls `read` (off the main thread) until `done` holds for its answer or 30 s have passed.
template <typename F, typename D>
auto waitFor(F read, D done)
{
    QElapsedTimer clock;
    clock.start();
    auto answer = offMain(read);
    while (!done(answer) && clock.elapsed() < 30000) {
        QThread::msleep(200);
        answer = offMain(read);
    }
    return answer;
}

// --- The tile walk over the Qt fixture app ---

const AI::App fixture{QStringLiteral("tilefixture"), [](int pid) { return processIdentity(pid) == u"tilefixture"; }};

// The window's place on the screen; with no window manager it is where it asks to be.
constexpr int windowX = 20;
constexpr int windowY = 10;

QJsonObject label(const QString& text, int x = 10, int y = 10)
{
    QJsonObject l = fixtureNode("label", text, x, y, 100, 20);
    l.insert("text", text);
    return l;
}

// A panel without a name of its own holding `children`.
QJsonObject panel(int x, int y, int width, int height, const QJsonArray& children)
{
    QJsonObject p = fixtureNode("panel", QString(), x, y, width, height);
    p.insert("children", children);
    return p;
}

// A content panel named `name` at (x, y) of the window.
QJsonObject section(const char* name, int x, int y, const QJsonArray& children)
{
    QJsonObject s = fixtureNode("panel", QString::fromUtf8(name), x, y, 600, 260);
    s.insert("children", children);
    return s;
}

QRectF onScreen(int sectionX, int sectionY, int x, int y, int width, int height)
{
    return QRectF(windowX + sectionX + x, windowY + sectionY + y, width, height);
}

QJsonObject tileWindow()
{
    const QJsonArray sections{
        // One large child with small controls.
        section("single", 0, 0,
                {panel(10, 10, 300, 200, {label("Anna Lind"), fixtureNode("button", "Mute", 10, 40, 80, 30),
                                          fixtureNode("button", "More options", 100, 40, 100, 30)})}),
        // A grid of two large sub-tiles (and a small one) inside one child, beside a child with one.
        section("subtiles", 600, 0,
                {panel(0, 0, 440, 250, {label("Whole Grid", 0, 225), panel(10, 10, 200, 150, {label("Anna Lind")}),
                                        panel(220, 10, 200, 150, {label("Bo Ek")}),
                                        panel(10, 170, 100, 50, {label("Cy Berg")})}),
                 panel(450, 0, 140, 250, {label("Dana Ross", 0, 225), panel(10, 10, 120, 150, {label("Eve Lund")})})}),
        // Too narrow, too low, just large enough.
        section("sizes", 0, 260,
                {panel(0, 0, 119, 200, {label("Al Berg")}), panel(130, 0, 200, 89, {label("Bo Ek")}),
                 panel(340, 0, 120, 90, {label("Cy Berg")})}),
        // The same name on the same frame twice, on another frame, and another name on that frame.
        section("twice", 600, 260,
                {panel(0, 0, 200, 150, {label("Anna Lind")}), panel(0, 0, 200, 150, {label("Anna Lind")}),
                 panel(210, 0, 200, 150, {label("Anna Lind")}), panel(0, 0, 200, 150, {label("Bo Ek")})}),
        // A presentation beside a person.
        section("presentation", 0, 520,
                {panel(0, 0, 200, 150, {label("Anna Lind (Presentation)")}), panel(210, 0, 200, 150, {label("Bo Ek")})}),
    };
    return QJsonObject{{"title", "Meet – abc-defg-hij"}, {"x", windowX}, {"y", windowY}, {"width", 1240},
                       {"height", 780}, {"children", sections}};
}

class MeetTilesOnQt : public ::testing::Test {
protected:
    void SetUp() override
    {
        NALTO_NEED_SERVICE(testsupport::display());
        NALTO_NEED_SERVICE(testsupport::atspi());
        MeetTileLocator::presenting = false;
    }

    // The element named `name` below the fixture's window, once published.
    std::optional<AI::Element> sectionNamed(const QString& name)
    {
        return waitFor(
            [&]() -> std::optional<AI::Element> {
                const auto application = AI::applicationElement(tree, fixture);
                if (!application)
                    return std::nullopt;
                std::function<std::optional<AI::Element>(const AI::Element&, int)> find =
                    [&](const AI::Element& e, int depth) -> std::optional<AI::Element> {
                    if (tree.name(e) == name)
                        return e;
                    if (depth < 3)
                        for (const AI::Element& child : AI::children(tree, e))
                            if (auto found = find(child, depth + 1))
                                return found;
                    return std::nullopt;
                };
                for (const AI::Element& window : AI::windows(tree, application->element))
                    if (auto found = find(window, 0))
                        return found;
                return std::nullopt;
            },
            [](const auto& found) { return found.has_value(); });
    }

    std::vector<LocatedTile> tilesIn(const char* name)
    {
        const auto content = sectionNamed(QString::fromUtf8(name));
        EXPECT_TRUE(content) << name << " was not published";
        if (!content)
            return {};
        return offMain([&] { return MeetTileLocator::tiles(tree, *content); });
    }

    AtspiTree tree;
};

} // namespace

TEST_F(MeetTilesOnQt, TheTileWalkOverARealWindow)
{
    FixtureApp app("tilefixture", tileWindow());

    const struct {
        const char* section;
        std::vector<LocatedTile> tiles;
        const char* why;
    } cases[] = {
        {"single", {{"Anna Lind", onScreen(0, 0, 10, 10, 300, 200), {}}}, "one large child: one tile framed as it"},
        {"subtiles",
         {{"Anna Lind", onScreen(600, 0, 10, 10, 200, 150), {}},
          {"Bo Ek", onScreen(600, 0, 220, 10, 200, 150), {}},
          {"Dana Ross", onScreen(600, 0, 450, 0, 140, 250), {}}},
         "two large sub-tiles replace their parent; one does not"},
        {"sizes", {{"Cy Berg", onScreen(0, 260, 340, 0, 120, 90), {}}}, "tiles under 120×90 are left out"},
        {"twice",
         {{"Anna Lind", onScreen(600, 260, 0, 0, 200, 150), {}},
          {"Anna Lind", onScreen(600, 260, 210, 0, 200, 150), {}},
          {"Bo Ek", onScreen(600, 260, 0, 0, 200, 150), {}}},
         "the same name on an equal frame is added once"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tilesIn(c.section), c.tiles) << c.why;
    EXPECT_FALSE(MeetTileLocator::presenting) << "no presentation was shown yet";

    EXPECT_EQ(tilesIn("presentation"),
              (std::vector<LocatedTile>{{"Bo Ek", onScreen(0, 520, 210, 0, 200, 150), {}}}))
        << "a presentation adds no tile";
    EXPECT_TRUE(MeetTileLocator::presenting);
}

// --- The whole locator over Chromium ---

namespace {

// The call page of tests/support/meet_page.html, under another title when asked.
QString meetingPage(const QString& title = {})
{
    QFile file(QStringLiteral(NALTO_MEET_PAGE));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QString html = QString::fromUtf8(file.readAll());
    if (!title.isEmpty())
        html.replace(QStringLiteral("<title>Meet – abc-defg-hij</title>"), "<title>" + title + "</title>");
    return html;
}

// A page titled `title` whose main landmark holds two small tiles at the top and below them,
// covering every probe point, a chain of `depth` groups nested one in the other.
QString chainPage(const QString& title, int depth)
{
    QString chain = QStringLiteral("<div class=\"chain\" role=\"group\">");
    for (int i = 1; i < depth; ++i)
        chain += QStringLiteral("<div role=\"group\">");
    chain += QString(QStringLiteral("</div>")).repeated(depth);
    const QString small = QStringLiteral(
        R"(<div class="tile" role="group" style="left:%1px; top:0"><div>%2</div></div>)");
    return QStringLiteral(R"(<!doctype html><html><head><meta charset="utf-8"><title>%1</title><style>
  html, body { margin: 0; height: 100%; overflow: hidden; }
  main, .chain, .chain div { position: absolute; inset: 0; }
  .chain { top: 150px; }
  .tile { position: absolute; width: 200px; height: 120px; }
</style></head><body><main>%2</main></body></html>)")
        .arg(title, small.arg(0).arg("Anna Lind") + small.arg(210).arg("Bo Ek") + chain);
}

class MeetTilesInChromium : public ::testing::Test {
protected:
    void SetUp() override
    {
        NALTO_NEED_CHROMIUM();
        MeetTileLocator::presenting = false;
    }

    std::vector<LocatedTile> locate(const QString& titleHint)
    {
        return offMain([&] { return MeetTileLocator::locateTiles(tree, MeetTileLocator::meetBrowsers(), titleHint); });
    }
    // Once the browser published the window, and its page at least `count` of its tiles (a page is
    // published a part at a time).
    std::vector<LocatedTile> locateOnceShown(const QString& titleHint, size_t count = 1)
    {
        return waitFor([&] { return MeetTileLocator::locateTiles(tree, MeetTileLocator::meetBrowsers(), titleHint); },
                       [count](const auto& tiles) { return tiles.size() >= count; });
    }
    // Whether the browser has published a window whose title holds `title`.
    bool windowShown(const QString& title)
    {
        return offMain([&] {
            const auto application = AI::applicationElement(tree, MeetTileLocator::meetBrowsers().back());
            if (application)
                for (const AI::Element& window : AI::windows(tree, application->element))
                    if (tree.name(window).value_or(QString()).contains(title))
                        return true;
            return false;
        });
    }

    // How many elements lie from what the first probe point of the window titled `title` hits up to
    // its main landmark, both counted, once that landmark holds its tiles; none before.
    std::optional<int> landmarkReach(const QString& title)
    {
        const auto application = AI::applicationElement(tree, MeetTileLocator::meetBrowsers().back());
        if (!application)
            return std::nullopt;
        for (const AI::Element& window : AI::windows(tree, application->element)) {
            if (!tree.name(window).value_or(QString()).contains(title))
                continue;
            const auto frame = AI::frame(tree, window);
            if (!frame)
                return std::nullopt;
            std::optional<AI::Element> current =
                AI::elementAt(tree, window, QPointF(frame->x() + 0.4 * frame->width(), frame->y() + 0.5 * frame->height()));
            for (int count = 1; current && count <= 64; ++count) {
                if (AI::hasRole(tree, *current, AI::Role::mainLandmark))
                    return MeetTileLocator::tiles(tree, *current).empty() ? std::nullopt : std::optional<int>(count);
                if (AI::hasRole(tree, *current, AI::Role::window))
                    return std::nullopt;
                current = AI::parent(tree, *current);
            }
            return std::nullopt;
        }
        return std::nullopt;
    }

    AtspiTree tree;
    ChromiumWindows chromium;
};

} // namespace

TEST_F(MeetTilesInChromium, FindsTheNamedTilesOfAMeetingPageAndNoticesThePresentation)
{
    ASSERT_TRUE(chromium.open("meeting.html", meetingPage()));
    const std::vector<LocatedTile> tiles = locateOnceShown("Meet");

    std::vector<QString> names;
    for (const LocatedTile& t : tiles)
        names.push_back(t.name);
    EXPECT_EQ(names, (std::vector<QString>{"Anna Lind", "Bartek Nowak", "Chloé Martin", "Dev Patel"}));
    EXPECT_TRUE(MeetTileLocator::presenting);
    ASSERT_EQ(tiles.size(), 4u);
    const std::optional<QRectF> window = tiles.front().windowFrame;
    ASSERT_TRUE(window);
    EXPECT_EQ(window->size(), QSizeF(1000, 700));
    const QPointF origin = tiles.front().frame.topLeft() - QPointF(10, 10); // the page's top-left corner
    const QPointF places[] = {{10, 10}, {320, 10}, {630, 10}, {10, 220}};
    for (size_t i = 0; i < tiles.size(); ++i) {
        EXPECT_EQ(tiles[i].windowFrame, window) << i;
        EXPECT_EQ(tiles[i].frame, QRectF(origin + places[i], QSizeF(300, 200))) << i;
        EXPECT_TRUE(window->contains(tiles[i].frame)) << i;
    }
}

TEST_F(MeetTilesInChromium, AWindowWhoseTitleLacksTheHintGivesNone)
{
    ASSERT_TRUE(chromium.open("calendar.html", meetingPage("Calendar – week 51")));
    EXPECT_EQ(locateOnceShown("calendar").size(), 4u) << "the page itself has tiles, found under its own title";
    EXPECT_TRUE(locate("Meet").empty());
}

TEST_F(MeetTilesInChromium, TheMainContentIsFoundOnlyWithinTwentyFiveElementsOfWhatAPointHits)
{
    ASSERT_TRUE(chromium.open("shallow.html", chainPage("Meet – shallow", 5)));
    const std::vector<LocatedTile> shallow = locateOnceShown("Meet – shallow", 2);
    std::vector<QString> names;
    for (const LocatedTile& t : shallow)
        names.push_back(t.name);
    EXPECT_EQ(names, (std::vector<QString>{"Anna Lind", "Bo Ek"}));
    // The deep window's title is set once its page has loaded. A busy browser now and then never shows
    // a second window: a fresh one is started then.
    ASSERT_TRUE(chromium.openUntilShown("deep.html", chainPage("Meet – deep", 30),
                                        [&] { return windowShown(QStringLiteral("Meet – deep")); }, 30000))
        << chromium.logTail().toStdString();
    // Once the page is published whole (the point hits the chain's innermost group, whose ancestors
    // lead up to the landmark with its tiles) a locator that looked further would find the tiles.
    const std::optional<int> reach = waitFor([&] { return landmarkReach("Meet – deep"); },
                                             [](const std::optional<int>& found) { return found.has_value(); });
    ASSERT_TRUE(reach) << "the deep page was not published";
    EXPECT_EQ(*reach, 31);
    EXPECT_TRUE(locate("Meet – deep").empty()) << "its landmark lies 31 elements above every point";
}
