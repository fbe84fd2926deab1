#include "nalto/store/transcript_revision.h"

#include "nalto/store/meeting_session.h"

#include <array>

namespace {
constexpr std::array kinds{TranscriptRevision::Kind::text,     TranscriptRevision::Kind::speakerName,
                           TranscriptRevision::Kind::reprocess, TranscriptRevision::Kind::summary,
                           TranscriptRevision::Kind::summaryRewritten, TranscriptRevision::Kind::onScreen,
                           TranscriptRevision::Kind::onScreenRewritten};
}

RevisionAuthor RevisionAuthor::decode(const QString& raw, const std::optional<QString>& client)
{
    if (raw == u"assistant")
        return assistant(client);
    return user();
}

QString TranscriptRevision::rawValue(Kind kind)
{
    switch (kind) {
    case Kind::text:
        return QStringLiteral("text");
    case Kind::speakerName:
        return QStringLiteral("speakerName");
    case Kind::reprocess:
        return QStringLiteral("reprocess");
    case Kind::summary:
        return QStringLiteral("summary");
    case Kind::summaryRewritten:
        return QStringLiteral("summaryRewritten");
    case Kind::onScreen:
        return QStringLiteral("onScreen");
    case Kind::onScreenRewritten:
        return QStringLiteral("onScreenRewritten");
    }
    return QStringLiteral("text");
}

std::optional<TranscriptRevision::Kind> TranscriptRevision::kindFromRaw(const QString& raw)
{
    for (Kind k : kinds) {
        if (raw == rawValue(k))
            return k;
    }
    return std::nullopt;
}

TranscriptRevision::TranscriptRevision(const QDateTime& when, Kind changed, std::optional<double> start,
                                       std::optional<QString> label, std::optional<QString> before,
                                       std::optional<QString> after, const RevisionAuthor& who)
    : Record(meetingEntity(MeetingEntity::revision))
{
    set(Field::at, when);
    set(Field::fieldRaw, rawValue(changed));
    setOptional(Field::segmentStart, start);
    setOptional(Field::speakerLabel, label);
    setOptional(Field::oldValue, before);
    setOptional(Field::newValue, after);
    set(Field::authorRaw, who.rawValue());
    if (who.kind == RevisionAuthor::Kind::assistant)
        setOptional(Field::clientName, who.client);
}

TranscriptRevision::TranscriptRevision(StoredRecordTag) : Record(meetingEntity(MeetingEntity::revision)) {}

std::shared_ptr<MeetingSession> TranscriptRevision::session() const
{
    return std::static_pointer_cast<MeetingSession>(linked(Field::session));
}

void TranscriptRevision::setSession(const std::shared_ptr<MeetingSession>& meeting)
{
    link(Field::session, meeting);
}
