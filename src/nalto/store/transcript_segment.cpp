#include "nalto/store/transcript_segment.h"

#include "nalto/store/meeting_session.h"

#include <QList>
#include <algorithm>
#include <numeric>


StoredTurn StoredTurn::of(const TranscriptSegment& segment)
{
    return {segment.merged(), segment.editedAt(), segment.editor()};
}

std::vector<std::size_t> displayOrder(const std::vector<TurnSortKey>& keys,
                                      const std::function<QString(std::size_t)>& text)
{
    // The code points of the canonically composed text, made the first time two turns tie on their
    // times and track (seldom: composing every text took most of the sort).
    std::vector<std::optional<QList<uint>>> composed(keys.size());
    const auto codePoints = [&](std::size_t i) -> const QList<uint>& {
        if (!composed[i])
            composed[i] = text(i).normalized(QString::NormalizationForm_C).toUcs4();
        return *composed[i];
    };
    std::vector<std::size_t> order(keys.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const TurnSortKey& l = keys[a];
        const TurnSortKey& r = keys[b];
        if (l.start != r.start)
            return l.start < r.start;
        if (l.mic != r.mic)
            return l.mic;
        if (l.end != r.end)
            return l.end < r.end;
        const QList<uint>& left = codePoints(a);
        const QList<uint>& right = codePoints(b);
        return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
    });
    return order;
}

std::vector<GlossaryMatcher::Repair> decodeRepairs(const QByteArray& data, bool* ok)
{
    return GlossaryMatcher::Repair::decode(data, ok);
}

std::optional<QByteArray> encodeRepairs(const std::vector<GlossaryMatcher::Repair>& repairs)
{
    return GlossaryMatcher::Repair::encode(repairs);
}

TranscriptSegment::TranscriptSegment(double startAt, double endAt, const QString& who, const QString& words,
                                     AudioTrack onTrack, std::optional<double> recognised,
                                     const std::vector<GlossaryMatcher::Repair>& repairs)
    : Record(meetingEntity(MeetingEntity::segment))
{
    set(Field::start, startAt);
    set(Field::end, endAt);
    set(Field::speaker, who);
    set(Field::text, words);
    set(Field::trackRaw, rawValue(onTrack));
    setOptional(Field::confidence, recognised);
    setDictionaryRepairs(repairs);
}

TranscriptSegment::TranscriptSegment(StoredRecordTag) : Record(meetingEntity(MeetingEntity::segment)) {}

std::shared_ptr<TranscriptSegment> TranscriptSegment::from(const MergedSegment& merged)
{
    return std::make_shared<TranscriptSegment>(merged.start, merged.end, merged.speaker, merged.text, merged.track,
                                               merged.confidence, merged.repairs);
}

std::shared_ptr<MeetingSession> TranscriptSegment::session() const
{
    return std::static_pointer_cast<MeetingSession>(linked(Field::session));
}

brisko::Result<std::shared_ptr<MeetingSession>, objectstore::StoreError> TranscriptSegment::readSession() const
{
    return objectstore::downcast<MeetingSession>(readLinked(Field::session));
}

void TranscriptSegment::setSession(const std::shared_ptr<MeetingSession>& meeting)
{
    link(Field::session, meeting);
}

std::optional<RevisionAuthor> TranscriptSegment::editor() const
{
    if (!editedAt())
        return std::nullopt;
    return RevisionAuthor::decode(editorRaw().value_or(QString()), editorClient());
}

std::vector<GlossaryMatcher::Repair> TranscriptSegment::dictionaryRepairs() const
{
    const auto data = dictionaryRepairsData();
    if (!data)
        return {};
    return decodeRepairs(*data);
}

void TranscriptSegment::setDictionaryRepairs(const std::vector<GlossaryMatcher::Repair>& repairs)
{
    setDictionaryRepairsData(encodeRepairs(repairs));
}

MergedSegment TranscriptSegment::merged() const
{
    return MergedSegment{start(), end(), speaker(), text(), track(), confidence(), {}};
}

SpeakerEventRecord::SpeakerEventRecord(double when, const QString& who, bool isSpeaking)
    : Record(meetingEntity(MeetingEntity::speakerEvent))
{
    set(Field::at, when);
    set(Field::name, who);
    set(Field::speaking, isSpeaking);
}

SpeakerEventRecord::SpeakerEventRecord(StoredRecordTag) : Record(meetingEntity(MeetingEntity::speakerEvent)) {}

std::shared_ptr<MeetingSession> SpeakerEventRecord::session() const
{
    return std::static_pointer_cast<MeetingSession>(linked(Field::session));
}

void SpeakerEventRecord::setSession(const std::shared_ptr<MeetingSession>& meeting)
{
    link(Field::session, meeting);
}
