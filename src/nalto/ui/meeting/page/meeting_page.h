#pragma once
// One meeting's page in the dashboard's detail column: a scroll area whose column (at most 900 px wide,
// padded 24, 20 px between sections) stacks the header, the first-meeting tip, the failure notice with
// "Retry", the calendar and Speakers row, the summary, On screen and attachments sections and the
// transcript; and above it the find bar while the meeting is done and the sidebar's search has
// settled on a query. It keeps what those share: whether the transcript is expanded, and the find
// result with its current match, and it scrolls to a find match, an attachment's transcript row or the
// attachments section. It publishes its meeting as the window's focused meeting while it shows, and
// Esc takes the window to Today. It writes no meeting: Retry goes to the coordinator. A deleted meeting
// leaves the page empty. Main thread.
//
// The summary section holds the Summary card, the On screen section the On screen card and the
// attachments section the Attachments card (given a coordinator), which open attachments through the page's previewer and its viewer window; files
// dropped on the page are attached to its meeting. Sections whose cards come later stay empty and
// hidden until a card is put in them; scroll targets
// are child widgets named "attachments", "find-summary-<block>" and "find-onscreen-<line>", and the
// transcript pane's rows.

#include "nalto/ui/state/dashboard_state.h"
#include "nalto/ui/meeting/meeting_find.h"
#include "nalto/ui/meeting/session_menu.h"
#include "nalto/ui/meeting/transcript_pane.h"
#include "nalto/sessions/orchestrator/session_orchestrator.h"
#include "nalto/store/session_store.h"
#include "nalto/system/app_settings.h"
#include "nalto/ui/meeting/transcript/transcript_player.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QDialog;
class QLabel;
class QPropertyAnimation;
class QPushButton;
class QScrollArea;
class QUndoStack;
class QVBoxLayout;

namespace nalto::ui {
class Banner;
class DashboardState;
class Dialogs;
class OnScreenCard;
class SheetLayout;
class SummaryCard;
} // namespace nalto::ui
class SummaryModel;
namespace platform {
class UserDefaults;
}

namespace nalto::ui {

class AttachmentDropTarget;
class AttachmentPreviewer;
class AttachmentViewer;
class AttachmentsCard;
class CalendarCard;
class FindBar;
class FirstMeetingTip;
class SpeakersCard;
class MeetingHeader;

class MeetingPage : public QWidget {
    Q_OBJECT
public:
    // The user defaults the page reads: the first-run setup was shown, and the tip was dismissed.
    static constexpr QLatin1StringView setupShownKey = AppSettings::Key::setupShown;
    static constexpr QLatin1StringView firstMeetingTipSeenKey = AppSettings::Key::firstMeetingTipSeen;
    // The pauses before a scroll: to a new query's first match, and to an attachment's transcript row.
    static constexpr int findScrollDelayMs = 50;
    static constexpr int transcriptRowDelayMs = 80;
    // How long a scroll glides.
    static constexpr int scrollDurationMs = 200;

    // The parts of the recording coordinator that the page and its cards use.
    struct Parts {
        // Its settings and revision.
        SessionOrchestrator& coordinator;
        MeetingRecorder& recording;
        // The work after a call, with its passes.
        AfterCallWork& work;
        MeetingEdits& edits;
    };

    struct Environment {
        ui::DashboardState& dashboard;
        SessionStore& store;
        platform::UserDefaults& defaults;
        // The name "@ME" and the microphone's turns stand for; it changes with the defaults' "userName".
        std::function<QString()> userName;
        // The recording coordinator's parts: the summary's and On screen's status, the summaries setting,
        // the edits and Retry; none: stored texts count as current, summaries as off, nothing can be
        // edited, and Retry does nothing.
        std::optional<Parts> parts = {};
        // The transcript pane; none: the transcript view.
        std::function<TranscriptPane*(QWidget* parent)> makeTranscript = {};
        // Where the page's questions are asked (a new language, where to export, regenerating an edited
        // summary); none: the header does not ask, the Summary card uses message boxes.
        ui::Dialogs* dialogs = nullptr;
        // The summary model's download state for the Summary card; none: the coordinator's view of it.
        const SummaryModel* summaryModel = nullptr;
        // What the "More" menu opens the window with.
        ui::OpenWindow openWindow = {};
        // Where voice samples sound; none: PipeWire's default sink.
        ui::SoundOutput soundOutput = {};
        // The app's last answer to whether it may read the accessibility tree; none: it may.
        std::function<bool()> accessibilityTrusted = {};
        // The window's undo stack: dictionary lines added from the transcript are undone there.
        QUndoStack* undoStack = nullptr;
    };

    explicit MeetingPage(Environment environment, QWidget* parent = nullptr);
    ~MeetingPage() override;

    // The meeting shown; another meeting (or none) starts its page afresh: expansion and find.
    void setMeeting(const SessionStore::MeetingPtr& meeting);
    const SessionStore::MeetingPtr& meeting() const { return m_meeting; }
    // Whether the meeting is gone (deleted, or no longer in a store context): the page shows nothing.
    bool showsNothing() const;

    // --- Find.
    // The text find looks for: the settled search while the meeting is done, else empty.
    QString query() const;
    const MeetingFind& find() const { return m_find; }
    std::optional<std::int64_t> currentMatch() const { return m_current; }
    // The current match's spot in the summary blocks and the On screen lines (for their cards).
    std::optional<SearchHighlight::Spot> summarySpot() const;
    std::optional<SearchHighlight::Spot> onScreenSpot() const;
    // -1 or +1, wrapping around, then scrolls to the new current match.
    void stepMatch(int by);
    FindBar* findBar() const { return m_findBar; }
    bool showsFindBar() const;

    // --- The transcript.
    // Whether the transcript is expanded (it shows its rows also collapsed when it may not collapse).
    bool transcriptExpanded() const;
    void setTranscriptExpanded(bool expanded);
    // It may collapse only while the summary card shows.
    bool showsSummary() const;
    TranscriptPane* transcript() const { return m_transcript; }
    // Expands the transcript and, 80 ms later, centres the attachment's row.
    void showInTranscript(const QUuid& attachment);
    // Brings the turn's row into view at once.
    void scrollToTurn(const objectstore::PersistentId& turn);

    // --- The attachments.
    // Every raise brings the attachments section to the top (the header's attachment count raises it).
    int showAttachmentsRequest() const { return m_showAttachmentsRequest; }
    void requestShowAttachments();

    // --- The parts, for the cards that come later and for tests.
    QScrollArea* scrollArea() const { return m_scroll; }
    QWidget* column() const { return m_column; }
    QLabel* titleLabel() const;
    MeetingHeader* header() const { return m_header; }
    QWidget* tip() const { return m_tip; }
    FirstMeetingTip* tipCard() const { return m_tipCard; }
    QWidget* failureNotice() const { return m_failure; }
    QPushButton* retryButton() const { return m_retry; }
    // The note of a run that failed over the meeting's transcript, with its Dismiss button.
    QWidget* reprocessFailureNotice() const { return m_reprocessFailure; }
    QWidget* calendarRow() const { return m_calendarRow; }
    CalendarCard* calendarCard() const { return m_calendarCard; }
    // The Speakers card beside it (given a coordinator), and the page's player of voice samples,
    // stopped when the page leaves the screen or shows another meeting.
    SpeakersCard* speakersCard() const { return m_speakersCard; }
    ui::TranscriptPlayer& player() const { return *m_player; }
    QWidget* summarySection() const { return m_summarySection; }
    // The Summary card in the summary section; none without a coordinator.
    ui::SummaryCard* summaryCard() const { return m_summaryCard; }
    QWidget* onScreenSection() const { return m_onScreenSection; }
    // The On screen card in the On screen section; none without a coordinator.
    ui::OnScreenCard* onScreenCard() const { return m_onScreenCard; }
    QWidget* attachmentsSection() const { return m_attachmentsSection; }
    // The Attachments card in the attachments section; none without a coordinator.
    AttachmentsCard* attachmentsCard() const { return m_attachmentsCard; }
    // Opens attachments for the page's cards and the transcript's attachment rows; reset when the
    // meeting changes or the page goes away.
    AttachmentPreviewer& previewer() const { return *m_previewer; }
    // The window that shows what the previewer opened.
    AttachmentViewer* viewer() const { return m_viewer; }
    // Takes files dropped on the page; none without a coordinator.
    AttachmentDropTarget* dropTarget() const { return m_dropTarget; }
    // The slot the window puts in its toolbar for the header's actions while the page shows.
    QWidget* toolbarSlot() const { return m_toolbarSlot; }
    // The history sheet while the dashboard asks for this meeting's history.
    ui::SheetLayout* historySheet() const;
    // Shows what changed in sections a card was put into.
    void refreshSections();

signals:
    // A scroll began, gliding to `value` of the vertical scroll bar (jumps say so too).
    void scrollStarted(int value);
    // The find result or its current match changed.
    void findChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    enum class Anchor { centre, top };
    void storeChanged();
    void followQuery();
    void newQuery();
    void computeFind();
    void refreshFind();
    void scrollToCurrentMatch();
    void scrollToNamed(const QString& name, Anchor anchor);
    void scrollToRow(const TranscriptRow& row, Anchor anchor, bool animated);
    void scrollToRect(const QRect& inColumn, Anchor anchor, bool animated);
    void layOutNow();
    bool expandedByDefault() const;
    MeetingPasses::PassStatus::Kind summaryKind() const;
    MeetingPasses::PassStatus::Kind onScreenKind() const;
    void showFind();
    void publishFocus();
    void followHistory();
    void retry();

    Environment m_env;
    SessionStore::MeetingPtr m_meeting;
    MeetingFind m_find;
    // What m_find was computed from: the same copies and query give the same result.
    FindSource m_findSource;
    QString m_findQuery;
    std::optional<std::int64_t> m_current;
    QString m_query;
    std::optional<bool> m_transcriptExpanded;
    int m_showAttachmentsRequest = 0;
    bool m_publishedFocus = false;

    FindBar* m_findBar = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_column = nullptr;
    QVBoxLayout* m_sections = nullptr;
    MeetingHeader* m_header = nullptr;
    QWidget* m_tip = nullptr;
    FirstMeetingTip* m_tipCard = nullptr;
    QWidget* m_failure = nullptr;
    QString m_failureMessage;
    QPushButton* m_retry = nullptr;
    QWidget* m_reprocessFailure = nullptr;
    QString m_reprocessFailureNote;
    QWidget* m_calendarRow = nullptr;
    CalendarCard* m_calendarCard = nullptr;
    SpeakersCard* m_speakersCard = nullptr;
    ui::TranscriptPlayer* m_player = nullptr;
    QWidget* m_summarySection = nullptr;
    ui::SummaryCard* m_summaryCard = nullptr;
    QWidget* m_onScreenSection = nullptr;
    ui::OnScreenCard* m_onScreenCard = nullptr;
    QWidget* m_attachmentsSection = nullptr;
    AttachmentsCard* m_attachmentsCard = nullptr;
    AttachmentPreviewer* m_previewer = nullptr;
    AttachmentViewer* m_viewer = nullptr;
    AttachmentDropTarget* m_dropTarget = nullptr;
    TranscriptPane* m_transcript = nullptr;
    QWidget* m_toolbarSlot = nullptr;
    QPropertyAnimation* m_scrolling = nullptr;
    QPointer<QDialog> m_history; // a ui::SheetLayout
};

} // namespace nalto::ui
