#pragma once
// The user's edits of a stored meeting and the files attached to it: corrections, renames, the
// calendar link, transcribing again, deletion and attachments. The recording coordinator makes the one
// instance and owns it (`SessionOrchestrator::edits()`); what the edits need of the rest of the
// coordinator goes through `Coordinator`. Observed fields announce a change through `changed` only
// when the value really changes. All on the main thread; the import of attached files runs on a
// worker and works on plain values and files only.

#include "nalto/attachments/session_attachments.h"
#include "nalto/files/audio_key.h"
#include "nalto/calendar/calendar_event.h"
#include "nalto/model/transcription_locale.h"
#include "nalto/store/session_store.h"

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QObject>
#include <QSet>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class CalendarService;

namespace platform {
class UserDefaults;
}

class MeetingEdits : public QObject {
    Q_OBJECT
public:
    using MeetingPtr = SessionStore::MeetingPtr;
    using TurnPtr = SessionEdits::TurnPtr;
    // A file to attach: its path, the name the user sees, and whether it is the app's private copy of
    // a dropped item (whose folder goes once the attach run is done).
    using AttachmentSource = SessionAttachments::Offered;

    // What the edits ask of the coordinator that owns them.
    class Coordinator {
    public:
        virtual ~Coordinator() = default;
        // Announces that stored meetings changed: the coordinator's `revision` goes up by one.
        virtual void raiseRevision() = 0;
        // Whether the meeting is in the processing queue.
        virtual bool awaitsProcessing(const QUuid& id) const = 0;
        // The meeting, marked processing, joins the processing queue and the queues drain.
        virtual void enqueueProcessing(const MeetingPtr& meeting) = 0;
        // A processing run that could not go ahead, with the error's sentence.
        virtual void recordProcessingFailure(const MeetingPtr& meeting, const QString& error) = 0;
        // Keeps a retention run under way away from the meeting's audio: true when the run leaves it
        // alone (or none runs), false when its audio is already being removed.
        virtual bool withdrawFromRetention(const QUuid& id) = 0;
        // Whether the meeting is the one being recorded.
        virtual bool isRecording(const QUuid& id) const = 0;
        // Takes the meeting out of the summary and on-screen work and their battery holds.
        virtual void dropPassWork(const QUuid& id) = 0;
        virtual void dismissReprocessNote(const QUuid& id) = 0;
        // Restarts the call reminders (calendar access was just granted).
        virtual void restartCallReminders() = 0;
    };

    // The observed fields, each announced through `changed` when its value really changes.
    enum class Field {
        attachmentNotes,
        attachingCounts,
    };
    Q_ENUM(Field)

    static constexpr int maxAttachments = 50;

    // `coordinator`, `store` and `defaults` must outlive the edits; `calendar` may be absent.
    // `sealingKey` seals the files attached.
    MeetingEdits(Coordinator& coordinator, SessionStore& store, platform::UserDefaults& defaults,
                 CalendarService* calendar, KeySource::Provider sealingKey, QObject* parent = nullptr);
    ~MeetingEdits() override;

    // The notes about files that could not be attached, per meeting, until dismissed.
    const QHash<QUuid, QStringList>& attachmentNotes() const { return m_attachmentNotes; }
    // How many files of each meeting are being attached now.
    const QHash<QUuid, int>& attachingCounts() const { return m_attachingCounts; }

    // --- edits of a stored meeting ------------------------------------------------------------------
    // Each has the store make the change with the user as its author, logs a failure with its own
    // sentence and, when the store call succeeded, raises the coordinator's `revision`.

    // None when the text was stored (or changed nothing); else the store's sentence, for the editor.
    std::optional<QString> correctTranscript(const TurnPtr& turn, const QString& text);
    // Several turns at once, each with its new text: one store edit and one save (a revision per
    // changed turn), `revision` raised once; a failure leaves every turn as it was.
    std::optional<QString> correctTranscripts(const std::vector<std::pair<TurnPtr, QString>>& edits);
    // None when the text was stored (or changed nothing); else the store's sentence, for the editor.
    std::optional<QString> editSummary(const QString& markdown, const MeetingPtr& meeting);
    void restoreTranscript(const TurnPtr& turn);
    // Transcribes a failed meeting with audio again / a done one with audio once more; a meeting that
    // already waits for processing is not queued twice.
    void retranscribe(const MeetingPtr& meeting);
    void reprocess(const MeetingPtr& meeting);
    void changeLanguage(const MeetingPtr& meeting, TranscriptionLocale locale);
    void renameSession(const MeetingPtr& meeting, const QString& title);
    // Renames one label, merges several under one name, or clears the name (none).
    void renameSpeaker(const QStringList& labels, const std::optional<QString>& name, const MeetingPtr& meeting);
    void restoreAllTurns(const MeetingPtr& meeting);
    // None when the text was stored; else the sentence to show in the editor.
    std::optional<QString> editOnScreen(const QString& text, const MeetingPtr& meeting);
    // The events the meeting could be linked to, best first: empty while it is still recorded, none
    // without calendar access (asked for when `requestingAccess`).
    QCoro::Task<std::optional<std::vector<CalendarEvent>>> calendarEvents(MeetingPtr meeting, bool requestingAccess);
    // Links the user's chosen event, or none: the meeting is then never matched automatically again.
    void changeCalendarEvent(const MeetingPtr& meeting, const std::optional<CalendarEvent>& event);
    void dismissReprocessNote(const MeetingPtr& meeting);
    // Takes the meeting out of the summary and on-screen work, then deletes it. The meeting being
    // recorded is never deleted.
    void deleteSession(const MeetingPtr& meeting);

    // --- attaching files ----------------------------------------------------------------------------
    // Imports the files on a worker and records those stored; notes tell of the refused ones.
    void attachFiles(const std::vector<AttachmentSource>& sources, const MeetingPtr& meeting);
    void removeAttachment(const std::shared_ptr<MeetingAttachment>& attachment);
    void dismissAttachmentNote(const MeetingPtr& meeting);
    // Appends a note for the meeting (a dropped item that was lost, a copy that could not be saved).
    void addAttachmentNote(const MeetingPtr& meeting, const QString& note);

signals:
    void changed(MeetingEdits::Field field);

private:
    // Puts a meeting with audio that is in state `from` back into processing.
    void processAgain(const MeetingPtr& meeting, SessionState from);

    struct AttachingBatch;
    static QCoro::Task<> importAttachments(QPointer<MeetingEdits> self, std::vector<AttachmentSource> sources,
                                           QSet<QString> hashes, int freeSlots, std::shared_ptr<AttachingBatch> batch);
    void finishAttaching(std::shared_ptr<AttachingBatch> batch);
    void setAttachmentNotes(QHash<QUuid, QStringList> notes);
    void setAttachingCounts(QHash<QUuid, int> counts);

    Coordinator& m_coordinator;
    SessionStore& m_store;
    platform::UserDefaults& m_defaults;
    CalendarService* const m_calendar;
    const KeySource::Provider m_sealingKey;
    QHash<QUuid, QStringList> m_attachmentNotes;
    QHash<QUuid, int> m_attachingCounts;
};
