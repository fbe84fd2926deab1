#include "nalto/store/meeting_session.h"

#include "nalto/store/meeting_attachment.h"
#include "nalto/store/transcript_revision.h"
#include "nalto/store/transcript_segment.h"
#include "nalto/summaries/summary_text.h"

#include <algorithm>

MeetingSession::MeetingSession(const QUuid& meetingId, Platform platform, const QDateTime& started,
                               TranscriptionLocale locale, const QString& meetingTitle)
    : Record(meetingEntity(MeetingEntity::session))
{
    set(Field::id, meetingId);
    set(Field::platformRaw, rawValue(platform));
    set(Field::stateRaw, rawValue(SessionState::recording));
    set(Field::startedAt, started);
    set(Field::localeIdentifier, rawValue(locale));
    set(Field::title, meetingTitle);
}

MeetingSession::MeetingSession(StoredRecordTag) : Record(meetingEntity(MeetingEntity::session)) {}

std::vector<std::shared_ptr<TranscriptSegment>> MeetingSession::segments() const
{
    return objectstore::downcast<TranscriptSegment>(related(Field::segments));
}

std::vector<std::shared_ptr<SpeakerEventRecord>> MeetingSession::speakerEvents() const
{
    return objectstore::downcast<SpeakerEventRecord>(related(Field::speakerEvents));
}

std::vector<std::shared_ptr<TranscriptRevision>> MeetingSession::revisions() const
{
    return objectstore::downcast<TranscriptRevision>(related(Field::revisions));
}

std::vector<std::shared_ptr<MeetingAttachment>> MeetingSession::attachments() const
{
    return objectstore::downcast<MeetingAttachment>(related(Field::attachments));
}

objectstore::ListRevision MeetingSession::turnsRevision() const
{
    return objectstore::ListRevision::of(related(Field::segments));
}

objectstore::ListRevision MeetingSession::attachmentsRevision() const
{
    return objectstore::ListRevision::of(related(Field::attachments));
}

objectstore::Fetched<TranscriptSegment> MeetingSession::readSegments() const
{
    return objectstore::downcast<TranscriptSegment>(readRelated(Field::segments));
}

objectstore::Fetched<TranscriptRevision> MeetingSession::readRevisions() const
{
    return objectstore::downcast<TranscriptRevision>(readRelated(Field::revisions));
}

objectstore::Fetched<MeetingAttachment> MeetingSession::readAttachments() const
{
    return objectstore::downcast<MeetingAttachment>(readRelated(Field::attachments));
}

SessionState MeetingSession::state() const
{
    return sessionStateFromRaw(stateRaw()).value_or(SessionState::failed);
}

Platform MeetingSession::platform() const
{
    return platformFromRaw(platformRaw()).value_or(Platform::Unknown);
}

void MeetingSession::setPlatform(Platform platform)
{
    setPlatformRaw(rawValue(platform));
}

TranscriptionLocale MeetingSession::locale() const
{
    return transcriptionLocaleFromRaw(localeIdentifier()).value_or(TranscriptionLocale::automatic);
}

std::optional<TranscriptionLocale> MeetingSession::effectiveLocale() const
{
    const TranscriptionLocale chosen = locale();
    if (chosen != TranscriptionLocale::automatic)
        return chosen;
    const auto resolved = resolvedLocaleIdentifier();
    if (!resolved)
        return std::nullopt;
    return transcriptionLocaleFromRaw(*resolved);
}

std::optional<double> MeetingSession::duration() const
{
    const auto ended = endedAt();
    if (!ended)
        return std::nullopt;
    return static_cast<double>(startedAt().msecsTo(*ended)) / 1000.0;
}

bool MeetingSession::hasEditedSegments() const
{
    const auto turns = segments();
    return std::any_of(turns.begin(), turns.end(), [](const auto& t) { return t->editedAt().has_value(); });
}

std::vector<std::shared_ptr<TranscriptSegment>> MeetingSession::sortedSegments() const
{
    const auto turns = segments();
    std::vector<TurnSortKey> keys;
    keys.reserve(turns.size());
    // Each turn's keys are read once, however many comparisons it takes part in.
    for (const auto& turn : turns)
        keys.push_back({turn->start(), turn->trackRaw() == u"mic", turn->end()});
    std::vector<std::shared_ptr<TranscriptSegment>> out;
    out.reserve(turns.size());
    for (const std::size_t i : displayOrder(keys, [&](std::size_t t) { return turns[t]->text(); }))
        out.push_back(turns[i]);
    return out;
}

std::vector<std::shared_ptr<MeetingAttachment>> MeetingSession::attachmentsSorted() const
{
    auto list = attachments();
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a->addedAt() < b->addedAt(); });
    return list;
}

std::vector<std::shared_ptr<TranscriptRevision>> MeetingSession::sortedRevisions() const
{
    auto list = revisions();
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a->at() > b->at(); });
    return list;
}

QString unknownSpeakerWord(TranscriptionLocale locale)
{
    switch (locale) {
    case TranscriptionLocale::deDE:
        return QStringLiteral("Jemand");
    case TranscriptionLocale::esES:
        return QStringLiteral("Alguien");
    case TranscriptionLocale::frFR:
        return QStringLiteral("Quelqu\u2019un");
    case TranscriptionLocale::itIT:
        return QStringLiteral("Qualcuno");
    case TranscriptionLocale::nbNO:
        return QStringLiteral("Noen");
    case TranscriptionLocale::plPL:
        return QStringLiteral("Kto\u015B");
    case TranscriptionLocale::ptBR:
        return QStringLiteral("Algu\u00E9m");
    case TranscriptionLocale::automatic:
    case TranscriptionLocale::enUS:
        break;
    }
    return QStringLiteral("Someone");
}

std::optional<QString> MeetingSession::renderingTokens(int markdownField, int tokensField, const QString& userName) const
{
    if (isDeleted() || !context())
        return std::nullopt;
    const auto text = getOptional<QString>(markdownField);
    if (!text)
        return std::nullopt;
    if (text->isEmpty())
        return QString();
    return SummaryText::naming(*text, get<SpeakerTokenMap>(tokensField), speakerNames(), userName,
                                                 unknownSpeakerWord(effectiveLocale().value_or(locale())));
}

std::optional<QString> MeetingSession::summaryWithNames(const QString& userName) const
{
    return renderingTokens(Field::summaryMarkdown, Field::summaryTokens, userName);
}

std::optional<QString> MeetingSession::onScreenWithNames(const QString& userName) const
{
    return renderingTokens(Field::onScreenMarkdown, Field::onScreenTokens, userName);
}
