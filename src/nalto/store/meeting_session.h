#pragma once
// The stored meeting: one per recording, with its state, times, language, title, calendar link,
// people, summary and on-screen notes, and its turns, speaker events, edit history and attachment
// records. Read and written on the main thread through the store's main context; the search index
// reads its own copies through a context of its own.

#include "nalto/capture/meeting_app.h"
#include "nalto/model/session_state.h"
#include "nalto/store/meeting_schema.h"
#include "nalto/model/transcription_locale.h"
#include "platform/objectstore/record.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <memory>
#include <optional>
#include <vector>

class TranscriptSegment;
class SpeakerEventRecord;
class TranscriptRevision;
class MeetingAttachment;

using SpeakerTokenMap = QMap<QString, QStringList>;

class MeetingSession : public objectstore::Record {
public:
    struct Field {
        enum : int {
        id, platformRaw, stateRaw, startedAt, endedAt, localeIdentifier, resolvedLocaleIdentifier, title,
        errorMessage, micWarning, remoteWarning, audioDeletedAt, calendarEventID, calendarEventExternalID,
        renamedAt, generatedTitle, attendeeNames, participantNames, pauseOffsets, speakerNames,
        calendarEventTitle, calendarEventStart, calendarEventEnd, calendarEventLink, calendarLinkChosenAt,
        summaryMarkdown, summaryTokens, summaryFingerprint, summaryModel, summaryGeneratedAt, summaryEditedAt,
        summaryError, onScreenMarkdown, onScreenTokens, onScreenFingerprint, onScreenModel, onScreenGeneratedAt,
        onScreenEditedAt, onScreenError, segments, speakerEvents, revisions, attachments,
        };
    };

    // A new meeting in state "recording"; the store inserts it into a context.
    MeetingSession(const QUuid& id, Platform platform, const QDateTime& startedAt, TranscriptionLocale locale,
                   const QString& title);
    explicit MeetingSession(StoredRecordTag);

    // Stored fields.
    QUuid id() const { return get<QUuid>(Field::id); }
    QString platformRaw() const { return get<QString>(Field::platformRaw); }
    void setPlatformRaw(const QString& v) { set(Field::platformRaw, v); }
    QString stateRaw() const { return get<QString>(Field::stateRaw); }
    void setStateRaw(const QString& v) { set(Field::stateRaw, v); }
    QDateTime startedAt() const { return get<QDateTime>(Field::startedAt); }
    void setStartedAt(const QDateTime& v) { set(Field::startedAt, v); }
    std::optional<QDateTime> endedAt() const { return getOptional<QDateTime>(Field::endedAt); }
    void setEndedAt(const std::optional<QDateTime>& v) { setOptional(Field::endedAt, v); }
    QString localeIdentifier() const { return get<QString>(Field::localeIdentifier); }
    void setLocaleIdentifier(const QString& v) { set(Field::localeIdentifier, v); }
    std::optional<QString> resolvedLocaleIdentifier() const { return getOptional<QString>(Field::resolvedLocaleIdentifier); }
    void setResolvedLocaleIdentifier(const std::optional<QString>& v) { setOptional(Field::resolvedLocaleIdentifier, v); }
    QString title() const { return get<QString>(Field::title); }
    void setTitle(const QString& v) { set(Field::title, v); }
    std::optional<QString> errorMessage() const { return getOptional<QString>(Field::errorMessage); }
    void setErrorMessage(const std::optional<QString>& v) { setOptional(Field::errorMessage, v); }
    std::optional<QString> micWarning() const { return getOptional<QString>(Field::micWarning); }
    void setMicWarning(const std::optional<QString>& v) { setOptional(Field::micWarning, v); }
    std::optional<QString> remoteWarning() const { return getOptional<QString>(Field::remoteWarning); }
    void setRemoteWarning(const std::optional<QString>& v) { setOptional(Field::remoteWarning, v); }
    std::optional<QDateTime> audioDeletedAt() const { return getOptional<QDateTime>(Field::audioDeletedAt); }
    void setAudioDeletedAt(const std::optional<QDateTime>& v) { setOptional(Field::audioDeletedAt, v); }
    std::optional<QString> calendarEventID() const { return getOptional<QString>(Field::calendarEventID); }
    void setCalendarEventID(const std::optional<QString>& v) { setOptional(Field::calendarEventID, v); }
    std::optional<QString> calendarEventExternalID() const { return getOptional<QString>(Field::calendarEventExternalID); }
    void setCalendarEventExternalID(const std::optional<QString>& v) { setOptional(Field::calendarEventExternalID, v); }
    std::optional<QDateTime> renamedAt() const { return getOptional<QDateTime>(Field::renamedAt); }
    void setRenamedAt(const std::optional<QDateTime>& v) { setOptional(Field::renamedAt, v); }
    std::optional<QString> generatedTitle() const { return getOptional<QString>(Field::generatedTitle); }
    void setGeneratedTitle(const std::optional<QString>& v) { setOptional(Field::generatedTitle, v); }
    QStringList attendeeNames() const { return get<QStringList>(Field::attendeeNames); }
    void setAttendeeNames(const QStringList& v) { set(Field::attendeeNames, v); }
    QStringList participantNames() const { return get<QStringList>(Field::participantNames); }
    void setParticipantNames(const QStringList& v) { set(Field::participantNames, v); }
    QList<double> pauseOffsets() const { return get<QList<double>>(Field::pauseOffsets); }
    void setPauseOffsets(const QList<double>& v) { set(Field::pauseOffsets, v); }
    QMap<QString, QString> speakerNames() const { return get<QMap<QString, QString>>(Field::speakerNames); }
    void setSpeakerNames(const QMap<QString, QString>& v) { set(Field::speakerNames, v); }
    std::optional<QString> calendarEventTitle() const { return getOptional<QString>(Field::calendarEventTitle); }
    void setCalendarEventTitle(const std::optional<QString>& v) { setOptional(Field::calendarEventTitle, v); }
    std::optional<QDateTime> calendarEventStart() const { return getOptional<QDateTime>(Field::calendarEventStart); }
    void setCalendarEventStart(const std::optional<QDateTime>& v) { setOptional(Field::calendarEventStart, v); }
    std::optional<QDateTime> calendarEventEnd() const { return getOptional<QDateTime>(Field::calendarEventEnd); }
    void setCalendarEventEnd(const std::optional<QDateTime>& v) { setOptional(Field::calendarEventEnd, v); }
    std::optional<QString> calendarEventLink() const { return getOptional<QString>(Field::calendarEventLink); }
    void setCalendarEventLink(const std::optional<QString>& v) { setOptional(Field::calendarEventLink, v); }
    std::optional<QDateTime> calendarLinkChosenAt() const { return getOptional<QDateTime>(Field::calendarLinkChosenAt); }
    void setCalendarLinkChosenAt(const std::optional<QDateTime>& v) { setOptional(Field::calendarLinkChosenAt, v); }
    std::optional<QString> summaryMarkdown() const { return getOptional<QString>(Field::summaryMarkdown); }
    void setSummaryMarkdown(const std::optional<QString>& v) { setOptional(Field::summaryMarkdown, v); }
    SpeakerTokenMap summaryTokens() const { return get<SpeakerTokenMap>(Field::summaryTokens); }
    void setSummaryTokens(const SpeakerTokenMap& v) { set(Field::summaryTokens, v); }
    std::optional<QString> summaryFingerprint() const { return getOptional<QString>(Field::summaryFingerprint); }
    void setSummaryFingerprint(const std::optional<QString>& v) { setOptional(Field::summaryFingerprint, v); }
    std::optional<QString> summaryModel() const { return getOptional<QString>(Field::summaryModel); }
    void setSummaryModel(const std::optional<QString>& v) { setOptional(Field::summaryModel, v); }
    std::optional<QDateTime> summaryGeneratedAt() const { return getOptional<QDateTime>(Field::summaryGeneratedAt); }
    void setSummaryGeneratedAt(const std::optional<QDateTime>& v) { setOptional(Field::summaryGeneratedAt, v); }
    std::optional<QDateTime> summaryEditedAt() const { return getOptional<QDateTime>(Field::summaryEditedAt); }
    void setSummaryEditedAt(const std::optional<QDateTime>& v) { setOptional(Field::summaryEditedAt, v); }
    std::optional<QString> summaryError() const { return getOptional<QString>(Field::summaryError); }
    void setSummaryError(const std::optional<QString>& v) { setOptional(Field::summaryError, v); }
    std::optional<QString> onScreenMarkdown() const { return getOptional<QString>(Field::onScreenMarkdown); }
    void setOnScreenMarkdown(const std::optional<QString>& v) { setOptional(Field::onScreenMarkdown, v); }
    SpeakerTokenMap onScreenTokens() const { return get<SpeakerTokenMap>(Field::onScreenTokens); }
    void setOnScreenTokens(const SpeakerTokenMap& v) { set(Field::onScreenTokens, v); }
    std::optional<QString> onScreenFingerprint() const { return getOptional<QString>(Field::onScreenFingerprint); }
    void setOnScreenFingerprint(const std::optional<QString>& v) { setOptional(Field::onScreenFingerprint, v); }
    std::optional<QString> onScreenModel() const { return getOptional<QString>(Field::onScreenModel); }
    void setOnScreenModel(const std::optional<QString>& v) { setOptional(Field::onScreenModel, v); }
    std::optional<QDateTime> onScreenGeneratedAt() const { return getOptional<QDateTime>(Field::onScreenGeneratedAt); }
    void setOnScreenGeneratedAt(const std::optional<QDateTime>& v) { setOptional(Field::onScreenGeneratedAt, v); }
    std::optional<QDateTime> onScreenEditedAt() const { return getOptional<QDateTime>(Field::onScreenEditedAt); }
    void setOnScreenEditedAt(const std::optional<QDateTime>& v) { setOptional(Field::onScreenEditedAt, v); }
    std::optional<QString> onScreenError() const { return getOptional<QString>(Field::onScreenError); }
    void setOnScreenError(const std::optional<QString>& v) { setOptional(Field::onScreenError, v); }

    // The four lists, in no defined order (the sorted views below give display order).
    std::vector<std::shared_ptr<TranscriptSegment>> segments() const;
    std::vector<std::shared_ptr<SpeakerEventRecord>> speakerEvents() const;
    std::vector<std::shared_ptr<TranscriptRevision>> revisions() const;
    std::vector<std::shared_ptr<MeetingAttachment>> attachments() const;
    // The same lists, or the store's error when one cannot be read: for the store's operations that
    // act on what a list holds (record.h).
    objectstore::Fetched<TranscriptSegment> readSegments() const;
    objectstore::Fetched<TranscriptRevision> readRevisions() const;
    objectstore::Fetched<MeetingAttachment> readAttachments() const;

    // Typed views of the raw texts; texts that are none of the raw texts read as the fallback.
    SessionState state() const;             // fallback: failed
    Platform platform() const;              // fallback: unknown
    void setPlatform(Platform platform);
    TranscriptionLocale locale() const;     // fallback: "auto"
    // The chosen language, or when it is "auto" the resolved one (none when absent or unknown).
    std::optional<TranscriptionLocale> effectiveLocale() const;

    // endedAt - startedAt, never clamped; absent while the recording runs.
    std::optional<double> duration() const;
    bool hasAudio() const { return !audioDeletedAt().has_value(); }
    bool hasEditedSegments() const;

    // What the turns hold, as a value that moves with any change of a turn and with a turn put in or
    // taken out (record.h); the meeting's own fields leave it.
    objectstore::ListRevision turnsRevision() const;
    objectstore::ListRevision attachmentsRevision() const;

    // Turns by start, then mic before other tracks, then end, then text (canonically equivalent
    // texts compare equal); stable.
    std::vector<std::shared_ptr<TranscriptSegment>> sortedSegments() const;
    // By addedAt, earliest first; stable.
    std::vector<std::shared_ptr<MeetingAttachment>> attachmentsSorted() const;
    // By at, latest first; stable.
    std::vector<std::shared_ptr<TranscriptRevision>> sortedRevisions() const;

    // The summary and the on-screen notes with names in place of speaker tokens: "@ME" becomes
    // `userName`, a mapped token its labels' names joined with " / ", any other token the word for
    // an unknown speaker in the meeting's language. None when the text is absent, or when the
    // meeting is deleted or held by no context.
    std::optional<QString> summaryWithNames(const QString& userName) const;
    std::optional<QString> onScreenWithNames(const QString& userName) const;
    std::optional<QString> renderingTokens(int markdownField, int tokensField, const QString& userName) const;
};

// "Someone", "Jemand", "Alguien", "Quelqu’un", "Qualcuno", "Noen", "Ktoś", "Alguém".
QString unknownSpeakerWord(TranscriptionLocale locale);
