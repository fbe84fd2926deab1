#include "nalto/store/session_store.h"

#include "base/log.h"
#include "base/uuid_text.h"
#include "nalto/attachments/session_attachments.h"
#include "nalto/files/data_directory.h"
#include "nalto/store/meeting_attachment.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <cmath>

namespace {

using objectstore::FetchRequest;
using objectstore::Predicate;
using objectstore::SortDescriptor;
using F = MeetingSession::Field;

constexpr int sessionEntity = entityIndex(MeetingEntity::session);

SessionStoreError storeError(const objectstore::StoreError& e)
{
    return SessionStoreError{e};
}

// Whether retention deletes the meeting's audio at `now`: a finished meeting whose audio is not
// marked deleted yet, 12 hours after its end (its start when it has none).
bool isDueForRetention(const MeetingSession& meeting, const QDateTime& now)
{
    const QString state = meeting.stateRaw();
    if (meeting.audioDeletedAt() || state == u"recording" || state == u"processing")
        return false;
    const QDateTime end = meeting.endedAt().value_or(meeting.startedAt());
    return now >= end.addSecs(SessionStore::retentionSeconds);
}

// Removes the meeting's audio; a failure is logged and answered false.
bool deleteAudioLogged(const std::function<brisko::Status<FileError>(const QUuid&, const QString&)>& deleteSessionAudio,
                       const QUuid& id, const QString& root)
{
    if (auto removed = deleteSessionAudio(id, root); !removed.ok()) {
        qCCritical(Log::storage(), "Could not delete audio for %s: %s", qUtf8Printable(brisko::uuidText(id)),
                   qUtf8Printable(removed.error().description()));
        return false;
    }
    return true;
}

// The version of the readings the on-screen work writes; older readings are read again.
constexpr qint64 readingVersion = 3;

} // namespace

SessionStore::Environment SessionStore::Environment::standard()
{
    Environment env;
    env.now = [] { return QDateTime::currentDateTimeUtc(); };
    env.dataRoot = [] { return DataDirectory::root(); };
    env.removeSessionFolder = [](const QUuid& id) { return DataDirectory::removeSessionFolder(id); };
    env.removeAttachmentsFolder = [](const QUuid& id) { return DataDirectory::removeAttachmentsFolder(id); };
    env.deleteSessionAudio = [](const QUuid& id, const QString& root) {
        return DataDirectory::deleteSessionAudio(id, root);
    };
    return env;
}

SessionStore::SessionStore(objectstore::Context& context, std::function<void(const QSet<QUuid>&)> markChanged,
                           Environment environment, QObject* parent)
    : QObject(parent)
    , m_context(context)
    , m_markChanged(std::move(markChanged))
    , m_env(std::move(environment))
    , m_reads(context, [this] { return m_saves; })
    , m_edits(*this)
{
    // Direct connections: the notices arrive synchronously inside the save, on the saving thread.
    // With `this` as the receiver Qt drops them when the store goes, so they never outlive it.
    connect(&m_context, &objectstore::Context::willSave, this, &SessionStore::collectSavingMeetings,
            Qt::DirectConnection);
    connect(&m_context, &objectstore::Context::didSave, this, &SessionStore::reportSavedMeetings,
            Qt::DirectConnection);
}

SessionStore::~SessionStore() = default;

void SessionStore::requireMainThread() const
{
    const QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread())
        qFatal("The meeting store's main context was saved off the main thread");
}

void SessionStore::setChanges(qint64 value)
{
    if (value == m_changes)
        return;
    m_changes = value;
    emit changesChanged(m_changes);
}

brisko::Status<objectstore::StoreError> SessionStore::save()
{
    ++m_saves;
    return m_context.save();
}

SessionStore::Status SessionStore::saveOrFail()
{
    auto status = save();
    if (!status.ok())
        return brisko::fail(storeError(status.error()));
    return {};
}

void SessionStore::collectSavingMeetings()
{
    requireMainThread();
    m_saving = {};
    const auto inserted = m_context.insertedRecords();
    const auto deleted = m_context.deletedRecords();
    std::vector<std::shared_ptr<objectstore::Record>> records = inserted;
    records.insert(records.end(), deleted.begin(), deleted.end());
    for (const auto& record : m_context.changedRecords())
        records.push_back(record);
    for (const auto& record : inserted)
        if (static_cast<MeetingEntity>(record->entity().index) == MeetingEntity::session)
            m_saving.inserted.insert(std::static_pointer_cast<MeetingSession>(record)->id());
    for (const auto& record : deleted)
        if (static_cast<MeetingEntity>(record->entity().index) == MeetingEntity::session)
            m_saving.deleted.insert(std::static_pointer_cast<MeetingSession>(record)->id());
    for (const auto& record : records) {
        std::shared_ptr<MeetingSession> meeting;
        switch (static_cast<MeetingEntity>(record->entity().index)) {
        case MeetingEntity::session:
            meeting = std::static_pointer_cast<MeetingSession>(record);
            break;
        case MeetingEntity::segment:
            meeting = std::static_pointer_cast<TranscriptSegment>(record)->session();
            break;
        case MeetingEntity::revision:
            meeting = std::static_pointer_cast<TranscriptRevision>(record)->session();
            break;
        case MeetingEntity::attachment:
            meeting = std::static_pointer_cast<MeetingAttachment>(record)->session();
            break;
        case MeetingEntity::speakerEvent:
            break;
        }
        if (!meeting)
            continue;
        if (!m_saving.inserted.contains(meeting->id()) && !m_saving.deleted.contains(meeting->id()))
            m_saving.changed.insert(meeting->id());
        if (meeting->stateRaw() != u"recording")
            m_savingMeetings.insert(meeting->id());
    }
}

void SessionStore::reportSavedMeetings()
{
    requireMainThread();
    const SavedMeetings listed = std::exchange(m_saving, {});
    if (!m_savingMeetings.isEmpty()) {
        setChanges(m_changes + 1);
        const QSet<QUuid> saved = std::exchange(m_savingMeetings, {});
        if (m_markChanged)
            m_markChanged(saved);
    }
    if (!listed.isEmpty())
        emit meetingsSaved(listed);
}

// ---- Lifecycle ----------------------------------------------------------------------------------

SessionStore::Result<SessionStore::MeetingPtr> SessionStore::createSession(Platform platform,
                                                                           TranscriptionLocale locale,
                                                                           const std::optional<QString>& appName)
{
    auto meeting = std::make_shared<MeetingSession>(QUuid::createUuid(), platform, m_env.now(), locale,
                                                    SessionEdits::appDefaultTitle(appName));
    m_context.insert(meeting);
    if (auto status = saveOrFail(); !status.ok())
        return brisko::fail(status.error());
    return meeting;
}

SessionStore::Status SessionStore::markProcessing(const MeetingPtr& meeting, const QDateTime& endedAt)
{
    meeting->setEndedAt(endedAt);
    meeting->setStateRaw(rawValue(SessionState::processing));
    meeting->setErrorMessage(std::nullopt);
    return saveOrFail();
}

SessionStore::Status SessionStore::recordPauses(const QList<double>& offsets, const MeetingPtr& meeting)
{
    addPauses(offsets, meeting);
    return saveOrFail();
}

void SessionStore::addPauses(const QList<double>& offsets, const MeetingPtr& meeting)
{
    if (offsets.isEmpty())
        return;
    QList<double> stored = meeting->pauseOffsets();
    for (const double offset : offsets)
        stored.append(offset >= 0 ? offset : 0);
    meeting->setPauseOffsets(stored);
}

SessionStore::Status SessionStore::finishProcessing(const MeetingPtr& meeting, const QString& errorDescription)
{
    // Whether a transcript exists decides the state: a list that cannot be read decides nothing.
    const auto turns = meeting->readSegments();
    if (!turns.ok())
        return brisko::fail(storeError(turns.error()));
    // The audio cannot be opened any more; audio that stays is retention's to remove.
    removeAudio(meeting, m_env.now(), m_env.dataRoot());
    if (turns->empty())
        return markFailed(meeting, errorDescription);
    meeting->setStateRaw(rawValue(SessionState::done));
    meeting->setErrorMessage(std::nullopt);
    return saveOrFail();
}

SessionStore::Status SessionStore::markDone(const MeetingPtr& meeting)
{
    meeting->setStateRaw(rawValue(SessionState::done));
    meeting->setErrorMessage(std::nullopt);
    if (!meeting->endedAt())
        meeting->setEndedAt(m_env.now());
    return saveOrFail();
}

SessionStore::Status SessionStore::markFailed(const MeetingPtr& meeting, const QString& errorDescription)
{
    meeting->setStateRaw(rawValue(SessionState::failed));
    meeting->setErrorMessage(errorDescription);
    if (!meeting->endedAt())
        meeting->setEndedAt(m_env.now());
    return saveOrFail();
}

SessionStore::Status SessionStore::addSpeakerEvent(const QString& name, bool speaking, double at,
                                                   const MeetingPtr& meeting)
{
    auto event = std::make_shared<SpeakerEventRecord>(at, name, speaking);
    event->setSession(meeting);
    m_context.insert(event);
    return saveOrFail();
}

SessionStore::Status SessionStore::addParticipants(const QSet<QString>& names, const MeetingPtr& meeting)
{
    const QStringList current = meeting->participantNames();
    QSet<QString> merged(current.begin(), current.end());
    merged.unite(names);
    if (merged.size() == current.size())
        return {};
    QStringList sorted(merged.begin(), merged.end());
    // Plain text order: by UTF-16 code units, case and accents as they are.
    std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) { return a.compare(b) < 0; });
    meeting->setParticipantNames(sorted);
    return saveOrFail();
}

// ---- Audio retention ----------------------------------------------------------------------------

SessionStore::Result<SessionStore::RetentionPlan> SessionStore::planRetention(const QDateTime& now, const QString& root)
{
    FetchRequest request{sessionEntity, Predicate(), {}, {}};
    request.predicate = (Predicate::equal({F::stateRaw}, rawValue(SessionState::done))
                         || Predicate::equal({F::stateRaw}, rawValue(SessionState::failed)))
                        && Predicate::absent({F::audioDeletedAt});
    auto meetings = m_context.fetch<MeetingSession>(request);
    if (!meetings.ok())
        return brisko::fail(storeError(meetings.error()));

    RetentionPlan plan;
    plan.removal.now = now;
    plan.removal.root = root;
    plan.removal.deleteSessionAudio = m_env.deleteSessionAudio;
    for (const auto& meeting : *meetings) {
        if (!isDueForRetention(*meeting, now))
            continue;
        plan.due.push_back(meeting);
        plan.removal.due.push_back(meeting->id());
    }

    // Only the identifiers: every stored meeting made into a record took most of a frame on the main
    // thread with a thousand of them.
    auto ids = m_context.fetchValues({sessionEntity, Predicate(), {}, {}}, F::id);
    if (!ids.ok())
        return brisko::fail(storeError(ids.error()));
    plan.removal.known.reserve(qsizetype(ids->size()));
    for (const QVariant& id : *ids)
        plan.removal.known.insert(id.value<QUuid>());
    return plan;
}

std::vector<QUuid> SessionStore::AudioRemoval::run(const std::function<bool(const QUuid&)>& stillDue) const
{
    std::vector<QUuid> removed;
    for (const QUuid& id : due) {
        if (stillDue(id) && deleteAudioLogged(deleteSessionAudio, id, root))
            removed.push_back(id);
    }

    const QDir sessions(root + QStringLiteral("/Sessions"));
    if (!sessions.exists())
        return removed;
    long count = 0;
    for (const QString& entry : sessions.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const auto id = brisko::parseUuid(entry);
        if (!id || known.contains(*id))
            continue;
        const auto newest = newestFileDate(sessions.filePath(entry));
        if (!newest || newest->secsTo(now) < retentionSeconds)
            continue;
        if (auto gone = deleteSessionAudio(*id, root); !gone.ok()) {
            qCCritical(Log::storage(), "Could not delete orphaned audio for %s: %s",
                       qUtf8Printable(brisko::uuidText(*id)), qUtf8Printable(gone.error().description()));
            continue;
        }
        ++count;
    }
    if (count > 0)
        qCInfo(Log::storage(), "Retention removed audio from %ld folder(s) with no meeting", count);
    return removed;
}

SessionStore::Result<int> SessionStore::markAudioRemoved(const std::vector<MeetingPtr>& due,
                                                         const std::vector<QUuid>& removed, const QDateTime& at)
{
    int count = 0;
    for (const auto& meeting : due) {
        // A meeting the user deleted, or one that went back into processing, is not the store's to mark.
        if (meeting->isDeleted() || !meeting->context() || !isDueForRetention(*meeting, at)
            || std::ranges::find(removed, meeting->id()) == removed.end())
            continue;
        meeting->setAudioDeletedAt(at);
        ++count;
    }
    if (count > 0) {
        if (auto status = saveOrFail(); !status.ok())
            return brisko::fail(status.error());
        qCInfo(Log::storage(), "Retention removed audio from %ld session(s)", static_cast<long>(count));
    }
    return count;
}

bool SessionStore::removeAudio(const MeetingPtr& meeting, const QDateTime& at, const QString& root)
{
    if (!deleteAudioLogged(m_env.deleteSessionAudio, meeting->id(), root))
        return false;
    meeting->setAudioDeletedAt(at);
    return true;
}

std::optional<QDateTime> SessionStore::newestFileDate(const QString& folder)
{
    std::optional<QDateTime> newest;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        // Only regular files count; a link is not one.
        if (info.isSymLink() || !info.isFile())
            continue;
        const QDateTime modified = info.lastModified();
        if (modified.isValid() && (!newest || modified > *newest))
            newest = modified;
    }
    return newest;
}

// ---- Processing results and the history ------------------------------------------------------------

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

void SessionStore::recordRevision(const MeetingPtr& meeting, TranscriptRevision::Kind field,
                                  std::optional<double> segmentStart, std::optional<QString> speakerLabel,
                                  std::optional<QString> oldValue, std::optional<QString> newValue,
                                  const RevisionAuthor& author)
{
    auto revision = std::make_shared<TranscriptRevision>(m_env.now(), field, segmentStart, std::move(speakerLabel),
                                                         std::move(oldValue), std::move(newValue), author);
    revision->setSession(meeting);
    m_context.insert(revision);
}
