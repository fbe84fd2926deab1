#pragma once
// Browser-like navigation of the dashboard window with the mouse and the touchpad: the back and forward
// buttons of a mouse and a horizontal swipe step through the dashboard's history, and a click into the
// empty space under the sidebar's list shows the Today page. It watches the events the application
// hands to the window it serves, before the window's views see them; events of any other window pass
// untouched. Main thread.

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <functional>

class QMouseEvent;
class QNativeGestureEvent;

namespace nalto::ui {

class DashboardState;

class MouseNavigation : public QObject {
    Q_OBJECT
public:
    // Seconds on one monotonic clock, read as events are handled.
    using Uptime = std::function<double()>;
    // A click this soon after the window was activated (such as the click that activated it) is no
    // request for Today.
    static constexpr double activationGrace = 0.5;

    // `uptime` defaults to the steady clock.
    explicit MouseNavigation(Uptime uptime = {}, QObject* parent = nullptr);
    ~MouseNavigation() override;

    // The dashboard window served; held weakly, never kept alive.
    void setWindow(QWidget* window) { m_window = window; }
    QWidget* window() const { return m_window; }
    // Starts watching for the dashboard state (held weakly); once installed, further calls do nothing.
    void install(DashboardState& dashboard);
    bool isInstalled() const { return m_installed; }

    // Whether a click at `position` (in the window's coordinates) lands in an item view of the
    // window's first splitter pane, beside its scroll bars and below or between its rows.
    static bool clickHitsEmptySidebarSpace(QWidget& window, QPoint position);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Each returns true to swallow the event.
    bool handleButton(const QMouseEvent& event);
    bool handleSwipe(const QNativeGestureEvent& event);
    void handleClick(const QMouseEvent& event);

    Uptime m_uptime;
    QPointer<QWidget> m_window;
    QPointer<DashboardState> m_dashboard;
    bool m_installed = false;
    double m_becameActiveAt = 0;
};

} // namespace nalto::ui
