#pragma once
// Native Wayland windows, which X11 cannot see, through the desktop portal's ScreenCast
// (org.freedesktop.portal.ScreenCast on the session bus): the user picks one window in the desktop's
// own dialog, the portal hands over a PipeWire stream of it, and a frame is the stream's latest
// picture. The grant lasts while the object lives (its portal session stays open); the desktop may end
// it at any time (the user stops sharing), after which the window is gone.
//
// The window list is the one shared window (an error once the grant is lost): its id is the stream's PipeWire node, it names no process
// or title (the portal tells neither), and its frame lies at the origin with the stream's size, so tile
// frames of such a window are relative to the window. The portal's dialog and answers run on the main
// thread; windows() and capture() may then run on one worker thread.

#include "platform/screencapture/screen_capture.h"

#include <QCoroTask>
#include <QImage>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>

namespace platform::screencapture {

// The pixel layouts a stream may deliver (PipeWire's names: bytes in memory order, x unused).
enum class PixelLayout { BGRx, RGBx, BGRA, RGBA };

// One frame of a stream's memory in the app's layout (premultiplied RGBA, rows top first); a null
// image when the memory is too short for the size and stride. The unused byte of the x layouts reads
// as opaque; straight alpha is premultiplied.
QImage framePixels(const std::uint8_t* data, qsizetype length, QSize size, int stride, PixelLayout layout);

class PortalScreenCast : public ScreenCapture {
public:
    ~PortalScreenCast() override;

    // Whether the session bus offers the portal's ScreenCast with window sources.
    static bool available();
    // Asks the desktop for one window; the user answers in the desktop's dialog within `limit`. Fails with
    // a whole sentence when there is no portal, the user declined, or the stream could not be opened.
    static QCoro::Task<brisko::Result<std::shared_ptr<PortalScreenCast>, QString>>
    request(std::chrono::seconds limit = std::chrono::minutes(2));

    // Whether the shared window's stream still runs.
    bool granted() const;

    // Whether the session runs on a Wayland compositor (WAYLAND_DISPLAY or XDG_SESSION_TYPE says so).
    static bool waylandSession();
    // The grant the app keeps between meetings: kept() is the kept cast while its stream runs, none
    // otherwise (an ended one is let go, closing its portal session). keep() replaces the kept one.
    static void keep(std::shared_ptr<PortalScreenCast> cast);
    static std::shared_ptr<PortalScreenCast> kept();
    // Asks the desktop for a window unless a grant is kept, and keeps what the user granted; whether a
    // grant is kept afterwards, with the sentence of a failed request. Runs on the main thread.
    static QCoro::Task<brisko::Result<void, QString>> keepGrant(std::chrono::seconds limit = std::chrono::minutes(2));

    brisko::Result<std::vector<Window>, Error> windows() override;
    brisko::Result<QImage, Error> capture(const Window& window, QSize size) override;

private:
    struct Stream;
    PortalScreenCast(QString sessionHandle, std::unique_ptr<Stream> stream);

    QString m_session;
    std::unique_ptr<Stream> m_stream;
};

} // namespace platform::screencapture
