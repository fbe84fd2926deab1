#include "nalto/ui/state/meeting_list_state.h"

#include "nalto/ui/state/observed_field.h"

namespace nalto::ui {

MeetingListState::MeetingListState(std::function<QDateTime()> today, QObject* parent)
    : QObject(parent), m_today(std::move(today))
{
}

void MeetingListState::setSearch(const QString& text)
{
    assignObserved(*this, m_search, text, &MeetingListState::searchChanged);
}

QString MeetingListState::searchQuery() const
{
    return m_search.trimmed();
}

void MeetingListState::setSettledSearchQuery(const QString& query)
{
    assignObserved(*this, m_settledSearchQuery, query, &MeetingListState::settledSearchQueryChanged);
}

void MeetingListState::setDateFilter(const std::optional<MeetingDateFilter>& filter)
{
    assignObserved(*this, m_dateFilter, filter, &MeetingListState::dateFilterChanged);
}

void MeetingListState::setGroupExpansion(const QHash<MeetingGroups::ID, bool>& expansion)
{
    assignObserved(*this, m_groupExpansion, expansion, &MeetingListState::groupExpansionChanged);
}

QSet<MeetingGroups::ID> MeetingListState::openByDefault(const std::vector<MeetingGroups::ID>& sections)
{
    const QDateTime today = m_today();
    if (m_openedByDefaultDay != today) {
        m_openedByDefault.clear();
        m_openedByDefaultDay = today;
    }
    QSet<MeetingGroups::ID> open;
    for (const auto& section : sections)
        if (m_openedByDefault.contains(section))
            open.insert(section);
    if (!sections.empty())
        open.insert(sections.front());
    if (!m_dateFilter && searchQuery().isEmpty())
        m_openedByDefault.unite(open);
    return open;
}

} // namespace nalto::ui
