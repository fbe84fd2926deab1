#pragma once
// The dashboard sidebar's meeting list: one tree of group headers and meeting rows over the list
// model, painted by one delegate (no widget per row). A header names its group, counts its meetings
// and, while the group can fold, carries a chevron: a click folds or unfolds it, with Alt or Ctrl held
// every shown group follows, and its menu offers "Expand All" and "Collapse All"; under a day filter
// the list holds the day's meetings with no header. A row shows its meeting in two to four lines. The
// list's selection is the dashboard's: picking a row shows the meeting, and a meeting shown from
// elsewhere is selected and scrolled to on the next turn of the event loop. A meeting row's context menu holds the meeting's actions, filled afresh each time. With
// the list focused, Delete and Ctrl+C ask the window, Esc shows Today. Main thread.

#include <QStyledItemDelegate>
#include <QTreeView>

#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QPixmap>
#include <QUuid>

#include <functional>
#include <optional>
#include <utility>

class QMenu;

namespace nalto::ui {
class DashboardState;
class MeetingListModel;
} // namespace nalto::ui

namespace nalto::ui {

class MeetingRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
    // The whole texts of the row's lines that do not fit and show cut with "…"; a meeting row's
    // tooltip leads with them.
    QStringList cutTexts(const QStyleOptionViewItem& option, const QModelIndex& index) const;

    // The caption font's metrics over the view's font `base` and its average character width, made
    // once per font: every row asks.
    struct Caption {
        QFont base;
        QFontMetrics metrics;
        int averageCharWidth = 0;
    };

private:
    // The symbol drawn at `size` in `tint`, rendered once.
    QPixmap symbol(const QString& name, const QColor& tint, int size, qreal ratio) const;
    const Caption& caption(const QFont& base) const;

    mutable QHash<QString, QPixmap> m_symbols;
    // Heights by row shape (header, or the number of lines of each kind), measured once per font.
    mutable QHash<int, int> m_heights;
    mutable std::optional<Caption> m_caption;
};

class MeetingListView : public QTreeView {
    Q_OBJECT
public:
    // `animated`: folding animates (the desktop has not turned animations off).
    MeetingListView(ui::MeetingListModel& model, ui::DashboardState& dashboard, bool animated,
                    QWidget* parent = nullptr);

    ui::MeetingListModel& listModel() const { return m_model; }
    // What a meeting row's context menu holds: the filler puts the meeting's actions into the menu.
    // Without one a meeting row has no context menu.
    using MeetingMenu = std::function<void(QMenu& menu, const QUuid& meeting)>;
    void setMeetingMenu(MeetingMenu fill) { m_meetingMenu = std::move(fill); }
    // Opens the context menu of a meeting row at `globalPos`; none when it would be empty.
    QMenu* popUpMeetingMenu(const QUuid& meeting, const QPoint& globalPos);

signals:
    // Delete or Ctrl+C with the list focused.
    void deleteRequested();
    void copyRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    // The arrow keys step over group headers to the next meeting row.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

private:
    void followDateFilter();
    void followExpansion();
    void followSelection();
    void toggle(const QModelIndex& group, Qt::KeyboardModifiers modifiers);

    ui::MeetingListModel& m_model;
    MeetingMenu m_meetingMenu;
    ui::DashboardState& m_dashboard;
    bool m_followingState = false;
    bool m_arrowKey = false;
};

} // namespace nalto::ui
