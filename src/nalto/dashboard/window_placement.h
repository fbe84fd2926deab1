#pragma once
// Keeping a window wholly on the screen it opens on, its frame included. The window manager places a new
// window, and some place it where it does not fit (beside another window, its lower part below the
// screen's bottom edge); a window also grows after it was placed (the settings window takes each page's
// height). A kept window is shrunk to the screen's available area before it shows when it is larger,
// moved back into that area once the window manager has placed and framed it, and moved back again
// whenever it grows past an edge. Main thread only.

#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

namespace nalto::dashboard {

// `frame` moved into `room` the least way, after it was shrunk to `room` where it is larger.
QRect fittedFrame(const QRect& frame, const QRect& room);

// The largest size of the window's own area (its frame left out) that fits the available area of its
// screen; an empty size off screen. Before the window manager has framed the window its frame is taken
// to be that of another framed window of the app.
QSize roomFor(const QWidget& window);

// Keeps the top-level window on its screen from now on (see above); calling it again does nothing more.
void keepOnScreen(QWidget& window);

} // namespace nalto::dashboard
