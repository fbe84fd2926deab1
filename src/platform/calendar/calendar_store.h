#pragma once
// The desktop's calendars as the app reads them: the calendars, and the occurrences of their events
// in a span of time, with the fields the app converts into its own event record. Two kinds of store
// stand behind this one interface (evolution-data-server, iCalendar files and addresses) and a merged
// store joins them. Every store is made and used on the main thread, but reads it off that thread:
// a read is handed to the store's worker thread, reads handed over while one runs wait their turn in
// order, and the answer comes back on the main thread later, never within the call. A read that fails
// or is late answers with what it has, maybe nothing.

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace platform::calendar {

// One attendee or the organizer of an event.
struct Participant {
    std::optional<QString> name; // the display name (CN)
    std::optional<QString> url;  // the address as written, usually "mailto:…"
    bool person = true;          // an individual, or of no stated type; false for rooms, resources, groups
    bool declined = false;
    bool isCurrentUser = false;  // one of the user's own addresses

    friend bool operator==(const Participant&, const Participant&) = default;
};

// What an event's STATUS says of it. A cancelled event stays in the calendar but takes place no more.
enum class EventStatus { tentative, confirmed, cancelled };

// One occurrence of an event. A repeating event gives one per occurrence, all with its identifier.
struct StoreEvent {
    bool allDay = false;
    std::optional<QDateTime> start;
    std::optional<QDateTime> end;
    QString identifier;                        // "<calendar source id>/<UID>"
    std::optional<QString> externalIdentifier; // the UID, the same on every device and server
    std::optional<QString> title;
    std::optional<QString> url;
    std::optional<QString> location;
    std::optional<QString> notes;
    std::optional<QList<Participant>> attendees;
    std::optional<Participant> organizer;
    // The occurrence's own STATUS: a changed occurrence of a series has its own, the others the
    // series'. None when the event states none.
    std::optional<EventStatus> status;

    friend bool operator==(const StoreEvent&, const StoreEvent&) = default;
};

struct CalendarInfo {
    QString title;  // the calendar's own name
    QString source; // the account or place it belongs to

    friend bool operator==(const CalendarInfo&, const CalendarInfo&) = default;
};

class CalendarStore : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    using CalendarsAnswer = std::function<void(QList<CalendarInfo>)>;
    using EventsAnswer = std::function<void(QList<StoreEvent>)>;

    // The calendars, to `answer` on the main thread unless `receiver` (not null) is gone by then.
    virtual void calendars(QObject* receiver, CalendarsAnswer answer) = 0;
    // The occurrences that overlap [from, to), to `answer` as above; one that takes no time counts by
    // its start.
    virtual void events(const QDateTime& from, const QDateTime& to, QObject* receiver, EventsAnswer answer) = 0;
    // The events with these identifiers, one record each in no set order (a repeating event's first
    // occurrence), to `answer` as above; an identifier no calendar holds gives nothing. One read for
    // them all.
    virtual void eventsWithIdentifiers(const QStringList& identifiers, QObject* receiver, EventsAnswer answer) = 0;

signals:
    // Something in the store changed: an event, a calendar, a file, a fetched address.
    void changed();
};

// Whether an occurrence from `start` to `end` belongs to the span [from, to).
bool inSpan(const QDateTime& start, const QDateTime& end, const QDateTime& from, const QDateTime& to);

// The user's address list compared the way mail addresses are: "mailto:" dropped, case ignored.
bool isUserAddress(const QString& url, const QStringList& userAddresses);

// Calls `answer` with `value` on the main thread after the call that asks, unless `receiver` is gone
// by then: how a store answers what it need not read.
template <typename T>
void answerLater(QObject* receiver, std::function<void(T)> answer, T value)
{
    QMetaObject::invokeMethod(
        receiver, [answer = std::move(answer), value = std::move(value)]() mutable { answer(std::move(value)); },
        Qt::QueuedConnection);
}

// Several stores read as one: their calendars and events one after the other, in the order given,
// answered once every store has answered, and one `changed` for a change in any of them. It does not
// own the stores.
class MergedCalendarStore : public CalendarStore {
    Q_OBJECT
public:
    explicit MergedCalendarStore(QList<CalendarStore*> stores, QObject* parent = nullptr);

    void calendars(QObject* receiver, CalendarsAnswer answer) override;
    void events(const QDateTime& from, const QDateTime& to, QObject* receiver, EventsAnswer answer) override;
    void eventsWithIdentifiers(const QStringList& identifiers, QObject* receiver, EventsAnswer answer) override;

private:
    QList<CalendarStore*> m_stores;
};

} // namespace platform::calendar
