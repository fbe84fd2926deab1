// The store's reads: the queries the pages, lists and meeting tools ask, a meeting's turns whole and
// by position (with the order kept for paging), the summary-currentness cache and the views made
// from a meeting's records.

#include "nalto/store/session_reads.h"

#include "nalto/onscreen/on_screen_run.h"
#include "nalto/speakers/speaker_renames.h"
#include "nalto/store/meeting_schema.h"
#include "nalto/store/meeting_snapshot.h"
#include "nalto/summaries/summary_prompt.h"

#include <algorithm>

namespace {

using objectstore::FetchRequest;
using objectstore::Predicate;
using objectstore::SortDescriptor;
using F = MeetingSession::Field;

constexpr int sessionEntity = entityIndex(MeetingEntity::session);

bool isOnScreenMaterial(const MeetingAttachment& attachment)
{
    return attachment.isLive() && attachment.kindRaw() == u"image" && attachment.offset().has_value();
}

} // namespace

SessionReads::SessionReads(objectstore::Context& context, std::function<qint64()> saves)
    : m_context(context), m_saves(std::move(saves))
{
}

// ---- Derived views ------------------------------------------------------------------------------

std::vector<MergedSegment> SessionReads::mergedSegments(const MeetingSession& meeting)
{
    std::vector<MergedSegment> out;
    for (const auto& turn : meeting.sortedSegments())
        out.push_back(turn->merged());
    return out;
}

std::vector<MergedSegment> SessionReads::speakerList(const MeetingSession& meeting)
{
    return SpeakerRenames::merged(SpeakerRenames::apply(meeting.speakerNames(), mergedSegments(meeting)), 1.0);
}

std::vector<SpeakerActivity> SessionReads::speakerActivity(const MeetingSession& meeting)
{
    std::vector<SpeakerActivity> out;
    for (const auto& event : meeting.speakerEvents())
        out.push_back({event->at(), event->name(), event->speaking()});
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.at < b.at; });
    return out;
}

// ---- Queries ------------------------------------------------------------------------------------

SessionReads::Fetched<std::vector<SessionReads::MeetingPtr>> SessionReads::fetchMeetings(const FetchRequest& request)
{
    return m_context.fetch<MeetingSession>(request);
}

SessionReads::Fetched<SessionReads::MeetingPtr> SessionReads::session(const QUuid& id)
{
    auto found = fetchMeetings({sessionEntity, Predicate::equal({F::id}, QVariant::fromValue(id)), {}, {}});
    if (!found.ok())
        return brisko::fail(found.error());
    return found->empty() ? MeetingPtr() : found->front();
}

SessionReads::Fetched<std::vector<SessionReads::MeetingPtr>> SessionReads::allSessions()
{
    return fetchMeetings({sessionEntity, Predicate(), {SortDescriptor{{F::startedAt}, false}}, {}});
}

SessionReads::Fetched<SessionReads::FinishedPage> SessionReads::finishedSessions(const std::optional<QDateTime>& since,
                                                                                const std::optional<QDateTime>& until,
                                                                                int limit)
{
    Predicate finished = Predicate::equal({F::stateRaw}, rawValue(SessionState::done)) && Predicate::present({F::endedAt});
    if (since)
        finished = finished && Predicate::greaterOrEqual({F::startedAt}, *since);
    // Times are kept to the millisecond: up to `until` is before the millisecond after it.
    if (until)
        finished = finished && Predicate::lessThan({F::startedAt}, until->addMSecs(1));
    auto total = m_context.count({sessionEntity, finished, {}, {}});
    if (!total.ok())
        return brisko::fail(total.error());
    auto newest = fetchMeetings({sessionEntity, finished, {SortDescriptor{{F::startedAt}, false}}, std::max(limit, 0)});
    if (!newest.ok())
        return brisko::fail(newest.error());
    return FinishedPage{*total, std::move(*newest)};
}

namespace {

using TurnField = TranscriptSegment::Field;

// The fields of a turn that StoredTurn holds, in the order turnValues() reads them.
const std::vector<int> storedTurnFields{TurnField::start,      TurnField::end,      TurnField::speaker,
                                        TurnField::text,       TurnField::trackRaw, TurnField::confidence,
                                        TurnField::editedAt,   TurnField::editorRaw, TurnField::editorClient};

template <typename T>
std::optional<T> optionalValue(const QVariant& value)
{
    return value.isValid() ? std::optional<T>(value.value<T>()) : std::nullopt;
}

// The values of storedTurnFields as the turn's record reads them.
StoredTurn turnValues(const std::vector<QVariant>& v)
{
    StoredTurn out;
    out.turn = MergedSegment{v[0].value<double>(),
                             v[1].value<double>(),
                             v[2].value<QString>(),
                             v[3].value<QString>(),
                             v[4].value<QString>() == u"mic" ? AudioTrack::Mic : AudioTrack::Remote,
                             optionalValue<double>(v[5]),
                             {}};
    out.editedAt = optionalValue<QDateTime>(v[6]);
    if (out.editedAt)
        out.editor = RevisionAuthor::decode(optionalValue<QString>(v[7]).value_or(QString()), optionalValue<QString>(v[8]));
    return out;
}

objectstore::FetchRequest turnsOf(const SessionReads::MeetingPtr& meeting, Predicate also = Predicate())
{
    return {entityIndex(MeetingEntity::segment), Predicate::linkedTo(TurnField::session, meeting) && also, {}, {}};
}

TurnSortKey sortKey(const std::vector<QVariant>& v)
{
    return {v[0].value<double>(), v[1].value<QString>() == u"mic", v[2].value<double>()};
}

} // namespace

SessionReads::Fetched<std::vector<StoredTurn>> SessionReads::sortedTurns(const MeetingPtr& meeting)
{
    std::vector<StoredTurn> out;
    // Unsaved work is in the records only.
    if (m_context.hasChanges()) {
        for (const auto& turn : meeting->sortedSegments())
            out.push_back(StoredTurn::of(*turn));
        return out;
    }
    auto rows = m_context.fetchFields(turnsOf(meeting), storedTurnFields);
    if (!rows.ok())
        return brisko::fail(rows.error());
    std::vector<TurnSortKey> keys;
    keys.reserve(rows->size());
    for (const auto& row : *rows)
        keys.push_back({row.values[0].value<double>(), row.values[4].value<QString>() == u"mic",
                        row.values[1].value<double>()});
    out.reserve(rows->size());
    for (const std::size_t i : displayOrder(keys, [&](std::size_t t) { return (*rows)[t].values[3].value<QString>(); }))
        out.push_back(turnValues((*rows)[i].values));
    return out;
}

SessionReads::Fetched<SessionReads::TurnOrder> SessionReads::turnOrder(const MeetingPtr& meeting, bool withSpeakers)
{
    TurnOrder order;
    if (m_context.hasChanges()) {
        for (const auto& turn : meeting->sortedSegments()) {
            order.rows.push_back(turn->persistentId().row);
            order.starts.push_back(turn->start());
            order.ends.push_back(turn->end());
            order.tracks.push_back(turn->track());
            if (withSpeakers)
                order.speakers.append(turn->speaker());
        }
        return order;
    }
    const auto version = m_context.fileVersion();
    if (!version.ok())
        return brisko::fail(version.error());
    if (m_keptOrder && m_keptOrder->meeting == meeting->id() && m_keptOrder->saves == m_saves()
        && m_keptOrder->fileVersion == *version && (m_keptOrder->withSpeakers || !withSpeakers)) {
        order = m_keptOrder->order;
        if (!withSpeakers)
            order.speakers.clear();
        return order;
    }
    // The texts are read only when two turns tie on their times and track.
    std::vector<int> fields{TurnField::start, TurnField::trackRaw, TurnField::end};
    if (withSpeakers)
        fields.push_back(TurnField::speaker);
    const std::size_t textAt = fields.size();
    auto rows = m_context.fetchFields(turnsOf(meeting), fields);
    if (!rows.ok())
        return brisko::fail(rows.error());
    bool tied = false;
    const auto sorted = [&] {
        std::vector<TurnSortKey> keys;
        keys.reserve(rows->size());
        for (const auto& row : *rows)
            keys.push_back(sortKey(row.values));
        return displayOrder(keys, [&](std::size_t t) {
            if (fields.size() == textAt) {
                tied = true;
                return QString();
            }
            return (*rows)[t].values[textAt].value<QString>();
        });
    };
    std::vector<std::size_t> positions = sorted();
    if (tied) {
        fields.push_back(TurnField::text);
        rows = m_context.fetchFields(turnsOf(meeting), fields);
        if (!rows.ok())
            return brisko::fail(rows.error());
        positions = sorted();
    }
    order.rows.reserve(positions.size());
    order.starts.reserve(positions.size());
    order.ends.reserve(positions.size());
    order.tracks.reserve(positions.size());
    if (withSpeakers)
        order.speakers.reserve(qsizetype(positions.size()));
    for (const std::size_t i : positions) {
        const std::vector<QVariant>& values = (*rows)[i].values;
        order.rows.push_back((*rows)[i].row);
        order.starts.push_back(values[0].value<double>());
        order.ends.push_back(values[2].value<double>());
        order.tracks.push_back(values[1].value<QString>() == u"mic" ? AudioTrack::Mic : AudioTrack::Remote);
        if (withSpeakers)
            order.speakers.append(values[3].value<QString>());
    }
    m_keptOrder = KeptOrder{meeting->id(), m_saves(), *version, withSpeakers, order};
    return order;
}

SessionReads::Fetched<std::vector<StoredTurn>> SessionReads::turnsAt(const MeetingPtr& meeting, const TurnOrder& order,
                                                                     qint64 from, qint64 count)
{
    const qint64 total = qint64(order.rows.size());
    from = std::clamp<qint64>(from, 0, total);
    const qint64 last = from + std::clamp<qint64>(count, 0, total - from);
    std::vector<StoredTurn> out;
    if (from == last)
        return out;
    if (m_context.hasChanges()) {
        const auto turns = meeting->sortedSegments();
        for (qint64 i = from; i < last && i < qint64(turns.size()); ++i)
            out.push_back(StoredTurn::of(*turns[std::size_t(i)]));
        return out;
    }
    // The page's turns start from its first turn's start to its last one's: the turns of those
    // starts are read, in the order of the meeting's index by start (so only they are visited and
    // none is sorted), and the page's taken from them by row.
    const double first = order.starts[std::size_t(from)];
    const double lastStart = order.starts[std::size_t(last - 1)];
    objectstore::FetchRequest request = turnsOf(
        meeting, Predicate::greaterOrEqual({TurnField::start}, first) && Predicate::lessOrEqual({TurnField::start}, lastStart));
    request.sort = {objectstore::SortDescriptor{{TurnField::start}, true}};
    auto rows = m_context.fetchFields(request, storedTurnFields);
    if (!rows.ok())
        return brisko::fail(rows.error());
    QHash<qint64, std::size_t> byRow;
    for (std::size_t i = 0; i < rows->size(); ++i)
        byRow.insert((*rows)[i].row, i);
    out.reserve(std::size_t(last - from));
    for (qint64 p = from; p < last; ++p) {
        const auto it = byRow.constFind(order.rows[std::size_t(p)]);
        if (it == byRow.constEnd()) {
            // The file changed since the order was read: the page comes from one whole read.
            auto whole = sortedTurns(meeting);
            if (!whole.ok())
                return brisko::fail(whole.error());
            out.clear();
            for (qint64 i = from; i < last && i < qint64(whole->size()); ++i)
                out.push_back((*whole)[std::size_t(i)]);
            return out;
        }
        out.push_back(turnValues((*rows)[*it].values));
    }
    return out;
}

SessionReads::Fetched<std::vector<SessionReads::MeetingPtr>> SessionReads::recentSessions(int limit)
{
    return fetchMeetings({sessionEntity, Predicate(), {SortDescriptor{{F::startedAt}, false}}, std::max(limit, 0)});
}

SessionReads::Fetched<SessionReads::MeetingPtr> SessionReads::latestDoneSession()
{
    auto found = fetchMeetings({sessionEntity,
                                Predicate::equal({F::stateRaw}, rawValue(SessionState::done))
                                    && Predicate::present({F::endedAt}),
                                {SortDescriptor{{F::startedAt}, false}},
                                1});
    if (!found.ok())
        return brisko::fail(found.error());
    return found->empty() ? MeetingPtr() : found->front();
}

SessionReads::Fetched<std::vector<SessionReads::MeetingPtr>> SessionReads::sessionsWithAudio()
{
    return fetchMeetings({sessionEntity,
                          (Predicate::equal({F::stateRaw}, rawValue(SessionState::done))
                           || Predicate::equal({F::stateRaw}, rawValue(SessionState::failed)))
                              && Predicate::absent({F::audioDeletedAt}),
                          {},
                          {}});
}

SessionReads::Fetched<std::vector<SessionReads::MeetingPtr>> SessionReads::interruptedSessions()
{
    return fetchMeetings({sessionEntity,
                          unfinishedPredicate(rawValue(SessionState::recording), rawValue(SessionState::processing)),
                          {},
                          {}});
}

SessionReads::Fetched<QHash<QUuid, QSet<QUuid>>> SessionReads::attachmentIDsByMeeting()
{
    auto meetings = fetchMeetings({sessionEntity, Predicate(), {}, {}});
    if (!meetings.ok())
        return brisko::fail(meetings.error());
    QHash<QUuid, QSet<QUuid>> out;
    for (const auto& meeting : *meetings) {
        // Files of attachments missing from the answer would be pruned as leftovers.
        const auto attachments = meeting->readAttachments();
        if (!attachments.ok())
            return brisko::fail(attachments.error());
        QSet<QUuid>& ids = out[meeting->id()];
        for (const auto& attachment : *attachments)
            ids.insert(attachment->id());
    }
    return out;
}

objectstore::Predicate SessionReads::recentCalendarPredicate(const QDateTime& since)
{
    return Predicate::greaterOrEqual({F::startedAt}, since) && Predicate::present({F::calendarEventID})
           && Predicate::absent({F::calendarEventExternalID});
}

objectstore::Predicate SessionReads::unfinishedPredicate(const QString& first, const QString& second)
{
    return Predicate::equal({F::stateRaw}, first) || Predicate::equal({F::stateRaw}, second);
}

bool SessionReads::isSummaryCurrent(const MeetingPtr& meeting, const std::vector<MergedSegment>* turns)
{
    const auto fingerprint = meeting->summaryFingerprint();
    if (!fingerprint)
        return false;
    const QUuid id = meeting->id();
    const objectstore::ListRevision revision = meeting->turnsRevision();
    const auto names = meeting->speakerNames();
    const auto cached = m_currentness.constFind(id);
    if (cached != m_currentness.constEnd() && cached->turns == revision && cached->names == names
        && cached->fingerprint == *fingerprint)
        return cached->isCurrent;
    const bool current = SummaryPrompt::fingerprint(turns ? *turns : mergedSegments(*meeting), names) == *fingerprint;
    m_currentness.insert(id, Currentness{revision, names, *fingerprint, current});
    return current;
}


std::vector<std::shared_ptr<MeetingAttachment>> SessionReads::orderedAttachments(const MeetingSession& meeting)
{
    std::vector<std::shared_ptr<MeetingAttachment>> material;
    for (const auto& attachment : meeting.attachments())
        if (isOnScreenMaterial(*attachment))
            material.push_back(attachment);
    std::stable_sort(material.begin(), material.end(), [](const auto& a, const auto& b) {
        const double x = *a->offset();
        const double y = *b->offset();
        if (x != y)
            return x < y;
        return a->addedAt() < b->addedAt();
    });
    return material;
}

QString SessionReads::onScreenFingerprint(const MeetingSession& meeting)
{
    QList<QUuid> ids;
    for (const auto& attachment : orderedAttachments(meeting))
        ids.append(attachment->id());
    return OnScreenRun::fingerprint(ids);
}

bool SessionReads::isOnScreenCurrent(const MeetingSession& meeting)
{
    const std::optional<QString> stored = meeting.onScreenFingerprint();
    return stored && *stored == onScreenFingerprint(meeting);
}

bool SessionReads::hasOnScreenMaterial(const MeetingSession& meeting)
{
    const std::optional<QString> notes = meeting.onScreenMarkdown();
    if (notes && !notes->isEmpty())
        return true;
    return !orderedAttachments(meeting).empty();
}

MarkdownExporter::Metadata SessionReads::markdownMetadata(const MeetingSession& meeting)
{
    // The meeting page names files only; references are for readers that ask for a file.
    return MeetingSnapshot::details(meeting).markdownMetadata(MeetingSnapshot::FileReferences::none);
}
