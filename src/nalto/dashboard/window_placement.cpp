#include "nalto/dashboard/window_placement.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <optional>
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

// The frame the app's windows were last seen to have: a window manager frames the app's windows alike.
QMargins& lastFrame()
{
    static QMargins margins;
    return margins;
}

// The window's frame, or before the window manager has framed it that of another shown window of the
// app, or of the one framed last.
QMargins frameMarginsOf(const QWidget& window)
{
    const QMargins own = marginsOf(window);
    if (!own.isNull() || !isFramed(window))
        return own;
    for (const QWidget* other : QApplication::topLevelWidgets())
        if (other != &window && other->isVisible() && isFramed(*other))
            if (const QMargins margins = marginsOf(*other); !margins.isNull())
                return margins;
    return lastFrame();
}

bool isShown(const QWidget* window)
{
    return window && window->isVisible() && !window->isMinimized();
}

// The screen the user is at: that of the window they came from, else the one under the pointer.
QScreen* userScreen(const QWidget& window)
{
    if (const QWidget* active = QApplication::activeWindow(); active && active != &window && active->screen())
        return active->screen();
    if (QScreen* pointed = QGuiApplication::screenAt(QCursor::pos()))
        return pointed;
    return window.screen() ? window.screen() : QGuiApplication::primaryScreen();
}

// Watches one window: its size and place as it shows, its place once framed and as it grows, and where
// the user left it.
class ScreenKeeper : public QObject {
public:
    ScreenKeeper(QWidget& window, Opening opening, OpensOver over)
        : QObject(&window), m_window(window), m_opening(opening), m_over(std::move(over))
    {
        setObjectName(keeperName);
        window.installEventFilter(this);
        if (window.isVisible()) {
            watchHandle();
            m_placed = window.windowHandle() && window.windowHandle()->isExposed();
            m_opened = m_placed;
            fitLater();
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &m_window) {
            if (event->type() == QEvent::Show) {
                // Shown (again): placed anew, framed once it is exposed. The show event comes before the
                // window is mapped, so a place asked for now is the one the window manager maps it at.
                m_placed = false;
                m_opened = false;
                shrinkToRoom();
                if (const std::optional<QRect> frame = openingFrame(m_window.size().grownBy(frameMarginsOf(m_window))))
                    m_window.move(frame->topLeft());
                watchHandle();
            } else if (event->type() == QEvent::Hide) {
                noteWhereLeft();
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

    bool isSized() const { return !m_window.isMaximized() && !m_window.isFullScreen() && !m_window.isMinimized(); }

    // Where the window opens with a frame of `size`: where the user left it, else in the middle of the
    // window it belongs to or of the screen; none where the window manager places it.
    std::optional<QRect> openingFrame(const QSize& size) const
    {
        if (!isSized())
            return std::nullopt;
        if (m_left) {
            const QRect left(*m_left, size);
            const QScreen* screen = QGuiApplication::screenAt(left.center());
            if (!screen)
                screen = userScreen(m_window);
            return fittedFrame(left, screen->availableGeometry());
        }
        if (m_opening != Opening::centred)
            return std::nullopt;
        if (QWidget* over = m_over ? m_over() : nullptr; isShown(over) && over != &m_window && over->screen())
            return centredFrame(size, over->frameGeometry(), over->screen()->availableGeometry());
        const QRect room = userScreen(m_window)->availableGeometry();
        return centredFrame(size, room, room);
    }

    // A frame that is not where the app last put it was moved by the user (or by the window manager at
    // their request): it opens there again.
    void noteWhereLeft()
    {
        if (!m_opened || !isSized())
            return;
        if (const QPoint at = m_window.frameGeometry().topLeft(); at != m_expected)
            m_left = at;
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
        if (!screen || !m_window.isVisible() || !isSized())
            return;
        if (const QMargins margins = marginsOf(m_window); !margins.isNull())
            lastFrame() = margins;
        if (m_opened)
            noteWhereLeft();
        shrinkToRoom();
        const QRect frame = m_window.frameGeometry();
        QRect fitted = fittedFrame(frame, screen->availableGeometry());
        // Framed now: the place it opened at was worked out with a frame taken from other windows, and
        // the window manager may have put it elsewhere. Where it should open, with its own frame.
        if (!std::exchange(m_opened, true))
            if (const std::optional<QRect> opening = openingFrame(frame.size()))
                fitted = *opening;
        if (fitted.topLeft() != frame.topLeft())
            m_window.move(fitted.topLeft());
        m_expected = fitted.topLeft();
    }

    QWidget& m_window;
    const Opening m_opening;
    const OpensOver m_over;
    QPointer<QWindow> m_handle;
    // Exposed since it was last shown; placed where it opens (the first fit after that is done).
    bool m_placed = false;
    bool m_opened = false;
    bool m_fitQueued = false;
    // The frame's top left where the app last put the window, and where the user left it.
    QPoint m_expected;
    std::optional<QPoint> m_left;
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

QRect centredFrame(const QSize& size, const QRect& over, const QRect& room)
{
    QRect frame(QPoint(), size);
    frame.moveCenter(over.center());
    return fittedFrame(frame, room);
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

void keepOnScreen(QWidget& window, Opening opening, OpensOver over)
{
    if (window.findChild<QObject*>(keeperName, Qt::FindDirectChildrenOnly))
        return;
    new ScreenKeeper(window, opening, std::move(over));
}

} // namespace nalto::dashboard
