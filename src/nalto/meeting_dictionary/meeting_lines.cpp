#include "nalto/meeting_dictionary/meeting_lines.h"

#include "nalto/calendar/calendar_event.h"
#include "nalto/speakers/person_names.h"
#include "nalto/speakers/zoom_tile_parser.h"

#include <QSet>

namespace GlossaryMatcher {

Lines lines(const QStringList& userTerms, const QStringList& attendees, const QStringList& participants)
{
    QStringList present;
    for (const QString& participant : participants) {
        const QString name = ZoomTileParser::displayName(participant);
        if (!name.contains(u','))
            present.append(name);
    }
    QStringList invited;
    for (const QString& attendee : attendees) {
        if (const auto name = CalendarEvent::cleanAttendeeName(attendee))
            invited.append(*name);
    }
    const QStringList names = CalendarEvent::attendeeNameHints(displayNames(invited, present));

    Lines out;
    QSet<QString> seen;
    const auto take = [&](const QString& item) {
        const auto entry = Entry::fromLine(item);
        const QString key = (entry ? entry->term : item).toLower();
        if (seen.contains(key))
            return false;
        seen.insert(key);
        out.lines.append(item);
        return true;
    };
    for (const QString& line : userTerms)
        out.fromUser += take(line) ? 1 : 0;
    for (const QString& name : names)
        take(name);
    return out;
}

} // namespace GlossaryMatcher
