// The speaking-highlight score: which pixels match a colour rule, which pixels a tile's ring holds,
// and rectangles that must never lead the walk outside the frame.
#include "nalto/speakers/highlight_detector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace {

const HighlightRule zoomGreen{95, 165, 0.45, 0.45};
const HighlightRule meetBlue{195, 235, 0.25, 0.5};

struct Rgb {
    std::uint8_t r, g, b;
};
constexpr Rgb green{0, 255, 0};

// A black frame whose pixels tests paint.
struct Frame {
    int width;
    int height;
    std::vector<std::uint8_t> bytes;

    Frame(int w, int h) : width(w), height(h), bytes(static_cast<size_t>(w * h * 4), 0) {}

    void paint(int left, int top, int right, int bottom, Rgb colour)
    {
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) {
                std::uint8_t* p = &bytes[static_cast<size_t>((y * width + x) * 4)];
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
    HighlightDetector::Bitmap bitmap() const { return {width, height, bytes.data()}; }
};

double scoreOf(const Frame& frame, const QRectF& rect, int band, const HighlightRule& rule = zoomGreen)
{
    return HighlightDetector::score({QStringLiteral("Anna"), rect}, frame.bitmap(), rule, band);
}

} // namespace

TEST(HighlightDetector, PixelColoursMatchTheirRule)
{
    const struct {
        Rgb colour;
        HighlightRule rule;
        bool matches;
        const char* what;
    } cases[] = {
        {{0, 255, 0}, zoomGreen, true, "pure green: hue 120"},
        {{0, 0, 255}, meetBlue, false, "pure blue: hue 240, past Meet's range"},
        {{0, 128, 255}, meetBlue, true, "hue about 210"},
        {{128, 128, 128}, zoomGreen, false, "grey: saturation 0"},
        {{128, 128, 128}, {0, 360, 0.01, 0}, false, "grey against any hue"},
        {{0, 0, 0}, {0, 360, 0.01, 0}, false, "black against any hue"},
        {{0, 100, 0}, zoomGreen, false, "dark green: value 0.39 under 0.45"},
        {{141, 255, 141}, zoomGreen, false, "pale green: saturation 0.447, just under 0.45"},
        {{140, 255, 140}, zoomGreen, true, "saturation 0.451"},
        {{255, 0, 128}, {320, 340, 0.5, 0.5}, true, "red above blue: a negative remainder, hue 330"},
        {{255, 0, 128}, {0, 40, 0.5, 0.5}, false, "the range does not wrap past 360"},
        {{255, 0, 0}, {0, 0, 0.5, 0.5}, true, "pure red: hue 0 on a closed range"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HighlightDetector::matches(c.colour.r, c.colour.g, c.colour.b, c.rule), c.matches) << c.what;
}

TEST(HighlightDetector, ScoresTheRingInsideTheClippedTile)
{
    // Each frame is 40 × 30, black but for what `paint` draws.
    const struct {
        std::function<void(Frame&)> paint;
        QRectF tile;
        int band;
        double score;
        const char* what;
    } cases[] = {
        {[](Frame& f) { f.ring(5, 5, 25, 20, 3, green); }, QRectF(5, 5, 20, 15), 3, 1.0, "a fully bordered tile"},
        {[](Frame& f) { f.ring(5, 5, 25, 20, 3, green); }, QRectF(5, 5, 20, 15), 2, 1.0, "a narrower band of it"},
        {[](Frame& f) { f.ring(5, 5, 25, 20, 3, green); }, QRectF(4, 5, 20, 15), 3, 150.0 / 174, "the tile shifted"},
        {[](Frame& f) { f.paint(0, 0, 40, 30, green); }, QRectF(5, 5, 6, 20), 3, 0, "as wide as two bands"},
        {[](Frame& f) { f.paint(0, 0, 40, 30, green); }, QRectF(5, 5, 20, 6), 3, 0, "as high as two bands"},
        {[](Frame& f) { f.paint(0, 0, 40, 30, green); }, QRectF(5, 5, 7, 7), 3, 1.0, "one pixel inside the ring"},
        {[](Frame& f) { f.paint(0, 0, 40, 30, green); }, QRectF(50, 5, 20, 20), 3, 0, "right of the frame"},
        {[](Frame& f) { f.paint(0, 0, 40, 30, green); }, QRectF(-30, -30, 20, 20), 3, 0, "above and left of it"},
        {[](Frame& f) { f.ring(0, 0, 20, 20, 2, green); }, QRectF(-10, -10, 30, 30), 2, 1.0,
         "partly outside: scored on the clipped part"},
        {[](Frame& f) { f.ring(30, 20, 40, 30, 2, green); }, QRectF(30, 20, 100, 100), 2, 1.0,
         "past the far edges: clipped there too"},
        {[](Frame& f) { f.paint(0, 0, 10, 2, green); }, QRectF(0, 0, 10, 10), 2, 20.0 / 64, "only the top band"},
        {[](Frame& f) { f.paint(2, 2, 8, 8, green); }, QRectF(0, 0, 10, 10), 2, 0, "the inside is never read"},
        {[](Frame& f) { f.ring(11, 5, 21, 15, 2, green); }, QRectF(10.5, 5, 10, 10), 2, 1.0,
         "10.5 starts at column 11 and 20.5 ends before 21"},
        {[](Frame& f) { f.ring(0, 0, 10, 10, 2, green); }, QRectF(-0.5, 0, 10.5, 10), 2, 1.0,
         "−0.5 rounds to −1 and is clipped to 0"},
        {[](Frame& f) { f.ring(5, 5, 25, 20, 3, green); }, QRectF(25, 20, -20, -15), 3, 1.0,
         "a negative size counts from the other corner"},
    };
    for (const auto& c : cases) {
        Frame frame(40, 30);
        c.paint(frame);
        EXPECT_DOUBLE_EQ(scoreOf(frame, c.tile, c.band), c.score) << c.what;
    }
}

TEST(HighlightDetector, RectanglesBeyondNumbersScoreZeroAndStayInTheBuffer)
{
    // A frame whose every pixel matches: any read inside would score, and one outside is a fault the
    // address checker reports.
    Frame frame(16, 12);
    frame.paint(0, 0, 16, 12, green);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        QRectF tile;
        double score;
        const char* what;
    } cases[] = {
        {QRectF(nan, 0, 10, 10), 0, "a minimum x that is not a number"},
        {QRectF(0, 0, 10, nan), 0, "a height that is not a number"},
        {QRectF(-inf, 0, 10, 10), 0, "an infinite minimum"},
        {QRectF(0, 0, inf, 10), 0, "an infinite width"},
        {QRectF(0, 0, 1e19, 10), 0, "an edge past the 64-bit range"},
        {QRectF(-1e19, 0, 2e19, 10), 0, "a minimum below it"},
        {QRectF(0, 0, 1e15, 1e15), 1.0, "huge but in range: clipped to the frame"},
        {QRectF(-1e15, -1e15, 2e15, 2e15), 1.0, "huge on both sides"},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(scoreOf(frame, c.tile, 2), c.score) << c.what;
}

TEST(HighlightDetector, AFrameWithoutPixelsScoresZero)
{
    const HighlightDetector::Bitmap empty{0, 0, nullptr};
    EXPECT_EQ(HighlightDetector::score({QStringLiteral("Anna"), QRectF(0, 0, 10, 10)}, empty, zoomGreen, 2), 0);
}
