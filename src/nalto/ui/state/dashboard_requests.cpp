#include "nalto/ui/state/dashboard_requests.h"

namespace nalto::ui {

DashboardRequests::DashboardRequests(QObject* parent) : QObject(parent) {}

void DashboardRequests::requestFindNext()
{
    ++m_findNextRequest;
    emit findNextRequestChanged();
}

void DashboardRequests::requestFocusSearch()
{
    ++m_focusSearchRequest;
    emit focusSearchRequestChanged();
}

void DashboardRequests::requestGoToDate()
{
    ++m_goToDateRequest;
    emit goToDateRequestChanged();
}

} // namespace nalto::ui
