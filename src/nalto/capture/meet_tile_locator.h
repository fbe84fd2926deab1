#pragma once
// The participant tiles of a Google Meet call in a browser window, read from the browser's
// accessibility tree: the window is found by its title, its main content by asking what lies at a
// few points of it, the tiles are the content's large children (or their large children), and each
// tile's name is the most name-like of its texts. A tile showing a presentation sets the presenting
// flag instead of giving a tile.
//
// Every read goes through the tree, whose requests give up after the accessibility layer's time-out:
// a busy browser yields fewer tiles or none, never a hang. All calls are synchronous and run on the
// caller's thread, which must not be the main thread.

#include "nalto/speakers/accessibility_reads.h"
#include "nalto/speakers/located_tile.h"

#include <QRectF>
#include <QString>
#include <QStringList>

#include <atomic>
#include <optional>
#include <vector>

namespace MeetTileLocator {

// Set whenever a located tile shows a presentation; the performance measurement clears it when a
// recording begins and reads it for the recording's report, from other threads.
extern std::atomic<bool> presenting;

// Tiles smaller than this, in either direction, are no participant tiles.
constexpr double minimumTileWidth = 120;
constexpr double minimumTileHeight = 90;

// The browsers a Meet call runs in, in the order they are looked at: Firefox, then Google
// Chrome or Chromium, each known by its process identity as the meeting-app table knows it.
std::vector<AccessibilityInspector::App> meetBrowsers();

// The tiles of the first window, in the first running app of `apps` in order, whose title contains
// `titleHint` (ignoring case) and that holds any; each carries that window's frame. Empty when no
// such window has tiles.
std::vector<LocatedTile> locateTiles(AccessibilityTree& tree, const std::vector<AccessibilityInspector::App>& apps,
                                     const QString& titleHint);

// The window's main landmark: for each probe point of the window's frame in turn, the element there
// and up to 24 of its ancestors are looked at, stopping at a window or where the parent is missing.
std::optional<AccessibilityInspector::Element> mainContent(AccessibilityTree& tree,
                                                           const AccessibilityInspector::Element& window,
                                                           const QRectF& windowFrame);

// The tiles inside a content element, in order, without window frames.
std::vector<LocatedTile> tiles(AccessibilityTree& tree, const AccessibilityInspector::Element& content);

// Whether a tile's texts mark it as a presentation.
bool showsPresentation(const QStringList& texts);

} // namespace MeetTileLocator
