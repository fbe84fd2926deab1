#include "nalto/sessions/orchestrator/meeting_edits.h"

#include "base/log.h"
#include "base/uuid_text.h"
#include "nalto/attachments/attachment_kind.h"
#include "nalto/calendar/calendar_service.h"
#include "nalto/files/audio_key.h"
#include "nalto/files/data_directory.h"
#include "nalto/sessions/orchestrator/coordinator_queues.h"
#include "nalto/sessions/orchestrator/retry_offer.h"
#include "nalto/store/user_display_name.h"
#include "nalto/system/app_settings.h"

#include <QLocale>
#include <QPointer>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <algorithm>

namespace {


// Logs a failed store call under its sentence; true when the call succeeded.
template <typename Outcome>
bool succeeded(const Outcome& outcome, const QLoggingCategory& category, const char* sentence)
{
    if (outcome)
        return true;
    qCCritical(category, sentence, qUtf8Printable(outcome.error().description()));
    return false;
}

QString curly(const QString& name)
{
    return QStringLiteral("\u201c") + name + QStringLiteral("\u201d");
}

} // namespace

MeetingEdits::MeetingEdits(Coordinator& coordinator, SessionStore& store, platform::UserDefaults& defaults,
                           CalendarService* calendar, KeySource::Provider sealingKey, QObject* parent)
    : QObject(parent), m_coordinator(coordinator), m_store(store), m_defaults(defaults), m_calendar(calendar),
      m_sealingKey(std::move(sealingKey))
{
}

MeetingEdits::~MeetingEdits() = default;

void MeetingEdits::setAttachmentNotes(QHash<QUuid, QStringList> notes)
{
    if (m_attachmentNotes == notes)
        return;
    m_attachmentNotes = std::move(notes);
    emit changed(Field::attachmentNotes);
}

void MeetingEdits::setAttachingCounts(QHash<QUuid, int> counts)
{
    if (m_attachingCounts == counts)
        return;
    m_attachingCounts = std::move(counts);
    emit changed(Field::attachingCounts);
}

// --- corrections ------------------------------------------------------------------------------------

std::optional<QString> MeetingEdits::correctTranscript(const TurnPtr& turn, const QString& text)
{
    return correctTranscripts({{turn, text}});
}

std::optional<QString> MeetingEdits::correctTranscripts(const std::vector<std::pair<TurnPtr, QString>>& edits)
{
    const auto corrected = m_store.edits().correctTexts(edits, RevisionAuthor::user());
    if (!succeeded(corrected, Log::storage(), "Correcting transcript failed: %s"))
        return corrected.error().description();
    m_coordinator.raiseRevision();
    return std::nullopt;
}

std::optional<QString> MeetingEdits::editSummary(const QString& markdown, const MeetingPtr& meeting)
{
    const QString userName = userDisplayName(AppSettings::userName(m_defaults));
    const auto updated = m_store.edits().updateSummary(meeting, markdown, userName, RevisionAuthor::user());
    if (!succeeded(updated, Log::storage(), "Editing summary failed: %s"))
        return updated.error().description();
    m_coordinator.raiseRevision();
    return std::nullopt;
}

void MeetingEdits::restoreTranscript(const TurnPtr& turn)
{
    m_store.edits().restoreOriginal(turn);
    m_store.setChanges(m_store.changes() + 1);
    if (auto saved = m_store.save(); !saved.ok()) {
        qCCritical(Log::storage(), "Restoring transcript failed: %s", qUtf8Printable(saved.error().description()));
        return;
    }
    m_coordinator.raiseRevision();
}

// --- meeting edits ----------------------------------------------------------------------------------

void MeetingEdits::retranscribe(const MeetingPtr& meeting)
{
    // Without its audio the run would only fail again with the same sentence, after the calendar
    // match had asked its question; the views say why instead (the same rule).
    if (meeting->state() == SessionState::failed && meeting->hasAudio() && !retryOffer(*meeting).available) {
        qCInfo(Log::session(), "Session %s is not transcribed again: its audio files are gone",
               qUtf8Printable(brisko::uuidText(meeting->id())));
        return;
    }
    processAgain(meeting, SessionState::failed);
}

void MeetingEdits::reprocess(const MeetingPtr& meeting)
{
    processAgain(meeting, SessionState::done);
}

void MeetingEdits::processAgain(const MeetingPtr& meeting, SessionState from)
{
    if (meeting->state() != from || !meeting->hasAudio() || m_coordinator.awaitsProcessing(meeting->id()))
        return;
    // Audio that retention is removing at this moment cannot be transcribed again.
    if (!m_coordinator.withdrawFromRetention(meeting->id())) {
        qCInfo(Log::session(), "Session %s is not processed again: retention is removing its audio",
               qUtf8Printable(brisko::uuidText(meeting->id())));
        return;
    }
    if (auto marked = m_store.markProcessing(meeting, meeting->endedAt().value_or(QDateTime::currentDateTimeUtc()));
        !marked) {
        m_coordinator.recordProcessingFailure(meeting, marked.error().description());
        return;
    }
    m_coordinator.raiseRevision();
    m_coordinator.enqueueProcessing(meeting);
}

void MeetingEdits::changeLanguage(const MeetingPtr& meeting, TranscriptionLocale locale)
{
    if (meeting->state() != SessionState::done || !meeting->hasAudio()
        || m_coordinator.awaitsProcessing(meeting->id()))
        return;
    if (succeeded(m_store.edits().setLanguage(locale, meeting), Log::storage(), "Changing session language failed: %s"))
        reprocess(meeting);
}

void MeetingEdits::renameSession(const MeetingPtr& meeting, const QString& title)
{
    if (succeeded(m_store.edits().rename(meeting, title), Log::storage(), "Renaming session failed: %s"))
        m_coordinator.raiseRevision();
}

void MeetingEdits::renameSpeaker(const QStringList& labels, const std::optional<QString>& name,
                                        const MeetingPtr& meeting)
{
    if (succeeded(m_store.edits().renameSpeaker(name, labels, meeting, RevisionAuthor::user()), Log::storage(),
                  "Renaming speaker failed: %s"))
        m_coordinator.raiseRevision();
}

void MeetingEdits::restoreAllTurns(const MeetingPtr& meeting)
{
    if (succeeded(m_store.edits().restoreOriginalTranscript(meeting), Log::storage(), "Restoring transcript failed: %s"))
        m_coordinator.raiseRevision();
}

std::optional<QString> MeetingEdits::editOnScreen(const QString& text, const MeetingPtr& meeting)
{
    const QString userName = userDisplayName(AppSettings::userName(m_defaults));
    auto updated = m_store.edits().updateOnScreen(meeting, text, userName, RevisionAuthor::user());
    if (!updated) {
        // A text that breaks the line rules goes back to the editor; only a store failure is logged.
        if (!std::holds_alternative<OnScreenText::InputError>(updated.error().cause))
            qCCritical(Log::storage(), "Editing On screen failed: %s", qUtf8Printable(updated.error().description()));
        return updated.error().description();
    }
    m_coordinator.raiseRevision();
    return std::nullopt;
}

QCoro::Task<std::optional<std::vector<CalendarEvent>>> MeetingEdits::calendarEvents(MeetingPtr meeting,
                                                                                          bool requestingAccess)
{
    if (!meeting->endedAt())
        co_return std::vector<CalendarEvent>{};
    const QPointer<CalendarService> calendar(m_calendar);
    if (!calendar)
        co_return std::nullopt;
    if (requestingAccess) {
        auto promise = std::make_shared<QPromise<bool>>();
        QFuture<bool> answer = promise->future();
        promise->start();
        calendar->requestAccess([promise](bool granted) {
            promise->addResult(granted);
            promise->finish();
        });
        const bool granted = co_await answer;
        if (!granted || !calendar)
            co_return std::nullopt;
        m_coordinator.restartCallReminders();
    } else if (calendar->access() != CalendarAccess::fullAccess) {
        co_return std::nullopt;
    }
    // The meeting may have changed during the question: its dates are read now.
    if (!meeting->endedAt())
        co_return std::vector<CalendarEvent>{};
    // Read off the main thread; the answer is empty when the service goes first.
    std::vector<CalendarEvent> around = co_await calendar->eventsAround(meeting->startedAt(), *meeting->endedAt());
    if (!calendar)
        co_return std::nullopt;
    co_return around;
}

void MeetingEdits::changeCalendarEvent(const MeetingPtr& meeting, const std::optional<CalendarEvent>& event)
{
    constexpr const char* failed = "Changing the calendar event failed: %s";
    if (event) {
        if (succeeded(m_store.edits().setCalendarEvent(*event, meeting, true), Log::calendar(), failed))
            m_coordinator.raiseRevision();
        return;
    }
    m_store.edits().clearCalendarEvent(meeting);
    // A meeting whose link the user removed is never matched automatically again.
    meeting->setCalendarLinkChosenAt(QDateTime::currentDateTimeUtc());
    m_store.setChanges(m_store.changes() + 1);
    if (auto saved = m_store.save(); !saved.ok()) {
        qCCritical(Log::calendar(), failed, qUtf8Printable(saved.error().description()));
        return;
    }
    m_coordinator.raiseRevision();
}

void MeetingEdits::dismissReprocessNote(const MeetingPtr& meeting)
{
    m_coordinator.dismissReprocessNote(meeting->id());
}

void MeetingEdits::deleteSession(const MeetingPtr& meeting)
{
    const QUuid id = meeting->id();
    // Deleting the folder under the open track files would lose the recording and leave the stop
    // to finish a deleted meeting.
    if (m_coordinator.isRecording(id)) {
        qCCritical(Log::storage(), "Deleting session failed: %s",
                   "The meeting is being recorded. Stop the recording before deleting it.");
        return;
    }
    // A retention run under way leaves its folder to the deletion, unless it is already removing
    // its audio (the two removals then tolerate each other's missing files).
    (void)m_coordinator.withdrawFromRetention(id);
    m_coordinator.dropPassWork(id);

    if (succeeded(m_store.edits().deleteSession(meeting), Log::storage(), "Deleting session failed: %s"))
        m_coordinator.raiseRevision();
}

// --- attaching files --------------------------------------------------------------------------------

// A finished import being recorded, one file per turn of the event loop so that a large batch never
// holds the main thread for long.
struct MeetingEdits::AttachingBatch {
    std::vector<SessionAttachments::Outcome> outcomes;
    std::size_t next = 0;
    int sources = 0;
    MeetingPtr meeting;
    std::optional<double> offset;
    QStringList notes;
};

void MeetingEdits::attachFiles(const std::vector<AttachmentSource>& sources, const MeetingPtr& meeting)
{
    if (sources.empty())
        return;
    if (!meeting->isLive()) {
        SessionAttachments::removeTemporarySources(sources);
        return;
    }
    std::optional<double> offset;
    if (meeting->state() == SessionState::recording)
        offset = std::max(0.0, double(meeting->startedAt().msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0);
    const QUuid id = meeting->id();
    QSet<QString> hashes;
    const auto stored = meeting->attachments();
    for (const auto& a : stored)
        hashes.insert(a->sha256());
    const int inFlight = m_attachingCounts.value(id, 0);
    const int freeSlots = maxAttachments - int(stored.size()) - inFlight;
    QHash<QUuid, int> counts = m_attachingCounts;
    counts[id] = inFlight + int(sources.size());
    setAttachingCounts(std::move(counts));

    auto batch = std::make_shared<AttachingBatch>();
    batch->sources = int(sources.size());
    batch->meeting = meeting;
    batch->offset = offset;
    importAttachments(QPointer<MeetingEdits>(this), sources, std::move(hashes), freeSlots, std::move(batch));
}

// The import runs off the main thread and may outlast the orchestrator (at quit): its files are then
// left unrecorded, and the next sweep of the meeting's folder takes them.
QCoro::Task<> MeetingEdits::importAttachments(QPointer<MeetingEdits> self,
                                                     std::vector<AttachmentSource> sources, QSet<QString> hashes,
                                                     int freeSlots, std::shared_ptr<AttachingBatch> batch)
{
    const QUuid id = batch->meeting->id();
    batch->outcomes = co_await QtConcurrent::run([sources, id, freeSlots, hashes, key = self ? self->m_sealingKey : KeySource::none()] {
        return SessionAttachments::attachBatch(sources, id, freeSlots, hashes, DataDirectory::attachmentsURL(), key);
    });
    if (self)
        self->finishAttaching(std::move(batch));
}

void MeetingEdits::finishAttaching(std::shared_ptr<AttachingBatch> batch)
{
    const QUuid id = batch->meeting->id();
    const QString folder = DataDirectory::attachmentsURL();
    if (batch->next < batch->outcomes.size()) {
        auto& outcome = batch->outcomes[batch->next++];
        if (const auto* refused = std::get_if<AttachmentRejection>(&outcome)) {
            batch->notes << refused->message();
        } else {
            SessionAttachments::Stored file = std::get<SessionAttachments::Stored>(std::move(outcome));
            if (!batch->meeting->isLive()) {
                // The meeting went during the import: no sealed copy may outlive it.
                SessionAttachments::deleteFiles(file.id, id, folder);
            } else {
                // Names are read afresh for each file: another batch may have recorded some meanwhile.
                QSet<QString> taken;
                for (const auto& a : batch->meeting->attachments())
                    taken.insert(a->fileName());
                const QString name = uniqueAttachmentName(file.fileName, taken);
                file.fileName = name;
                auto added = m_store.edits().addAttachment(file, batch->offset, QDateTime::currentDateTimeUtc(), batch->meeting);
                if (!added) {
                    SessionAttachments::deleteFiles(file.id, id, folder);
                    const QString description = added.error().description();
                    qCCritical(Log::storage(), "Saving an attachment failed: %s", qUtf8Printable(description));
                    batch->notes << QStringLiteral("Nalto couldn't attach ") + curly(name) + QStringLiteral(": ")
                            + description;
                } else if (file.wasDownscaled) {
                    batch->notes << curly(name) + QStringLiteral(" was over ")
                            + QLocale().formattedDataSize(SessionAttachments::largestUnchangedImage, 0,
                                                          QLocale::DataSizeSIFormat)
                            + QStringLiteral(", so Nalto kept a smaller copy of the image.");
                }
            }
        }
        QMetaObject::invokeMethod(
            this, [this, batch] { finishAttaching(batch); }, Qt::QueuedConnection);
        return;
    }

    // The batch leaves the count only once its files are recorded: a batch started meanwhile counts
    // them as taken either way, so two batches never pass the limit together.
    QHash<QUuid, int> counts = m_attachingCounts;
    if (const int left = counts.value(id, 0) - batch->sources; left > 0)
        counts[id] = left;
    else
        counts.remove(id);
    setAttachingCounts(std::move(counts));
    m_coordinator.raiseRevision();
    if (!batch->notes.isEmpty() && batch->meeting->isLive()) {
        QHash<QUuid, QStringList> all = m_attachmentNotes;
        all[id] += batch->notes;
        setAttachmentNotes(std::move(all));
    }
}

void MeetingEdits::removeAttachment(const std::shared_ptr<MeetingAttachment>& attachment)
{
    if (!attachment->isLive())
        return;
    const auto meeting = attachment->session();
    const std::optional<QUuid> meetingID = meeting ? std::optional<QUuid>(meeting->id()) : std::nullopt;
    const QString folder = DataDirectory::attachmentsURL();
    if (!succeeded(m_store.edits().removeAttachment(attachment, folder), Log::storage(), "Removing an attachment failed: %s"))
        return;
    // While a batch for the meeting imports, its folder is in use.
    if (meetingID && !m_attachingCounts.contains(*meetingID))
        SessionAttachments::removeFolderIfEmpty(*meetingID, folder);
    m_coordinator.raiseRevision();
}

void MeetingEdits::dismissAttachmentNote(const MeetingPtr& meeting)
{
    if (!m_attachmentNotes.contains(meeting->id()))
        return;
    QHash<QUuid, QStringList> rest = m_attachmentNotes;
    rest.remove(meeting->id());
    setAttachmentNotes(std::move(rest));
}

void MeetingEdits::addAttachmentNote(const MeetingPtr& meeting, const QString& note)
{
    if (!meeting || !meeting->isLive())
        return;
    QHash<QUuid, QStringList> all = m_attachmentNotes;
    all[meeting->id()].append(note);
    setAttachmentNotes(std::move(all));
}
