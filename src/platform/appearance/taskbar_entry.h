#pragma once
// Whether a window has an entry in the desktop's taskbar and pager (the app switcher): on X11 the
// window's EWMH states _NET_WM_STATE_SKIP_TASKBAR and _NET_WM_STATE_SKIP_PAGER. A mapped window asks the
// window manager, which owns its states; an unmapped one (about to be shown) gets them in its property,
// which Qt keeps when it maps the window. Wayland has no such states: nothing is set there. Main thread.

#include <optional>

class QWindow;

namespace platform::appearance {

struct TaskbarStates {
    bool skipTaskbar = false;
    bool skipPager = false;
    bool operator==(const TaskbarStates&) const = default;
};

// Gives the window its entry (true) or takes it away (false); makes the native window when it has none.
// False where the display is no X11 display.
bool setTaskbarEntry(QWindow& window, bool shown);
// The two states as the window's property holds them now; none where the display is no X11 display.
std::optional<TaskbarStates> taskbarStates(QWindow& window);

} // namespace platform::appearance
