#pragma once
// The X11 connection Qt's xcb platform talks over, and the atoms this module asks it for. Main thread.

#include <xcb/xcb.h>

namespace platform::appearance {

// Qt's own connection; none where the display is no X11 display.
xcb_connection_t* x11Connection();
// The atom of `name`, made when the server has none yet; none when the server does not answer. Kept
// after the first time for Qt's connection.
xcb_atom_t atom(xcb_connection_t* connection, const char* name);

} // namespace platform::appearance
