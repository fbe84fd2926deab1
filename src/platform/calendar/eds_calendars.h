#pragma once
// The desktop's own calendars, through evolution-data-server: every enabled calendar of the session's
// source registry. Its clients live on a thread of their own with their own GLib main context, so that
// a calendar that does not answer never holds the main thread: a read waits at most `readLimit`, then
// gives what has arrived, and logs one line naming the calendar that is late. Repeating events come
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

    QList<CalendarInfo> calendars() override;
    QList<StoreEvent> events(const QDateTime& from, const QDateTime& to) override;

private:
    struct Worker;
    std::shared_ptr<Worker> m_worker;
};

} // namespace platform::calendar
