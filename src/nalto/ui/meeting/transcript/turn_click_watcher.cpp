#include "nalto/ui/meeting/transcript/turn_click_watcher.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>

#include <cmath>

namespace nalto::ui {

TurnClickWatcher::TurnClickWatcher(QObject* parent) : QObject(parent) {}

TurnClickWatcher::~TurnClickWatcher()
{
    remove();
}

void TurnClickWatcher::install(PressReaction onPress, ClickReaction onClick)
{
    if (m_installed)
        return;
    m_onPress = std::move(onPress);
    m_onClick = std::move(onClick);
    QCoreApplication::instance()->installEventFilter(this);
    m_installed = true;
}

void TurnClickWatcher::remove()
{
    if (!m_installed)
        return;
    if (auto* app = QCoreApplication::instance())
        app->removeEventFilter(this);
    m_installed = false;
    m_pressedAt.reset();
    m_last.reset();
}

QWindow* TurnClickWatcher::windowOf(QObject* receiver)
{
    if (auto* window = qobject_cast<QWindow*>(receiver))
        return window;
    if (receiver && receiver->isWidgetType()) {
        const QWidget* top = static_cast<QWidget*>(receiver)->window();
        return top ? top->windowHandle() : nullptr;
    }
    return nullptr;
}

bool TurnClickWatcher::seen(const QMouseEvent& event)
{
    // Qt hands one press to the window, then to the widget under it and on to its parents while
    // they ignore it; each copy keeps the time stamp and the position in the window.
    const Seen now{int(event.type()), event.timestamp(), event.scenePosition()};
    if (m_last == now)
        return true;
    m_last = now;
    return false;
}

bool TurnClickWatcher::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick && type != QEvent::MouseButtonRelease)
        return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton || seen(*mouse))
        return false;
    QWindow* window = windowOf(watched);
    if (type == QEvent::MouseButtonRelease)
        release(*mouse, window);
    else
        press(*mouse, window, type == QEvent::MouseButtonDblClick);
    return false;
}

void TurnClickWatcher::press(const QMouseEvent& event, QWindow* window, bool second)
{
    if (!m_window || window != m_window) {
        m_pressedAt.reset();
        return;
    }
    m_pressedAt = event.scenePosition();
    m_secondClick = second;
    if (m_onPress)
        m_onPress(*m_pressedAt);
}

void TurnClickWatcher::release(const QMouseEvent& event, QWindow* window)
{
    const std::optional<QPointF> pressed = std::exchange(m_pressedAt, std::nullopt);
    const bool second = std::exchange(m_secondClick, false);
    if (!pressed || window != m_window.data() || second)
        return;
    const QPointF moved = event.scenePosition() - *pressed;
    if (std::hypot(moved.x(), moved.y()) >= clickDistance)
        return;
    // After the views have handled the release.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_installed && m_onClick)
                m_onClick();
        },
        Qt::QueuedConnection);
}

} // namespace nalto::ui
