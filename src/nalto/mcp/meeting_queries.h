#pragma once
// The read-only view of the finished meetings that one tool call answers from, the argument readers
// the meeting tools share, and the handlers of list_meetings, get_meeting and get_transcript. A view
// holds snapshots (copies), never the stored meetings, and lives for one call. Main thread only.

#include "nalto/attachments/attachment_reader.h"
#include "nalto/search/search_index.h"
#include "nalto/store/meeting_snapshot.h"
#include "nalto/store/transcript_pager.h"

#include <QHash>
#include <QSet>

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTimeZone>
#include <QUuid>
#include <cstdint>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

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

    // JSON null counts as an absent argument.
    static bool isAbsent(const QJsonValue& value);
    static QStringView trimmedSpacesAndTabs(QStringView text);

    // The id argument as a meeting id: trimmed of spaces and tabs, then a UUID in either letter case.
    static std::optional<QUuid> meetingId(const QJsonValue& value);

    Outcome<MeetingSnapshot> meeting(const QJsonObject& arguments) const;
    static Outcome<DateRange> dateRange(const QJsonObject& arguments);
    static Outcome<std::optional<QString>> query(const QJsonObject& arguments, bool required);
    static bool matches(const MeetingSnapshot& meeting, const QString& query);

    // ISO 8601 internet date-time in `timeZone`, no fraction, "+HH:MM" or "Z".
    QString timestamp(const QDateTime& date) const;
    QJsonObject meetingRow(const MeetingSnapshot& meeting) const;

    // list_meetings' arguments: the dates, the query (absent when blank) and the limit (25 when absent).
    struct ListRequest {
        DateRange range;
        std::optional<QString> query;
        int64_t limit = 25;
    };
    static Outcome<ListRequest> listRequest(const QJsonObject& arguments);
    Outcome<QJsonObject> listMeetings(const QJsonObject& arguments) const;
    // list_meetings' answer when `meetings` holds the first of the `total` meetings it found.
    QJsonObject listAnswer(qint64 total, int64_t limit) const;

    Outcome<QJsonObject> meetingDetails(const QJsonObject& arguments) const;
    QJsonArray speakerRows(const MeetingSnapshot& meeting) const;
    QJsonObject attachmentRow(const MeetingSnapshot::Attachment& attachment) const;

    // A meeting's turns read by position, for a page that reads only its own turns.
    struct TurnsByPosition {
        // Every turn in display order without its text: its start, end and track, and with `speakers`
        // its speaker (the meeting's names applied). None when the store could not be read.
        std::function<std::optional<QList<MeetingSnapshot::Segment>>(bool speakers)> outline;
        // The turns at positions `from` to `from + count - 1` (fewer at the end); none when unreadable.
        std::function<std::optional<QList<MeetingSnapshot::Segment>>(int64_t from, int64_t count)> turnsAt;
    };
    // get_transcript: a page reads the order of the meeting's turns, then only its own turns, through
    // `turns` (the meeting's snapshot holds none).
    Outcome<QJsonObject> transcript(const QJsonObject& arguments, const TurnsByPosition& turns) const;
    static Outcome<TranscriptPager::Format> transcriptFormat(const QJsonObject& arguments);
    static Outcome<int64_t> transcriptCursor(const QJsonObject& arguments, TranscriptPager::Format format,
                                             int64_t count);
    QJsonObject segmentObject(const MeetingSnapshot::Segment& segment) const;
    QJsonObject editedObject(const QDateTime& at, const std::optional<RevisionAuthor>& by) const;

    // ---- search_meetings ----
    struct Search {
        DateRange range;
        QString query; // trimmed, 1 to 200 characters
        int64_t limit = 20;
    };
    struct SearchPage {
        int64_t total = 0;
        QList<MeetingSnapshot> meetings; // the first `limit` found, newest first
    };
    using IndexMatches = QHash<QUuid, SearchIndex::Match>;
    static constexpr int excerptLength = 300;
    static constexpr int excerptsPerKind = 3;

    static Outcome<Search> search(const QJsonObject& arguments);
    // The meetings inside the dates that are in `including` or whose metadata match, newest first.
    SearchPage searchPage(const Search& search, const QSet<QUuid>& including) const;
    // The search over the snapshots' own turns, summaries and On screen texts.
    Outcome<QJsonObject> searchMeetings(const QJsonObject& arguments) const;
    // The object of a meeting found by the index (or by its metadata alone: no entry in `matches`).
    QJsonObject searchResult(const MeetingSnapshot& meeting, const Search& search, const IndexMatches& matches,
                             const QString& userLabel) const;
    // The user's name in excerpts: the display name with " (me)", or "Me" alone.
    static QString userLabel(const QString& userName);

    // ---- get_attachment ----
    static const QString attachmentsOffMessage;
    Outcome<AttachmentReader::Request> attachmentRequest(const QJsonObject& arguments) const;
    // `pageCount` is the attachment's recorded page count.
    static QJsonObject attachmentResult(const AttachmentReader::Content& content,
                                        const AttachmentReader::Request& request, std::optional<qint64> pageCount);
    static QString attachmentErrorText(const AttachmentReader::ReadError& error);
};

// A JSON number that is whole (10.0 is 10), finite and in [low, high]; booleans and texts are not
// numbers. None otherwise.
std::optional<int64_t> integerArgument(const QJsonValue& value, int64_t low, int64_t high);
// Rounded to 10^-digits, halves away from zero.
double roundedTo(double value, int digits);
