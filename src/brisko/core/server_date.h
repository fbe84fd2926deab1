#pragma once
// Dates as the services write them (the relay's device API and wire messages, the account service):
// RFC 3339 internet date-times, "YYYY-MM-DDTHH:MM:SS" with an optional fraction of a second and a
// zone that is "Z" or "+HH:MM"/"-HH:MM". Nothing looser is read: no date without a time, no space for
// the "T", no zone left out. Qt's own ISO reader takes those forms, so this one is our own.

#include <QDateTime>
#include <QStringView>
#include <optional>

namespace brisko {

// The point in time (in UTC, to the millisecond; further digits of the fraction are dropped), or none.
std::optional<QDateTime> parseServerDate(QStringView text);

} // namespace brisko
