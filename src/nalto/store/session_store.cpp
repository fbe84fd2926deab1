#include "nalto/store/session_store.h"

#include "base/uuid_text.h"
#include "nalto/files/data_directory.h"
#include "base/log.h"
#include "nalto/speakers/speaker_renames.h"
#include "nalto/summaries/summary_prompt.h"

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

// The names of the meeting apps whose default titles a change of captured app may replace. On this
// platform Firefox stands where the other platform's own browser does.
const QStringList& meetingAppNames()
{
    static const QStringList names{QStringLiteral("Zoom"), QStringLiteral("Google Chrome"), QStringLiteral("Safari"),
                                   QStringLiteral("Firefox"), QStringLiteral("Slack")};
    return names;
}

int sessionEntity()
{
    return entityIndex(MeetingEntity::session);
}

SessionStoreError storeError(const objectstore::StoreError& e)
{
    return SessionStoreError{e};
}

QString trimmedTitle(const QString& text)
{
    // Both ends lose white space and line breaks, Unicode ones included.
    qsizetype from = 0, to = text.size();
    while (from < to && (text[from].isSpace() || text[from] == QChar(0x2028) || text[from] == QChar(0x2029)))
        ++from;
    while (to > from && (text[to - 1].isSpace() || text[to - 1] == QChar(0x2028) || text[to - 1] == QChar(0x2029)))
        --to;
    return text.mid(from, to - from);
}

// Whether any of the meeting's recorded audio is still on disk: a track file, a sealed track (or
// one being sealed) or voice samples in its folder.
bool audioRemains(const QUuid& id, const QString& root)
{
    const QDir folder(DataDirectory::sessionFolder(id, root));
    if (!folder.exists())
        return false;
    for (const char* name : {"mic.caf", "remote.caf", "mic.nlta", "remote.nlta", "mic.nlta.partial",
                             "remote.nlta.partial", "Samples"}) {
        if (QFileInfo::exists(folder.filePath(QString::fromLatin1(name))))
            return true;
    }
    return false;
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

} // namespace

QString SessionStoreError::description() const
{
    return std::visit([](const auto& e) { return e.description(); }, cause);
}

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
    : QObject(parent), m_context(context), m_markChanged(std::move(markChanged)), m_env(std::move(environment))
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

void logIfFailed(const brisko::Status<SessionStoreError>& saved, const char* what, const QUuid& meeting)
{
    if (!saved.ok())
        qCCritical(Log::storage(), "Keeping the %s of session %s failed: %s", what, qUtf8Printable(brisko::uuidText(meeting)),
                   qUtf8Printable(saved.error().description()));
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

QString SessionStore::appDefaultTitle(const std::optional<QString>& appName)
{
    return appName ? *appName + QStringLiteral(" meeting") : QStringLiteral("Meeting");
}

QString SessionStore::platformDefaultTitle(Platform platform)
{
    switch (platform) {
    case Platform::Zoom:
        return QStringLiteral("Zoom meeting");
    case Platform::Meet:
        return QStringLiteral("Google Meet meeting");
    case Platform::SlackHuddle:
        return QStringLiteral("Slack huddle meeting");
    case Platform::Unknown:
        break;
    }
    return QStringLiteral("Meeting");
}

SessionStore::Result<SessionStore::MeetingPtr> SessionStore::createSession(Platform platform,
                                                                           TranscriptionLocale locale,
                                                                           const std::optional<QString>& appName)
{
    auto meeting = std::make_shared<MeetingSession>(QUuid::createUuid(), platform, m_env.now(), locale,
                                                    appDefaultTitle(appName));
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

SessionStore::Status SessionStore::deleteSession(const MeetingPtr& meeting)
{
    const QUuid id = meeting->id();
    const auto removed = [&]() -> brisko::Status<FileError> {
        if (auto s = m_env.removeSessionFolder(id); !s.ok())
            return s;
        return m_env.removeAttachmentsFolder(id);
    }();
    if (!removed.ok()) {
        // The record stays, but it must not claim audio that the failed removal already took.
        if (!meeting->audioDeletedAt() && !audioRemains(id, m_env.dataRoot())) {
            meeting->setAudioDeletedAt(m_env.now());
            if (auto status = save(); !status.ok())
                qCWarning(Log::storage(), "Could not mark the audio of %s as deleted: %s",
                          qUtf8Printable(brisko::uuidText(id)), qUtf8Printable(status.error().description()));
        }
        return brisko::fail(SessionStoreError{removed.error()});
    }
    m_context.deleteRecord(meeting);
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

// ---- Calendar link and titles -------------------------------------------------------------------

SessionStore::Status SessionStore::setCalendarEvent(const CalendarEvent& event, const MeetingPtr& meeting,
                                                    bool chosenByUser)
{
    if (chosenByUser)
        meeting->setCalendarLinkChosenAt(m_env.now());
    meeting->setCalendarEventID(event.identifier);
    meeting->setCalendarEventExternalID(event.externalIdentifier);
    meeting->setCalendarEventTitle(event.title);
    meeting->setCalendarEventStart(event.start);
    meeting->setCalendarEventEnd(event.end);
    const auto link = event.joinURL();
    meeting->setCalendarEventLink(link ? std::optional(link->toString(QUrl::FullyEncoded)) : std::nullopt);
    if (!meeting->renamedAt())
        meeting->setTitle(event.title);
    meeting->setAttendeeNames(event.attendees);
    if (meeting->platform() == Platform::Unknown) {
        if (const auto named = event.platform())
            meeting->setPlatform(*named);
    }
    return saveOrFail();
}

void SessionStore::clearCalendarEvent(const MeetingPtr& meeting)
{
    if (!meeting->renamedAt() && meeting->calendarEventID())
        meeting->setTitle(meeting->generatedTitle().value_or(platformDefaultTitle(meeting->platform())));
    meeting->setCalendarEventID(std::nullopt);
    meeting->setCalendarEventExternalID(std::nullopt);
    meeting->setCalendarEventTitle(std::nullopt);
    meeting->setCalendarEventStart(std::nullopt);
    meeting->setCalendarEventEnd(std::nullopt);
    meeting->setCalendarEventLink(std::nullopt);
    meeting->setAttendeeNames({});
}

SessionStore::Status SessionStore::updateTitle(const QString& appName, Platform platform, const MeetingPtr& meeting)
{
    QString title = meeting->title();
    if (!meeting->renamedAt()) {
        const bool appDefault = std::any_of(meetingAppNames().begin(), meetingAppNames().end(),
                                            [&](const QString& name) { return title == appDefaultTitle(name); });
        if (appDefault)
            title = appDefaultTitle(appName);
    }
    if (platform == meeting->platform() && title == meeting->title())
        return {};
    meeting->setPlatform(platform);
    meeting->setTitle(title);
    return saveOrFail();
}

SessionStore::Status SessionStore::rename(const MeetingPtr& meeting, const QString& typed)
{
    const QString title = trimmedTitle(typed);
    if (title.isEmpty() || title == meeting->title())
        return {};
    meeting->setTitle(title);
    meeting->setRenamedAt(m_env.now());
    return saveOrFail();
}

bool SessionStore::canUseGeneratedTitle(const MeetingPtr& meeting) const
{
    return !meeting->renamedAt() && !meeting->calendarEventID();
}

SessionStore::Status SessionStore::applyGeneratedTitle(const QString& title, const MeetingPtr& meeting)
{
    if (!canUseGeneratedTitle(meeting))
        return {};
    meeting->setGeneratedTitle(title);
    meeting->setTitle(title);
    return saveOrFail();
}

// ---- Audio retention ----------------------------------------------------------------------------

SessionStore::Result<SessionStore::RetentionPlan> SessionStore::planRetention(const QDateTime& now, const QString& root)
{
    FetchRequest request{sessionEntity(), Predicate(), {}, {}};
    request.predicate = (Predicate::equal({F::stateRaw}, rawValue(SessionState::done))
                         || Predicate::equal({F::stateRaw}, rawValue(SessionState::failed)))
                        && Predicate::absent({F::audioDeletedAt});
    auto meetings = fetchMeetings(request);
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
    auto ids = m_context.fetchValues({sessionEntity(), Predicate(), {}, {}}, F::id);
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

// ---- Derived views ------------------------------------------------------------------------------

std::vector<MergedSegment> SessionStore::mergedSegments(const MeetingSession& meeting)
{
    std::vector<MergedSegment> out;
    for (const auto& turn : meeting.sortedSegments())
        out.push_back(turn->merged());
    return out;
}

std::vector<MergedSegment> SessionStore::speakerList(const MeetingSession& meeting)
{
    return SpeakerRenames::merged(SpeakerRenames::apply(meeting.speakerNames(), mergedSegments(meeting)), 1.0);
}

std::vector<SpeakerActivity> SessionStore::speakerActivity(const MeetingSession& meeting)
{
    std::vector<SpeakerActivity> out;
    for (const auto& event : meeting.speakerEvents())
        out.push_back({event->at(), event->name(), event->speaking()});
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.at < b.at; });
    return out;
}

// ---- Queries ------------------------------------------------------------------------------------

SessionStore::Fetched<std::vector<SessionStore::MeetingPtr>> SessionStore::fetchMeetings(const FetchRequest& request)
{
    return m_context.fetch<MeetingSession>(request);
}

SessionStore::Fetched<SessionStore::MeetingPtr> SessionStore::session(const QUuid& id)
{
    auto found = fetchMeetings({sessionEntity(), Predicate::equal({F::id}, QVariant::fromValue(id)), {}, {}});
    if (!found.ok())
        return brisko::fail(found.error());
    return found->empty() ? MeetingPtr() : found->front();
}

SessionStore::Fetched<std::vector<SessionStore::MeetingPtr>> SessionStore::allSessions()
{
    return fetchMeetings({sessionEntity(), Predicate(), {SortDescriptor{{F::startedAt}, false}}, {}});
}

SessionStore::Fetched<SessionStore::FinishedPage> SessionStore::finishedSessions(const std::optional<QDateTime>& since,
                                                                                const std::optional<QDateTime>& until,
                                                                                int limit)
{
    Predicate finished = Predicate::equal({F::stateRaw}, rawValue(SessionState::done)) && Predicate::present({F::endedAt});
    if (since)
        finished = finished && Predicate::greaterOrEqual({F::startedAt}, *since);
    // Times are kept to the millisecond: up to `until` is before the millisecond after it.
    if (until)
        finished = finished && Predicate::lessThan({F::startedAt}, until->addMSecs(1));
    auto total = m_context.count({sessionEntity(), finished, {}, {}});
    if (!total.ok())
        return brisko::fail(total.error());
    auto newest = fetchMeetings({sessionEntity(), finished, {SortDescriptor{{F::startedAt}, false}}, std::max(limit, 0)});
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

objectstore::FetchRequest turnsOf(const SessionStore::MeetingPtr& meeting, Predicate also = Predicate())
{
    return {entityIndex(MeetingEntity::segment), Predicate::linkedTo(TurnField::session, meeting) && also, {}, {}};
}

TurnSortKey sortKey(const std::vector<QVariant>& v)
{
    return {v[0].value<double>(), v[1].value<QString>() == u"mic", v[2].value<double>()};
}

} // namespace

SessionStore::Fetched<std::vector<StoredTurn>> SessionStore::sortedTurns(const MeetingPtr& meeting)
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

SessionStore::Fetched<SessionStore::TurnOrder> SessionStore::turnOrder(const MeetingPtr& meeting, bool withSpeakers)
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
    if (m_keptOrder && m_keptOrder->meeting == meeting->id() && m_keptOrder->saves == m_saves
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
    m_keptOrder = KeptOrder{meeting->id(), m_saves, *version, withSpeakers, order};
    return order;
}

SessionStore::Fetched<std::vector<StoredTurn>> SessionStore::turnsAt(const MeetingPtr& meeting, const TurnOrder& order,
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

SessionStore::Fetched<std::vector<SessionStore::MeetingPtr>> SessionStore::recentSessions(int limit)
{
    return fetchMeetings({sessionEntity(), Predicate(), {SortDescriptor{{F::startedAt}, false}}, std::max(limit, 0)});
}

SessionStore::Fetched<SessionStore::MeetingPtr> SessionStore::latestDoneSession()
{
    auto found = fetchMeetings({sessionEntity(),
                                Predicate::equal({F::stateRaw}, rawValue(SessionState::done))
                                    && Predicate::present({F::endedAt}),
                                {SortDescriptor{{F::startedAt}, false}},
                                1});
    if (!found.ok())
        return brisko::fail(found.error());
    return found->empty() ? MeetingPtr() : found->front();
}

SessionStore::Fetched<std::vector<SessionStore::MeetingPtr>> SessionStore::sessionsWithAudio()
{
    return fetchMeetings({sessionEntity(),
                          (Predicate::equal({F::stateRaw}, rawValue(SessionState::done))
                           || Predicate::equal({F::stateRaw}, rawValue(SessionState::failed)))
                              && Predicate::absent({F::audioDeletedAt}),
                          {},
                          {}});
}

SessionStore::Fetched<std::vector<SessionStore::MeetingPtr>> SessionStore::interruptedSessions()
{
    return fetchMeetings({sessionEntity(),
                          unfinishedPredicate(rawValue(SessionState::recording), rawValue(SessionState::processing)),
                          {},
                          {}});
}

SessionStore::Fetched<QHash<QUuid, QSet<QUuid>>> SessionStore::attachmentIDsByMeeting()
{
    auto meetings = fetchMeetings({sessionEntity(), Predicate(), {}, {}});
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

objectstore::Predicate SessionStore::recentCalendarPredicate(const QDateTime& since)
{
    return Predicate::greaterOrEqual({F::startedAt}, since) && Predicate::present({F::calendarEventID})
           && Predicate::absent({F::calendarEventExternalID});
}

objectstore::Predicate SessionStore::unfinishedPredicate(const QString& first, const QString& second)
{
    return Predicate::equal({F::stateRaw}, first) || Predicate::equal({F::stateRaw}, second);
}

bool SessionStore::isSummaryCurrent(const MeetingPtr& meeting, const std::vector<MergedSegment>* turns)
{
    const auto fingerprint = meeting->summaryFingerprint();
    if (!fingerprint)
        return false;
    const QUuid id = meeting->id();
    const auto cached = m_currentness.constFind(id);
    if (cached != m_currentness.constEnd() && cached->saves == m_saves && cached->fingerprint == *fingerprint)
        return cached->isCurrent;
    const bool current = SummaryPrompt::fingerprint(turns ? *turns : mergedSegments(*meeting),
                                                                      meeting->speakerNames())
                         == *fingerprint;
    m_currentness.insert(id, Currentness{m_saves, *fingerprint, current});
    return current;
}
