#include "nalto/store/meeting_attachment.h"

#include "nalto/store/meeting_session.h"

MeetingAttachment::MeetingAttachment(const QUuid& attachmentId, const QString& name, const QString& type,
                                     AttachmentKind kind, qint64 bytes, const QString& digest, const QDateTime& added)
    : Record(meetingEntity(MeetingEntity::attachment))
{
    set(Field::id, attachmentId);
    set(Field::fileName, name);
    set(Field::typeIdentifier, type);
    set(Field::kindRaw, AttachmentKinds::rawValue(kind));
    set(Field::byteCount, bytes);
    set(Field::sha256, digest);
    set(Field::addedAt, added);
}

MeetingAttachment::MeetingAttachment(StoredRecordTag) : Record(meetingEntity(MeetingEntity::attachment)) {}

std::shared_ptr<MeetingSession> MeetingAttachment::session() const
{
    return std::static_pointer_cast<MeetingSession>(linked(Field::session));
}

brisko::Result<std::shared_ptr<MeetingSession>, objectstore::StoreError> MeetingAttachment::readSession() const
{
    return objectstore::downcast<MeetingSession>(readLinked(Field::session));
}

void MeetingAttachment::setSession(const std::shared_ptr<MeetingSession>& meeting)
{
    link(Field::session, meeting);
}
