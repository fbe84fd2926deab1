#pragma once
// The app's own icon, the owl of its desktop entry: the icon theme's "app.nalto" where the app is
// installed, else the picture the app carries in its resources, so a build run from its folder shows
// the owl too. The app hands it to every window as the application's window icon. Main thread.

#include <QIcon>

namespace nalto::ui {

// Never null: the carried picture stands in for a theme without the icon.
QIcon appIcon();

} // namespace nalto::ui
