#pragma once
// What the two cards of a model pass over a meeting (the Summary card and the On screen card) are
// built on: the card's frame with its Copy and Edit buttons, the editor it opens in place of its body,
// where the pass stands (not run, queued and for what, held on battery, running, failed, current or out
// of date) with the pass's buttons, the redraws on what it reads, and the draft and the last save's
// error. A card gives its words and the coordinator's side of its pass in a `Pass`, and draws what the
// pass wrote (`addResult`). Main thread.

#include "nalto/search/search_highlight.h"
#include "nalto/sessions/orchestrator/session_orchestrator.h"
#include "nalto/store/session_store.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class MeetingSession;
class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class SummaryModel;
namespace platform {
class UserDefaults;
}

namespace nalto::ui {

class Card;
class DashboardState;
class Dialogs;

class PassCard : public QWidget {
    Q_OBJECT
public:
    struct Environment {
        // Its settings and its view of the summary model.
        SessionOrchestrator& orchestrator;
        // Whether a recording runs; the passes' queues, status and requests; the edits of the text.
        MeetingRecorder& recording;
        MeetingPasses& passes;
        MeetingEdits& edits;
        ui::DashboardState& dashboard;
        SessionStore& store;
        // The user's name ("userName") that "@ME" stands for.
        platform::UserDefaults& defaults;
        // Where running the pass again over an edited text asks first; none: the app's message boxes.
        ui::Dialogs* dialogs = nullptr;
        // The model's download state and its changes; none: the coordinator's view of its state.
        const SummaryModel* model = nullptr;
    };

    // What one card's pass says and calls. Every part's object name starts with `name`
    // ("summary": "summaryCard", "summaryStatus", "summaryEditor", "summaryFailed", …).
    struct Pass {
        QString name;
        // The frame's title and symbol; the title also names the editor for screen readers.
        QString title;
        QString symbol;
        QString copyHelp;
        QString editHelp;
        int editorHeight = 120;
        // The button that runs the pass (its titles: to run it, then on a result out of date), and the
        // battery row's button that runs it now.
        QString runName;
        QString runTitle;
        QString runAgainTitle;
        QString runNowName;
        QString runNowTitle;
        // The rows' names and words: the pass not run (before and once the meeting is done), running,
        // and its result out of date.
        QString noneName;
        QString noneText;
        QString noneTextUntilDone;
        QString workingName;
        QString workingText;
        QString staleName;
        QString staleText;
        // Where the marks and buttons sit beside a wrapping text in the not-run, failed and out-of-date
        // rows, and the not-run row's spacing (-1: the style's).
        Qt::Alignment sides = Qt::AlignVCenter;
        int noneSpacing = 8;
        // The coordinator's side: the work fields the card draws again on, and the pass's calls.
        std::vector<MeetingPasses::Field> workFields;
        MeetingPasses::PassStatus (MeetingPasses::*status)(const SessionStore::MeetingPtr&) const = nullptr;
        const std::vector<SessionStore::MeetingPtr>& (MeetingPasses::*queue)() const = nullptr;
        bool (MeetingPasses::*heldOnBattery)(const SessionStore::MeetingPtr&) const = nullptr;
        void (MeetingPasses::*enqueue)(const SessionStore::MeetingPtr&, bool) = nullptr;
        void (MeetingPasses::*runOnBattery)(const SessionStore::MeetingPtr&) = nullptr;
        // The reason a queued pass waits (the battery row aside), the question before running it again
        // over an edited text, and the copy of its text.
        QString (*waitingText)(bool recording, bool modelInUse, const SummaryModel::State&) = nullptr;
        void (*confirmRun)(Dialogs&, const MeetingSession&, std::function<void(bool)>) = nullptr;
        void (*copy)(const MeetingSession&, const QString& userName, ui::DashboardState&) = nullptr;
    };

    ~PassCard() override;

    void setMeeting(const SessionStore::MeetingPtr& meeting);
    // The current find match in the card's rows, from the page.
    void setFindSpot(const std::optional<SearchHighlight::Spot>& spot);

    MeetingPasses::PassStatus status() const;
    // The query the rows highlight: the settled search while the meeting is done, else empty.
    QString query() const;

    // The editor's state: open, its text, and the sentence the last Save was refused with.
    bool isEditing() const { return m_editing; }
    const QString& draft() const { return m_draft; }
    const std::optional<QString>& editError() const { return m_editError; }

    // The editor's actions, as the card's controls call them.
    void startEditing();
    void save();
    void cancelEditing();

    // The parts, for the page and tests.
    ui::Card* frame() const { return m_card; }
    QPlainTextEdit* editor() const { return m_editor; }
    QWidget* body() const { return m_body; }

signals:
    // What the card shows was drawn again.
    void redrawn();

public slots:
    // Draws what the inputs say now; skipped when nothing the card shows changed.
    void refresh();

protected:
    // Builds the frame, the header's buttons and the editor (each card lays out its editor's column:
    // `editor()`, `m_editorButtons`) and the redraws; the card calls `refresh()` once it is made.
    PassCard(Environment environment, Pass pass, QWidget* parent);

    // Whether the card shows at all; the meeting is set.
    virtual bool shows() const;
    // What the body draws from besides the pass's status and the meeting's state, find and editor.
    virtual QStringList drawnFrom() const = 0;
    // The text the editor opens with, and storing the draft: the store's sentence when it refuses it.
    virtual QString editableText() const = 0;
    virtual std::optional<QString> storeEdit(const QString& draft) = 0;
    // Why the pass button is disabled; none while it is enabled.
    virtual std::optional<QString> runUnavailable() const = 0;
    // Adds what the pass wrote, with its footer, below the out-of-date row if there is one.
    virtual void addResult(MeetingPasses::PassStatus::Kind kind) = 0;
    // Hooks: another meeting was set; the inputs are about to be read; the header's buttons or the
    // open editor are drawn; an editing session starts or ends.
    virtual void meetingChanged() {}
    virtual void beforeRead() {}
    virtual void drawHeader() {}
    virtual void drawEditor() {}
    virtual void editorReset() {}
    // Whether the body's clearing puts `widget` aside instead of deleting it.
    virtual bool keepsAside(const QWidget* widget) const;
    // Marks the page's query and current match (`query()`, `m_spot`) in the result `addResult` drew
    // last, in place; false when the card has to be drawn again for them instead.
    virtual bool remark() { return false; }

    QString userLabel() const;
    SummaryModel::State modelState() const;
    bool isQueued() const;
    void clearBody();

    // A row of the body: a leading mark, the text (named "<name>Status") and a trailing button.
    struct Row {
        QWidget* leading = nullptr;
        QLabel* text = nullptr;
        QWidget* trailing = nullptr;
        QString name;
        Qt::Alignment sides = Qt::AlignVCenter;
        int spacing = 8;
    };
    QWidget* row(const Row& parts);
    QPushButton* runButton(const QString& title);
    void runPass();
    void runOnBattery();

    Environment m_env;
    const Pass m_pass;
    SessionStore::MeetingPtr m_meeting;
    std::optional<SearchHighlight::Spot> m_spot;
    bool m_editing = false;
    QString m_draft;
    std::optional<QString> m_editError;

    QWidget* m_body = nullptr;
    QVBoxLayout* m_bodyLayout = nullptr;
    QWidget* m_accessory = nullptr;
    QHBoxLayout* m_accessoryButtons = nullptr;
    QToolButton* m_copy = nullptr;
    QToolButton* m_edit = nullptr;
    QWidget* m_editorArea = nullptr;
    QVBoxLayout* m_editorColumn = nullptr;
    QHBoxLayout* m_editorButtons = nullptr;
    // The card's label for the refused save's sentence, shown while editing.
    QLabel* m_editErrorLabel = nullptr;

private:
    void build();
    QWidget* waitingRow();

    std::unique_ptr<ui::Dialogs> m_ownDialogs;
    QString m_shown;      // what the body was drawn from, the find's marks aside
    QString m_shownMarks; // the query and the current match the body marks
    ui::Card* m_card = nullptr;
    QPlainTextEdit* m_editor = nullptr;
};

} // namespace nalto::ui
