#pragma once
// The latest meetings under the heading "Recent" while no call is recorded: at most six rows, each with
// the meeting's title and a line of day, length and (for a failed one) its error; "Retry" for a failed
// meeting, "Transcribing" or "Finishing transcript" for one under way, and on hover the buttons of a
// finished one. A click on a row closes the panel and opens the meeting in the dashboard window.
// Main thread.

#include "nalto/ui/state/dashboard_state.h"

#include <QDateTime>
#include <QSet>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class MeetingSession;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class SessionControls;

namespace nalto::ui {
class ElidedLabel;
struct SessionMenuContext;
} // namespace nalto::ui
namespace nalto::ui {

// What the rows reach beyond the meeting: the coordinator (Retry, and the meeting as it is when an action
// runs), the dashboard state (showing the meeting, the copied confirmation), the window opener, the
// panel's dismissal, the user's name for the copied summary and the time the day labels are written
// against. An action keeps only the meeting's identifier: the list may be rebuilt while it runs.
struct RowEnvironment {
    SessionControls& controls;
    ui::DashboardState& dashboard;
    ui::OpenWindow openWindow;
    std::function<void()> dismiss;
    std::function<QString()> userName;
    std::function<QDateTime()> now;
    // The actions of a row's "…" menu; none: the button does not show.
    const ui::SessionMenuContext* sessionMenu = nullptr;
};

class SessionRow : public QWidget {
    Q_OBJECT
public:
    SessionRow(const RowEnvironment& environment, std::shared_ptr<MeetingSession> meeting, QWidget* parent = nullptr);

    const std::shared_ptr<MeetingSession>& meeting() const { return m_meeting; }
    QString titleText() const;
    QString detailText() const;
    // "Transcribing", "Finishing transcript", or empty.
    QString statusText() const;
    QPushButton* retryButton() const { return m_retry; }
    QToolButton* copyButton() const { return m_copy; }
    QToolButton* moreButton() const { return m_more; }
    // Opens the "…" menu under its button, filled afresh; none without one.
    QMenu* popUpMoreMenu();
    bool isHovering() const { return m_hovering; }
    // Whether the hover buttons can be seen now (they keep their place either way).
    bool showsActions() const;

    // Closes the panel, then shows the meeting in the dashboard window.
    void open();

    // Day and time, the length when the meeting has ended, and the error of a failed one, joined by " · ".
    static QString detailLine(const MeetingSession& meeting, const QDateTime& now);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setHovering(bool hovering);

    RowEnvironment m_env;
    std::shared_ptr<MeetingSession> m_meeting;
    bool m_hovering = false;
    bool m_menuOpen = false;
    ui::ElidedLabel* m_title;
    ui::ElidedLabel* m_detail;
    QLabel* m_status = nullptr;
    QPushButton* m_retry = nullptr;
    QToolButton* m_copy = nullptr;
    QToolButton* m_more = nullptr;
};

// The heading and the rows. The rows' hover background reaches `hoverInset` past the text on either
// side: the host gives the view that much room beyond its column on both sides (`ui::addOutset`),
// and the heading's and rows' text stand in line with the column.
class RecentSessionsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int shownRows = 6;
    static constexpr int hoverInset = 6;

    RecentSessionsView(const RowEnvironment& environment, QWidget* parent = nullptr);

    // The meetings to list, newest first; a deleted meeting, or one no longer held by the store, is
    // skipped. An error in place of the list shows that the list could not be read.
    void setSessions(const std::vector<std::shared_ptr<MeetingSession>>& sessions);
    void setLoadFailed();

    const std::vector<SessionRow*>& rows() const { return m_rows; }
    // The meetings whose rows say "Finishing transcript".
    QSet<QUuid> finishingMeetings() const;
    // "No meetings yet.", "Couldn't load recent meetings." or empty.
    QString emptyText() const;

private:
    void clearRows();

    RowEnvironment m_env;
    QLabel* m_heading;
    QLabel* m_empty;
    QVBoxLayout* m_rowsLayout;
    std::vector<SessionRow*> m_rows;
};

} // namespace nalto::ui
