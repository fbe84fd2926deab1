#pragma once
// The one object through which meetings are created, recorded, processed and cleaned up by retention;
// they are found through its reads() (session_reads.h) and changed through its edits()
// (session_edits.h). It lives on the main thread and works on the container's main context.
//
// Every save goes through save(): `saves` rises first (this is what ages the summary-currentness
// cache), then the context saves. Around each save the store collects the meetings that the save
// touches (the meeting itself, or the meeting of a turn, revision or attachment record) unless
// they are still recording, and after it raises `changes` once and reports them to the search
// index. A failed save rolls the context back, so its edits never land with a later save; the
// meetings it collected are reported with the next save that succeeds. Every save that works also
// names, recording meetings included, the meetings it put in, changed and took out, for the lists
// that show them.

#include "base/result.h"
#include "nalto/files/file_error.h"
#include "nalto/onscreen/on_screen_run.h"
#include "nalto/store/meeting_session.h"
#include "nalto/store/session_edits.h"
#include "nalto/store/session_reads.h"
#include "nalto/store/session_store_error.h"
#include "nalto/store/transcript_revision.h"
#include "nalto/store/transcript_segment.h"
#include "nalto/model/transcription_locale.h"
#include "platform/objectstore/context.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class SessionStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 changes READ changes WRITE setChanges NOTIFY changesChanged)

public:
    using Status = brisko::Status<SessionStoreError>;
    template <typename T>
    using Result = brisko::Result<T, SessionStoreError>;
    template <typename T>
    using Fetched = brisko::Result<T, objectstore::StoreError>;
    using MeetingPtr = std::shared_ptr<MeetingSession>;

    // The meetings one save touched: a meeting in exactly one of the three sets; a change of one of its
    // turns, revisions or attachments counts as a change of the meeting.
    struct SavedMeetings {
        QSet<QUuid> inserted;
        QSet<QUuid> changed;
        QSet<QUuid> deleted;
        bool isEmpty() const { return inserted.isEmpty() && changed.isEmpty() && deleted.isEmpty(); }
    };

    // What the store does to files and asks of the clock; tests replace them.
    struct Environment {
        std::function<QDateTime()> now;
        std::function<QString()> dataRoot;
        std::function<brisko::Status<FileError>(const QUuid&)> removeSessionFolder;
        std::function<brisko::Status<FileError>(const QUuid&)> removeAttachmentsFolder;
        std::function<brisko::Status<FileError>(const QUuid&, const QString& root)> deleteSessionAudio;

        // The real clock and the data directory's operations.
        static Environment standard();
    };

    // Audio is kept this long after a meeting ends.
    static constexpr qint64 retentionSeconds = 43'200;

    // `markChanged` receives the meetings a save touched (the search index client's operation);
    // a store without one still counts `changes`.
    SessionStore(objectstore::Context& context, std::function<void(const QSet<QUuid>&)> markChanged = {},
                 Environment environment = Environment::standard(), QObject* parent = nullptr);
    ~SessionStore() override;

    objectstore::Context& context() const { return m_context; }
    qint64 saves() const { return m_saves; }
    qint64 changes() const { return m_changes; }
    void setChanges(qint64 value);

    // What the pages, lists and meeting tools read, over this store's context and its saves.
    SessionReads& reads() { return m_reads; }
    // The changes to stored meetings: titles and calendar links, language, attachments, deletion and
    // what a meeting says.
    SessionEdits& edits() { return m_edits; }

    // Raises `saves`, then saves the context.
    brisko::Status<objectstore::StoreError> save();

    // Lifecycle.
    Result<MeetingPtr> createSession(Platform platform, TranscriptionLocale locale,
                                     const std::optional<QString>& appName = std::nullopt);
    Status markProcessing(const MeetingPtr& meeting, const QDateTime& endedAt);
    // Appends pause and resume offsets, in order, to the meeting's; a negative offset, or one that
    // is not a number, is the start of the recording. addPauses leaves the save to the caller.
    Status recordPauses(const QList<double>& offsets, const MeetingPtr& meeting);
    void addPauses(const QList<double>& offsets, const MeetingPtr& meeting);
    // The audio cannot be opened any more (the recordings key is gone): the audio is removed, and
    // the meeting keeps its transcript ("done") or fails with `errorDescription` when it has none.
    // A transcript that cannot be read is the store's error, and nothing changes. Audio that cannot
    // be removed is logged and left to retention's next pass: only removed audio is marked deleted.
    Status finishProcessing(const MeetingPtr& meeting, const QString& errorDescription);
    Status markDone(const MeetingPtr& meeting);
    Status markFailed(const MeetingPtr& meeting, const QString& errorDescription);
    Status addSpeakerEvent(const QString& name, bool speaking, double at, const MeetingPtr& meeting);
    Status addParticipants(const QSet<QString>& names, const MeetingPtr& meeting);

    // Audio retention, in three steps so that the file work never runs on the main thread: the plan
    // (main thread) names the finished meetings whose audio is due, 12 hours after they ended, and
    // every stored meeting; the removal (any thread, files only) deletes that audio, then old audio
    // in meeting folders that belong to no meeting; the marks (main thread) record what went. A
    // meeting whose audio cannot be removed is logged and keeps its audio unmarked, so the next pass
    // tries again.
    struct AudioRemoval {
        QDateTime now;
        QString root;
        std::vector<QUuid> due;
        QSet<QUuid> known; // every stored meeting: the old audio of any other folder is orphaned
        std::function<brisko::Status<FileError>(const QUuid&, const QString& root)> deleteSessionAudio;

        // Removes the audio of each due meeting that `stillDue` (asked just before) lets go, then the
        // orphaned audio; answers the meetings whose audio went.
        std::vector<QUuid> run(const std::function<bool(const QUuid&)>& stillDue) const;
    };
    struct RetentionPlan {
        std::vector<MeetingPtr> due; // the main thread's records of `removal.due`
        AudioRemoval removal;
    };
    Result<RetentionPlan> planRetention(const QDateTime& now, const QString& root);
    // Marks the meetings of `due` whose audio `removed` names as deleted at `at` and saves once; a
    // meeting deleted meanwhile, back in recording or processing, or already marked stays as it is.
    // Returns how many meetings were marked.
    Result<int> markAudioRemoved(const std::vector<MeetingPtr>& due, const std::vector<QUuid>& removed,
                                 const QDateTime& at);
    // The latest modification time of the regular files anywhere below the folder.
    static std::optional<QDateTime> newestFileDate(const QString& folder);

    // Processing results.
    // Replaces the meeting's turns and marks it done; the first transcript of a meeting included.
    Status reprocess(const MeetingPtr& meeting, const std::vector<MergedSegment>& segments, TranscriptionLocale locale,
                     const std::optional<QMap<QString, QString>>& speakerNames);
    // Keeps the On screen work's readings of the meeting's attachments; the files of an attachment
    // that went while it was read are removed from `attachmentsFolder`.
    Status saveReadings(const QList<OnScreenRun::Read>& readings, const MeetingPtr& meeting,
                        const QString& attachmentsFolder);

signals:
    void changesChanged(qint64 changes);
    // After each save that worked and touched a meeting, once the search index was told.
    void meetingsSaved(const SessionStore::SavedMeetings& saved);

private:
    // The edits are the store's: they save and write revisions through it.
    friend class SessionEdits;

    Status saveOrFail();
    // Removes the meeting's audio and marks it deleted at `at`; a failed removal is logged and
    // leaves the mark unset. Does not save.
    bool removeAudio(const MeetingPtr& meeting, const QDateTime& at, const QString& root);
    // Adds an entry to the meeting's history, dated now. Does not save.
    void recordRevision(const MeetingPtr& meeting, TranscriptRevision::Kind field, std::optional<double> segmentStart,
                        std::optional<QString> speakerLabel, std::optional<QString> oldValue,
                        std::optional<QString> newValue, const RevisionAuthor& author);
    void freezeOnScreenNames(const MeetingPtr& meeting);

    void collectSavingMeetings();
    void reportSavedMeetings();
    void requireMainThread() const;

    objectstore::Context& m_context;
    std::function<void(const QSet<QUuid>&)> m_markChanged;
    Environment m_env;
    qint64 m_saves = 0;
    qint64 m_changes = 0;
    SessionReads m_reads;
    SessionEdits m_edits;
    QSet<QUuid> m_savingMeetings;
    SavedMeetings m_saving; // this save's meetings, collected afresh for each save
};
