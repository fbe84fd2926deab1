#pragma once
// Zoom's participant tiles in its accessibility tree: each video tile is a tab group whose
// description is the participant's name and statuses ("Alice Smith, Computer audio muted, Video
// on"). Two walks read them, both bounded per window to 12 levels and 2,000 elements and reading each
// element once per walk. Synchronous; run them on a worker thread, never the main thread.

#include "nalto/speakers/accessibility_reads.h"
#include "nalto/speakers/located_tile.h"
#include "nalto/speakers/zoom_tile_parser.h"

#include <QRectF>

#include <functional>
#include <optional>
#include <vector>

namespace ZoomTiles {

// Levels below a window (the window is level 0) and elements per window a walk reads at most.
constexpr int maximumDepth = 11;
constexpr int elementsPerWindow = 2000;

// What a walk does with one element: `true` looks inside it.
using Visit = std::function<bool(const AccessibilityInspector::Element& element, const std::optional<QRectF>& windowFrame)>;

// Walks every window of the app's application element depth first, children in order, with a fresh
// element count per window and one set of elements seen for the whole walk. `withWindowFrames` reads
// each window's frame for `visit`.
void walkWindows(AccessibilityTree& tree, const AccessibilityInspector::Element& application, bool withWindowFrames,
                 const Visit& visit);

// The platform profile's tile location: the tab groups whose description parses as a tile and that
// have a frame, with their window's frame. A tab group that gives no tile is looked into; a tile is
// not. Empty when the app does not run.
std::vector<LocatedTile> locateTiles(AccessibilityTree& tree, const AccessibilityInspector::App& zoom);

// The speaker reader's read: the tiles that the descriptions of the tab groups parse to, in walk
// order. A tab group with a description (even an empty one) ends its branch. Empty when the app does
// not run.
std::vector<ZoomTileParser::Tile> readTiles(AccessibilityTree& tree, const AccessibilityInspector::App& zoom);

} // namespace ZoomTiles
