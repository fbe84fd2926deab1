#pragma once
// What the dashboard's sidebar says about its search and date filter: the label row at the top of the
// sidebar's header (a magnifying glass and "Results" while searching; a calendar and the filter's day
// or month while a date filter is on), with the count of the meetings listed and, with a filter only,
// a button that shows every meeting again; the indexing notice over the list while the index is still
// being built; and the line that stands in for an empty list. Main thread.

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QToolButton;

namespace nalto::ui {
class ElidedLabel;
}

namespace nalto::ui {

// What decides the empty list's line.
struct EmptyListState {
    bool hasGroups = false;
    bool storeEmpty = false;
    bool indexingNotice = false;
    bool searching = false;
    bool monthFilter = false;
    bool dayFilter = false;
};
// The line, by precedence; none while the list has groups or the store holds no meeting.
std::optional<QString> emptyListText(const EmptyListState& state);

class SidebarSearchHeader : public QWidget {
    Q_OBJECT
public:
    explicit SidebarSearchHeader(QWidget* parent = nullptr);

    // `filterLabel`: the date filter's day or month, none without a filter; `count`: the meetings
    // the list shows. Hidden while neither a filter nor a query is on.
    void setState(const std::optional<QString>& filterLabel, bool searching, int count);

    const QString& title() const;
    QString countText() const;
    QToolButton* showAllButton() const { return m_showAll; }

signals:
    // "Show all meetings" was pressed.
    void showAllRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refreshSymbol();

    QLabel* m_symbol = nullptr;
    ui::ElidedLabel* m_title = nullptr;
    QLabel* m_count = nullptr;
    QToolButton* m_showAll = nullptr;
    bool m_filtered = false;
};

// "Indexing older meetings…" with an hourglass, its help as the tooltip.
class IndexingNotice : public QWidget {
    Q_OBJECT
public:
    static inline const QString text = QStringLiteral("Indexing older meetings…");
    static inline const QString help =
        QStringLiteral("Nalto is building its search index; older meetings join the results as it goes");

    explicit IndexingNotice(QWidget* parent = nullptr);
};

} // namespace nalto::ui
