#pragma once
// The changes made to a stored meeting after it was made, by the user, an AI app or the app's own
// passes: what it is called and which calendar event it belongs to, its language, its attached
// files, its deletion, and what it says (a turn's text, speaker names, the summary and the On screen
// text, restoring turns as transcribed, and storing generated texts over edited ones).
//
// Every path that replaces what a person or an AI app wrote leaves a revision in the meeting's
// history. Blank or unchanged input changes nothing and is no error. Each edit saves once through
// its store (SessionStore::save(), so `saves`, `changes` and the notices stay the store's); a failed
// save rolls the context back, so a failed edit leaves no trace.
//
// The store's edits are `SessionStore::edits()`.

#include "base/result.h"
#include "nalto/attachments/session_attachments.h"
#include "nalto/calendar/calendar_event.h"
#include "nalto/model/transcription_locale.h"
#include "nalto/onscreen/on_screen_text.h"
#include "nalto/store/meeting_attachment.h"
#include "nalto/store/meeting_session.h"
#include "nalto/store/session_store_error.h"
#include "nalto/store/transcript_revision.h"
#include "nalto/store/transcript_segment.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

class SessionStore;

class SessionEdits {
public:
    using Status = brisko::Status<SessionStoreError>;
    template <typename T>
    using Result = brisko::Result<T, SessionStoreError>;
    using MeetingPtr = std::shared_ptr<MeetingSession>;
    using TurnPtr = std::shared_ptr<TranscriptSegment>;

    explicit SessionEdits(SessionStore& store);

    // Calendar link and titles.
    Status setCalendarEvent(const CalendarEvent& event, const MeetingPtr& meeting, bool chosenByUser);
    // Does not save; the caller does.
    void clearCalendarEvent(const MeetingPtr& meeting);
    Status updateTitle(const QString& appName, Platform platform, const MeetingPtr& meeting);
    Status rename(const MeetingPtr& meeting, const QString& title);
    Status applyGeneratedTitle(const QString& title, const MeetingPtr& meeting);
    bool canUseGeneratedTitle(const MeetingPtr& meeting) const;
    // "<app> meeting", or "Meeting" without an app.
    static QString appDefaultTitle(const std::optional<QString>& appName);
    // "Zoom meeting", "Google Meet meeting", "Slack huddle meeting", or "Meeting".
    static QString platformDefaultTitle(Platform platform);

    // The language the meeting was recorded in.
    Status setLanguage(TranscriptionLocale locale, const MeetingPtr& meeting);

    // Attached files.
    Result<std::shared_ptr<MeetingAttachment>> addAttachment(const SessionAttachments::Stored& file,
                                                             std::optional<double> offset, const QDateTime& addedAt,
                                                             const MeetingPtr& meeting);
    // Removes the record, then (once that is saved) its files in `attachmentsFolder`.
    Status removeAttachment(const std::shared_ptr<MeetingAttachment>& attachment, const QString& attachmentsFolder);

    // Removes the meeting's folders, then the record with its children. A failure leaves the
    // record; when the meeting's audio is gone by then, it is marked as deleted.
    Status deleteSession(const MeetingPtr& meeting);

    // Edits of what a meeting says, each leaving its revisions.
    Result<bool> correctText(const TurnPtr& turn, const QString& text, const RevisionAuthor& author);
    // Several turns' texts at once: every revision is written and the store saves once, so a failure
    // leaves every turn as it was. Answers how many turns changed.
    Result<int> correctTexts(const std::vector<std::pair<TurnPtr, QString>>& edits, const RevisionAuthor& author);
    // Puts a turn back to its text as transcribed; does not save (the caller does).
    void restoreOriginal(const TurnPtr& turn);
    Status restoreOriginalTranscript(const MeetingPtr& meeting);
    // Gives the labels the name (none or blank: their labels show again); one revision per label
    // whose name changed.
    Status renameSpeaker(const std::optional<QString>& name, const QStringList& labels, const MeetingPtr& meeting,
                         const RevisionAuthor& author);
    Result<bool> updateSummary(const MeetingPtr& meeting, const QString& text, const QString& userName,
                               const RevisionAuthor& author);
    // A refused On screen text (its line rules) or a failed save.
    struct OnScreenEditError {
        std::variant<OnScreenText::InputError, SessionStoreError> cause;
        QString description() const;
    };
    brisko::Result<bool, OnScreenEditError> updateOnScreen(const MeetingPtr& meeting, const QString& text,
                                                           const QString& userName, const RevisionAuthor& author);
    // The summary and, when one is given, the On screen text in one save: the On screen text is
    // checked against the meeting's length before anything changes, and a failure saves neither.
    struct TextsChanged {
        bool summary = false;
        bool onScreen = false;
    };
    brisko::Result<TextsChanged, OnScreenEditError> updateSummaryAndOnScreen(const MeetingPtr& meeting,
                                                                            const QString& summary,
                                                                            const std::optional<QString>& onScreen,
                                                                            const QString& userName,
                                                                            const RevisionAuthor& author);
    // Generated texts; an edited text they replace stays readable in the history.
    Status storeSummary(const QString& markdown, const SpeakerTokenMap& tokens, const QString& fingerprint,
                        const QString& model, const MeetingPtr& meeting);
    Status storeOnScreen(const QString& markdown, const SpeakerTokenMap& tokens, const QString& fingerprint,
                         const QString& model, const MeetingPtr& meeting);

private:
    // The stored fields of one generated text (the summary or the On screen text) and the history
    // entry its regeneration leaves over an edited text.
    struct GeneratedTextFields {
        int markdown, tokens, fingerprint, model, generatedAt, editedAt, error;
        TranscriptRevision::Kind rewritten;
    };
    static const GeneratedTextFields summaryFields;
    static const GeneratedTextFields onScreenFields;
    Status storeGenerated(const GeneratedTextFields& fields, const QString& markdown, const SpeakerTokenMap& tokens,
                          const QString& fingerprint, const QString& model, const MeetingPtr& meeting);

    // The edits' changes without the save.
    Result<bool> applyText(const TurnPtr& turn, const QString& text, const RevisionAuthor& author);
    bool applySummary(const MeetingPtr& meeting, const QString& text, const QString& userName,
                      const RevisionAuthor& author);
    bool applyOnScreen(const MeetingPtr& meeting, const QString& normalised, const QString& userName,
                       const RevisionAuthor& author);
    void forgetScreen(const MeetingAttachment& removed, const MeetingPtr& meeting);

    SessionStore& m_store;
};
