#include "platform/calendar/ical_event.h"

#include <QTimeZone>

namespace platform::calendar::ical {

namespace {

std::optional<QString> text(const char* value)
{
    if (!value)
        return std::nullopt;
    return QString::fromUtf8(value);
}

// libical's parser drops a property written without a value ("SUMMARY:") and leaves an X-LIC-ERROR
// that names it in its place; such a property is present and empty.
bool presentButEmpty(icalcomponent* event, icalproperty_kind kind)
{
    const QByteArray note = QByteArray("No value for ") + icalproperty_kind_to_string(kind) + " property.";
    for (icalproperty* error = icalcomponent_get_first_property(event, ICAL_XLICERROR_PROPERTY); error;
         error = icalcomponent_get_next_property(event, ICAL_XLICERROR_PROPERTY)) {
        const char* text = icalproperty_get_xlicerror(error);
        if (text && QByteArray(text).startsWith(note))
            return true;
    }
    return false;
}

std::optional<QString> propertyText(icalcomponent* event, icalproperty_kind kind)
{
    icalproperty* property = icalcomponent_get_first_property(event, kind);
    if (!property)
        return presentButEmpty(event, kind) ? std::optional(QString()) : std::nullopt;
    // The value as text, unescaped; an empty property is an empty text, not an absent one.
    icalvalue* value = icalproperty_get_value(property);
    if (!value)
        return QString();
    if (icalvalue_isa(value) == ICAL_TEXT_VALUE)
        return QString::fromUtf8(icalvalue_get_text(value));
    const char* raw = icalvalue_as_ical_string(value);
    return raw ? QString::fromUtf8(raw) : QString();
}

Participant participant(icalproperty* property, const char* address, const QStringList& userAddresses)
{
    Participant who;
    if (icalparameter* cn = icalproperty_get_first_parameter(property, ICAL_CN_PARAMETER))
        who.name = text(icalparameter_get_cn(cn));
    who.url = text(address);
    if (icalparameter* type = icalproperty_get_first_parameter(property, ICAL_CUTYPE_PARAMETER))
        who.person = icalparameter_get_cutype(type) == ICAL_CUTYPE_INDIVIDUAL;
    if (icalparameter* status = icalproperty_get_first_parameter(property, ICAL_PARTSTAT_PARAMETER))
        who.declined = icalparameter_get_partstat(status) == ICAL_PARTSTAT_DECLINED;
    who.isCurrentUser = who.url && isUserAddress(*who.url, userAddresses);
    return who;
}

// The three values a VEVENT's STATUS may take; those of to-dos and journals, and X- values, say
// nothing of an event.
std::optional<EventStatus> status(icalcomponent* event)
{
    if (!icalcomponent_get_first_property(event, ICAL_STATUS_PROPERTY))
        return std::nullopt;
    switch (icalcomponent_get_status(event)) {
    case ICAL_STATUS_TENTATIVE:
        return EventStatus::tentative;
    case ICAL_STATUS_CONFIRMED:
        return EventStatus::confirmed;
    case ICAL_STATUS_CANCELLED:
        return EventStatus::cancelled;
    default:
        return std::nullopt;
    }
}

} // namespace

const char* tzidOf(icalproperty* property)
{
    icalparameter* tzid = property ? icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER) : nullptr;
    return tzid ? icalparameter_get_tzid(tzid) : nullptr;
}

QDateTime dateTime(const icaltimetype& time, const char* tzid, icalcomponent* calendar)
{
    const QDate date(time.year, time.month, time.day);
    if (time.is_date)
        return QDateTime(date, QTime(0, 0), Qt::LocalTime);
    const QTime clock(time.hour, time.minute, time.second);
    if (icaltime_is_utc(time))
        return QDateTime(date, clock, Qt::UTC);
    if (tzid) {
        if (icaltimezone* own = calendar ? icalcomponent_get_timezone(calendar, tzid) : nullptr)
            return QDateTime::fromSecsSinceEpoch(icaltime_as_timet_with_zone(time, own), Qt::UTC);
        const QTimeZone zone{QByteArray(tzid)};
        if (zone.isValid())
            return QDateTime(date, clock, zone).toUTC();
    }
    if (time.zone)
        return QDateTime::fromSecsSinceEpoch(icaltime_as_timet_with_zone(time, const_cast<icaltimezone*>(time.zone)),
                                             Qt::UTC);
    return QDateTime(date, clock, Qt::LocalTime);
}

std::optional<QDateTime> propertyTime(icalcomponent* event, icalproperty_kind kind, icalcomponent* calendar)
{
    icalproperty* property = icalcomponent_get_first_property(event, kind);
    if (!property)
        return std::nullopt;
    icalvalue* value = icalproperty_get_value(property);
    if (!value)
        return std::nullopt;
    const icaltimetype time = icalvalue_get_datetime(value);
    if (icaltime_is_null_time(time))
        return std::nullopt;
    return dateTime(time, tzidOf(property), calendar);
}

std::optional<QDateTime> endOf(icalcomponent* event, const QDateTime& start, icalcomponent* calendar)
{
    if (auto end = propertyTime(event, ICAL_DTEND_PROPERTY, calendar))
        return end;
    if (icalproperty* property = icalcomponent_get_first_property(event, ICAL_DURATION_PROPERTY)) {
        const icaldurationtype duration = icalproperty_get_duration(property);
        const int sign = duration.is_neg ? -1 : 1;
        const int days = static_cast<int>(duration.weeks * 7 + duration.days);
        const qint64 seconds = static_cast<qint64>(duration.hours) * 3600 + duration.minutes * 60 + duration.seconds;
        // Days on the clock of the start's own zone, so that a day stays a day across a clock change.
        icalproperty* dtstart = icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY);
        const char* tzid = tzidOf(dtstart);
        QDateTime local = start;
        if (tzid && QTimeZone(QByteArray(tzid)).isValid())
            local = start.toTimeZone(QTimeZone(QByteArray(tzid)));
        return local.addDays(sign * days).addSecs(sign * seconds).toUTC();
    }
    return start;
}

std::optional<QString> extraText(icalcomponent* component, const char* name)
{
    for (icalproperty* property = icalcomponent_get_first_property(component, ICAL_X_PROPERTY); property;
         property = icalcomponent_get_next_property(component, ICAL_X_PROPERTY)) {
        const char* xName = icalproperty_get_x_name(property);
        if (xName && qstricmp(xName, name) == 0)
            return text(icalproperty_get_x(property));
    }
    return std::nullopt;
}

StoreEvent fields(icalcomponent* event, const QString& sourceID, const QStringList& userAddresses)
{
    StoreEvent record;
    if (icalproperty* start = icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY))
        record.allDay = icalproperty_get_dtstart(start).is_date;
    const QString uid = QString::fromUtf8(icalcomponent_get_uid(event) ? icalcomponent_get_uid(event) : "");
    record.identifier = sourceID + u'/' + uid;
    record.externalIdentifier = uid;
    record.title = propertyText(event, ICAL_SUMMARY_PROPERTY);
    record.url = propertyText(event, ICAL_URL_PROPERTY);
    if (!record.url)
        record.url = propertyText(event, ICAL_CONFERENCE_PROPERTY);
    record.location = propertyText(event, ICAL_LOCATION_PROPERTY);
    record.notes = propertyText(event, ICAL_DESCRIPTION_PROPERTY);
    record.status = status(event);

    for (icalproperty* property = icalcomponent_get_first_property(event, ICAL_ATTENDEE_PROPERTY); property;
         property = icalcomponent_get_next_property(event, ICAL_ATTENDEE_PROPERTY)) {
        if (!record.attendees)
            record.attendees.emplace();
        record.attendees->append(participant(property, icalproperty_get_attendee(property), userAddresses));
    }
    if (icalproperty* property = icalcomponent_get_first_property(event, ICAL_ORGANIZER_PROPERTY))
        record.organizer = participant(property, icalproperty_get_organizer(property), userAddresses);
    return record;
}

} // namespace platform::calendar::ical
