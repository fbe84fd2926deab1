#pragma once
// Two looks at the pieces the window-based speaker readers are built from, outside a recording:
//   --tiles-test <platform> [seconds, default 10]: polls the platform's tile locator once a second and
//     logs, whenever its answer changes, how long it took, how many tiles it found and where;
//     "tiles-test.txt".
//   --visual-test [seconds, default 60] [platform, default "zoom"]: runs the visual reader's steps in
//     passes half a second apart: locates the tiles, groups them by window, captures each meeting
//     window and scores every tile's border for the speaking highlight at bands of 1, 2 and 4 pixels,
//     by the platform's colour rule and by a relaxed one, with the border's mean colour;
//     "visual-test.txt".
// Only Zoom and Meet have a profile; for the other platforms both write one line and end with 1.
// Both run on one worker that the entry waits for (the accessibility reads refuse the main thread),
// with the trees published for the run only.

#include "nalto/speakers/highlight_detector.h"
#include "nalto/speakers/located_tile.h"
#include "nalto/speakers/meeting_platform_profile.h"

#include <QDateTime>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace TapSelfTest {

std::optional<int> tilesTestIfRequested(const QStringList& arguments);
std::optional<int> visualTestIfRequested(const QStringList& arguments);

// How the tiles test polls: the locator, the seconds since its start, and the pause between polls.
struct TilesPolling {
    std::function<std::vector<LocatedTile>()> locate;
    std::function<double()> elapsedSeconds;
    std::function<void()> pause;
};
// The tiles test's lines after its first: while the seconds exceed the time elapsed, one poll and then
// a pause; a line for each poll whose answer differs from the one before (none before the first).
QStringList tilesChanges(double seconds, const TilesPolling& polling);

// "name @x,y wxh", each number cut toward zero to a whole number ("?" when it has none).
QString tileSummary(const LocatedTile& tile);

// The mean colour of the border band `band` pixels wide of `rect` (clipped to the bitmap, edges cut
// toward zero) as "#RRGGBB", or "-" when the band does not fit in the clipped rectangle or a
// coordinate is not finite or beyond any bitmap. `pixels` is `width` × `height` RGBA pixels, rows top
// first.
QString borderColor(const QRectF& rect, const std::uint8_t* pixels, int width, int height, int band);

// The profile's hues with saturation 0.15 and value 0.3 at least.
HighlightRule relaxedRule(const HighlightRule& rule);
// A tile's scores by the profile's rule and the relaxed one at bands 1, 2 and 4:
// "1:0.97/1.00 2:0.50/0.52 4:0.25/0.26".
QString tileScores(const QRectF& rect, const HighlightDetector::Bitmap& bitmap, const HighlightRule& rule);
// What the visual test writes of one tile in its window's image: name, scores and band-1 colour.
QString tileText(const LocatedTile& tile, const QRect& windowFrame, const QImage& image, const HighlightRule& rule);

// The visual test's time stamps, local time with tenths: "14:03:07.4".
QString tenthsStamp(const QDateTime& moment);

} // namespace TapSelfTest
