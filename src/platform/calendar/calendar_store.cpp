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

namespace {

// Asks every store and answers with their answers joined in the stores' order, once all have come.
template <typename T>
void joined(const QList<CalendarStore*>& stores, QObject* self, QObject* receiver, std::function<void(QList<T>)> answer,
            const std::function<void(CalendarStore*, QObject*, std::function<void(QList<T>)>)>& ask)
{
    if (stores.isEmpty())
        return answerLater(receiver, std::move(answer), QList<T>());
    struct Join {
        QList<QList<T>> parts;
        qsizetype left;
        QPointer<QObject> receiver;
        std::function<void(QList<T>)> answer;
    };
    auto join = std::make_shared<Join>(Join{QList<QList<T>>(stores.size()), stores.size(), receiver, std::move(answer)});
    for (qsizetype i = 0; i < stores.size(); ++i)
        ask(stores[i], self, [join, i](QList<T> part) {
            join->parts[i] = std::move(part);
            if (--join->left > 0 || !join->receiver)
                return;
            QList<T> all;
            for (QList<T>& each : join->parts)
                all += std::move(each);
            join->answer(std::move(all));
        });
}

} // namespace

void MergedCalendarStore::calendars(QObject* receiver, CalendarsAnswer answer)
{
    joined<CalendarInfo>(m_stores, this, receiver, std::move(answer),
                         [](CalendarStore* store, QObject* self, CalendarsAnswer part) { store->calendars(self, std::move(part)); });
}

void MergedCalendarStore::events(const QDateTime& from, const QDateTime& to, QObject* receiver, EventsAnswer answer)
{
    joined<StoreEvent>(m_stores, this, receiver, std::move(answer),
                       [&from, &to](CalendarStore* store, QObject* self, EventsAnswer part) {
                           store->events(from, to, self, std::move(part));
                       });
}

void MergedCalendarStore::eventsWithIdentifiers(const QStringList& identifiers, QObject* receiver, EventsAnswer answer)
{
    joined<StoreEvent>(m_stores, this, receiver, std::move(answer),
                       [&identifiers](CalendarStore* store, QObject* self, EventsAnswer part) {
                           store->eventsWithIdentifiers(identifiers, self, std::move(part));
                       });
}

} // namespace platform::calendar
