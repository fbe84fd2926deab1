#include "platform/appearance/taskbar_entry.h"
#include "platform/appearance/x11_display.h"

#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace platform::appearance {
namespace {

struct Atoms {
    xcb_atom_t state;
    xcb_atom_t skipTaskbar;
    xcb_atom_t skipPager;
};

Atoms atoms(xcb_connection_t* connection)
{
    return {atom(connection, "_NET_WM_STATE"), atom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
            atom(connection, "_NET_WM_STATE_SKIP_PAGER")};
}

std::vector<xcb_atom_t> readStates(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property)
{
    std::vector<xcb_atom_t> states;
    const xcb_get_property_cookie_t cookie = xcb_get_property(connection, 0, window, property, XCB_ATOM_ATOM, 0, 1024);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
    if (!reply)
        return states;
    if (reply->type == XCB_ATOM_ATOM && reply->format == 32) {
        const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        states.assign(values, values + xcb_get_property_value_length(reply) / int(sizeof(xcb_atom_t)));
    }
    std::free(reply);
    return states;
}

bool isMapped(xcb_connection_t* connection, xcb_window_t window)
{
    xcb_get_window_attributes_reply_t* reply =
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr);
    if (!reply)
        return false;
    const bool mapped = reply->map_state != XCB_MAP_STATE_UNMAPPED;
    std::free(reply);
    return mapped;
}

xcb_window_t rootOf(xcb_connection_t* connection, xcb_window_t window)
{
    xcb_get_geometry_reply_t* reply = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    if (!reply)
        return XCB_WINDOW_NONE;
    const xcb_window_t root = reply->root;
    std::free(reply);
    return root;
}

// A window manager runs when someone owns the screen's WM_S0 selection.
bool windowManagerRuns(xcb_connection_t* connection)
{
    const xcb_atom_t selection = atom(connection, "WM_S0");
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    if (!reply)
        return false;
    const bool runs = reply->owner != XCB_WINDOW_NONE;
    std::free(reply);
    return runs;
}

} // namespace

bool setTaskbarEntry(QWindow& window, bool shown)
{
    xcb_connection_t* connection = x11Connection();
    if (!connection)
        return false;
    const auto id = xcb_window_t(window.winId());
    const Atoms names = atoms(connection);
    // An unmapped window carries its states in its own property, which the window manager reads when it
    // takes the window on. A window the manager has already taken on, or is taking on at this moment
    // (mapped, or shown a moment ago and not yet mapped by the manager), gets them through a message to
    // the root window; the manager ignores the message for a window it does not manage. Both are sent
    // when the window is unmapped, because a manager that withdraws a hidden window erases the property
    // as it does, possibly after it was written here, and the message, sent after the window's map
    // request, reaches the manager after it has taken the window on again.
    if (!isMapped(connection, id)) {
        std::vector<xcb_atom_t> states = readStates(connection, id, names.state);
        std::erase_if(states, [&](xcb_atom_t a) { return a == names.skipTaskbar || a == names.skipPager; });
        if (!shown) {
            states.push_back(names.skipTaskbar);
            states.push_back(names.skipPager);
        }
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, names.state, XCB_ATOM_ATOM, 32,
                            uint32_t(states.size()), states.data());
    }
    if (windowManagerRuns(connection)) {
        // EWMH: a client changes a managed window's states through a message to the root window.
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = id;
        message.type = names.state;
        message.data.data32[0] = shown ? 0 : 1; // _NET_WM_STATE_REMOVE, _NET_WM_STATE_ADD
        message.data.data32[1] = names.skipTaskbar;
        message.data.data32[2] = names.skipPager;
        message.data.data32[3] = 1; // from an application
        xcb_send_event(connection, 0, rootOf(connection, id),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
    }
    xcb_flush(connection);
    return true;
}

std::optional<TaskbarStates> taskbarStates(QWindow& window)
{
    xcb_connection_t* connection = x11Connection();
    if (!connection)
        return std::nullopt;
    const Atoms names = atoms(connection);
    const std::vector<xcb_atom_t> states = readStates(connection, xcb_window_t(window.winId()), names.state);
    const auto has = [&](xcb_atom_t a) { return std::find(states.begin(), states.end(), a) != states.end(); };
    return TaskbarStates{has(names.skipTaskbar), has(names.skipPager)};
}

} // namespace platform::appearance
