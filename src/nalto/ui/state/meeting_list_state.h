#pragma once
// What the dashboard's meeting list is narrowed to and how its sections open: the search as typed and
// as settled, the date filter, the sections' expansion and which start open. Part of the dashboard's
// state (DashboardState::list()); main thread. Each field's signal fires only when the value really
// changes.

#include "nalto/search/meeting_date_filter.h"
#include "nalto/search/meeting_groups.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace nalto::ui {

class MeetingListState : public QObject {
    Q_OBJECT
public:
    // `today` answers the start of the current local day.
    explicit MeetingListState(std::function<QDateTime()> today, QObject* parent = nullptr);

    const QString& search() const { return m_search; }
    void setSearch(const QString& text);
    // `search` without white space and line breaks at either end.
    QString searchQuery() const;
    const QString& settledSearchQuery() const { return m_settledSearchQuery; }
    void setSettledSearchQuery(const QString& query);
    const std::optional<MeetingDateFilter>& dateFilter() const { return m_dateFilter; }
    void setDateFilter(const std::optional<MeetingDateFilter>& filter);
    const QHash<MeetingGroups::ID, bool>& groupExpansion() const { return m_groupExpansion; }
    void setGroupExpansion(const QHash<MeetingGroups::ID, bool>& expansion);
    // Which of the sections (in display order, newest first) start expanded. The newest always does;
    // one that did earlier today still does; nothing is recorded while a search or date filter narrows
    // the list; a new day starts the record again.
    QSet<MeetingGroups::ID> openByDefault(const std::vector<MeetingGroups::ID>& sections);

signals:
    void searchChanged();
    void settledSearchQueryChanged();
    void dateFilterChanged();
    void groupExpansionChanged();

private:
    std::function<QDateTime()> m_today;
    QString m_search;
    QString m_settledSearchQuery;
    std::optional<MeetingDateFilter> m_dateFilter;
    QHash<MeetingGroups::ID, bool> m_groupExpansion;
    QSet<MeetingGroups::ID> m_openedByDefault;
    std::optional<QDateTime> m_openedByDefaultDay;
};

} // namespace nalto::ui
