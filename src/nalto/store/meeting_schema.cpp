#include "nalto/store/meeting_schema.h"

#include "nalto/store/meeting_attachment.h"
#include "nalto/store/meeting_session.h"
#include "nalto/store/transcript_revision.h"
#include "nalto/store/transcript_segment.h"

using objectstore::DeleteRule;
using objectstore::EntityDescription;
using objectstore::FieldDescription;
using objectstore::FieldType;
using objectstore::Schema;

namespace {

FieldDescription field(const char* name, FieldType type, QVariant defaultValue = {})
{
    FieldDescription f;
    f.name = QString::fromLatin1(name);
    f.type = type;
    f.defaultValue = std::move(defaultValue);
    return f;
}

FieldDescription unique(FieldDescription f)
{
    f.unique = true;
    return f;
}

// Meetings are read by start: the day's meetings, the most recent ones.
FieldDescription indexed(FieldDescription f)
{
    f.indexed = true;
    return f;
}

FieldDescription children(const char* name, MeetingEntity target, int inverse)
{
    FieldDescription f = field(name, FieldType::ToMany);
    f.target = entityIndex(target);
    f.inverse = inverse;
    f.deleteRule = DeleteRule::Cascade;
    return f;
}

FieldDescription owner(int inverse)
{
    FieldDescription f = field("session", FieldType::ToOne);
    f.target = entityIndex(MeetingEntity::session);
    f.inverse = inverse;
    return f;
}

std::shared_ptr<Schema> build()
{
    auto schema = std::make_shared<Schema>();
    schema->version = {1, 0, 0};
    // A change to the stored fields raises fileVersion and adds, to schema->migrations, the step that
    // brings a store of the previous version to it; a store is never rebuilt from scratch.
    schema->fileVersion = 1;

    using M = MeetingSession::Field;
    EntityDescription session;
    session.name = QStringLiteral("MeetingSession");
    session.fields = {
        unique(field("id", FieldType::Uuid)),
        field("platformRaw", FieldType::Text),
        field("stateRaw", FieldType::Text),
        indexed(field("startedAt", FieldType::Date)),
        field("endedAt", FieldType::OptionalDate),
        field("localeIdentifier", FieldType::Text),
        field("resolvedLocaleIdentifier", FieldType::OptionalText),
        field("title", FieldType::Text),
        field("errorMessage", FieldType::OptionalText),
        field("micWarning", FieldType::OptionalText),
        field("remoteWarning", FieldType::OptionalText),
        field("audioDeletedAt", FieldType::OptionalDate),
        field("calendarEventID", FieldType::OptionalText),
        field("calendarEventExternalID", FieldType::OptionalText),
        field("renamedAt", FieldType::OptionalDate),
        field("generatedTitle", FieldType::OptionalText),
        field("attendeeNames", FieldType::TextList, QVariant(QStringList())),
        field("participantNames", FieldType::TextList, QVariant(QStringList())),
        field("pauseOffsets", FieldType::RealList, QVariant::fromValue(QList<double>())),
        field("speakerNames", FieldType::TextMap, QVariant::fromValue(QMap<QString, QString>())),
        field("calendarEventTitle", FieldType::OptionalText),
        field("calendarEventStart", FieldType::OptionalDate),
        field("calendarEventEnd", FieldType::OptionalDate),
        field("calendarEventLink", FieldType::OptionalText),
        field("calendarLinkChosenAt", FieldType::OptionalDate),
        field("summaryMarkdown", FieldType::OptionalText),
        field("summaryTokens", FieldType::TextListMap, QVariant::fromValue(QMap<QString, QStringList>())),
        field("summaryFingerprint", FieldType::OptionalText),
        field("summaryModel", FieldType::OptionalText),
        field("summaryGeneratedAt", FieldType::OptionalDate),
        field("summaryEditedAt", FieldType::OptionalDate),
        field("summaryError", FieldType::OptionalText),
        field("onScreenMarkdown", FieldType::OptionalText),
        field("onScreenTokens", FieldType::TextListMap, QVariant::fromValue(QMap<QString, QStringList>())),
        field("onScreenFingerprint", FieldType::OptionalText),
        field("onScreenModel", FieldType::OptionalText),
        field("onScreenGeneratedAt", FieldType::OptionalDate),
        field("onScreenEditedAt", FieldType::OptionalDate),
        field("onScreenError", FieldType::OptionalText),
        children("segments", MeetingEntity::segment, TranscriptSegment::Field::session),
        children("speakerEvents", MeetingEntity::speakerEvent, SpeakerEventRecord::Field::session),
        children("revisions", MeetingEntity::revision, TranscriptRevision::Field::session),
        children("attachments", MeetingEntity::attachment, MeetingAttachment::Field::session),
    };
    static_assert(M::attachments == 42);
    session.make = [] { return std::make_shared<MeetingSession>(StoredRecordTag{}); };

    EntityDescription segment;
    segment.name = QStringLiteral("TranscriptSegment");
    segment.fields = {
        field("start", FieldType::Real),
        field("end", FieldType::Real),
        field("speaker", FieldType::Text),
        field("text", FieldType::Text),
        field("trackRaw", FieldType::Text),
        field("confidence", FieldType::OptionalReal),
        field("editedAt", FieldType::OptionalDate),
        field("editorRaw", FieldType::OptionalText),
        field("editorClient", FieldType::OptionalText),
        field("originalText", FieldType::OptionalText),
        field("originalConfidence", FieldType::OptionalReal),
        field("dictionaryRepairsData", FieldType::OptionalBytes),
        field("originalDictionaryRepairsData", FieldType::OptionalBytes),
        owner(M::segments),
    };
    // A transcript page reads one meeting's turns from one start to another.
    segment.indexes = {{{TranscriptSegment::Field::session, TranscriptSegment::Field::start}}};
    segment.make = [] { return std::make_shared<TranscriptSegment>(StoredRecordTag{}); };

    EntityDescription event;
    event.name = QStringLiteral("SpeakerEventRecord");
    event.fields = {
        field("at", FieldType::Real),
        field("name", FieldType::Text),
        field("speaking", FieldType::Boolean),
        owner(M::speakerEvents),
    };
    event.make = [] { return std::make_shared<SpeakerEventRecord>(StoredRecordTag{}); };

    EntityDescription revision;
    revision.name = QStringLiteral("TranscriptRevision");
    revision.fields = {
        field("at", FieldType::Date),
        field("fieldRaw", FieldType::Text),
        field("segmentStart", FieldType::OptionalReal),
        field("speakerLabel", FieldType::OptionalText),
        field("oldValue", FieldType::OptionalText),
        field("newValue", FieldType::OptionalText),
        field("authorRaw", FieldType::Text),
        field("clientName", FieldType::OptionalText),
        owner(M::revisions),
    };
    revision.make = [] { return std::make_shared<TranscriptRevision>(StoredRecordTag{}); };

    EntityDescription attachment;
    attachment.name = QStringLiteral("MeetingAttachment");
    attachment.fields = {
        unique(field("id", FieldType::Uuid)),
        field("fileName", FieldType::Text),
        field("typeIdentifier", FieldType::Text),
        field("kindRaw", FieldType::Text),
        field("byteCount", FieldType::Integer),
        field("sha256", FieldType::Text),
        field("addedAt", FieldType::Date),
        field("offset", FieldType::OptionalReal),
        field("wasDownscaled", FieldType::Boolean, QVariant(false)),
        field("hasMCPImage", FieldType::Boolean, QVariant(false)),
        field("recordVersion", FieldType::OptionalInteger),
        field("recordHash", FieldType::OptionalText),
        field("recordEngine", FieldType::OptionalText),
        field("recordReadAt", FieldType::OptionalDate),
        field("recordError", FieldType::OptionalText),
        field("pageCount", FieldType::OptionalInteger),
        field("pixelWidth", FieldType::OptionalInteger),
        field("pixelHeight", FieldType::OptionalInteger),
        owner(M::attachments),
    };
    attachment.make = [] { return std::make_shared<MeetingAttachment>(StoredRecordTag{}); };

    schema->entities = {session, segment, event, revision, attachment};
    schema->finish();
    return schema;
}

} // namespace

std::shared_ptr<const Schema> makeMeetingSchema()
{
    static const std::shared_ptr<const Schema> schema = build();
    return schema;
}

const EntityDescription& meetingEntity(MeetingEntity e)
{
    return makeMeetingSchema()->entities[static_cast<std::size_t>(entityIndex(e))];
}
