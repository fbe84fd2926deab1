#include "nalto/dashboard/window_placement.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <utility>

namespace nalto::dashboard {

namespace {

const QString keeperName = QStringLiteral("nalto-screen-keeper");

QMargins marginsOf(const QWidget& window)
{
    const QRect frame = window.frameGeometry();
    const QRect inner = window.geometry();
    return {inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
            frame.bottom() - inner.bottom()};
}

bool isFramed(const QWidget& window)
{
    return window.isWindow() && window.windowType() != Qt::Popup && window.windowType() != Qt::ToolTip &&
           !window.windowFlags().testFlag(Qt::FramelessWindowHint);
}

// The window's frame, or before the window manager has framed it that of another shown window of the app
// (a window manager frames the app's windows alike).
QMargins frameMarginsOf(const QWidget& window)
{
    const QMargins own = marginsOf(window);
    if (!own.isNull() || !isFramed(window))
        return own;
    for (const QWidget* other : QApplication::topLevelWidgets())
        if (other != &window && other->isVisible() && isFramed(*other))
            if (const QMargins margins = marginsOf(*other); !margins.isNull())
                return margins;
    return own;
}

// Watches one window: its size before it shows, its place once framed and as it grows.
class ScreenKeeper : public QObject {
public:
    explicit ScreenKeeper(QWidget& window) : QObject(&window), m_window(window)
    {
        setObjectName(keeperName);
        window.installEventFilter(this);
        if (window.isVisible()) {
            watchHandle();
            m_placed = window.windowHandle() && window.windowHandle()->isExposed();
            fitLater();
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &m_window) {
            if (event->type() == QEvent::Show) {
                // Shown (again): placed anew by the window manager, framed once it is exposed.
                m_placed = false;
                shrinkToRoom();
                watchHandle();
            } else if (event->type() == QEvent::Resize && m_placed) {
                fitLater();
            }
        } else if (watched == m_handle && event->type() == QEvent::Expose && !m_placed && m_handle->isExposed()) {
            m_placed = true;
            fitLater();
        }
        return false;
    }

private:
    void watchHandle()
    {
        QWindow* handle = m_window.windowHandle();
        if (handle == m_handle)
            return;
        if (m_handle)
            m_handle->removeEventFilter(this);
        m_handle = handle;
        if (m_handle)
            m_handle->installEventFilter(this);
    }

    void shrinkToRoom()
    {
        const QSize room = roomFor(m_window);
        if (room.isEmpty())
            return;
        if (m_window.minimumWidth() > room.width() || m_window.minimumHeight() > room.height())
            m_window.setMinimumSize(m_window.minimumSize().boundedTo(room));
        if (m_window.width() > room.width() || m_window.height() > room.height())
            m_window.resize(m_window.size().boundedTo(room));
    }

    // After the event at hand: moving a window inside its own resize or expose confuses neither Qt nor
    // the window manager then.
    void fitLater()
    {
        if (std::exchange(m_fitQueued, true))
            return;
        QMetaObject::invokeMethod(this, [this] {
            m_fitQueued = false;
            fit();
        }, Qt::QueuedConnection);
    }

    void fit()
    {
        QScreen* screen = m_window.screen();
        if (!screen || !m_window.isVisible() || m_window.isMaximized() || m_window.isFullScreen() ||
            m_window.isMinimized())
            return;
        shrinkToRoom();
        const QRect frame = m_window.frameGeometry();
        const QRect fitted = fittedFrame(frame, screen->availableGeometry());
        if (fitted.topLeft() != frame.topLeft())
            m_window.move(fitted.topLeft());
    }

    QWidget& m_window;
    QPointer<QWindow> m_handle;
    bool m_placed = false;
    bool m_fitQueued = false;
};

} // namespace

QRect fittedFrame(const QRect& frame, const QRect& room)
{
    QRect fitted(frame.topLeft(), frame.size().boundedTo(room.size()));
    if (fitted.right() > room.right())
        fitted.moveRight(room.right());
    if (fitted.bottom() > room.bottom())
        fitted.moveBottom(room.bottom());
    if (fitted.left() < room.left())
        fitted.moveLeft(room.left());
    if (fitted.top() < room.top())
        fitted.moveTop(room.top());
    return fitted;
}

QSize roomFor(const QWidget& window)
{
    const QScreen* screen = window.screen();
    if (!screen)
        return {};
    const QMargins frame = frameMarginsOf(window);
    const QSize available = screen->availableGeometry().size();
    return QSize(available.width() - frame.left() - frame.right(), available.height() - frame.top() - frame.bottom())
        .expandedTo(QSize(0, 0));
}

void keepOnScreen(QWidget& window)
{
    if (window.findChild<QObject*>(keeperName, Qt::FindDirectChildrenOnly))
        return;
    new ScreenKeeper(window);
}

} // namespace nalto::dashboard
