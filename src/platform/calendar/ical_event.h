#pragma once
// The fields of an iCalendar VEVENT as the calendar stores hand them on, shared by the file store and
// the evolution-data-server store (whose events are libical components too). Only the stores of this
// folder include it.

#include "platform/calendar/calendar_store.h"

#include <libical/ical.h>

#include <QDateTime>
#include <QStringList>

#include <memory>
#include <optional>

namespace platform::calendar::ical {

struct ComponentFree {
    void operator()(icalcomponent* component) const { icalcomponent_free(component); }
};
using Component = std::unique_ptr<icalcomponent, ComponentFree>;

// A time of the calendar as a point in time. A date (all day) is local midnight; UTC stays UTC; a
// time with a zone takes it from the calendar's own VTIMEZONE, else from the system's zone database
// (by its name), else from the zone libical attached; a floating time, or one in an unknown zone,
// is local time.
QDateTime dateTime(const icaltimetype& time, const char* tzid, icalcomponent* calendar);
// The TZID parameter of a time property, or null.
const char* tzidOf(icalproperty* property);
// The value of the VEVENT's DTSTART, DTEND or RECURRENCE-ID property as a point in time; none when
// the property is absent.
std::optional<QDateTime> propertyTime(icalcomponent* event, icalproperty_kind kind, icalcomponent* calendar);
// DTEND, else DTSTART plus DURATION (whole days as days on the clock of the start's zone), else DTSTART.
std::optional<QDateTime> endOf(icalcomponent* event, const QDateTime& start, icalcomponent* calendar);

// Everything of one occurrence but its times: identifier "<sourceID>/<UID>", UID, SUMMARY, URL (else
// the first CONFERENCE), LOCATION, DESCRIPTION, STATUS, the attendees and the organizer, the user
// marked by one of `userAddresses`. All day is set when DTSTART is a date.
StoreEvent fields(icalcomponent* event, const QString& sourceID, const QStringList& userAddresses);

// The text of an X- property of a component (X-WR-CALNAME), or none.
std::optional<QString> extraText(icalcomponent* component, const char* name);

} // namespace platform::calendar::ical
