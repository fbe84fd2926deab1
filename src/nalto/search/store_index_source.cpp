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

// The turns' fields are read without making their records; the texts are composed for the order
// only where two turns tie on the rest.
brisko::Result<std::vector<MergedSegment>, QString> StoreIndexSource::storedTurns(
    objectstore::Context& context, const std::shared_ptr<MeetingSession>& meeting)
{
    using F = TranscriptSegment::Field;
    const objectstore::FetchRequest request{entityIndex(MeetingEntity::segment),
                                            objectstore::Predicate::linkedTo(F::session, meeting), {}, std::nullopt};
    auto rows = context.fetchFields(request, {F::start, F::end, F::speaker, F::text, F::trackRaw});
    if (!rows.ok())
        return brisko::fail(rows.error().description());
    std::vector<TurnSortKey> keys;
    keys.reserve(rows->size());
    for (const auto& row : *rows)
        keys.push_back({row.values[0].value<double>(), row.values[4].value<QString>() == u"mic",
                        row.values[1].value<double>()});
    std::vector<MergedSegment> turns;
    turns.reserve(rows->size());
    for (const std::size_t i : displayOrder(keys, [&](std::size_t t) { return (*rows)[t].values[3].value<QString>(); })) {
        const auto& v = (*rows)[i].values;
        turns.push_back(MergedSegment{v[0].value<double>(), v[1].value<double>(), v[2].value<QString>(),
                                      v[3].value<QString>(), keys[i].mic ? AudioTrack::Mic : AudioTrack::Remote,
                                      std::nullopt, {}});
    }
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
        return overMeeting<SearchDocument>(id, [&](const std::shared_ptr<MeetingSession>& record) -> Read {
            const MeetingSession& meeting = *record;
            SearchDocument document;
            document.id = meeting.id();
            document.startedAt = meeting.startedAt();
            document.summary = StoreIndexSource::summaryLines(meeting);
            document.screens = StoreIndexSource::screenLines(meeting);
            auto turns = StoreIndexSource::storedTurns(*m_context, record);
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
        return overMeeting<NamedLines>(id, [](const std::shared_ptr<MeetingSession>& meeting) -> SearchIndexStore::Read<NamedLines> {
            return std::optional(
                NamedLines{StoreIndexSource::summaryLines(*meeting), StoreIndexSource::screenLines(*meeting)});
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
        return read(*session.value());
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
