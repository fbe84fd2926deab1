#include "nalto/ui/state/dashboard_navigation.h"

#include "nalto/ui/state/observed_field.h"

#include <QHash>

#include <algorithm>

namespace nalto::ui {

namespace {

Destination orToday(const std::optional<Destination>& destination)
{
    return destination.value_or(Destination::today());
}

// Drops the meeting, collapses runs of equal neighbours, and drops a last entry equal to `shown`.
void forgetIn(std::vector<Destination>& stack, const QUuid& meeting, const std::optional<Destination>& shown)
{
    std::erase_if(stack, [&](const Destination& d) { return d.isMeeting(meeting); });
    stack.erase(std::unique(stack.begin(), stack.end()), stack.end());
    if (shown && !stack.empty() && stack.back() == *shown)
        stack.pop_back();
}

} // namespace

std::size_t qHash(const Destination& destination, std::size_t seed)
{
    return ::qHash(destination.session, ::qHash(static_cast<int>(destination.kind), seed));
}

DashboardNavigation::DashboardNavigation(QObject* parent) : QObject(parent) {}

void DashboardNavigation::setSelection(const std::optional<Destination>& selection, SelectionSource source)
{
    const std::optional<Destination> old = m_selection;
    assignObserved(*this, m_selection, selection, &DashboardNavigation::selectionChanged);
    recordHistory(old, source);
}

bool DashboardNavigation::isShowingToday() const
{
    return orToday(m_selection) == Destination::today();
}

void DashboardNavigation::recordHistory(const std::optional<Destination>& old, SelectionSource source)
{
    if (m_movingThroughHistory)
        return;
    const Destination departure = orToday(old);
    const Destination arrival = orToday(m_selection);
    if (departure == arrival)
        return;
    // Walking the meeting list with the arrow keys leaves no trail, but still ends the forward history.
    const bool betweenMeetings = old && old->kind == Destination::Kind::session && m_selection
                                 && m_selection->kind == Destination::Kind::session;
    if (!(source == SelectionSource::arrowKey && betweenMeetings)) {
        m_backStack.push_back(departure);
        if (m_backStack.size() > std::size_t(historyLimit))
            m_backStack.erase(m_backStack.begin());
    }
    m_forwardStack.clear();
    refreshHistoryFlags();
}

void DashboardNavigation::goBack()
{
    moveThroughHistory(m_backStack, m_forwardStack);
}

void DashboardNavigation::goForward()
{
    moveThroughHistory(m_forwardStack, m_backStack);
}

void DashboardNavigation::moveThroughHistory(std::vector<Destination>& from, std::vector<Destination>& to)
{
    if (from.empty())
        return;
    const Destination target = from.back();
    from.pop_back();
    to.push_back(orToday(m_selection));
    m_movingThroughHistory = true;
    setSelection(target);
    m_movingThroughHistory = false;
    refreshHistoryFlags();
}

void DashboardNavigation::forget(const QUuid& meeting)
{
    const Destination current = orToday(m_selection);
    const std::optional<Destination> shown =
        current.isMeeting(meeting) ? std::nullopt : std::optional<Destination>(current);
    forgetIn(m_backStack, meeting, shown);
    forgetIn(m_forwardStack, meeting, shown);
    refreshHistoryFlags();
}

void DashboardNavigation::refreshHistoryFlags()
{
    assignObserved(*this, m_canGoBack, !m_backStack.empty(), &DashboardNavigation::canGoBackChanged);
    assignObserved(*this, m_canGoForward, !m_forwardStack.empty(), &DashboardNavigation::canGoForwardChanged);
}

} // namespace nalto::ui
