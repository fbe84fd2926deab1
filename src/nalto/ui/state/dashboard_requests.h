#pragma once
// The one-shot requests other parts of the app make of the dashboard window's views: find the next
// match, put the keyboard in the search field, open Go to Date. Part of the dashboard's state
// (DashboardState::requests()); main thread. Each call adds one to its count and signals, so watchers
// see every request, also the same one twice.

#include <QObject>

namespace nalto::ui {

class DashboardRequests : public QObject {
    Q_OBJECT
public:
    explicit DashboardRequests(QObject* parent = nullptr);

    int findNextRequest() const { return m_findNextRequest; }
    void requestFindNext();
    int focusSearchRequest() const { return m_focusSearchRequest; }
    void requestFocusSearch();
    int goToDateRequest() const { return m_goToDateRequest; }
    void requestGoToDate();

signals:
    void findNextRequestChanged();
    void focusSearchRequestChanged();
    void goToDateRequestChanged();

private:
    int m_findNextRequest = 0;
    int m_focusSearchRequest = 0;
    int m_goToDateRequest = 0;
};

} // namespace nalto::ui
