#pragma once
// The user's calendars for the whole app: access, the calendars' names and the events of a span as
// CalendarEvent records. There is no system permission for calendars here, so access is the app's own
// grant, kept under "calendarAccess" (absent: not asked yet, "granted", "denied") and asked for once,
// unless the user asks to connect the calendars after a No.
// Every read goes to the store afresh and needs the grant; without it reads are empty. Made and used
// on the main thread; the store reads on its worker thread, and every read answers later on the main
// thread, never within the call: to a callback, which is dropped when its receiver is gone first, or
// as a future for coroutines.

#include "base/result.h"
#include "nalto/calendar/calendar_event.h"
#include "nalto/system/app_settings.h"
#include "platform/calendar/calendar_store.h"

#include <QFuture>
#include <QHash>
#include <QLatin1StringView>
#include <QObject>
#include <QStringList>

#include <functional>
#include <vector>

namespace platform {
class UserDefaults;
}

enum class CalendarAccess { notDetermined, denied, fullAccess };

// Why the question could not be put to the user: there is no display to show it on, for one.
struct CalendarAccessError {
    QString description;
};

class CalendarService : public QObject {
    Q_OBJECT
public:
    static constexpr QLatin1StringView accessKey = AppSettings::Key::calendarAccess;
    // How far before a recording's start and after its end `eventsAround` looks.
    static constexpr qint64 aroundSeconds = 14400;

    // The user's choice, or why nobody could be asked.
    using AccessReply = brisko::Result<bool, CalendarAccessError>;
    // Asks the user whether the app may read the calendars and calls `answer` once with the choice,
    // or with the failure when the question cannot be asked. Not calling it keeps every request of the
    // meantime waiting.
    using AccessQuestion = std::function<void(std::function<void(AccessReply)> answer)>;

    CalendarService(platform::calendar::CalendarStore& store, platform::UserDefaults& defaults,
                    AccessQuestion question, QObject* parent = nullptr);

    // Read afresh from the settings on every call.
    CalendarAccess access() const;
    // Calls `done` with true when the app has, or has just been given, access. Asks only while access
    // is not determined, and keeps the answer; requests made while the question is open share it. A
    // question that could not be asked is logged, counts as not granted and decides nothing: the next
    // request asks again.
    void requestAccess(std::function<void(bool)> done);
    // The user's own request to connect the calendars: asks unless access is granted, also after an
    // earlier No, and keeps the new answer as requestAccess does.
    void askForAccess(std::function<void(bool)> done);

    using NamesAnswer = std::function<void(QStringList)>;
    using EventsAnswer = std::function<void(std::vector<CalendarEvent>)>;

    // "<calendar> (<source>)" of every calendar, sorted by the code points of their composed (NFC)
    // texts; to `answer` unless `receiver` (not null) is gone by then.
    void calendarNames(QObject* receiver, NamesAnswer answer);
    // The events that overlap the span, in the store's order; all-day events are left out.
    void events(const QDateTime& from, const QDateTime& to, QObject* receiver, EventsAnswer answer);
    // The events from 4 hours before a recording to 4 hours after it, best candidates first
    // (CalendarEvent::isBetterCandidate; a stable sort).
    void eventsAround(const QDateTime& start, const QDateTime& end, QObject* receiver, EventsAnswer answer);

    using ExternalIdentifiersAnswer = std::function<void(QHash<QString, QString>)>;
    // The external identifiers (the iCalendar UIDs, alike on every device) of the events with these
    // identifiers, by identifier, in one read; an event that is gone or has none is left out, and
    // without the grant the answer is empty.
    void externalIdentifiers(const QStringList& identifiers, QObject* receiver, ExternalIdentifiersAnswer answer);

    // The same reads to await. The future always finishes with a result: an empty one when the
    // service or its store goes before the answer comes.
    QFuture<QStringList> calendarNames();
    QFuture<std::vector<CalendarEvent>> events(const QDateTime& from, const QDateTime& to);
    QFuture<std::vector<CalendarEvent>> eventsAround(const QDateTime& start, const QDateTime& end);

    // Orders events as eventsAround() does; separate so that it can be measured and reused.
    static void sortAround(std::vector<CalendarEvent>& events, const QDateTime& start, const QDateTime& end);

signals:
    // An event, a calendar or a file changed.
    void changed();
    // The user's answer was kept: access was granted or refused.
    void accessChanged();

private:
    void ask(std::function<void(bool)> done);

    platform::calendar::CalendarStore& m_store;
    platform::UserDefaults& m_defaults;
    AccessQuestion m_question;
    std::vector<std::function<void(bool)>> m_waiting; // callers while the question is open
};
