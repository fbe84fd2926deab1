#pragma once
// What the meeting page, the lists and the meeting tools read of the meeting store: meetings by
// identifier, state and age, a meeting's turns whole or page by page, whether its summary is
// current, and the views made from a meeting's records (its turns as exported, the speakers'
// activity, the On screen material, the export header). Reads never save.
//
// The store's own reads are `SessionStore::reads()`; a thread that reads through a context of its
// own makes one over that context.

#include "base/result.h"
#include "nalto/speakers/speaker_activity.h"
#include "nalto/store/markdown_exporter.h"
#include "nalto/store/meeting_attachment.h"
#include "nalto/store/meeting_session.h"
#include "nalto/store/transcript_segment.h"
#include "platform/objectstore/context.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class SessionReads {
public:
    template <typename T>
    using Fetched = brisko::Result<T, objectstore::StoreError>;
    using MeetingPtr = std::shared_ptr<MeetingSession>;

    // `saves` answers how many saves were made through `context` (SessionStore::saves()). The file's
    // version moves only with other connections' writes, so what the reads keep rests on both.
    SessionReads(objectstore::Context& context, std::function<qint64()> saves);

    // Derived views of a meeting's turns and speaker events.
    static std::vector<MergedSegment> mergedSegments(const MeetingSession& meeting);
    // The turns as exported: speaker names applied, turns of one speaker within 1.0 s joined.
    static std::vector<MergedSegment> speakerList(const MeetingSession& meeting);
    static std::vector<SpeakerActivity> speakerActivity(const MeetingSession& meeting);

    // Queries. `session` answers null for no such meeting and an error when the store failed.
    Fetched<MeetingPtr> session(const QUuid& id);
    Fetched<std::vector<MeetingPtr>> allSessions();
    // The finished meetings (done, with an end) that started from `since` to `until` (either end open
    // when absent), newest first: how many there are, and the first `limit` of them as records. The
    // others are counted in the file, never read.
    struct FinishedPage {
        qint64 total = 0;
        std::vector<MeetingPtr> meetings;
    };
    Fetched<FinishedPage> finishedSessions(const std::optional<QDateTime>& since, const std::optional<QDateTime>& until,
                                           int limit);
    // The meeting's turns in display order (MeetingSession::sortedSegments()), read as values
    // without making records.
    Fetched<std::vector<StoredTurn>> sortedTurns(const MeetingPtr& meeting);
    // The display order alone, read from the turns' keys: each turn's stored row, start, end and
    // track, and with `withSpeakers` its stored speaker label too (for views that join neighbouring
    // turns of one speaker), never its text. A transcript read page by page asks for one meeting's
    // order again and again: the order read last is kept, and given again while neither this
    // context nor another connection has saved since.
    struct TurnOrder {
        std::vector<qint64> rows;
        std::vector<double> starts;
        std::vector<double> ends;
        std::vector<AudioTrack> tracks;
        QStringList speakers; // empty unless asked for
    };
    Fetched<TurnOrder> turnOrder(const MeetingPtr& meeting, bool withSpeakers = false);
    // The turns at positions `from` to `from + count - 1` of `order` (the meeting's turnOrder()), the
    // others never read: fewer at the end, none past it.
    Fetched<std::vector<StoredTurn>> turnsAt(const MeetingPtr& meeting, const TurnOrder& order, qint64 from,
                                             qint64 count);
    Fetched<std::vector<MeetingPtr>> recentSessions(int limit);
    Fetched<MeetingPtr> latestDoneSession();
    Fetched<std::vector<MeetingPtr>> sessionsWithAudio();
    // Meetings left "recording" or "processing" by a run of the app that ended without finishing them.
    Fetched<std::vector<MeetingPtr>> interruptedSessions();
    Fetched<QHash<QUuid, QSet<QUuid>>> attachmentIDsByMeeting();
    static objectstore::Predicate recentCalendarPredicate(const QDateTime& since);
    static objectstore::Predicate unfinishedPredicate(const QString& first, const QString& second);
    // Whether the summary still matches the transcript; cached until a turn or the speakers' names
    // change, or the meeting's summary fingerprint does.
    // `turns`, when given, are the meeting's mergedSegments(), so they are not sorted again.
    bool isSummaryCurrent(const MeetingPtr& meeting, const std::vector<MergedSegment>* turns = nullptr);

    // The On screen material: live image attachments with an offset, by offset, then time added.
    static std::vector<std::shared_ptr<MeetingAttachment>> orderedAttachments(const MeetingSession& meeting);
    static QString onScreenFingerprint(const MeetingSession& meeting);
    static bool isOnScreenCurrent(const MeetingSession& meeting);
    static bool hasOnScreenMaterial(const MeetingSession& meeting);

    // The Markdown export header of a stored meeting.
    static MarkdownExporter::Metadata markdownMetadata(const MeetingSession& meeting);

private:
    struct Currentness {
        objectstore::ListRevision turns;
        QMap<QString, QString> names;
        QString fingerprint;
        bool isCurrent = false;
    };
    // The turn order read last, with the saves it rests on: the context's and the file's version.
    struct KeptOrder {
        QUuid meeting;
        qint64 saves = 0;
        qint64 fileVersion = 0;
        bool withSpeakers = false;
        TurnOrder order;
    };

    Fetched<std::vector<MeetingPtr>> fetchMeetings(const objectstore::FetchRequest& request);

    objectstore::Context& m_context;
    std::function<qint64()> m_saves;
    QHash<QUuid, Currentness> m_currentness;
    std::optional<KeptOrder> m_keptOrder;
};
