#pragma once
// --calendar-test <start, ISO 8601 with a zone> [minutes, default 60] [platform, default "unknown"]:
// lists the calendars and the events around an imagined recording, the event the matching picks and
// the names it would add to the dictionary; writes "calendar-test.txt".

#include "nalto/calendar/calendar_event.h"
#include "nalto/model/meeting_platform.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace platform {
class UserDefaults;
}

namespace TapSelfTest {

std::optional<int> calendarTestIfRequested(const QStringList& arguments, platform::UserDefaults& defaults);

// A date and time with seconds and a zone ("Z" or an offset), no fraction: "2026-03-02T14:00:00Z",
// "2026-03-02T15:00:00+01:00". Anything else is none.
std::optional<QDateTime> isoMoment(const QString& text);

struct CalendarTestInput {
    QString startText; // as typed
    QDateTime start;
    double minutes = 60;
    Platform platform = Platform::Unknown;

    QDateTime end() const;
};

// The report's first line.
QString calendarTestTitle(const CalendarTestInput& input);
// The lines after "Access: granted": calendars, candidates and the match.
QStringList calendarTestLines(const CalendarTestInput& input, const QStringList& calendars,
                              const std::vector<CalendarEvent>& events);

} // namespace TapSelfTest
