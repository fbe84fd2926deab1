#pragma once
// The app's presence in the desktop's tray: the owl (its mood follows the recording coordinator), the
// panel it toggles, and a small menu for hosts that show only a menu ("Open Nalto", the Meeting menu's
// recording commands, "Quit"). It is a StatusNotifierItem where a watcher with a host runs, else a
// QSystemTrayIcon on an XEmbed tray; with neither, `hasTray()` is false and the app shows its window
// instead, until a tray appears. Main thread.

#include "nalto/ui/tray/menu_bar_icon.h"
#include "nalto/ui/tray/menu_bar_view.h"
#include "platform/bus/bus.h"
#include "platform/tray/status_notifier_item.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;
class SessionControls;

namespace nalto::ui {

class TrayItem : public QObject {
    Q_OBJECT
public:
    // The menu's entries, by their ids.
    enum Entry { openEntry = 1, firstDivider, startEntry, pauseEntry, resumeEntry, stopEntry, secondDivider, quitEntry };
    // Sizes of the icon's pictures on the bus.
    static constexpr int iconSizes[] = {16, 22, 24, 32, 48, 64};

    struct Options {
        // The bus of the StatusNotifierItem.
        platform::bus::Bus bus = platform::bus::Bus::session();
        // Whether an XEmbed tray can carry a QSystemTrayIcon when no watcher runs.
        std::function<bool()> xembedAvailable;
        // A draw for the owl's blinking; random when empty.
        MenuBarIcon::Draw draw;
    };

    // `panel` is shown and hidden by the item; `controls` and `clock` must outlive it. `openDashboard`
    // and `quit` serve the menu's entries.
    TrayItem(SessionControls& controls, platform::clock::Clock& clock, MenuBarView& panel,
             std::function<void()> openDashboard, std::function<void()> quit, Options options,
             QObject* parent = nullptr);
    ~TrayItem() override;

    // Registers the item; the first time it shows runs `onFirstShown` once (the launch check).
    void start(std::function<void()> onFirstShown = {});

    // A tray shows the item: a watcher with a host, or the XEmbed fallback.
    bool hasTray() const;
    MenuBarIcon& icon() { return m_icon; }
    platform::tray::StatusNotifierItem& item() { return m_item; }

    // Shows the panel near `at` (a point of the screen; none lets the window system place it), or
    // hides it when it is shown.
    void togglePanel(std::optional<QPoint> at);
    // Where the panel goes for a click at `at` on a screen of `screen`: below and left of the point,
    // kept whole on the screen.
    static QPoint panelPosition(QPoint at, QSize panel, QRect screen);

    // A tray has shown the owl: a host has read the item's icon, or the XEmbed icon is up.
    bool iconWasShown() const { return m_iconShown; }

    // How often and how long the panel shown at a point asks again for the pointer and the keyboard
    // while another client holds them (see takeInputWhenFree()).
    static constexpr std::chrono::milliseconds inputRetry{50};
    static constexpr int inputTries = 100;

signals:
    void hasTrayChanged(bool hasTray);
    // The first time a tray shows the owl (once per item).
    void iconShown();

private:
    void noteIconShown();
    void refreshMood();
    void refreshIcon();
    void refreshMenu();
    void activate(int entry);
    void updateFallback();
    void takeInputWhenFree();
    bool eventFilter(QObject* watched, QEvent* event) override;

    SessionControls& m_controls;
    MenuBarView& m_panel;
    std::function<void()> m_openDashboard;
    std::function<void()> m_quit;
    Options m_options;
    MenuBarIcon m_icon;
    platform::tray::StatusNotifierItem m_item;
    std::unique_ptr<QSystemTrayIcon> m_fallback;
    QMenu* m_fallbackMenu = nullptr;
    std::function<void()> m_onFirstShown;
    bool m_hadTray = false;
    bool m_iconShown = false;
    QTimer m_inputRetry;
    int m_inputTriesLeft = 0;
    bool m_inputTaken = false;
};

} // namespace nalto::ui
