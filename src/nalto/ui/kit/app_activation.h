#pragma once
// Bringing the app's windows forward. The focus changes asynchronously: a window asked to come forward
// is active only once the window manager has answered, so right after a request the toolkit's active
// window is still the one the user came from. The app's front window is therefore the one last brought
// forward or, after that, the one the focus last went to; bringing the app to the front raises that one
// and asks for the focus for it, and leaves the order of the other windows as it is.
//
// On Wayland the request carries the activation token the launch handed over (the platform plugin takes
// it from XDG_ACTIVATION_TOKEN); without one the compositor may only mark the window as wanting
// attention. Main thread only.

class QWidget;

namespace nalto::ui {

// Shows the window (again at its normal size when it was minimised), raises it and then the sheets and
// dialogs open over it, and asks for the focus for the one on top: the modal one that blocks it when
// there is one, else the window itself. That one becomes the app's front window.
void bringForward(QWidget& window);

// Raises the app's front window and asks for the focus for it; nothing when no window of the app is
// shown.
void activateApplication();

// The window bringForward() or activateApplication() would give the focus to now; none when the app
// shows no window.
QWidget* frontWindow();

} // namespace nalto::ui
