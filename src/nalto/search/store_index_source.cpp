#include "nalto/search/store_index_source.h"

#include "nalto/onscreen/on_screen_text.h"
#include "nalto/speakers/speaker_renames.h"
#include "nalto/store/meeting_schema.h"
#include "nalto/store/meeting_session.h"
#include "nalto/store/transcript_segment.h"
#include "nalto/summaries/summary_text.h"
#include "platform/objectstore/container.h"
#include "platform/objectstore/context.h"

#include <algorithm>

namespace {

// The user's name goes in only when rows are written, so a new name leaves documents unchanged.
const QString meToken = QStringLiteral("@ME");

// Same-speaker fragments at most this far apart read as one turn.
constexpr double joinGap = 1.0;

} // namespace

SearchIndexStore::Read<std::shared_ptr<MeetingSession>> StoreIndexSource::doneMeeting(objectstore::Context& context,
                                                                                     const QUuid& id)
{
    objectstore::FetchRequest request;
    request.entity = entityIndex(MeetingEntity::session);
    request.predicate = objectstore::Predicate::equal({MeetingSession::Field::id}, QVariant::fromValue(id));
    auto found = context.fetch<MeetingSession>(request);
    if (!found.ok())
        return brisko::fail(found.error().description());
    if (found->empty() || found->front()->state() != SessionState::done)
        return std::optional<std::shared_ptr<MeetingSession>>();
    return std::optional(found->front());
}

// Each field is read once; equal keys fall back to the composed text, so the order never depends on
// the fetch's.
brisko::Result<std::vector<MergedSegment>, QString> StoreIndexSource::storedTurns(objectstore::Context& context,
                                                                                  const QUuid& id)
{
    objectstore::FetchRequest request;
    request.entity = entityIndex(MeetingEntity::segment);
    request.predicate = objectstore::Predicate::equal({MeetingSession::Field::id, TranscriptSegment::Field::session},
                                                      QVariant::fromValue(id));
    auto found = context.fetch<TranscriptSegment>(request);
    if (!found.ok())
        return brisko::fail(found.error().description());
    struct Keyed {
        MergedSegment turn;
        QList<uint> text;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(found->size());
    for (const auto& segment : *found) {
        MergedSegment turn{segment->start(), segment->end(), segment->speaker(), segment->text(),
                           segment->trackRaw() == u"mic" ? AudioTrack::Mic : AudioTrack::Remote, std::nullopt, {}};
        QList<uint> text = turn.text.normalized(QString::NormalizationForm_C).toUcs4();
        keyed.push_back({std::move(turn), std::move(text)});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.turn.start != b.turn.start)
            return a.turn.start < b.turn.start;
        const bool aMic = a.turn.track == AudioTrack::Mic;
        const bool bMic = b.turn.track == AudioTrack::Mic;
        if (aMic != bMic)
            return aMic;
        if (a.turn.end != b.turn.end)
            return a.turn.end < b.turn.end;
        return a.text < b.text;
    });
    std::vector<MergedSegment> turns;
    turns.reserve(keyed.size());
    for (auto& entry : keyed)
        turns.push_back(std::move(entry.turn));
    return turns;
}

namespace {

class StoreReader : public SearchIndexStore::Reader {
public:
    using Opened = brisko::Result<std::unique_ptr<objectstore::Context>, objectstore::StoreError>;
    // A context that could not be made answers every read with its error.
    explicit StoreReader(Opened context)
    {
        if (context.ok())
            m_context = std::move(*context);
        else
            m_failure = context.error().description();
    }

    SearchIndexStore::Read<SearchDocument> document(const QUuid& id) override
    {
        using Read = SearchIndexStore::Read<SearchDocument>;
        return overMeeting<SearchDocument>(id, [&](const MeetingSession& meeting) -> Read {
            SearchDocument document;
            document.id = meeting.id();
            document.startedAt = meeting.startedAt();
            document.summary = StoreIndexSource::summaryLines(meeting);
            document.screens = StoreIndexSource::screenLines(meeting);
            auto turns = StoreIndexSource::storedTurns(*m_context, document.id);
            if (!turns)
                return brisko::fail(turns.error());
            for (const auto& turn :
                 SpeakerRenames::merged(SpeakerRenames::apply(meeting.speakerNames(), *turns), joinGap))
                document.turns.push_back({turn.speaker, turn.track, turn.start, turn.text});
            return std::optional(std::move(document));
        });
    }

    SearchIndexStore::Read<SearchIndexStore::NamedLines> namedLines(const QUuid& id) override
    {
        using NamedLines = SearchIndexStore::NamedLines;
        return overMeeting<NamedLines>(id, [](const MeetingSession& meeting) -> SearchIndexStore::Read<NamedLines> {
            return std::optional(
                NamedLines{StoreIndexSource::summaryLines(meeting), StoreIndexSource::screenLines(meeting)});
        });
    }

private:
    // `read` over the done meeting `id` names; none when it is gone or not done, or the store's error.
    template <typename T, typename Reading>
    SearchIndexStore::Read<T> overMeeting(const QUuid& id, Reading read)
    {
        if (!m_context)
            return brisko::fail(m_failure);
        const auto session = StoreIndexSource::doneMeeting(*m_context, id);
        if (!session)
            return brisko::fail(session.error());
        if (!session.value())
            return std::optional<T>();
        return read(**session.value());
    }

    std::unique_ptr<objectstore::Context> m_context;
    QString m_failure;
};

} // namespace

std::unique_ptr<SearchIndexStore::Reader> StoreIndexSource::reader()
{
    return std::make_unique<StoreReader>(m_container.makeContext());
}

brisko::Result<std::vector<SearchIndexStore::StoredMeeting>, QString> StoreIndexSource::storedMeetings()
{
    auto context = m_container.makeContext();
    if (!context.ok())
        return brisko::fail(context.error().description());
    objectstore::FetchRequest request;
    request.entity = entityIndex(MeetingEntity::session);
    request.predicate = objectstore::Predicate::equal({MeetingSession::Field::stateRaw}, QStringLiteral("done"));
    request.sort = {{{MeetingSession::Field::startedAt}, false}};
    auto found = (*context)->fetch<MeetingSession>(request);
    if (!found.ok())
        return brisko::fail(found.error().description());
    std::vector<StoredMeeting> meetings;
    for (const auto& session : *found)
        meetings.push_back({session->id(), session->startedAt(), session->endedAt().value_or(session->startedAt())});
    return meetings;
}

QStringList StoreIndexSource::summaryLines(const MeetingSession& session)
{
    QStringList lines;
    const auto text = session.summaryWithNames(meToken);
    if (!text)
        return lines;
    for (const auto& section : SummaryText::sections(*text)) {
        for (const QString& line : section.paragraphs)
            lines << SummaryText::attributed(line).text;
        for (const QString& line : section.bullets)
            lines << SummaryText::attributed(line).text;
    }
    return lines;
}

std::vector<SearchDocument::Screen> StoreIndexSource::screenLines(const MeetingSession& session)
{
    std::vector<SearchDocument::Screen> lines;
    const auto text = session.onScreenWithNames(meToken);
    if (!text)
        return lines;
    for (const auto& line : OnScreenText::lines(*text)) {
        const QString shown = SummaryText::attributed(line.text).text;
        lines.push_back({line.isWarning ? QStringLiteral("\u26A0 ") + shown : shown, line.offset});
    }
    return lines;
}
