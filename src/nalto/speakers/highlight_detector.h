#pragma once
// How strongly a participant tile shows a meeting app's speaking highlight (Zoom's green border,
// Meet's blue one): the share of highlight-coloured pixels on a ring just inside the tile's edges,
// in one captured frame of the window. Pure functions, safe on any thread.

#include "nalto/speakers/meeting_platform_profile.h"

#include <QRectF>
#include <QString>

#include <cstdint>

namespace HighlightDetector {

// A tile in bitmap pixels, origin at the top left, y growing downwards.
struct Tile {
    QString name;
    QRectF rect;

    bool operator==(const Tile&) const = default;
};

// A frame as the detector reads it: width × height pixels, four bytes each (red, green, blue, alpha;
// alpha premultiplied and not looked at), rows top first and 4 × width bytes apart.
struct Bitmap {
    int width = 0;
    int height = 0;
    const std::uint8_t* bytes = nullptr;
};

// The matched share of the ring `inset` pixels wide inside the tile, clipped to the bitmap: 0 to 1.
// The rectangle's edges round to whole pixels (halves away from zero); a ring that does not fit in
// the clipped tile, or a rectangle with a coordinate that is not finite or past the 64-bit range,
// scores 0. Only pixels inside the bitmap are ever read.
double score(const Tile& tile, const Bitmap& bitmap, const HighlightRule& rule, int inset);

// Whether one pixel's colour is the highlight's (its hue within the rule's closed range, which does
// not wrap past 360, and its saturation and value at least the minimums).
bool matches(std::uint8_t red, std::uint8_t green, std::uint8_t blue, const HighlightRule& rule);

} // namespace HighlightDetector
