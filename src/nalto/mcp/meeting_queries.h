#pragma once
// The read-only view of the finished meetings that one tool call answers from, the argument readers
// the meeting tools share, and the handlers of list_meetings, get_meeting and get_transcript. A view
// holds snapshots (copies), never the stored meetings, and lives for one call. Main thread only.

#include "nalto/store/meeting_snapshot.h"
#include "nalto/store/transcript_pager.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTimeZone>
#include <QUuid>
#include <cstdint>
#include <optional>
#include <variant>

struct MeetingQueries {
    // A tool's failure: one whole sentence for the AI app, answered as a tool result with "isError".
    struct ToolError {
        QString message;
        bool operator==(const ToolError&) const = default;
    };
    template <typename T>
    using Outcome = std::variant<T, ToolError>;

    struct DateRange {
        std::optional<QDateTime> since;
        std::optional<QDateTime> until;
    };

    QList<MeetingSnapshot> meetings; // newest first
    QString userName;                // as the app knows it at call time; may be empty or padded
    QTimeZone timeZone;              // the zone times are written in
    bool searchesOnScreen = false;   // AI apps may read attachments

    static const QString noMeetingMessage;
    static const QString unreadableStoreMessage;

    // The id argument as a meeting id: trimmed of spaces and tabs, then a UUID in either letter case.
    static std::optional<QUuid> meetingId(const QJsonValue& value);

    Outcome<MeetingSnapshot> meeting(const QJsonObject& arguments) const;
    static Outcome<DateRange> dateRange(const QJsonObject& arguments);
    static Outcome<std::optional<QString>> query(const QJsonObject& arguments, bool required);
    static bool matches(const MeetingSnapshot& meeting, const QString& query);

    // ISO 8601 internet date-time in `timeZone`, no fraction, "+HH:MM" or "Z".
    QString timestamp(const QDateTime& date) const;
    QJsonObject meetingRow(const MeetingSnapshot& meeting) const;

    Outcome<QJsonObject> listMeetings(const QJsonObject& arguments) const;

    Outcome<QJsonObject> meetingDetails(const QJsonObject& arguments) const;
    QJsonArray speakerRows(const MeetingSnapshot& meeting) const;
    QJsonObject attachmentRow(const MeetingSnapshot::Attachment& attachment) const;

    Outcome<QJsonObject> transcript(const QJsonObject& arguments) const;
    static Outcome<TranscriptPager::Format> transcriptFormat(const QJsonObject& arguments);
    static Outcome<int64_t> transcriptCursor(const QJsonObject& arguments, TranscriptPager::Format format,
                                             int64_t count);
    QJsonObject segmentObject(const MeetingSnapshot::Segment& segment) const;
    QJsonObject editedObject(const QDateTime& at, const std::optional<RevisionAuthor>& by) const;
};

// A JSON number that is whole (10.0 is 10), finite and in [low, high]; booleans and texts are not
// numbers. None otherwise.
std::optional<int64_t> integerArgument(const QJsonValue& value, int64_t low, int64_t high);
// Rounded to 10^-digits, halves away from zero.
double roundedTo(double value, int digits);
