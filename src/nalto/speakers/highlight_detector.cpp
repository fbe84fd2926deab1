#include "nalto/speakers/highlight_detector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace HighlightDetector {

namespace {

// A coordinate rounded half away from zero; none when it is not finite or does not fit 64 bits.
std::optional<std::int64_t> pixelEdge(double coordinate)
{
    if (!std::isfinite(coordinate))
        return std::nullopt;
    const double rounded = std::round(coordinate);
    // 2^63 is exact as a double; every double below it converts without overflow.
    constexpr double limit = 9223372036854775808.0;
    if (rounded >= limit || rounded < -limit)
        return std::nullopt;
    return static_cast<std::int64_t>(rounded);
}

} // namespace

bool matches(std::uint8_t red, std::uint8_t green, std::uint8_t blue, const HighlightRule& rule)
{
    // Each byte over 255, made once: the scan reads tens of thousands of pixels a cycle.
    static const std::array<double, 256> unit = [] {
        std::array<double, 256> table{};
        for (size_t i = 0; i < table.size(); ++i)
            table[i] = static_cast<double>(i) / 255.0;
        return table;
    }();
    const double r = unit[red];
    const double g = unit[green];
    const double b = unit[blue];
    const double max = std::max({r, g, b});
    const double min = std::min({r, g, b});
    const double delta = max - min;
    // The cheap tests first: most pixels of a frame fail them.
    const double value = max;
    if (value < rule.minimumValue)
        return false;
    const double saturation = max == 0 ? 0 : delta / max;
    if (saturation < rule.minimumSaturation)
        return false;
    double hue = 0;
    if (delta > 0) {
        double h = 0;
        if (max == r)
            h = std::fmod((g - b) / delta, 6.0); // keeps the dividend's sign
        else if (max == g)
            h = (b - r) / delta + 2;
        else
            h = (r - g) / delta + 4;
        hue = 60 * h;
        if (hue < 0)
            hue += 360;
    }
    return hue >= rule.hueFrom && hue <= rule.hueTo;
}

double score(const Tile& tile, const Bitmap& bitmap, const HighlightRule& rule, int inset)
{
    const QRectF rect = tile.rect.normalized(); // a negative size counts from the other edge
    const auto minX = pixelEdge(rect.left());
    const auto minY = pixelEdge(rect.top());
    const auto maxX = pixelEdge(rect.left() + rect.width());
    const auto maxY = pixelEdge(rect.top() + rect.height());
    if (!minX || !minY || !maxX || !maxY || bitmap.bytes == nullptr || bitmap.width <= 0 || bitmap.height <= 0)
        return 0;
    const std::int64_t left = std::max<std::int64_t>(0, *minX);
    const std::int64_t top = std::max<std::int64_t>(0, *minY);
    const std::int64_t right = std::min<std::int64_t>(bitmap.width, *maxX);
    const std::int64_t bottom = std::min<std::int64_t>(bitmap.height, *maxY);
    const std::int64_t band = inset;
    // Also catches an empty or inverted clipped rectangle.
    if (2 * band >= right - left || 2 * band >= bottom - top)
        return 0;

    std::int64_t sampled = 0;
    std::int64_t matched = 0;
    const auto sample = [&](std::int64_t y, std::int64_t from, std::int64_t to) {
        const std::uint8_t* row = bitmap.bytes + y * bitmap.width * 4;
        for (std::int64_t x = from; x < to; ++x) {
            const std::uint8_t* pixel = row + x * 4;
            matched += matches(pixel[0], pixel[1], pixel[2], rule) ? 1 : 0;
        }
        sampled += to - from;
    };
    for (std::int64_t y = top; y < bottom; ++y) {
        if (y < top + band || y >= bottom - band) {
            sample(y, left, right);
        } else {
            sample(y, left, left + band);
            sample(y, right - band, right);
        }
    }
    return sampled == 0 ? 0 : static_cast<double>(matched) / static_cast<double>(sampled);
}

} // namespace HighlightDetector
