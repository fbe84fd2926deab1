#include "platform/appearance/pointer_grab.h"
#include "platform/appearance/x11_display.h"

#include <QWindow>

#include <cstdlib>

namespace platform::appearance {

bool pointerFree(QWindow& window)
{
    xcb_connection_t* connection = x11Connection();
    if (!connection)
        return true;
    const auto id = xcb_window_t(window.winId());
    xcb_grab_pointer_reply_t* reply = xcb_grab_pointer_reply(
        connection,
        xcb_grab_pointer(connection, 1, id, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE,
                         XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
        nullptr);
    const bool free = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(reply);
    if (free) {
        xcb_ungrab_pointer(connection, XCB_CURRENT_TIME);
        xcb_flush(connection);
    }
    return free;
}

} // namespace platform::appearance
