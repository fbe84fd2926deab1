#pragma once
// Texts of the Today page that several of its views share: a time of day, the time until a call starts
// and the joining of a line's parts. Pure, Qt Core and ICU.

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

#include <unicode/locid.h>

namespace nalto::dashboard {

// The moment's time of day in the locale's short time style, in local time ("9:41 AM", "09:41").
QString timeOfDayText(const QDateTime& moment, const icu::Locale& locale = icu::Locale::getDefault());

// "Starting now" for a start at most 60 s away or past; else "In 5 min", "In 1 h 15 min", "In 2 h 0 min"
// from the whole minutes left, rounded up.
QString startsInText(const QDateTime& start, const QDateTime& now);

// The present, non-empty parts joined with the separator (" · " in status lines, ", " for labels).
QString joinParts(const std::vector<std::optional<QString>>& parts, const QString& separator);

} // namespace nalto::dashboard
