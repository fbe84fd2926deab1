#pragma once
// Whether another client holds the pointer, as a tray host does while the button that opened the app's
// panel is down. Qt's own grab for a popup reports success even when the X server refused it, so a
// popup shown then never hears clicks elsewhere; asking here first tells when a grab can be taken.
// Main thread.

class QWindow;

namespace platform::appearance {

// True when the pointer could be grabbed for `window` now (it is then given back at once); false while
// another client holds it or the window is not yet viewable. True where the display is no X11 display.
bool pointerFree(QWindow& window);

} // namespace platform::appearance
