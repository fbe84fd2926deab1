#pragma once
// The dictionary page's search and the counts its header shows. Part of the dashboard's state
// (DashboardState::dictionary()); main thread. Each field's signal fires only when the value really
// changes.

#include <QObject>
#include <QString>

namespace nalto::ui {

class DictionaryPageState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const QString& search() const { return m_search; }
    void setSearch(const QString& text);
    int matchCount() const { return m_matchCount; }
    void setMatchCount(int count);
    int termCount() const { return m_termCount; }
    void setTermCount(int count);

signals:
    void searchChanged();
    void matchCountChanged();
    void termCountChanged();

private:
    QString m_search;
    int m_matchCount = 0;
    int m_termCount = 0;
};

} // namespace nalto::ui
