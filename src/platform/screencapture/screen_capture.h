#pragma once
// The windows on the display and single frames of them. The one place that talks to the display
// server for either: X11 through xcb, which also serves the X windows of a Wayland session (meeting
// apps and browsers run there through XWayland by default).
//
// Windows are the window manager's client list (EWMH "_NET_CLIENT_LIST"), or the root window's
// children where no window manager publishes one; a window is on screen when it is viewable and not
// marked hidden ("_NET_WM_STATE_HIDDEN"). Frames are read with one image request, from the window's
// off-screen pixmap where a compositing manager redirects windows (covered parts are then right),
// through shared memory where the server offers it. One object serves one thread at a time.

#include "base/result.h"

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace platform::screencapture {

struct Window {
    std::uint32_t id = 0;
    int pid = 0;                  // the owning process ("_NET_WM_PID"); 0 when the window names none
    std::optional<QString> title; // "_NET_WM_NAME", else "WM_NAME"; none when it has neither
    QRect frame;                  // in root-window pixels, origin at the top left

    bool operator==(const Window&) const = default;
};

struct Error {
    enum class Kind {
        listFailed,    // the window list could not be read
        windowGone,    // the window closed before its frame was read
        captureFailed, // the server gave no frame of the window
    };
    Kind kind;
    QString message; // a whole sentence
};

class ScreenCapture {
public:
    virtual ~ScreenCapture() = default;

    // The top-level windows now on screen, in the order the window manager lists them.
    virtual brisko::Result<std::vector<Window>, Error> windows() = 0;
    // One frame of the window scaled to `size` pixels: premultiplied RGBA bytes, rows top first
    // (QImage::Format_RGBA8888_Premultiplied). Without a compositing manager the server keeps no
    // pixels beyond the screen's edges: those parts of a window come as zero bytes.
    virtual brisko::Result<QImage, Error> capture(const Window& window, QSize size) = 0;

    // Whether windows can be captured here: a connection to the display opens, or a window shared
    // through the desktop portal is kept (PortalScreenCast::kept()).
    static bool allowed();
    // The display that DISPLAY names; none when no connection opens.
    static std::shared_ptr<ScreenCapture> open();

protected:
    ScreenCapture() = default;
    ScreenCapture(const ScreenCapture&) = default;
    ScreenCapture& operator=(const ScreenCapture&) = default;
};

} // namespace platform::screencapture
