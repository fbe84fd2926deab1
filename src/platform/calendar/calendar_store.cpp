#include "platform/calendar/calendar_store.h"

namespace platform::calendar {

bool inSpan(const QDateTime& start, const QDateTime& end, const QDateTime& from, const QDateTime& to)
{
    if (start == end)
        return from <= start && start < to;
    return start < to && end > from;
}

bool isUserAddress(const QString& url, const QStringList& userAddresses)
{
    QString address = url.trimmed();
    if (address.startsWith(u"mailto:", Qt::CaseInsensitive))
        address = address.sliced(7);
    if (address.isEmpty())
        return false;
    for (const QString& own : userAddresses)
        if (address.compare(own.trimmed(), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

MergedCalendarStore::MergedCalendarStore(QList<CalendarStore*> stores, QObject* parent)
    : CalendarStore(parent), m_stores(std::move(stores))
{
    for (CalendarStore* store : m_stores)
        connect(store, &CalendarStore::changed, this, &CalendarStore::changed);
}

QList<CalendarInfo> MergedCalendarStore::calendars()
{
    QList<CalendarInfo> all;
    for (CalendarStore* store : m_stores)
        all += store->calendars();
    return all;
}

QList<StoreEvent> MergedCalendarStore::events(const QDateTime& from, const QDateTime& to)
{
    QList<StoreEvent> all;
    for (CalendarStore* store : m_stores)
        all += store->events(from, to);
    return all;
}

} // namespace platform::calendar
