#include "nalto/ui/kit/mouse_navigation.h"

#include "nalto/ui/state/dashboard_state.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QScrollBar>
#include <QSplitter>
#include <QWindow>

#include <chrono>
#include <cmath>
#include <numbers>

namespace nalto::ui {

namespace {

double steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The horizontal direction of a swipe from its angle (0° right, 90° up, 180° left, 270° down): +1 for a
// leftward swipe (back, as in a browser), −1 for a rightward one (forward), 0 for an upright one.
int swipeDirection(qreal angleDegrees)
{
    const double horizontal = std::cos(angleDegrees * std::numbers::pi / 180.0);
    if (std::abs(horizontal) < 0.5)
        return 0;
    return horizontal < 0 ? 1 : -1;
}

} // namespace

MouseNavigation::MouseNavigation(Uptime uptime, QObject* parent)
    : QObject(parent), m_uptime(uptime ? std::move(uptime) : Uptime(steadySeconds))
{
}

MouseNavigation::~MouseNavigation()
{
    if (m_installed && qApp)
        qApp->removeEventFilter(this);
}

void MouseNavigation::install(DashboardState& dashboard)
{
    if (m_installed)
        return;
    m_dashboard = &dashboard;
    qApp->installEventFilter(this);
    m_installed = true;
}

bool MouseNavigation::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_window || !m_dashboard)
        return false;
    // Activation reaches the window's top widget; input reaches its native window first, before the
    // view under the pointer, and only there is each event seen once.
    if (watched == m_window.data()) {
        if (event->type() == QEvent::WindowActivate)
            m_becameActiveAt = m_uptime();
        return false;
    }
    if (watched != m_window->windowHandle())
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        const auto& mouse = static_cast<const QMouseEvent&>(*event);
        if (mouse.button() == Qt::LeftButton) {
            handleClick(mouse);
            return false;
        }
        return handleButton(mouse);
    }
    case QEvent::NativeGesture:
        return handleSwipe(static_cast<const QNativeGestureEvent&>(*event));
    default:
        return false;
    }
}

bool MouseNavigation::handleButton(const QMouseEvent& event)
{
    switch (event.button()) {
    case Qt::BackButton:
        m_dashboard->navigation().goBack();
        return true;
    case Qt::ForwardButton:
        m_dashboard->navigation().goForward();
        return true;
    default:
        return false;
    }
}

bool MouseNavigation::handleSwipe(const QNativeGestureEvent& event)
{
    if (event.gestureType() != Qt::SwipeNativeGesture)
        return false;
    switch (swipeDirection(event.value())) {
    case 1:
        m_dashboard->navigation().goBack();
        return true;
    case -1:
        m_dashboard->navigation().goForward();
        return true;
    default:
        return false;
    }
}

void MouseNavigation::handleClick(const QMouseEvent& event)
{
    if (!m_window->isActiveWindow())
        return;
    if (event.modifiers() & Qt::ControlModifier)
        return;
    if (!(m_uptime() - m_becameActiveAt > activationGrace))
        return;
    if (!clickHitsEmptySidebarSpace(*m_window, event.position().toPoint()))
        return;
    QPointer<DashboardState> dashboard = m_dashboard;
    dashboard->navigation().setSelection(Destination::today());
    if (dashboard)
        dashboard->setTodayEvent(std::nullopt);
}

bool MouseNavigation::clickHitsEmptySidebarSpace(QWidget& window, QPoint position)
{
    QWidget* hit = window.childAt(position);
    if (!hit)
        return false;
    QAbstractItemView* view = nullptr;
    for (QWidget* at = hit; at; at = at->parentWidget()) {
        if (qobject_cast<QScrollBar*>(at))
            return false;
        if (!view)
            view = qobject_cast<QAbstractItemView*>(at);
        if (auto* splitter = qobject_cast<QSplitter*>(at)) {
            if (!view || splitter->count() == 0)
                return false;
            QWidget* sidebar = splitter->widget(0);
            if (sidebar != view && !sidebar->isAncestorOf(view))
                return false;
            const QPoint inView = view->viewport()->mapFrom(&window, position);
            if (!view->viewport()->rect().contains(inView))
                return false;
            return !view->indexAt(inView).isValid();
        }
        if (at == &window)
            break;
    }
    return false;
}

} // namespace nalto::ui
