#pragma once
// A stored turn of a transcript and a stored speaker event, both owned by a meeting, and the plain
// value form of a turn (`MergedSegment`) that the transcription pipeline produces and several views
// read back.

#include "nalto/model/audio_track.h"
#include "nalto/dictionary/glossary_matcher.h"
#include "nalto/store/meeting_schema.h"
#include "nalto/model/merged_segment.h"
#include "nalto/store/transcript_revision.h"
#include "platform/objectstore/record.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class MeetingSession;

class TranscriptSegment : public objectstore::Record {
public:
    struct Field {
        enum : int {
            start, end, speaker, text, trackRaw, confidence, editedAt, editorRaw, editorClient, originalText,
            originalConfidence, dictionaryRepairsData, originalDictionaryRepairsData, session,
        };
    };

    TranscriptSegment(double start, double end, const QString& speaker, const QString& text, AudioTrack track,
                      std::optional<double> confidence, const std::vector<GlossaryMatcher::Repair>& repairs);
    explicit TranscriptSegment(StoredRecordTag);
    // A stored turn made from a merged one; edit marks and kept originals start empty.
    static std::shared_ptr<TranscriptSegment> from(const MergedSegment& merged);

    double start() const { return get<double>(Field::start); }
    void setStart(double v) { set(Field::start, v); }
    double end() const { return get<double>(Field::end); }
    void setEnd(double v) { set(Field::end, v); }
    QString speaker() const { return get<QString>(Field::speaker); }
    void setSpeaker(const QString& v) { set(Field::speaker, v); }
    QString text() const { return get<QString>(Field::text); }
    void setText(const QString& v) { set(Field::text, v); }
    QString trackRaw() const { return get<QString>(Field::trackRaw); }
    void setTrackRaw(const QString& v) { set(Field::trackRaw, v); }
    std::optional<double> confidence() const { return getOptional<double>(Field::confidence); }
    void setConfidence(const std::optional<double>& v) { setOptional(Field::confidence, v); }
    std::optional<QDateTime> editedAt() const { return getOptional<QDateTime>(Field::editedAt); }
    void setEditedAt(const std::optional<QDateTime>& v) { setOptional(Field::editedAt, v); }
    std::optional<QString> editorRaw() const { return getOptional<QString>(Field::editorRaw); }
    void setEditorRaw(const std::optional<QString>& v) { setOptional(Field::editorRaw, v); }
    std::optional<QString> editorClient() const { return getOptional<QString>(Field::editorClient); }
    void setEditorClient(const std::optional<QString>& v) { setOptional(Field::editorClient, v); }
    std::optional<QString> originalText() const { return getOptional<QString>(Field::originalText); }
    void setOriginalText(const std::optional<QString>& v) { setOptional(Field::originalText, v); }
    std::optional<double> originalConfidence() const { return getOptional<double>(Field::originalConfidence); }
    void setOriginalConfidence(const std::optional<double>& v) { setOptional(Field::originalConfidence, v); }
    std::optional<QByteArray> dictionaryRepairsData() const { return getOptional<QByteArray>(Field::dictionaryRepairsData); }
    void setDictionaryRepairsData(const std::optional<QByteArray>& v) { setOptional(Field::dictionaryRepairsData, v); }
    std::optional<QByteArray> originalDictionaryRepairsData() const
    {
        return getOptional<QByteArray>(Field::originalDictionaryRepairsData);
    }
    void setOriginalDictionaryRepairsData(const std::optional<QByteArray>& v)
    {
        setOptional(Field::originalDictionaryRepairsData, v);
    }

    std::shared_ptr<MeetingSession> session() const;
    // The meeting, none, or the store's error when it cannot be read (record.h).
    brisko::Result<std::shared_ptr<MeetingSession>, objectstore::StoreError> readSession() const;
    void setSession(const std::shared_ptr<MeetingSession>& meeting);

    // Only the exact text "mic" is the microphone; anything else reads as the meeting audio.
    AudioTrack track() const { return trackRaw() == u"mic" ? AudioTrack::Mic : AudioTrack::Remote; }
    // Who made the last edit; none while the turn has no edit time.
    std::optional<RevisionAuthor> editor() const;
    // The repairs kept as JSON; bytes that do not decode read as none and stay stored as they are.
    // Writing an empty list empties the field (never "[]").
    std::vector<GlossaryMatcher::Repair> dictionaryRepairs() const;
    void setDictionaryRepairs(const std::vector<GlossaryMatcher::Repair>& repairs);

    // The value form: stored fields as they are, with no repairs (the bytes are not decoded).
    MergedSegment merged() const;
};

// Someone in the meeting window starting or stopping to speak, at seconds from the recording start.
class SpeakerEventRecord : public objectstore::Record {
public:
    struct Field {
        enum : int { at, name, speaking, session };
    };

    SpeakerEventRecord(double at, const QString& name, bool speaking);
    explicit SpeakerEventRecord(StoredRecordTag);

    double at() const { return get<double>(Field::at); }
    QString name() const { return get<QString>(Field::name); }
    bool speaking() const { return get<bool>(Field::speaking); }

    std::shared_ptr<MeetingSession> session() const;
    void setSession(const std::shared_ptr<MeetingSession>& meeting);
};

// A stored turn as the views that only read it see it, read without making its record: its fields
// (no repairs) and its last edit.
struct StoredTurn {
    MergedSegment turn;
    std::optional<QDateTime> editedAt;
    std::optional<RevisionAuthor> editor; // none while the turn has no edit time

    static StoredTurn of(const TranscriptSegment& segment);
    bool operator==(const StoredTurn&) const = default;
};

// The display order of a meeting's turns: by start, the microphone's before the meeting audio's, by
// end, then by the code points of the canonically composed text; turns equal in all of these keep the
// order they are given in. `keys` are in that given order, and `text(i)` is asked only for turns that
// tie on the rest (seldom). Answers the indexes into `keys` in display order.
struct TurnSortKey {
    double start = 0;
    bool mic = false;
    double end = 0;
};
std::vector<std::size_t> displayOrder(const std::vector<TurnSortKey>& keys,
                                      const std::function<QString(std::size_t)>& text);

// Repairs as stored in a turn: a JSON array of {"term", "heard", "occurrence"}.
std::vector<GlossaryMatcher::Repair> decodeRepairs(const QByteArray& data, bool* ok = nullptr);
std::optional<QByteArray> encodeRepairs(const std::vector<GlossaryMatcher::Repair>& repairs);
