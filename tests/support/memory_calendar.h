#pragma once
// A calendar store held in memory for the calendar's tests: the test sets its events, and it counts
// its reads and keeps the spans asked for, so a test can tell when and what a schedule read.

#include "platform/calendar/calendar_store.h"

#include <QList>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <utility>

namespace testsupport {

class MemoryCalendar : public platform::calendar::CalendarStore {
public:
    QList<platform::calendar::CalendarInfo> calendars() override { return {}; }
    QList<platform::calendar::StoreEvent> events(const QDateTime& from, const QDateTime& to) override
    {
        ++reads;
        spans << std::make_pair(from, to);
        QList<platform::calendar::StoreEvent> result;
        for (const platform::calendar::StoreEvent& event : list)
            if (platform::calendar::inSpan(*event.start, *event.end, from, to))
                result << event;
        return result;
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
    QList<std::pair<QDateTime, QDateTime>> spans;
};

// Runs the test process in UTC (the host's zone is read afresh from TZ on every use).
class ZoneUtc : public ::testing::Environment {
public:
    void SetUp() override { qputenv("TZ", "UTC"); }
};

} // namespace testsupport
