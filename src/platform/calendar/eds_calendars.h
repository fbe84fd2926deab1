#pragma once
// The desktop's own calendars, through evolution-data-server: every enabled calendar of the session's
// source registry. Its clients live on a thread of their own with their own GLib main context, where
// every read runs; the main thread never waits for one. A read is answered when it is done, or once
// `readLimit` has passed since it was asked, with what has arrived and one line logged naming the
// calendar that is late (or the whole store, when an earlier read still holds it). Repeating events come
// expanded from the server. The user's addresses are those given, each calendar's own address and the
// addresses of the mail identities. Changes to events (live views) and to the calendars (the
// registry) arrive as `changed` on the main thread.

#include "platform/calendar/calendar_store.h"

#include <QStringList>

#include <chrono>
#include <memory>

namespace platform::calendar {

class EdsCalendars : public CalendarStore {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds readLimit{1000};

    // Connects in the background; until it has, reads are empty. Once the calendars are connected
    // `changed` is emitted.
    explicit EdsCalendars(QStringList userAddresses, QObject* parent = nullptr);
    ~EdsCalendars() override;

    void setUserAddresses(const QStringList& addresses);
    // Whether the source registry answered and the calendars are connected.
    bool connected() const;
    // Whether connecting has ended: the calendars are connected, or the desktop has none to give.
    bool settled() const;

signals:
    // Connecting has ended, either way; emitted once, on the main thread.
    void settledNow();

public:

    void calendars(QObject* receiver, CalendarsAnswer answer) override;
    void events(const QDateTime& from, const QDateTime& to, QObject* receiver, EventsAnswer answer) override;
    void eventsWithIdentifiers(const QStringList& identifiers, QObject* receiver, EventsAnswer answer) override;

private:
    struct Worker;
    std::shared_ptr<Worker> m_worker;
};

} // namespace platform::calendar
