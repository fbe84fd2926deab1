#pragma once
// The transcript pane of a meeting's page: a heading that folds the transcript in and out (with the
// number of turns while folded, and the hint that turns can be corrected), notices about sound the
// recording is missing, then, while unfolded, a placeholder while there is nothing to list (the live
// transcript, a progress line, or "No speech was recognised.") and the list of rows. The list is a
// model over the layout's rows and one view that paints the exposed rows from cached text layouts; it
// has no scroll bars of its own and stands at its full height in the page's scroll area. Turns are
// selected with the mouse and the arrow keys (the selected turn scrolled into view), text in a turn is
// selected by dragging or a double click and copied with Ctrl+C; a turn's menu copies or restores it.
// In a done meeting a press on a turn selects it and a click gives the list the keyboard; a turn is
// corrected in place (its pencil, its menu, Return or E), and after a save the row offers the words the
// correction brought in for the dictionary, then to fix the meeting's other turns with a line added.
// Main thread.

#include "nalto/ui/meeting/transcript_pane.h"
#include "nalto/model/session_state.h"
#include "nalto/system/app_settings.h"
#include "nalto/ui/meeting/transcript/transcript_layout.h"
#include "nalto/ui/meeting/transcript/turn_click_watcher.h"
#include "nalto/ui/meeting/transcript/word_fix.h"
#include "nalto/ui/meeting/transcript/word_fix_popover.h"
#include "nalto/ui/meeting/transcript/word_fix_watcher.h"

#include <QAbstractListModel>
#include <QHash>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class MeetingAttachment;
class QLabel;
class QMenu;
class QTextLayout;
class QToolButton;
class QUndoStack;
class MeetingEdits;
class MeetingRecorder;
class SessionOrchestrator;
class SessionStore;

namespace nalto::ui {
class CardNotice;
class DashboardState;
} // namespace nalto::ui
namespace platform {
class UserDefaults;
}

namespace nalto::ui {

class CorrectionEditor;
class LiveTranscriptView;
class TurnFooter;
class TurnList;

// The layout's rows as a list model, reset with every new layout.
class TranscriptRowsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { kindRole = Qt::UserRole + 1 };

    using QAbstractListModel::QAbstractListModel;

    void setLayout(std::shared_ptr<const Layout> layout);
    const Layout* layout() const { return m_layout.get(); }
    const Row& row(int index) const { return m_layout->rows[std::size_t(index)]; }
    // The row of an identity; -1 without it.
    int rowOf(const RowID& id) const { return m_index.value(id, -1); }

    int rowCount(const QModelIndex& parent = {}) const override;
    // Display: the row as words (a header's name, a turn's stored text, an event row's label);
    // AccessibleTextRole: what assistive technology reads for it.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    std::shared_ptr<const Layout> m_layout;
    QHash<RowID, int> m_index;
};

// The texts of the rows.
QString pauseLabel(const PauseSpan& span);
QString pauseToolTip(const PauseSpan& span);
QString attachmentLabel(const MeetingAttachment& attachment);
QString attachmentToolTip(const MeetingAttachment& attachment);
// What assistive technology reads for a turn: "Ana, 01:05, " and the stored text.
QString turnAccessibleName(const TurnRow& row);
// Whether a turn is of low confidence (below 0.45; none never is) and the text it is drawn with.
bool isUnclear(const TranscriptSegment& segment);
QString displayedText(const TranscriptSegment& segment);

// The find hits drawn in a turn whose text is `length` UTF-16 units long: in their order, up to the
// first that starts before the previous one ends or runs past the text.
std::vector<Highlight> appliedHighlights(const std::vector<Highlight>& hits, qsizetype length);
// Whether the silent-call notice shows on a meeting's page: only the meeting recording now, while the
// call's side has not been heard.
bool showsSilentCallNotice(SessionState state, bool remoteSilent, const std::optional<QUuid>& recording,
                           const QUuid& meeting);

class TranscriptView : public ui::TranscriptPane {
    Q_OBJECT
public:
    static constexpr QLatin1StringView editHintSeenKey = AppSettings::Key::transcriptEditHintSeen;

    struct Environment {
        SessionStore& store;
        // The coordinator's revision, after which the view reads the meeting again; none: only the
        // store's changes.
        SessionOrchestrator* orchestrator = nullptr;
        // Live previews, whether the call is silent, the meeting recording now; none: no live
        // transcript and no silent-call notice.
        MeetingRecorder* recording = nullptr;
        // Corrections and restores; none: the transcript cannot be edited or restored.
        MeetingEdits* edits = nullptr;
        // Where copies are confirmed; none: copies are not confirmed.
        ui::DashboardState* dashboard = nullptr;
        platform::UserDefaults* defaults = nullptr;
        // The user's own name, for the microphone's turns.
        std::function<QString()> userName;
        // Opens an attached file; none: the attachment rows open nothing.
        std::function<void(const std::shared_ptr<MeetingAttachment>&)> openAttachment;
        // The window's undo stack, which takes back the lines added to the dictionary; none: no undo.
        QUndoStack* undoStack = nullptr;
    };

    explicit TranscriptView(Environment environment, QWidget* parent = nullptr);
    ~TranscriptView() override;

    // The pane's face for the page.
    void setMeeting(const std::shared_ptr<MeetingSession>& meeting) override;
    void refresh() override;
    void setExpanded(bool expanded) override;
    void setCollapsible(bool collapsible) override;
    bool showsRows() const override;
    void setHighlights(const Highlights& highlights, std::optional<std::int64_t> currentMatch) override;
    std::optional<QRect> rowRect(const ui::TranscriptRow& row) const override;

    // --- State and parts, for the rows and for tests.
    const std::shared_ptr<MeetingSession>& meeting() const { return m_meeting; }
    const Layout* rowsLayout() const { return m_model->layout(); }
    const LayoutCache& layoutCache() const { return m_cache; }
    TranscriptRowsModel* model() const { return m_model; }
    TurnList* list() const { return m_list; }
    const std::optional<TurnId>& selected() const { return m_selected; }
    void select(const std::optional<TurnId>& turn);
    const Highlights& highlights() const { return m_highlights; }
    std::optional<std::int64_t> currentMatch() const { return m_current; }
    bool isDone() const;
    // The notices and placeholder that show now.
    QToolButton* toggleButton() const { return m_toggle; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* countLabel() const { return m_count; }
    QLabel* editHint() const { return m_hint; }
    QWidget* micNotice() const { return m_micNotice; }
    QWidget* silentNotice() const { return m_silentNotice; }
    QWidget* remoteNotice() const { return m_remoteNotice; }
    // The placeholder's line ("" when none shows), and the live transcript while it shows.
    QString placeholderText() const;
    LiveTranscriptView* liveTranscript() const { return m_live; }

    // Copies a turn's stored text and confirms it with "Turn".
    void copyTurn(const TurnId& turn);
    void restoreTurn(const TurnId& turn);
    // The stored turn of an identifier in the rows shown; none without it.
    std::shared_ptr<TranscriptSegment> segmentOf(const TurnId& turn) const;

    // --- Corrections (a done meeting only; one turn at a time).
    struct Suggestions {
        TurnId turn;
        QStringList terms; // dictionary lines, in the dictionary's order
    };
    struct PendingFix {
        TurnId turn;
        QString line;  // the dictionary line just added
        int count = 0; // the turns it would change, at least 1
    };
    const std::optional<TurnId>& editing() const { return m_editing; }
    const QString& draft() const { return m_draft; }
    const std::optional<Suggestions>& suggestions() const { return m_suggestions; }
    const std::optional<PendingFix>& pendingFix() const { return m_pendingFix; }
    bool editHintSeen() const;
    // Opens the editor on the turn with its text; an open draft elsewhere is dropped.
    void startCorrection(const TurnId& turn);
    // Stores the draft; a refused save keeps the editor open with the store's sentence under it.
    void saveCorrection();
    void cancelCorrection();
    void setDraft(const QString& draft);
    // Offers dictionary lines under a turn (none: the offer goes).
    void showSuggestions(const std::optional<Suggestions>& suggestions);
    // Adds a suggested line to the dictionary and offers to fix the meeting's turns it would change.
    void addSuggestion(const QString& line);
    void dismissSuggestions();
    // Corrects every turn the added line changes now, in one edit.
    void applyFix();
    void dismissFix();
    // The editor while one is open.
    CorrectionEditor* editor() const;

    // --- Word fixes from a selection in a turn's text.
    struct ResolvedSelection {
        TurnId turn;
        WordFix::Range range; // trimmed, in the turn's stored text
        QString selected;
    };
    WordFixWatcher& wordFixes() { return m_wordFixes; }
    const std::optional<PendingWordFix>& wordFix() const { return m_wordFix; }
    // The selection of a selectable text as a turn, its trimmed range and its words: only the turn
    // list's, in a done meeting with no editor open and no fix pending, while the turn still shows
    // the text the selection was made in.
    std::optional<ResolvedSelection> resolveSelection(const SelectableText& text) const;
    // Starts a word fix of a resolved selection; the popover opens under the turn.
    void beginWordFix(WordFix::Mode mode, const SelectableText& text);
    // The turn's commands for the selection's menu ("Correct Text…", "Restore Original" with an
    // original text, "Copy Turn"); none when the selection does not resolve.
    std::vector<WordFixWatcher::Command> turnCommands(const SelectableText& text);
    // Copies selected words and confirms it with "Text".
    void copyText(const QString& text);
    // The number of other turns the pending fix's dictionary line would change with this replacement,
    // made on a worker from the turns' texts as they read now, and given to `answer` on the main thread
    // unless the view went first: the popup's offer as the user types.
    void countOtherTurns(const QString& replacement, std::function<void(int)> answer);
    // Applies the pending fix with a trimmed replacement; in dictionary mode the line is added and,
    // when asked, the other turns it repairs are fixed in one edit.
    void applyWordFix(const QString& replacement, bool alsoFixOthers);
    void cancelWordFix();
    // The popover while a fix is pending.
    WordFixPopover* wordFixPopover() const { return m_popover; }

    // --- The mouse.
    HoverTracker& hoverTracker() { return m_hoverTracker; }
    TurnClickWatcher& clicks() { return m_clicks; }
    bool pressedTurn() const { return m_pressedTurn; }
    // The list came on screen or left it: the click watcher follows.
    void listShown(bool shown);
    void openAttachment(const std::shared_ptr<MeetingAttachment>& attachment);
    const Environment& environment() const { return m_env; }

signals:
    void selectionChanged();

protected:
    void moveEvent(QMoveEvent* event) override;

private:
    void rebuild();
    void applyShown();
    void refreshNotices();
    void refreshPlaceholder();
    QString me() const;
    QWidget* captureActions();
    void pressed();
    void clicked();
    void closeEditor();
    void partsChanged();
    void setWordFix(const std::optional<PendingWordFix>& fix);

    Environment m_env;
    std::shared_ptr<MeetingSession> m_meeting;
    LayoutCache m_cache;
    int m_shownBuild = -1; // the cache's build the model shows
    bool m_expanded = true;
    bool m_collapsible = false;
    std::optional<TurnId> m_selected;
    Highlights m_highlights;
    std::optional<std::int64_t> m_current;
    std::optional<TurnId> m_editing;
    QString m_draft;
    std::optional<Suggestions> m_suggestions;
    std::optional<PendingFix> m_pendingFix;
    HoverTracker m_hoverTracker;
    TurnClickWatcher m_clicks;
    bool m_pressedTurn = false;
    WordFixWatcher m_wordFixes;
    std::optional<PendingWordFix> m_wordFix;
    QPointer<WordFixPopover> m_popover;
    // One count of other turns runs at a time; a request meanwhile waits, and a newer one takes its
    // place (its answer is then never given: the popup asks only for the words as they read last).
    struct OtherTurnsRequest {
        QString replacement;
        std::function<void(int)> answer;
    };
    bool m_countingOthers = false;
    std::optional<OtherTurnsRequest> m_nextCount;

    QWidget* m_heading = nullptr;
    QToolButton* m_toggle = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_count = nullptr;
    QLabel* m_hint = nullptr;
    QWidget* m_micNotice = nullptr;
    QWidget* m_silentNotice = nullptr;
    QWidget* m_remoteNotice = nullptr;
    QWidget* m_progress = nullptr;
    QLabel* m_progressText = nullptr;
    QLabel* m_noSpeech = nullptr;
    LiveTranscriptView* m_live = nullptr;
    TranscriptRowsModel* m_model = nullptr;
    TurnList* m_list = nullptr;
};

} // namespace nalto::ui
