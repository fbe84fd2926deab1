#pragma once
// A meeting as a Markdown document: title, a short header list, and the transcript with one paragraph
// per turn and the attached files placed where they were attached; and the file name a meeting is
// saved under. Pure operations on plain values, safe on any thread.

#include "nalto/capture/meeting_app.h"
#include "nalto/model/merged_segment.h"
#include "nalto/model/transcription_locale.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QTimeZone>

#include <memory>
#include <optional>
#include <vector>

#include <unicode/smpdtfmt.h>

namespace MarkdownExporter {

struct AttachedFile {
    QString name;                     // the file name as stored
    std::optional<double> at;         // seconds into the meeting; absent: listed in the header only
    std::optional<QString> reference; // what a reader asks for the file by (the MCP path's UUID text)

    bool operator==(const AttachedFile&) const = default;
};

struct Metadata {
    QString title;
    Platform platform = Platform::Unknown;
    QDateTime startedAt;
    std::optional<QDateTime> endedAt; // no duration line without it
    TranscriptionLocale locale = TranscriptionLocale::automatic;
    std::optional<TranscriptionLocale> resolvedLocale;
    QStringList attendees;
    QList<AttachedFile> attachments;
};

// The whole document: the head, then every block's text with an empty line between two, then a line
// break. Turns are used in the order given and already carry display names; a user name of nullopt
// means none was given.
QString markdown(const Metadata& metadata, const QList<MergedSegment>& segments,
                 const std::optional<QString>& userName, bool markingMe, const QTimeZone& timeZone);

// The document's head: the title, the header list and the transcript's heading, up to the first
// block. Of `segments` only the speakers and tracks are read.
QString head(const Metadata& metadata, const QList<MergedSegment>& segments, const std::optional<QString>& userName,
             bool markingMe, const QTimeZone& timeZone);

// The blocks the transcript is made of, in order: each turn's paragraph and the line of each file
// attached during the call, after the turn it was attached in (the files attached before the first
// turn come first). Laid out from the turns' starts alone, so that a run of blocks is written from
// its own turns. A transcript without turns has one block that says so, with the first file's line
// below it; the other files' lines follow as blocks of their own.
class Blocks {
public:
    Blocks(const QList<AttachedFile>& files, const std::vector<double>& turnStarts);

    qsizetype size() const { return qsizetype(m_blocks.size()); }
    // The turn whose paragraph the block is; none for a file's line.
    std::optional<qsizetype> turn(qsizetype block) const;
    // The block's text; `turn` is the block's turn, with its display name (unread for a file's line).
    QString text(qsizetype block, const MergedSegment* turn) const;

private:
    struct Block {
        qsizetype turn = -1; // the turn's row, or -1
        int file = -1;       // the file's index in m_timed, or -1
    };
    QList<AttachedFile> m_timed; // the files that have a time
    std::vector<Block> m_blocks;
    bool m_noTurns = false;
    // A meeting has few speakers and many turns: each name is escaped once.
    mutable QHash<QString, QString> m_escapedSpeakers;
};

// "yyyy-MM-dd HH-mm <title>.md". The title loses control, format and line-break characters and the
// ten characters file systems and shells trip over, and the whole name stays within 255 UTF-8 bytes,
// the file-name limit of Linux file systems, cut on a character boundary.
QString fileName(const QString& title, const QDateTime& startedAt, const QTimeZone& timeZone);

// stripControls, then a backslash before each of \ ` * _ [ ] < > # standing as a whole character.
QString escape(QStringView text);

// Every control or format scalar (Cc, Cf), line or paragraph break and bidirectional embedding or
// isolate becomes one space; the result has as many scalars as the input.
QString stripControls(QStringView text);

// Pieces of the header.
QString languageLabel(const Metadata& metadata);
QString speakersLine(const QList<MergedSegment>& segments, const std::optional<QString>& userName,
                     bool markingMe);
QString microphoneLabel(const QString& name, bool markingMe);
// A fresh formatter each time: ICU formatters are not safe to share across threads.
std::unique_ptr<icu::SimpleDateFormat> headerDateFormatter(const QTimeZone& timeZone);

} // namespace MarkdownExporter
