// The tile-highlight and tile-list self-tests' own texts: a tile's place, its scores at three bands by two colour
// rules, the mean colour of its border band, and the tenths stamp; on synthetic RGBA frames.
#include "nalto/selftest/visual_test.h"
#include "nalto/selftest/tap_self_test.h"

#include <QFile>

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace TapSelfTest;

namespace {

const HighlightRule zoomGreen{95, 165, 0.45, 0.45};

struct Rgb {
    std::uint8_t r, g, b;
};
constexpr Rgb grey{40, 40, 40};
constexpr Rgb green{0, 255, 0};
// Too dull for Zoom's rule, bright enough for the relaxed one.
constexpr Rgb dullGreen{80, 110, 80};

// A grey frame of 40 × 30 whose pixels tests paint.
struct Frame {
    int width = 40;
    int height = 30;
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(size_t(40 * 30 * 4));

    Frame() { paint(0, 0, width, height, grey); }
    void paint(int left, int top, int right, int bottom, Rgb colour)
    {
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) {
                std::uint8_t* p = &bytes[size_t((y * width + x) * 4)];
                p[0] = colour.r;
                p[1] = colour.g;
                p[2] = colour.b;
                p[3] = 255;
            }
    }
    // A ring `band` pixels wide just inside [left, right) × [top, bottom).
    void ring(int left, int top, int right, int bottom, int band, Rgb colour)
    {
        paint(left, top, right, top + band, colour);
        paint(left, bottom - band, right, bottom, colour);
        paint(left, top, left + band, bottom, colour);
        paint(right - band, top, right, bottom, colour);
    }
    QString colour(const QRectF& rect, int band) const { return borderColor(rect, bytes.data(), width, height, band); }
    QString scores(const QRectF& rect) const { return tileScores(rect, {width, height, bytes.data()}, zoomGreen); }
};

constexpr double infinite = std::numeric_limits<double>::infinity();
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

} // namespace

TEST(BorderColor, IsTheIntegerMeanOfTheBand)
{
    Frame frame;
    frame.ring(10, 5, 30, 25, 1, green);
    const QRectF tile(10, 5, 20, 20);
    EXPECT_EQ(frame.colour(tile, 1), "#00FF00");
    // Band 2: the green ring's 76 pixels and the grey ring's 68 inside it.
    EXPECT_EQ(frame.colour(tile, 2), QString::asprintf("#%02X%02X%02X", 40 * 68 / 144, (255 * 76 + 40 * 68) / 144,
                                                       40 * 68 / 144));
    EXPECT_EQ(frame.colour(QRectF(0, 0, 40, 30), 4), "#282828") << "all grey";
    // Edges are cut toward zero: 9.9 starts at 9 (a grey column), 30.9 ends at 30.
    EXPECT_EQ(frame.colour(QRectF(10.9, 5.9, 19.99, 19.99), 1), "#00FF00");
    EXPECT_NE(frame.colour(QRectF(9.9, 5, 20, 20), 1), "#00FF00");
    // A negative size counts from the other edge.
    EXPECT_EQ(frame.colour(QRectF(30, 25, -20, -20), 1), "#00FF00");
}

TEST(BorderColor, NothingWhereTheBandDoesNotFit)
{
    Frame frame;
    struct Case {
        QRectF rect;
        int band;
        const char* colour;
    } cases[] = {
        {{10, 5, 4, 20}, 2, "-"},        // 4 wide: two bands of 2 fill it
        {{10, 5, 5, 20}, 2, "#282828"},  // one column between them
        {{10, 5, 20, 2}, 1, "-"},
        {{-10, 0, 12, 30}, 1, "-"},      // clipped to 2 pixels wide
        {{-10, 0, 13, 30}, 1, "#282828"}, // clipped to 3
        {{38, 0, 10, 30}, 1, "-"},       // clipped at the right edge to 2
        {{0, 28.5, 40, 10}, 1, "-"},     // and at the bottom
        {{50, 40, 10, 10}, 1, "-"},      // wholly outside
        {{10, 5, 20, 20}, 0, "-"},       // no band, no pixel
    };
    for (const Case& c : cases)
        EXPECT_EQ(frame.colour(c.rect, c.band), c.colour)
            << c.rect.x() << "," << c.rect.y() << " " << c.rect.width() << "x" << c.rect.height() << " band " << c.band;
}

// Tile frames come from another app's accessibility tree: whatever they hold, nothing is read outside
// the frame and nothing traps.
TEST(BorderColor, NonFiniteAndHugeFramesGiveNothingAndScoreZero)
{
    Frame frame;
    frame.ring(0, 0, 40, 30, 4, green);
    const QString zero = QStringLiteral("1:0.00/0.00 2:0.00/0.00 4:0.00/0.00");
    const QRectF broken[] = {
        {notANumber, 0, 20, 20},  {0, notANumber, 20, 20},     {0, 0, notANumber, 20},     {0, 0, 20, notANumber},
        {infinite, 0, 20, 20},  {-infinite, 0, 20, 20},    {0, 0, infinite, 20},     {0, -infinite, 20, infinite},
        {1e300, 0, 20, 20}, {-1e300, 0, 1e300, 30}, {0, 0, 1e19, 30}, {-1e19, -1e19, 2e19, 2e19},
    };
    for (const QRectF& rect : broken) {
        for (const int band : {1, 2, 4})
            EXPECT_EQ(frame.colour(rect, band), "-") << rect.x() << "," << rect.y() << " " << rect.width();
        EXPECT_EQ(frame.scores(rect), zero) << rect.x() << "," << rect.y() << " " << rect.width();
    }
    // Huge but within range: clipped to the whole frame.
    EXPECT_EQ(frame.colour(QRectF(-1e12, -1e12, 2e12, 2e12), 1), "#00FF00");
    EXPECT_EQ(frame.scores(QRectF(-1e12, -1e12, 2e12, 2e12)), "1:1.00/1.00 2:1.00/1.00 4:1.00/1.00");
}

TEST(TileScores, ThreeBandsByTheProfilesRuleAndTheRelaxedOne)
{
    struct Case {
        const char* name;
        int ringWidth;
        Rgb colour;
        QRectF rect;
        const char* scores;
    } cases[] = {
        {"a wide green ring", 4, green, {10, 5, 20, 20}, "1:1.00/1.00 2:1.00/1.00 4:1.00/1.00"},
        // Band 2: 76 of 144 pixels; band 4: 76 of 256.
        {"a thin green ring", 1, green, {10, 5, 20, 20}, "1:1.00/1.00 2:0.53/0.53 4:0.30/0.30"},
        {"a dull ring", 4, dullGreen, {10, 5, 20, 20}, "1:0.00/1.00 2:0.00/1.00 4:0.00/1.00"},
        {"no ring", 0, green, {10, 5, 20, 20}, "1:0.00/0.00 2:0.00/0.00 4:0.00/0.00"},
        // 8 wide: the bands of 4 fill it and score nothing; those of 1 and 2 fit.
        {"a narrow tile", 4, green, {10, 5, 8, 20}, "1:1.00/1.00 2:1.00/1.00 4:0.00/0.00"},
    };
    for (const Case& c : cases) {
        Frame frame;
        if (c.ringWidth > 0)
            frame.ring(int(c.rect.left()), int(c.rect.top()), int(c.rect.right()), int(c.rect.bottom()), c.ringWidth,
                       c.colour);
        EXPECT_EQ(frame.scores(c.rect), c.scores) << c.name;
    }
    EXPECT_EQ(relaxedRule(zoomGreen), (HighlightRule{95, 165, 0.15, 0.3}));
}

TEST(TileText, PlacesTheTileInTheWindowsImageByItsScale)
{
    // A window of 80 × 60 points captured at half size: the tile at 120,60 40×40 is 10,5 20×20 there.
    QImage image(40, 30, QImage::Format_RGBA8888_Premultiplied);
    image.fill(QColor(40, 40, 40));
    for (int y = 5; y < 25; ++y)
        for (int x = 10; x < 30; ++x)
            if (y < 7 || y >= 23 || x < 12 || x >= 28)
                image.setPixelColor(x, y, QColor(0, 255, 0));
    const LocatedTile tile{QStringLiteral("Anna Lind"), QRectF(120, 60, 40, 40), QRectF(100, 50, 80, 60)};
    EXPECT_EQ(tileText(tile, QRect(100, 50, 80, 60), image, zoomGreen),
              "Anna Lind[1:1.00/1.00 2:1.00/1.00 4:0.56/0.56] #00FF00");
    const LocatedTile lost{QStringLiteral("Bo"), QRectF(notANumber, 60, 40, 40), QRectF(100, 50, 80, 60)};
    EXPECT_EQ(tileText(lost, QRect(100, 50, 80, 60), image, zoomGreen), "Bo[1:0.00/0.00 2:0.00/0.00 4:0.00/0.00] -");
}

TEST(TileSummary, WholeNumbersCutTowardZero)
{
    struct Case {
        QRectF frame;
        const char* text;
    } cases[] = {
        {{10, 20, 200, 120}, "Anna @10,20 200x120"},
        {{10.9, -3.7, 200.99, 120.5}, "Anna @10,-3 200x120"},
        {{-0.5, 0.5, 0.9, 1e6}, "Anna @0,0 0x1000000"},
        {{notANumber, infinite, 1e300, 5}, "Anna @?,? ?x5"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tileSummary({QStringLiteral("Anna"), c.frame, std::nullopt}), c.text);
}

TEST(TenthsStamp, TakesTenthsOfTheMilliseconds)
{
    const QDate day(2026, 3, 4);
    // Local time, as made without a zone.
    EXPECT_EQ(tenthsStamp(QDateTime(day, QTime(14, 3, 7, 987))), "14:03:07.9");
    EXPECT_EQ(tenthsStamp(QDateTime(day, QTime(9, 0, 0, 99))), "09:00:00.0");
    EXPECT_EQ(tenthsStamp(QDateTime(day, QTime(23, 59, 59, 100))), "23:59:59.1");
}

namespace {

// Polls a script of answers, one a second on a clock that moves only in the pauses.
QStringList polled(double seconds, const std::vector<std::vector<LocatedTile>>& answers, int* polls = nullptr)
{
    int at = 0;
    double now = 0;
    QStringList lines = tilesChanges(seconds, {[&] { return answers[size_t(std::min<int>(at++, int(answers.size()) - 1))]; },
                                               [&] { return now; }, [&] { now += 1; }});
    if (polls)
        *polls = at;
    // The milliseconds a poll took vary; the rest is exact.
    lines.replaceInStrings(QRegularExpression(QStringLiteral("s, \\d+ ms\\]")), QStringLiteral("s, _ ms]"));
    return lines;
}

} // namespace

TEST(TilesTest, WritesALineWheneverTheAnswerChanges)
{
    const LocatedTile anna{QStringLiteral("Anna"), QRectF(10, 20, 200, 120), QRectF(0, 0, 800, 600)};
    const LocatedTile bo{QStringLiteral("Bo"), QRectF(220.5, 20, 200, 120), QRectF(0, 0, 800, 600)};
    const LocatedTile bea{QStringLiteral("Bea"), QRectF(220.5, 20, 200, 120), QRectF(0, 0, 800, 600)};
    int polls = 0;
    EXPECT_EQ(polled(4, {{anna, bo}, {anna, bo}, {anna, bea}, {}}, &polls),
              (QStringList{"[+0s, _ ms] 2 tiles: Anna @10,20 200x120 | Bo @220,20 200x120",
                           "[+2s, _ ms] 2 tiles: Anna @10,20 200x120 | Bea @220,20 200x120",
                           "[+3s, _ ms] 0 tiles: none"}));
    EXPECT_EQ(polls, 4) << "one poll a second, the first at once";
    EXPECT_EQ(polled(3, {{anna, bo}}), (QStringList{"[+0s, _ ms] 2 tiles: Anna @10,20 200x120 | Bo @220,20 200x120"}))
        << "the same tiles every second: one line";
    EXPECT_TRUE(polled(3, {{}}).isEmpty()) << "never a tile: nothing after the first line";
    EXPECT_TRUE(polled(0, {{anna}}, &polls).isEmpty());
    EXPECT_EQ(polls, 0);
    EXPECT_TRUE(polled(-1, {{anna}}, &polls).isEmpty());
    EXPECT_EQ(polls, 0);
    // The time is tested before each poll: 2.5 s give three.
    polled(2.5, {{anna}}, &polls);
    EXPECT_EQ(polls, 3);
}

TEST(VisualAndTilesEntries, DeclineWithoutAPlatformAndEndWith1WithoutAProfile)
{
    for (const QStringList& arguments : {QStringList{"nalto", "--tiles-test"}, QStringList{"nalto", "--tiles-test", "Zoom"},
                                         QStringList{"nalto", "--tiles-test", "teams", "3"}, QStringList{"nalto"}})
        EXPECT_EQ(tilesTestIfRequested(arguments), std::nullopt) << arguments.join(' ').toStdString();
    EXPECT_EQ(visualTestIfRequested({"nalto", "--tiles-test", "zoom"}), std::nullopt);

    const QString tiles = reportLocation("tiles-test.txt");
    EXPECT_EQ(tilesTestIfRequested({"nalto", "--tiles-test", "slackHuddle", "abc"}), 1);
    QFile file(tiles);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "No profile for slackHuddle\n");
    const QString visual = reportLocation("visual-test.txt");
    EXPECT_EQ(visualTestIfRequested({"nalto", "--visual-test", "1", "unknown"}), 1);
    QFile visualFile(visual);
    ASSERT_TRUE(visualFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(visualFile.readAll(), "No visual profile for unknown\n");
}
