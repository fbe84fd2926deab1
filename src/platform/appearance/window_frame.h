#pragma once
// The frame the window manager draws around a window and where it shows it, as the display has them at
// the time of asking (X11's _NET_FRAME_EXTENTS, announced by the manager on the window), and moving a
// frame through the manager. Qt works a window's frame out once, by then perhaps from a frame the
// manager is still making (none yet, or one pixel square), and its widgets keep that until the window
// next moves or is resized; a window Qt has just asked to move it takes to be there before the display
// says so. A watch calls back on each announcement. Main thread.

#include <QMargins>
#include <QPoint>
#include <QRect>

#include <functional>
#include <memory>
#include <optional>

class QWindow;

namespace platform::appearance {

// Whether the window manager announces the frames it draws: an X11 display whose manager says it
// does. Without that a window's frame is only known from Qt.
bool framesAnnounced();

// The frame's width on each side, as the manager last announced it for the window; none before the
// manager has framed it (or where it does not announce frames).
std::optional<QMargins> announcedFrame(QWindow& window);

// Where the window's frame is on the screen now: the window's own area where the display has it, grown
// by the announced frame; none before the manager has framed the window.
std::optional<QRect> shownFrame(QWindow& window);

// Asks the manager to put the top left corner of the frame of a window it has framed at `at`, past
// Qt, which skips a move to where it takes the window to be already; false where it cannot be asked
// (no X11 display, a window not framed yet, a gravity other than static or north-west).
bool moveFrame(QWindow& window, const QPoint& at);

// Calls `announced` each time the manager announces the window's frame, while the watch lives.
class FrameWatch {
public:
    FrameWatch(QWindow& window, std::function<void()> announced);
    ~FrameWatch();
    FrameWatch(const FrameWatch&) = delete;
    FrameWatch& operator=(const FrameWatch&) = delete;

private:
    class Filter;
    std::unique_ptr<Filter> m_filter;
};

} // namespace platform::appearance
