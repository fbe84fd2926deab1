#pragma once
// A read-only value copy of one finished meeting: times, language, calendar link, people, turns,
// summary, On screen text and attachments, taken from the stored meeting on the main thread and then
// free of the store. Plain Qt values (implicitly shared, atomically counted), so a snapshot may be
// handed to another thread. Only meetings that are done and have an end have one.

#include "nalto/model/audio_track.h"
#include "nalto/capture/meeting_app.h"
#include "nalto/attachments/attachment_kind.h"
#include "nalto/store/markdown_exporter.h"
#include "nalto/store/transcript_revision.h"
#include "nalto/store/transcript_segment.h"
#include "nalto/store/user_display_name.h"
#include "nalto/model/transcription_locale.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <memory>
#include <optional>
#include <vector>

class MeetingSession;
class SessionStore;

struct MeetingSnapshot {
    struct Segment {
        double start = 0;
        double end = 0;
        QString speaker; // the stored label with the meeting's speaker names applied
        QString text;
        AudioTrack track = AudioTrack::Remote;
        std::optional<double> confidence;
        std::optional<QDateTime> editedAt;
        std::optional<RevisionAuthor> editor;
        std::optional<QString> label; // the stored label before renaming

        bool operator==(const Segment&) const = default;
    };

    // The summary or the On screen text, with speaker tokens as names and the user's as "@ME".
    struct Summary {
        QString text;
        // Whether the text still matches the meeting; absent when it was not checked (a snapshot
        // made without turns does not check the summary), never a guess.
        std::optional<bool> isCurrent;
        std::optional<QString> model;
        std::optional<QDateTime> generatedAt;
        std::optional<QDateTime> editedAt;

        bool operator==(const Summary&) const = default;
    };

    struct Attachment {
        QUuid id;
        QString name;
        AttachmentKind kind = AttachmentKind::Document;
        QString typeIdentifier;
        qint64 bytes = 0;
        QDateTime addedAt;
        std::optional<double> at;
        std::optional<qint64> pageCount;
        std::optional<qint64> width;
        std::optional<qint64> height;
        bool hasMCPImage = false;
        // Whether the sealed copy is on disk; absent when it was not looked for.
        std::optional<bool> available;

        bool operator==(const Attachment&) const = default;
    };

    QUuid id;
    QString title;
    QDateTime startedAt;
    QDateTime endedAt; // invalid only in details() of a meeting still recording
    Platform platform = Platform::Unknown;
    TranscriptionLocale locale = TranscriptionLocale::automatic;
    std::optional<TranscriptionLocale> resolvedLocale;
    std::optional<QString> calendarTitle;
    std::optional<QDateTime> calendarStart;
    std::optional<QDateTime> calendarEnd;
    QStringList attendees;
    QStringList participants;
    std::optional<QString> micWarning;
    QList<Segment> segments;
    std::optional<Summary> summary;
    std::optional<QString> summaryError;
    std::optional<Summary> onScreen;
    std::optional<QString> onScreenError;
    QList<Attachment> attachments;
    bool hasStoredSummary = false;

    bool operator==(const MeetingSnapshot&) const = default;

    // Nothing for a meeting that is not done or has no end. `includeSegments` turns on the turns,
    // the summary's currency check and the attachments' file checks together; `includeTexts` the
    // summary and On screen texts. Main thread only.
    static std::optional<MeetingSnapshot> make(const std::shared_ptr<MeetingSession>& meeting, SessionStore& store,
                                               bool includeSegments, bool includeTexts);
    // The values the meeting holds itself, for a meeting in any state: times, language, calendar link,
    // people, warnings and errors, and the attachments (their files not looked for). No turns and no
    // texts. Main thread only.
    static MeetingSnapshot details(const MeetingSession& meeting);

    // The turns as a snapshot holds them: `speakerNames` (the meeting's renames) applied, each with
    // its stored label.
    static QList<Segment> segmentsOf(const std::vector<StoredTurn>& turns, const QMap<QString, QString>& speakerNames);

    // Looks for each attachment's file in the app's Attachments folder (`available`).
    void findAttachmentFiles();

    // At least one turn was corrected (no for a snapshot made without turns).
    bool hasCorrections() const;

    // The user's name on the user's own (microphone) turns, followed by " (me)" when `markingMe` is
    // set and the name is not "Me"; other turns are copied unchanged.
    static QList<MergedSegment> displaySpeakers(const QList<MergedSegment>& segments, const QString& userName,
                                                bool markingMe);

    // How the export header names attached files: by name only (the meeting page), or with their UUID
    // text as the reference a reader asks for a file by (the transcript handed to AI apps).
    enum class FileReferences { none, uuidText };

    // The export header (no duration line without an end) and turns for the transcript handed to AI
    // apps: neighbouring turns of one speaker within a second are joined, and the user's turns are
    // named and marked.
    MarkdownExporter::Metadata markdownMetadata(FileReferences references = FileReferences::uuidText) const;
    QList<MergedSegment> markdownSegments(const QString& userName) const;
    // The same made of `turns` (in display order, as a snapshot holds them): markdownSegments() is this
    // of the snapshot's own turns.
    static QList<MergedSegment> markdownTurns(const QList<Segment>& turns, const QString& userName);
    // Where markdownTurns() begins each of its turns: the position in `turns` of the first turn of each.
    // Only the turns' times, tracks and speakers decide it, so their texts need not be read for it.
    static std::vector<std::size_t> markdownStarts(const QList<Segment>& turns);
};
