#pragma once
// A calendar event as the app uses it: an immutable value that the store copies onto a meeting,
// and the values derived from it (its join link, the platform it takes place on, the key of one
// occurrence, its overlap with a span of time).

#include "nalto/capture/meeting_app.h"
#include "platform/calendar/calendar_store.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QTimeZone>
#include <QUrl>
#include <optional>
#include <vector>

struct CalendarEvent {
    QString identifier;
    QString title;
    QDateTime start;
    QDateTime end;
    QStringList attendees;  // cleaned names of the other people invited who have not declined
    QString linkText;       // the event's URL, location and notes, joined by single spaces
    bool declinedByUser = false;
    bool cancelled = false; // the occurrence, or its whole series, is cancelled: it takes place no more
    QString notes;
    std::optional<QString> organizer;
    std::optional<QString> externalIdentifier;

    friend bool operator==(const CalendarEvent&, const CalendarEvent&) = default;

    // A call with a join link can be joined from this long before its start until this long after it.
    static constexpr qint64 joinWindowSeconds = 600;

    // The record of one occurrence from a calendar store; none for an all-day event and for one
    // without a start or an end. The user's own entry, everyone who is not a person and everyone who
    // declined are left out of the attendees; the user's entry decides `declinedByUser`, the
    // occurrence's status `cancelled`. Title "Meeting" when there is none.
    static std::optional<CalendarEvent> from(const platform::calendar::StoreEvent& event);

    // The first token of the link text (split at white space, "<" and ">"; trimmed of ( ) [ ] , ;
    // and double quotes) that begins with "https://" or "http://" and parses as a URL.
    std::optional<QUrl> joinURL() const;
    // The platform the event takes place on, for matching and the call filter: with a join link the
    // link's own (joinPlatform(), none for another host), whatever the text says; without one zoom,
    // meet or slackHuddle when the link text holds an address on that service's host (as
    // joinPlatform() reads a host; "zoom.us/j/1", not "zoom.us.example"). Never unknown.
    std::optional<Platform> platform() const;
    // The service the join link itself leads to, by its host (the service's host or a subdomain of
    // it; Slack's huddles also by a "/huddle" path on slack.com); none for any other link and
    // without one. What the user is told a link joins comes from here, never from the text.
    std::optional<Platform> joinPlatform() const;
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

    // --- Matching a recording to its event (event_matching.cpp). Pure; safe on any thread.

    // The event a finished recording belongs to: an event not cancelled, of more than 0 and at most
    // 4 hours, that overlaps the recording by a quarter of both lengths or, for an event of at most
    // 90 minutes, by 90 % of the recording when it has attendees or the recording's platform. The
    // largest score wins (overlap, ±600 s for the same or another platform, 600 s less without
    // attendees on a known platform); the earlier event wins a tie.
    static std::optional<CalendarEvent> bestMatch(const QDateTime& start, const QDateTime& end, Platform platform,
                                                  const std::vector<CalendarEvent>& events);
    // The event a recording that just started most likely belongs to: not declined nor cancelled,
    // with attendees or the recording's platform, starting at most 10 minutes after the recording and
    // ending after its start; the platform term minus the distance of the starts decides, the earlier
    // event a tie.
    static std::optional<CalendarEvent> provisionalMatch(const QDateTime& startedAt, Platform platform,
                                                         const std::vector<CalendarEvent>& events);
    // Whether the event counts as a call on the day of `day` in `zone`: it starts that day, is not
    // declined nor cancelled, has attendees or a platform, and lasts at most 4 hours.
    bool isCall(const QDateTime& day, const QTimeZone& zone) const;
    // The next call of the day of `now` in `zone` among `events`: of the calls whose join window
    // (start + 600 s with a join link, else the start) ends after now, the earliest start; on equal
    // starts the first in the list. The menu bar's strip and the Today agenda share it.
    static std::optional<CalendarEvent> nextCall(const std::vector<CalendarEvent>& events, const QDateTime& now,
                                                 const QTimeZone& zone);
    // Until when the event counts as upcoming: ten minutes after its start with a join link, else its start.
    QDateTime joinWindowEnd() const;
    // The next moment after `now` at which what the strip shows for this event changes: the opening of
    // its join window (ten minutes before the start, only with a join link) or joinWindowEnd(),
    // whichever comes first of those still ahead; none when both have passed.
    std::optional<QDateTime> nextJoinChange(const QDateTime& now) const;
    // The order of the candidates around a recording: the larger overlap with [start, end] first, then
    // the start nearer to the recording's start.
    struct CandidateKey {
        double overlap = 0;
        qint64 distanceMs = 0; // of the event's start from the recording's start

        // True when this key belongs to the better candidate.
        bool betterThan(const CandidateKey& other) const
        {
            return overlap != other.overlap ? overlap > other.overlap : distanceMs < other.distanceMs;
        }
    };
    CandidateKey candidateKey(const QDateTime& start, const QDateTime& end) const;
    static bool isBetterCandidate(const CalendarEvent& a, const CalendarEvent& b, const QDateTime& start,
                                  const QDateTime& end);
};
Q_DECLARE_METATYPE(CalendarEvent)
