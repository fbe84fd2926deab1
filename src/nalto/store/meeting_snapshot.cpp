#include "nalto/store/meeting_snapshot.h"

#include "base/uuid_text.h"
#include "nalto/files/data_directory.h"
#include "nalto/model/session_state.h"
#include "nalto/attachments/session_attachments.h"
#include "nalto/speakers/speaker_renames.h"
#include "nalto/store/meeting_attachment.h"
#include "nalto/store/meeting_session.h"
#include "nalto/store/session_store.h"
#include "nalto/speakers/person_names.h"

namespace {

// Turns of one speaker on one track this close together read as one paragraph.
constexpr double joinGap = 1.0;

// Summary and On screen texts keep the user's own token, so a reader can tell the user apart from a
// participant who happens to share the name.
const QString keepMeToken = QStringLiteral("@ME");

std::vector<MergedSegment> mergedOf(const QList<MeetingSnapshot::Segment>& segments)
{
    std::vector<MergedSegment> turns;
    turns.reserve(size_t(segments.size()));
    for (const MeetingSnapshot::Segment& s : segments)
        turns.push_back(MergedSegment{s.start, s.end, s.speaker, s.text, s.track, s.confidence, {}});
    return turns;
}

} // namespace

MeetingSnapshot MeetingSnapshot::details(const MeetingSession& meeting)
{
    MeetingSnapshot s;
    s.id = meeting.id();
    s.title = meeting.title();
    s.startedAt = meeting.startedAt();
    s.endedAt = meeting.endedAt().value_or(QDateTime());
    s.platform = meeting.platform();
    s.locale = meeting.locale();
    s.resolvedLocale = meeting.effectiveLocale();
    s.calendarTitle = meeting.calendarEventTitle();
    s.calendarStart = meeting.calendarEventStart();
    s.calendarEnd = meeting.calendarEventEnd();
    s.attendees = meeting.attendeeNames();

    QStringList spelled;
    for (const QString& participant : meeting.participantNames())
        spelled << canonicalName(participant, s.attendees);
    s.participants = displayNames({}, spelled);

    s.micWarning = meeting.micWarning();
    s.summaryError = meeting.summaryError();
    s.onScreenError = meeting.onScreenError();

    for (const auto& record : meeting.attachmentsSorted()) {
        Attachment a;
        a.id = record->id();
        a.name = record->fileName();
        a.kind = record->kind();
        a.typeIdentifier = record->typeIdentifier();
        a.bytes = record->byteCount();
        a.addedAt = record->addedAt();
        a.at = record->offset();
        a.pageCount = record->pageCount();
        a.width = record->pixelWidth();
        a.height = record->pixelHeight();
        a.hasMCPImage = record->hasMCPImage();
        s.attachments.append(a);
    }

    s.hasStoredSummary = meeting.summaryMarkdown().has_value();
    return s;
}

std::optional<MeetingSnapshot> MeetingSnapshot::make(const std::shared_ptr<MeetingSession>& stored, SessionStore& store,
                                                     bool includeSegments, bool includeTexts)
{
    const MeetingSession& meeting = *stored;
    if (meeting.state() != SessionState::done || !meeting.endedAt())
        return std::nullopt;

    MeetingSnapshot s = details(meeting);
    std::vector<MergedSegment> sortedTurns;
    if (includeSegments) {
        // The turns are read once, as values, for their texts and the summary's check; a failed read
        // falls back on the records (which show what they hold and leave the failure to the next save).
        auto read = store.reads().sortedTurns(stored);
        std::vector<StoredTurn> turns;
        if (read.ok()) {
            turns = std::move(*read);
        } else {
            for (const auto& turn : meeting.sortedSegments())
                turns.push_back(StoredTurn::of(*turn));
        }
        s.segments = segmentsOf(turns, meeting.speakerNames());
        sortedTurns.reserve(turns.size());
        for (StoredTurn& turn : turns)
            sortedTurns.push_back(std::move(turn.turn));
        s.findAttachmentFiles();
    }

    if (includeTexts) {
        if (const auto text = meeting.summaryWithNames(keepMeToken)) {
            std::optional<bool> current;
            if (includeSegments)
                current = store.reads().isSummaryCurrent(stored, &sortedTurns);
            s.summary = Summary{*text, current, meeting.summaryModel(), meeting.summaryGeneratedAt(),
                                meeting.summaryEditedAt()};
        }
        if (const auto text = meeting.onScreenWithNames(keepMeToken)) {
            s.onScreen = Summary{*text, SessionReads::isOnScreenCurrent(meeting), meeting.onScreenModel(),
                                 meeting.onScreenGeneratedAt(), meeting.onScreenEditedAt()};
        }
    }
    return s;
}

void MeetingSnapshot::findAttachmentFiles()
{
    const QString folder = DataDirectory::attachmentsURL();
    for (Attachment& a : attachments)
        a.available = SessionAttachments::fileExists(a.id, id, folder);
}

QList<MeetingSnapshot::Segment> MeetingSnapshot::segmentsOf(const std::vector<StoredTurn>& turns,
                                                             const QMap<QString, QString>& speakerNames)
{
    std::vector<MergedSegment> merged;
    merged.reserve(turns.size());
    for (const StoredTurn& turn : turns)
        merged.push_back(turn.turn);
    const std::vector<MergedSegment> named = SpeakerRenames::apply(speakerNames, merged);
    const size_t count = std::min({merged.size(), named.size(), turns.size()});
    QList<Segment> out;
    out.reserve(qsizetype(count));
    for (size_t i = 0; i < count; ++i) {
        const MergedSegment& turn = named[i];
        out.append(Segment{turn.start, turn.end, turn.speaker, turn.text, turn.track, turn.confidence,
                           turns[i].editedAt, turns[i].editor, merged[i].speaker});
    }
    return out;
}

bool MeetingSnapshot::hasCorrections() const
{
    return std::any_of(segments.begin(), segments.end(), [](const Segment& turn) { return turn.editedAt.has_value(); });
}

QList<MergedSegment> MeetingSnapshot::displaySpeakers(const QList<MergedSegment>& segments, const QString& userName,
                                                      bool markingMe)
{
    const QString name = userDisplayName(userName);
    const QString mine = markingMe && name != QStringLiteral("Me") ? name + QStringLiteral(" (me)") : name;
    QList<MergedSegment> out = segments;
    for (MergedSegment& turn : out)
        if (turn.track == AudioTrack::Mic)
            turn.speaker = mine;
    return out;
}

MarkdownExporter::Metadata MeetingSnapshot::markdownMetadata(FileReferences references) const
{
    MarkdownExporter::Metadata m;
    m.title = title;
    m.platform = platform;
    m.startedAt = startedAt;
    if (endedAt.isValid())
        m.endedAt = endedAt;
    m.locale = locale;
    m.resolvedLocale = resolvedLocale;
    m.attendees = attendees;
    for (const Attachment& a : attachments) {
        std::optional<QString> reference;
        if (references == FileReferences::uuidText)
            reference = brisko::uuidText(a.id);
        m.attachments.append({a.name, a.at, reference});
    }
    return m;
}

QList<MergedSegment> MeetingSnapshot::markdownSegments(const QString& userName) const
{
    return markdownTurns(segments, userName);
}

QList<MergedSegment> MeetingSnapshot::markdownTurns(const QList<Segment>& turns, const QString& userName)
{
    const std::vector<MergedSegment> joined = SpeakerRenames::merged(mergedOf(turns), joinGap);
    return displaySpeakers(QList<MergedSegment>(joined.begin(), joined.end()), userName, true);
}

std::vector<std::size_t> MeetingSnapshot::markdownStarts(const QList<Segment>& turns)
{
    return SpeakerRenames::mergedStarts(mergedOf(turns), joinGap);
}
