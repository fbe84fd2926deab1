#pragma once
// A meeting as a Markdown document: title, a short header list, and the transcript with one paragraph
// per turn and the attached files placed where they were attached; and the file name a meeting is
// saved under. Pure operations on plain values, safe on any thread.

#include "nalto/capture/meeting_app.h"
#include "nalto/model/merged_segment.h"
#include "nalto/model/transcription_locale.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QTimeZone>

#include <map>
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

// The whole document. Turns are used in the order given and already carry display names; a user
// name of nullopt means none was given.
QString markdown(const Metadata& metadata, const QList<MergedSegment>& segments,
                 const std::optional<QString>& userName, bool markingMe, const QTimeZone& timeZone);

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

// Appends the lines of the files anchored after `row` (-1: before the first turn), each followed by
// an empty line. `files` are the attachments that have a time, in the order anchorRows indexed them.
void appendAttachmentLines(int row, const std::map<int, std::vector<int>>& anchors,
                           const QList<AttachedFile>& files, QStringList& lines);

} // namespace MarkdownExporter
