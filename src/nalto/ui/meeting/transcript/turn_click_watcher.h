#pragma once
// Picking a turn with the mouse while its text stays selectable. `HoverTracker` names the turn whose
// row the pointer is over; `TurnClickWatcher` watches the left button in the transcript's window
// through one application event filter: every press there is reported at once, and a release that
// ends a single click close to its press is reported as a click after the views have handled it. No
// event is consumed, so selecting text, buttons and menus behave as without it. Main thread.

#include "nalto/ui/meeting/transcript/transcript_layout.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QWindow>

#include <functional>
#include <optional>

class QMouseEvent;

namespace nalto::ui {

// The turn under the pointer. A row the pointer leaves clears it only while it still names that row,
// so moving from one turn to the next ends on the next whichever of the two is told first.
class HoverTracker {
public:
    const std::optional<TurnId>& id() const { return m_id; }
    void enter(const TurnId& turn) { m_id = turn; }
    void leave(const TurnId& turn)
    {
        if (m_id == turn)
            m_id.reset();
    }

private:
    std::optional<TurnId> m_id;
};

class TurnClickWatcher : public QObject {
    Q_OBJECT
public:
    // How far (in the window's coordinates) a release may lie from its press and still be a click.
    static constexpr double clickDistance = 4.0;

    using PressReaction = std::function<void(QPointF)>;
    using ClickReaction = std::function<void()>;

    explicit TurnClickWatcher(QObject* parent = nullptr);
    ~TurnClickWatcher() override;

    // The window whose clicks count; none: no event counts.
    void setWindow(QWindow* window) { m_window = window; }
    QWindow* window() const { return m_window; }
    // Starts watching; nothing when already watching.
    void install(PressReaction onPress, ClickReaction onClick);
    // Stops watching; a pending press is forgotten.
    void remove();
    bool isInstalled() const { return m_installed; }
    const std::optional<QPointF>& pressedAt() const { return m_pressedAt; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The window an event is addressed to: the receiver's own, or the receiver when it is a window.
    static QWindow* windowOf(QObject* receiver);
    // Whether this is the same press or release Qt already showed us on its way to another receiver.
    bool seen(const QMouseEvent& event);
    void press(const QMouseEvent& event, QWindow* window, bool second);
    void release(const QMouseEvent& event, QWindow* window);

    QPointer<QWindow> m_window;
    bool m_installed = false;
    PressReaction m_onPress;
    ClickReaction m_onClick;
    std::optional<QPointF> m_pressedAt;
    bool m_secondClick = false; // the pending press was the second of a double click
    struct Seen {
        int type = 0;
        quint64 timestamp = 0;
        QPointF scene;
        bool operator==(const Seen&) const = default;
    };
    std::optional<Seen> m_last;
};

} // namespace nalto::ui
