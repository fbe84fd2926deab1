#include "nalto/store/transcript_segment.h"

#include "nalto/store/meeting_session.h"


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
