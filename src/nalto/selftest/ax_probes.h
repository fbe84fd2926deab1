#pragma once
// Three looks into another app's accessibility tree, the source the roster and tile readers learn a
// meeting's participants from:
//   --ax-dump [app, default "zoom"]: the whole tree once, then the full attributes of its tab groups,
//     outlines, rows, groups and lists; "ax-dump.txt".
//   --ax-watch [seconds, default 60] [app]: the described elements read every 0.25 s, logging which
//     appear and disappear; "ax-watch.txt".
//   --ax-hit <app> [window-title hint] [columns, default 6] [rows, default 4]: the element under each
//     point of an even grid over the app's largest (matching) window, with its ancestors up to the
//     window and the texts under it; "ax-hit.txt".
// An app is named by a process identity as the meeting-app table knows them ("zoom", "us.zoom.Zoom"):
// the first application on the bus whose process is it, or begins with it and ".".
// The reads never run on the main thread: each test runs on one worker that the entry waits for. The
// trees are published (the bus's "IsEnabled") for the test's run only, and only when they were not.

#include "nalto/speakers/accessibility_reads.h"

#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace TapSelfTest {

std::optional<int> axDumpIfRequested(const QStringList& arguments);
std::optional<int> axWatchIfRequested(const QStringList& arguments);
std::optional<int> axHitIfRequested(const QStringList& arguments);

// The app a command line names; `identityOf` gives a process's identity.
AccessibilityInspector::App appIdentifiedBy(const QString& identifier,
                                            std::function<QString(int pid)> identityOf = {});

// Publishes the trees for a whole run (while the hold lives, and only when they were not); when this
// switched them on, waits for the first of `apps` to join, for up to one request time-out.
AccessibilityTree::Hold publishForRun(AccessibilityTree& tree, const std::vector<AccessibilityInspector::App>& apps);

// A finished report: its lines, its exit status, and whether the file ends with a line feed.
struct AxReport {
    QStringList lines;
    int status = 0;
    bool finalLineFeed = true;
};

// The tests themselves, on the calling (worker) thread.
AxReport runAxDump(AccessibilityTree& tree, const AccessibilityInspector::App& app);
AxReport runAxWatch(AccessibilityTree& tree, const AccessibilityInspector::App& app, double seconds);
AxReport runAxHit(AccessibilityTree& tree, const AccessibilityInspector::App& app, const std::optional<QString>& hint,
                  int columns, int rows);

// One reading of the watch: the described elements of the app's windows (those with a title, a
// description or a value), as role + ": " + those texts joined with " | "; at most 5,000 elements read.
QSet<QString> watchReading(AccessibilityTree& tree, const AccessibilityInspector::App& app);
// The watch's lines for one reading after the first: the strings gone from `previous`, then those new
// in `current`, each group in ascending order, stamped.
QStringList watchChanges(const QSet<QString>& previous, const QSet<QString>& current, const QString& stamp);
// The watch's lines for its first reading.
QStringList watchStart(const QSet<QString>& current, const QString& stamp);

// A window of the app as the hit test weighs it.
struct HitWindow {
    QString title; // empty when missing
    std::optional<QRectF> frame;
};
// The largest window (width × height, 0 without a frame) whose title holds the hint, ignoring case
// (any window without a hint); the earlier on equal areas. None when no window is left.
std::optional<size_t> chooseWindow(const std::vector<HitWindow>& windows, const std::optional<QString>& hint);
// The centre of grid cell (column, row) of `frame` cut into columns × rows cells.
QPointF gridPoint(const QRectF& frame, int column, int row, int columns, int rows);

} // namespace TapSelfTest
