// The store's side of processing results and attached files: storing a transcript (the first one
// and every later one), the meeting's language, attachment records and their readings, and which
// attachments are the On screen material whose fingerprint tells whether the On screen text is
// current.

#include "nalto/store/session_store.h"

#include <algorithm>

namespace {

// The version of the readings the on-screen work writes; older readings are read again.
constexpr qint64 readingVersion = 3;

std::optional<qint64> wide(std::optional<int> value)
{
    return value ? std::optional<qint64>(*value) : std::nullopt;
}

} // namespace

SessionStore::Status SessionStore::reprocess(const MeetingPtr& meeting, const std::vector<MergedSegment>& segments,
                                             TranscriptionLocale locale,
                                             const std::optional<QMap<QString, QString>>& speakerNames)
{
    // The turns being replaced and the history are read before anything changes: a list that
    // cannot be read is an error, never a meeting without turns.
    const auto existing = meeting->readSegments();
    if (!existing.ok())
        return brisko::fail(SessionStoreError{existing.error()});
    const bool hadTurns = !existing->empty();
    bool hadHistory = false;
    if (hadTurns) {
        const auto history = meeting->readRevisions();
        if (!history.ok())
            return brisko::fail(SessionStoreError{history.error()});
        hadHistory = !history->empty();
    }
    meeting->setResolvedLocaleIdentifier(rawValue(locale));
    // Before the names change, so edited notes keep the names of the transcript they were made from.
    if (hadTurns)
        freezeOnScreenNames(meeting);
    if (speakerNames)
        meeting->setSpeakerNames(*speakerNames);
    // Earlier text edits refer to the transcript being replaced; a meeting without history needs no
    // marker.
    if (hadHistory)
        recordRevision(meeting, TranscriptRevision::Kind::reprocess, std::nullopt, std::nullopt, std::nullopt,
                       std::nullopt, RevisionAuthor::user());
    for (const auto& turn : *existing)
        m_context.deleteRecord(turn);
    for (const MergedSegment& merged : segments) {
        auto turn = TranscriptSegment::from(merged);
        turn->setSession(meeting);
        m_context.insert(turn);
    }
    meeting->setStateRaw(rawValue(SessionState::done));
    meeting->setErrorMessage(std::nullopt);
    return saveOrFail();
}

void SessionStore::freezeOnScreenNames(const MeetingPtr& meeting)
{
    const std::optional<QString> notes = meeting->onScreenMarkdown();
    if (!notes)
        return;
    if (!meeting->onScreenEditedAt()) {
        // Generated notes no longer match the new transcript.
        meeting->setOnScreenFingerprint(std::nullopt);
        return;
    }
    // Edited notes keep the names they were written with; "@ME" stays a token.
    if (const auto named = meeting->onScreenWithNames(QStringLiteral("@ME")))
        meeting->setOnScreenMarkdown(*named);
    meeting->setOnScreenTokens({});
}

SessionStore::Status SessionStore::setLanguage(TranscriptionLocale locale, const MeetingPtr& meeting)
{
    const QString raw = rawValue(locale);
    if (meeting->localeIdentifier() == raw)
        return {};
    meeting->setLocaleIdentifier(raw);
    return saveOrFail();
}

SessionStore::Result<std::shared_ptr<MeetingAttachment>> SessionStore::addAttachment(
    const SessionAttachments::Stored& file, std::optional<double> offset, const QDateTime& addedAt,
    const MeetingPtr& meeting)
{
    auto attachment = std::make_shared<MeetingAttachment>(file.id, file.fileName, file.typeIdentifier, file.kind,
                                                          file.byteCount, file.sha256, addedAt);
    attachment->setOffset(offset);
    attachment->setWasDownscaled(file.wasDownscaled);
    attachment->setHasMCPImage(file.hasMCPImage);
    attachment->setPageCount(wide(file.pageCount));
    attachment->setPixelWidth(wide(file.pixelWidth));
    attachment->setPixelHeight(wide(file.pixelHeight));
    attachment->setSession(meeting);
    m_context.insert(attachment);
    if (auto saved = saveOrFail(); !saved.ok())
        return brisko::fail(saved.error());
    return attachment;
}

SessionStore::Status SessionStore::removeAttachment(const std::shared_ptr<MeetingAttachment>& attachment,
                                                    const QString& attachmentsFolder)
{
    // Without its meeting the attachment's files could not be found once the record is gone.
    const auto owner = attachment->readSession();
    if (!owner.ok())
        return brisko::fail(SessionStoreError{owner.error()});
    const auto& meeting = *owner;
    const QUuid id = attachment->id();
    if (meeting)
        forgetScreen(*attachment, meeting);
    m_context.deleteRecord(attachment);
    // The files go only once the record is gone for good: a failed save leaves the attachment with
    // its files.
    if (auto saved = saveOrFail(); !saved.ok())
        return saved;
    if (meeting)
        SessionAttachments::deleteFiles(id, meeting->id(), attachmentsFolder);
    return {};
}

void SessionStore::forgetScreen(const MeetingAttachment& removed, const MeetingPtr& meeting)
{
    const std::optional<double> offset = removed.offset();
    const std::optional<QString> notes = meeting->onScreenMarkdown();
    if (removed.kind() != AttachmentKind::Image || !offset || !notes)
        return;
    const bool wasCurrent = SessionReads::isOnScreenCurrent(*meeting);

    QList<double> keeping;
    QList<QUuid> remaining;
    for (const auto& other : SessionReads::orderedAttachments(*meeting)) {
        if (other->id() == removed.id())
            continue;
        keeping.append(*other->offset());
        remaining.append(other->id());
    }
    meeting->setOnScreenMarkdown(OnScreenText::removingLines(*offset, keeping, *notes));
    if (wasCurrent)
        meeting->setOnScreenFingerprint(OnScreenRun::fingerprint(remaining));
}

SessionStore::Status SessionStore::saveReadings(const QList<OnScreenRun::Read>& readings, const MeetingPtr& meeting,
                                                const QString& attachmentsFolder)
{
    if (readings.isEmpty())
        return {};
    // An attachment missing from the list counts as gone and loses its files: a list that cannot
    // be read is an error.
    std::vector<std::shared_ptr<MeetingAttachment>> attachments;
    if (meeting->isLive()) {
        auto listed = meeting->readAttachments();
        if (!listed.ok())
            return brisko::fail(SessionStoreError{listed.error()});
        attachments = std::move(*listed);
    }
    for (const OnScreenRun::Read& reading : readings) {
        const auto found = std::find_if(attachments.begin(), attachments.end(),
                                        [&](const auto& a) { return a->id() == reading.id; });
        if (found == attachments.end() || !(*found)->isLive()) {
            // The attachment went while it was being read: its files must not outlive it.
            SessionAttachments::deleteFiles(reading.id, meeting->id(), attachmentsFolder);
            continue;
        }
        MeetingAttachment& attachment = **found;
        attachment.setRecordVersion(readingVersion);
        attachment.setRecordHash(attachment.sha256());
        if (reading.engineName)
            attachment.setRecordEngine(reading.engineName);
        else if (reading.engine)
            attachment.setRecordEngine(OnScreenReader::rawValue(*reading.engine));
        else
            attachment.setRecordEngine(std::nullopt);
        attachment.setRecordReadAt(m_env.now());
        attachment.setRecordError(reading.failure ? std::optional<QString>(OnScreenReader::rawValue(*reading.failure))
                                                  : std::nullopt);
    }
    return saveOrFail();
}
