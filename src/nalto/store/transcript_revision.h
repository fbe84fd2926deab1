#pragma once
// One entry of a meeting's edit history: who changed which text, when, from what to what. Created
// by the store's edit operations, never changed afterwards, deleted only with its meeting.

#include "nalto/store/meeting_schema.h"
#include "platform/objectstore/record.h"

#include <QDateTime>
#include <QString>
#include <memory>
#include <optional>

class MeetingSession;

// Who made a change: the person using the app, or an AI app (by its name, when it gave one).
// Stored as a raw text ("user" or "assistant") and a client name.
struct RevisionAuthor {
    enum class Kind { assistant, user };
    Kind kind = Kind::user;
    std::optional<QString> client; // assistant only

    static RevisionAuthor user() { return {}; }
    static RevisionAuthor assistant(std::optional<QString> client) { return {Kind::assistant, std::move(client)}; }

    QString rawValue() const { return kind == Kind::assistant ? QStringLiteral("assistant") : QStringLiteral("user"); }
    // Only the exact text "assistant" is the assistant; its client name may be absent. Any other
    // text is the user, and a client name stored beside it is ignored.
    static RevisionAuthor decode(const QString& raw, const std::optional<QString>& client);

    friend bool operator==(const RevisionAuthor& a, const RevisionAuthor& b)
    {
        if (a.kind != b.kind)
            return false;
        return a.kind == Kind::user || a.client.value_or(QString()) == b.client.value_or(QString());
    }
};

class TranscriptRevision : public objectstore::Record {
public:
    struct Field {
        enum : int { at, fieldRaw, segmentStart, speakerLabel, oldValue, newValue, authorRaw, clientName, session };
    };

    // What a revision changed.
    enum class Kind { text, speakerName, reprocess, summary, summaryRewritten, onScreen, onScreenRewritten };
    static QString rawValue(Kind kind);
    // None for a text that is none of the seven raw texts.
    static std::optional<Kind> kindFromRaw(const QString& raw);

    TranscriptRevision(const QDateTime& at, Kind field, std::optional<double> segmentStart,
                       std::optional<QString> speakerLabel, std::optional<QString> oldValue,
                       std::optional<QString> newValue, const RevisionAuthor& author);
    explicit TranscriptRevision(StoredRecordTag);

    QDateTime at() const { return get<QDateTime>(Field::at); }
    QString fieldRaw() const { return get<QString>(Field::fieldRaw); }
    void setFieldRaw(const QString& v) { set(Field::fieldRaw, v); }
    std::optional<double> segmentStart() const { return getOptional<double>(Field::segmentStart); }
    std::optional<QString> speakerLabel() const { return getOptional<QString>(Field::speakerLabel); }
    std::optional<QString> oldValue() const { return getOptional<QString>(Field::oldValue); }
    std::optional<QString> newValue() const { return getOptional<QString>(Field::newValue); }
    QString authorRaw() const { return get<QString>(Field::authorRaw); }
    void setAuthorRaw(const QString& v) { set(Field::authorRaw, v); }
    std::optional<QString> clientName() const { return getOptional<QString>(Field::clientName); }
    void setClientName(const std::optional<QString>& v) { setOptional(Field::clientName, v); }

    std::shared_ptr<MeetingSession> session() const;
    void setSession(const std::shared_ptr<MeetingSession>& meeting);

    // The kind of change; a text that is none of the raw texts reads as `text`.
    Kind field() const { return kindFromRaw(fieldRaw()).value_or(Kind::text); }
    RevisionAuthor author() const { return RevisionAuthor::decode(authorRaw(), clientName()); }
};
