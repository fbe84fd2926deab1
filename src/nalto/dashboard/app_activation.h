#pragma once
// Bringing the app to the front: its shown windows are raised and ask for the focus. On Wayland the
// request carries the activation token the launch handed over (the platform plugin takes it from
// XDG_ACTIVATION_TOKEN); without one the compositor may only mark the window as wanting attention.

namespace nalto::dashboard {

void activateApplication();

} // namespace nalto::dashboard
