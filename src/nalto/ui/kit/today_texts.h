#pragma once
// Texts of the Today page that several of its views share: a time of day, the time until a call starts,
// the joining of a line's parts, a row's title, status and accessibility label, when its buttons show,
// the day's tally and the texts of an action item. Pure, Qt Core and ICU.

#include "nalto/calendar/today_agenda.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

#include <unicode/locid.h>

namespace nalto::ui {

// The moment's time of day in the locale's short time style, in local time ("9:41 AM", "09:41").
QString timeOfDayText(const QDateTime& moment, const icu::Locale& locale = icu::Locale::getDefault());

// The moment's date in the locale's best pattern for an ICU skeleton ("EEEEdMMMM": "Tuesday, March 10";
// "dMMM": "Mar 3"), in local time.
QString dateText(const QDateTime& moment, const char16_t* skeleton, const icu::Locale& locale = icu::Locale::getDefault());

// "Starting now" for a start at most 60 s away or past; else "In 5 min", "In 1 h 15 min", "In 2 h 0 min"
// from the whole minutes left, rounded up.
QString startsInText(const QDateTime& start, const QDateTime& now);

// The present, non-empty parts joined with the separator (" · " in status lines, ", " for labels).
QString joinParts(const std::vector<std::optional<QString>>& parts, const QString& separator);

// " · ": the separator of status lines and the tally.
inline const QString middleDot = QStringLiteral(" \u00B7 ");

// The first recording's own title, else the call's title, else the first recording's stored event title,
// else "Untitled call".
QString itemTitle(const TodayAgenda::Item& item);

// What the call's join link leads to: "Zoom", "Google Meet" or "Slack huddle" for a service's own host,
// else the link's host in ASCII ("teams.microsoft.com", "zoom.us.example.org"); none without a link
// and without a call. The title and notes never name it.
std::optional<QString> linkLabel(const TodayAgenda::Item& item);

// The head count of the first recording: its attendees and the user ("4 people"); none without a
// recording or when it lists no attendees.
std::optional<QString> sessionPeopleText(const TodayAgenda::Item& item);

// The row's and the details pane's status line at `now` ("45 min · 2 recordings · 4 people", "Now · Zoom",
// "In 5 min", "No link", "Transcribing", "Cancelled", …).
QString statusText(const TodayAgenda::Item& item, const QDateTime& now);

// The row as one accessible element: its start time, title and status, joined with ", ".
QString rowAccessibilityLabel(const TodayAgenda::Item& item, const QDateTime& now,
                              const icu::Locale& locale = icu::Locale::getDefault());

// Whether a row offers "Join" at `now`: a call under way or next whose join window is open.
bool showsJoin(const TodayAgenda::Item& item, const QDateTime& now);
// Whether it offers "Transcribe": the same, while automatic start is off and nothing records.
bool showsTranscribe(const TodayAgenda::Item& item, const QDateTime& now, bool autoRecordEnabled, bool recording);

// The day in one line: "2 calls · 2 transcribed · 45 min", "1 call", "1 transcribed"; empty for nothing.
// A cancelled call is no call; a row is transcribed once one of its recordings is finished (done), and
// the time is that of the finished recordings.
QString tallyText(const std::vector<TodayAgenda::Item>& items);

// An action item's meeting line ("Untitled call" without a title), its tooltip ("Open Weekly sync",
// "Open the meeting") and accessibility label (the text, with ", from " and the meeting when the list
// mixes meetings).
QString actionMeetingText(const TodayAgenda::Action& action);
QString actionToolTip(const TodayAgenda::Action& action);
QString actionAccessibilityLabel(const TodayAgenda::Action& action, bool showsMeeting);

} // namespace nalto::ui
