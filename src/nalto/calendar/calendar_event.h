#pragma once
// A calendar event as the app uses it: an immutable value that the store copies onto a meeting,
// and the values derived from it (its join link, the platform its link text names, the key of one
// occurrence, its overlap with a span of time).

#include "nalto/capture/meeting_app.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QUrl>
#include <optional>

struct CalendarEvent {
    QString identifier;
    QString title;
    QDateTime start;
    QDateTime end;
    QStringList attendees;  // cleaned names of the other people invited
    QString linkText;       // the event's URL, location and notes, joined by single spaces
    bool declinedByUser = false;
    QString notes;
    std::optional<QString> organizer;
    std::optional<QString> externalIdentifier;

    friend bool operator==(const CalendarEvent&, const CalendarEvent&) = default;

    // The first token of the link text (split at white space, "<" and ">"; trimmed of ( ) [ ] , ;
    // and double quotes) that begins with "https://" or "http://" and parses as a URL.
    std::optional<QUrl> joinURL() const;
    // zoom, meet or slackHuddle when the lower-cased link text mentions that service; never unknown.
    std::optional<Platform> platform() const;
    // identifier + "@" + whole seconds of the start since 1970 (cut toward zero).
    QString occurrenceID() const;
    // Seconds this event shares with [start, end]; 0 when disjoint.
    double overlap(const QDateTime& spanStart, const QDateTime& spanEnd) const;

    // An attendee's name as people write it. A text without "@" is only trimmed of white space; an
    // address gives the letters of the parts of its local part (cut at . _ - +) with at least two of
    // them, each capitalised ("dana.lee2@x.com" → "Dana Lee"). None when nothing is left.
    static std::optional<QString> cleanAttendeeName(QStringView text);
    // The names the dictionary adds for a meeting's attendees: each cleaned name and, for a name of
    // several words, its first word when that has three or more characters; each once, ignoring case,
    // in order of first appearance.
    static QStringList attendeeNameHints(const QStringList& attendees);
};
