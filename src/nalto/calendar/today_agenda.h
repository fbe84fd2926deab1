#pragma once
// The Today page's model: the day's calls and recordings as ordered rows with their states, the
// user's own action items, the join window of a call and the last earlier recording of a meeting.
// Pure functions over values; safe on any thread.

#include "nalto/calendar/calendar_event.h"
#include "nalto/model/session_state.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QUuid>

#include <optional>
#include <vector>

// A stored meeting as the agenda sees it.
struct AgendaSession {
    QUuid id;
    QDateTime startedAt;
    std::optional<QDateTime> endedAt; // none while it is under way
    SessionState state = SessionState::done;
    std::optional<QString> calendarEventID;
    std::optional<QString> calendarEventTitle;
    std::optional<QDateTime> calendarEventStart; // which occurrence of a repeating event
    QStringList attendees;
    std::optional<QString> calendarEventExternalID;
    QStringList actions; // the user's own action items, ready to show
    QString title;       // the meeting's own title (the user's, a generated one or its event's); may be empty
    std::optional<QString> errorMessage; // a failed meeting's reason, as stored with it
    bool hasAudio = false; // its audio is there for Retry to transcribe again
    QString retryHelp;     // what Retry does, or why there is nothing for it to work on

    friend bool operator==(const AgendaSession&, const AgendaSession&) = default;
};

namespace TodayAgenda {

// A row's state, in order of precedence for rows with recordings. A cancelled call without
// recordings is `cancelled`, whatever the time.
enum class State { transcribing, processing, failed, transcribed, inProgress, next, missed, later, cancelled };

// One of the user's own action items.
struct Action {
    QString id;                     // "<SESSION-UUID>-<position in its actions>"
    QString text;
    std::optional<QString> meeting; // the session's own title, else the call's, else its stored event title
    QUuid sessionID;

    friend bool operator==(const Action&, const Action&) = default;
};

// One row: a call (with its recordings, in order of start) or one recording of no call.
struct Item {
    std::optional<CalendarEvent> event;
    std::vector<AgendaSession> sessions;
    State state = State::later;

    // The call's occurrence key, else the recording's id as upper-case UUID text.
    QString id() const;
    // The call's start, else the recording's.
    QDateTime start() const;
    // Seconds recorded over the sessions that have ended.
    double recordedDuration() const;
    // The action items of the row's sessions, session by session.
    std::vector<Action> actions() const;

    friend bool operator==(const Item&, const Item&) = default;
};

// The rows of the day of `now` in `zone`: every call (CalendarEvent::isCall) and every cancelled
// event that would be one, with the recordings tied to it, then every other recording of that day as
// a row of its own, ordered by start (a call's row before a recording that starts at the same
// moment). A cancelled call is never the next one.
std::vector<Item> build(const std::vector<CalendarEvent>& events, const std::vector<AgendaSession>& sessions,
                        const QDateTime& now, const std::optional<QUuid>& recordingID, const QTimeZone& zone);

// The action items of the rows, row by row.
std::vector<Action> actions(const std::vector<Item>& items);

// The user's own action items of a summary: the "- @ME: text" lines of its first action-items section.
QStringList myActionItems(const QString& summary);

// Whether the call can be joined at `now`: it is not cancelled, has a join link and now is in
// [start − 600 s, start + 600 s).
bool isJoinable(const CalendarEvent& event, const QDateTime& now);

// The most recent earlier recording of the meeting: by the event's external identifier, else by its
// identifier, else by a title and attendees alike within 90 days (not one tied to another of today's
// events, `excludedIDs`). Candidates come newest first; among equal dates the first wins.
std::optional<AgendaSession> lastTime(const CalendarEvent& event, const std::vector<AgendaSession>& candidates,
                                      const QSet<QString>& excludedIDs);

// A title folded for comparison: case, diacritics and width folded, white space runs as one space.
QString titleKey(QStringView title);
// Whether two sets of attendee keys name the same group: equal single members, or at least two in
// common covering half of the smaller set.
bool attendeesMatch(const QSet<QString>& a, const QSet<QString>& b);

} // namespace TodayAgenda
