#include "nalto/ui/kit/window_placement.h"

#include "platform/appearance/window_frame.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <memory>
#include <optional>
#include <utility>

namespace nalto::ui {

namespace {

const QString keeperName = QStringLiteral("nalto-screen-keeper");

bool isFramed(const QWidget& window)
{
    return window.isWindow() && window.windowType() != Qt::Popup && window.windowType() != Qt::ToolTip &&
           !window.windowFlags().testFlag(Qt::FramelessWindowHint);
}

// The window's frame on each side: as the window manager announced it, else as Qt worked it out (which
// may be from a frame the manager was still making).
QMargins marginsOf(const QWidget& window)
{
    if (QWindow* handle = window.windowHandle(); handle && isFramed(window))
        if (const std::optional<QMargins> announced = platform::appearance::announcedFrame(*handle))
            return *announced;
    const QRect frame = window.frameGeometry();
    const QRect inner = window.geometry();
    return {inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
            frame.bottom() - inner.bottom()};
}

// Where the window's frame is: where the display shows it once the window manager has framed the
// window (Qt's own idea of it can lag, see above), else as Qt has it.
QRect frameOf(const QWidget& window)
{
    if (QWindow* handle = window.windowHandle(); handle && isFramed(window))
        if (const std::optional<QRect> shown = platform::appearance::shownFrame(*handle))
            return *shown;
    return window.frameGeometry();
}

// Puts the frame's top left corner at `at`: through the display once the window manager has framed the
// window, through Qt before that (or where the display cannot be asked).
void moveFrameTo(QWidget& window, const QPoint& at)
{
    if (QWindow* handle = window.windowHandle(); handle && isFramed(window) && platform::appearance::moveFrame(*handle, at))
        return;
    window.move(at);
}

// Whether the window has the frame it will keep: the window manager announced it, or (a manager that
// announces no frames) the window was exposed; a window without a frame always.
bool frameKnown(const QWidget& window)
{
    QWindow* handle = window.windowHandle();
    if (!handle || !isFramed(window) || !platform::appearance::framesAnnounced())
        return true;
    return platform::appearance::announcedFrame(*handle).has_value();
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
                m_settling = false;
                m_moves = 0;
                shrinkToRoom();
                if (const std::optional<QRect> frame = openingFrame(m_window.size().grownBy(frameMarginsOf(m_window))))
                    m_window.move(frame->topLeft());
                watchHandle();
            } else if (event->type() == QEvent::Hide) {
                noteWhereLeft();
            } else if (event->type() == QEvent::Move && m_opened) {
                // Once seen where the app put it, a move is the user's.
                seeWhereItIs();
                if (m_settling && m_seen == m_expected) {
                    m_settling = false;
                    m_moves = 0;
                } else if (m_settling) {
                    fitLater();
                }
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
        m_frameWatch.reset();
        if (m_handle) {
            m_handle->installEventFilter(this);
            // The frame announced after the window was exposed: placed (again) with it.
            m_frameWatch = std::make_unique<platform::appearance::FrameWatch>(*m_handle, [this] {
                if (m_placed)
                    fitLater();
            });
        }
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
            return centredFrame(size, frameOf(*over), over->screen()->availableGeometry());
        const QRect room = userScreen(m_window)->availableGeometry();
        return centredFrame(size, room, room);
    }

    // A frame that is not where the app last put it was moved by the user (or by the window manager at
    // their request): it opens there again.
    void noteWhereLeft()
    {
        if (m_opened && !m_settling && isSized() && m_seen != m_expected)
            m_left = m_seen;
    }

    // Where the frame is now, told as the window moves. (Not asked as the window hides: the window
    // manager takes its frame away at its own pace, and where the frame is then is not where it was.)
    void seeWhereItIs()
    {
        if (const std::optional<QRect> shown = m_handle ? platform::appearance::shownFrame(*m_handle) : std::nullopt)
            m_seen = shown->topLeft();
        else if (!platform::appearance::framesAnnounced())
            m_seen = m_window.frameGeometry().topLeft();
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
        // Until the window manager has given the window its frame, where it goes cannot be worked out:
        // it is left where it opened until the manager announces the frame.
        if (!m_opened && !frameKnown(m_window))
            return;
        if (const QMargins margins = marginsOf(m_window); !margins.isNull())
            lastFrame() = margins;
        if (m_opened && !m_settling) {
            seeWhereItIs();
            noteWhereLeft();
        }
        shrinkToRoom();
        const QRect frame = frameOf(m_window);
        // On its way to where it was last put, it is still going there.
        QRect fitted = fittedFrame(m_settling ? QRect(m_expected, frame.size()) : frame, screen->availableGeometry());
        // Framed now: the place it opened at was worked out with a frame taken from other windows, and
        // the window manager may have put it elsewhere. Where it should open, with its own frame.
        if (!std::exchange(m_opened, true))
            if (const std::optional<QRect> opening = openingFrame(frame.size()))
                fitted = *opening;
        m_seen = frame.topLeft();
        m_expected = fitted.topLeft();
        // The window manager takes its time to move it, and may keep it elsewhere: it is moved again each
        // time it is seen elsewhere on its way, a few times at most.
        if (m_expected == m_seen || m_moves == maxMoves) {
            m_settling = false;
            m_moves = 0;
            m_expected = m_seen;
            return;
        }
        ++m_moves;
        m_settling = true;
        moveFrameTo(m_window, m_expected);
    }

    static constexpr int maxMoves = 3;

    QWidget& m_window;
    const Opening m_opening;
    const OpensOver m_over;
    QPointer<QWindow> m_handle;
    std::unique_ptr<platform::appearance::FrameWatch> m_frameWatch;
    // Exposed since it was last shown; placed where it opens (the first fit after that is done).
    bool m_placed = false;
    bool m_opened = false;
    bool m_fitQueued = false;
    // Moved and not yet seen where it was put; the moves since it was last seen there.
    bool m_settling = false;
    int m_moves = 0;
    // The frame's top left where the app last put the window, where it was last seen, and where the
    // user left it.
    QPoint m_expected;
    QPoint m_seen;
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

} // namespace nalto::ui
