#pragma once
// Where the app's windows open and keeping them wholly on the screen they open on, their frame included.
// The window manager places a new window, and some place it where it does not fit (beside another
// window, its lower part below the screen's bottom edge, or tucked into a corner far from where the user
// was working); a window also grows after it was placed (the settings window takes each page's height).
//
// A kept window is shrunk to the screen's available area before it shows when it is larger. A window
// that opens centred goes, each time it is shown, to the middle of the window it belongs to when that
// one is shown (a preview over the dashboard), else to the middle of the screen the user is at (the
// active window's, else the pointer's); the others are left where the window manager puts them. Either
// way a window the user moved opens again where they left it. Once the window manager has placed and
// framed it (it announces the frame) the window is moved back into the available area where it sticks
// out, and again whenever it grows past an edge. Where a frame is, is read from the display: Qt's own
// idea of it lags behind the window manager on a busy machine. Main thread only.

#include <QMargins>
#include <QRect>
#include <QSize>

#include <functional>

class QWidget;

namespace nalto::ui {

// `frame` moved into `room` the least way, after it was shrunk to `room` where it is larger.
QRect fittedFrame(const QRect& frame, const QRect& room);

// A frame of `size` centred over `over`, then fitted into `room`.
QRect centredFrame(const QSize& size, const QRect& over, const QRect& room);

// The largest size of the window's own area (its frame left out) that fits the available area of its
// screen; an empty size off screen. Before the window manager has framed the window its frame is taken
// to be that of another framed window of the app.
QSize roomFor(const QWidget& window);

// Where a kept window opens each time it is shown (unless the user moved it).
enum class Opening {
    // Where the window manager places it.
    byWindowManager,
    // Centred over the window `keepOnScreen` was given when that one is shown, else on the screen the
    // user is at.
    centred,
};

// The window a centred window belongs to, asked each time it opens; none, or one not shown: it opens
// in the middle of the screen.
using OpensOver = std::function<QWidget*()>;

// Keeps the top-level window on its screen from now on (see above); calling it again does nothing more.
void keepOnScreen(QWidget& window, Opening opening = Opening::byWindowManager, OpensOver over = {});

} // namespace nalto::ui
