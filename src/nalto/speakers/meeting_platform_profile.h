#pragma once
// What the window-based speaker readers know of one meeting platform: the apps and windows that show
// its meetings, how its speaking highlight looks on a video tile, and how its participant tiles are
// found. Zoom and Meet have one each (built in nalto/capture, which knows the apps and the Meet
// locator); other platforms have none.

#include "nalto/model/meeting_platform.h"
#include "nalto/speakers/accessibility_reads.h"
#include "nalto/speakers/located_tile.h"

#include <QStringList>

#include <functional>
#include <vector>

// The colour of a speaking highlight, in HSV: hue within [hueFrom, hueTo] degrees, saturation and
// value (0 to 1) at least the minimums.
struct HighlightRule {
    double hueFrom = 0;
    double hueTo = 0;
    double minimumSaturation = 0;
    double minimumValue = 0;

    bool operator==(const HighlightRule&) const = default;
};

struct MeetingPlatformProfile {
    Platform platform = Platform::Unknown;
    std::vector<AccessibilityInspector::App> apps; // whose windows may show the meeting, in order
    QStringList windowTitleHints;                  // a meeting window's title holds one of them
    HighlightRule highlight;
    double threshold = 0;    // least share of highlight pixels in a tile's border band for speaking
    double captureScale = 0; // captured frame size as a multiple of the window's size
    int bandWidth = 0;       // pixels of the border band scored on each tile
    // The participant tiles now on screen. Synchronous: call it on a worker thread.
    std::function<std::vector<LocatedTile>()> locateTiles;
};
