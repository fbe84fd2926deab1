#pragma once
// Calendar stores for the calendar's tests. MemoryCalendar holds its events in memory: the test sets
// them, and it counts its reads and keeps the spans asked for, so a test can tell when and what a
// schedule read; it answers on the main thread's event loop, as a store's worker would. GatedCalendar
// reads on a worker thread of its own and holds every read until the test opens its gate, so a test
// can look at the main thread while a read hangs. `readEvents` and `readCalendars` ask a store and
// run the event loop until it answers.

#include "platform/calendar/calendar_store.h"
#include "platform/calendar/calendar_worker.h"

#include <QFuture>
#include <QList>
#include <QStringList>
#include <QObject>
#include <QTest>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace testsupport {

inline QList<platform::calendar::StoreEvent> eventsIn(const QList<platform::calendar::StoreEvent>& list,
                                                      const QDateTime& from, const QDateTime& to)
{
    QList<platform::calendar::StoreEvent> result;
    for (const platform::calendar::StoreEvent& event : list)
        if (platform::calendar::inSpan(*event.start, *event.end, from, to))
            result << event;
    return result;
}

// One record per identifier asked for, the first in the list.
inline QList<platform::calendar::StoreEvent> identifiedIn(const QList<platform::calendar::StoreEvent>& list,
                                                          const QStringList& identifiers)
{
    QList<platform::calendar::StoreEvent> result;
    QStringList found;
    for (const platform::calendar::StoreEvent& event : list)
        if (identifiers.contains(event.identifier) && !found.contains(event.identifier)) {
            found << event.identifier;
            result << event;
        }
    return result;
}

class MemoryCalendar : public platform::calendar::CalendarStore {
public:
    void calendars(QObject* receiver, CalendarsAnswer answer) override
    {
        platform::calendar::answerLater(receiver, std::move(answer), QList<platform::calendar::CalendarInfo>());
    }
    void events(const QDateTime& from, const QDateTime& to, QObject* receiver, EventsAnswer answer) override
    {
        ++reads;
        spans << std::make_pair(from, to);
        platform::calendar::answerLater(receiver, std::move(answer), eventsIn(list, from, to));
    }
    void eventsWithIdentifiers(const QStringList& identifiers, QObject* receiver, EventsAnswer answer) override
    {
        ++lookups;
        platform::calendar::answerLater(receiver, std::move(answer), identifiedIn(list, identifiers));
    }
    // New events, announced as the desktop's store announces a change.
    void replace(QList<platform::calendar::StoreEvent> events)
    {
        list = std::move(events);
        emit changed();
    }
    void change() { emit changed(); }

    QList<platform::calendar::StoreEvent> list;
    int reads = 0;
    int lookups = 0;
    QList<std::pair<QDateTime, QDateTime>> spans;
};

// Its reads block on the worker thread until `open()`; the events are those of `list` when the read
// was asked. `closed()` holds the reads again.
class GatedCalendar : public platform::calendar::CalendarStore {
public:
    ~GatedCalendar() override { open(); } // a read that hangs must let the worker end

    void calendars(QObject* receiver, CalendarsAnswer answer) override
    {
        ++asked;
        held(calendarList, receiver, std::move(answer));
    }
    void events(const QDateTime& from, const QDateTime& to, QObject* receiver, EventsAnswer answer) override
    {
        ++asked;
        held(eventsIn(list, from, to), receiver, std::move(answer));
    }
    void eventsWithIdentifiers(const QStringList& identifiers, QObject* receiver, EventsAnswer answer) override
    {
        ++asked;
        held(identifiedIn(list, identifiers), receiver, std::move(answer));
    }

    // Whether a read waits at the gate now (on the worker).
    bool readWaiting() const { return m_gate->waiting > 0; }
    void open()
    {
        {
            std::lock_guard guard(m_gate->mutex);
            m_gate->open = true;
        }
        m_gate->opened.notify_all();
    }
    void close()
    {
        std::lock_guard guard(m_gate->mutex);
        m_gate->open = false;
    }

    QList<platform::calendar::StoreEvent> list;
    QList<platform::calendar::CalendarInfo> calendarList;
    int asked = 0;

private:
    template <typename T>
    void held(T value, QObject* receiver, std::function<void(T)> answer)
    {
        m_worker.run<T>(
            [gate = m_gate, value = std::move(value)] {
                ++gate->waiting;
                std::unique_lock lock(gate->mutex);
                gate->opened.wait(lock, [&] { return gate->open; });
                --gate->waiting;
                return value;
            },
            [receiver = QPointer<QObject>(receiver), answer = std::move(answer)](T value) {
                if (receiver)
                    answer(std::move(value));
            });
    }

    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
        std::atomic<int> waiting = 0;
    };
    std::shared_ptr<Gate> m_gate = std::make_shared<Gate>();
    platform::calendar::CalendarWorker m_worker{QStringLiteral("test.gated-calendar")};
};

// Asks through `ask(receiver, answer)` and runs the event loop until the answer comes (20 s at most).
template <typename T, typename Ask>
T awaitAnswer(Ask ask)
{
    QObject receiver;
    std::optional<T> answer;
    ask(&receiver, [&answer](T value) { answer = std::move(value); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 20000)) << "the calendar did not answer";
    return answer.value_or(T());
}

inline QList<platform::calendar::StoreEvent> readEvents(platform::calendar::CalendarStore& store, const QDateTime& from,
                                                        const QDateTime& to)
{
    return awaitAnswer<QList<platform::calendar::StoreEvent>>(
        [&](QObject* receiver, auto answer) { store.events(from, to, receiver, std::move(answer)); });
}

inline QList<platform::calendar::StoreEvent> lookUpEvents(platform::calendar::CalendarStore& store,
                                                          const QStringList& identifiers)
{
    return awaitAnswer<QList<platform::calendar::StoreEvent>>(
        [&](QObject* receiver, auto answer) { store.eventsWithIdentifiers(identifiers, receiver, std::move(answer)); });
}

inline QList<platform::calendar::CalendarInfo> readCalendars(platform::calendar::CalendarStore& store)
{
    return awaitAnswer<QList<platform::calendar::CalendarInfo>>(
        [&](QObject* receiver, auto answer) { store.calendars(receiver, std::move(answer)); });
}

// Runs the event loop until a read's future has its answer (20 s at most).
template <typename T>
T answered(QFuture<T> future)
{
    EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 20000)) << "the calendar did not answer";
    return future.isFinished() && future.resultCount() > 0 ? future.result() : T();
}

// Runs the test process in UTC (the host's zone is read afresh from TZ on every use).
class ZoneUtc : public ::testing::Environment {
public:
    void SetUp() override { qputenv("TZ", "UTC"); }
};

} // namespace testsupport
