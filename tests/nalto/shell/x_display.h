#pragma once
// A connection of the test's own to the X server the tests' display runs, for reading what the window
// manager announces on the root window (the active window, the stacking order, the work area) and where
// it shows a window's frame, and for making windows of another client. Connected once the display runs (DISPLAY names it), closed when it
// goes.

#include <xcb/xcb.h>

#include <QByteArray>
#include <QMargins>
#include <QRect>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

namespace testsupport {

class XDisplay {
public:
    XDisplay() = default;
    ~XDisplay()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
    }
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    // False when the server named by DISPLAY cannot be reached.
    bool connect()
    {
        if (!m_connection)
            m_connection = xcb_connect(nullptr, nullptr);
        return xcb_connection_has_error(m_connection) == 0;
    }
    xcb_connection_t* connection() const { return m_connection; }
    const xcb_screen_t& screen() const { return *xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data; }
    xcb_window_t root() const { return screen().root; }

    xcb_atom_t atom(const char* name) const
    {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(qstrlen(name)), name), nullptr);
        const xcb_atom_t found = reply ? reply->atom : XCB_ATOM_NONE;
        std::free(reply);
        return found;
    }

    // A 32-bit property of the root window (windows, cardinals) as its values; none where it is unset.
    std::vector<uint32_t> rootValues(const char* property, xcb_atom_t type) const
    {
        std::vector<uint32_t> values;
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, root(), atom(property), type, 0, 4096), nullptr);
        if (reply && reply->format == 32) {
            const auto* first = static_cast<const uint32_t*>(xcb_get_property_value(reply));
            values.assign(first, first + xcb_get_property_value_length(reply) / int(sizeof(uint32_t)));
        }
        std::free(reply);
        return values;
    }

    // The frame the window manager announces for the window; none before it has framed it.
    std::optional<QMargins> frameExtents(xcb_window_t window) const
    {
        std::optional<QMargins> margins;
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 0, window, atom("_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 0, 4), nullptr);
        if (reply && reply->format == 32 && xcb_get_property_value_length(reply) == 16) {
            // Left, right, top, bottom.
            const auto* sides = static_cast<const uint32_t*>(xcb_get_property_value(reply));
            margins = QMargins(int(sides[0]), int(sides[2]), int(sides[1]), int(sides[3]));
        }
        std::free(reply);
        return margins;
    }

    // Where the window's frame is on the screen as the server has it (what the user sees): the window's
    // own area at its place on the root window, grown by its announced frame.
    QRect frameOnScreen(xcb_window_t window) const
    {
        xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
            m_connection, xcb_translate_coordinates(m_connection, window, root(), 0, 0), nullptr);
        xcb_get_geometry_reply_t* size =
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
        QRect inner;
        if (at && size)
            inner = QRect(at->dst_x, at->dst_y, size->width, size->height);
        std::free(at);
        std::free(size);
        return inner.marginsAdded(frameExtents(window).value_or(QMargins()));
    }

private:
    xcb_connection_t* m_connection = nullptr;
};

} // namespace testsupport
