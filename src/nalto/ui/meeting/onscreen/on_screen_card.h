#pragma once
// A meeting's On screen card, drawn in the page's card frame: where the reading of the files shown
// during the call stands (not read, waiting and for what, being read, failed, current or out of
// date), the facts with their times, thumbnails and find highlights, the footer, and the user's
// actions on them (read, read now, copy, edit, and in development builds copy what the reader wrote).
// It keeps only the editor's open flag, draft and last error; everything else it reads from the
// meeting, the coordinator, the summary model, the dashboard and the user's name, and it draws again
// when one of them announces a change. Thumbnails and stored readings are read on workers.
//
// Each fact row is named "find-onscreen-<n>", numbered over the parsed lines, so the page can scroll
// to a find match. Main thread.

#include "nalto/attachments/session_attachments.h"
#include "nalto/search/search_highlight.h"
#include "nalto/sessions/orchestrator/session_orchestrator.h"
#include "nalto/store/session_store.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class MeetingAttachment;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace nalto::ui {
class AttachmentPreviewer;
class Card;
class DashboardState;
class Dialogs;
} // namespace nalto::ui
class SummaryModel;
namespace platform {
class UserDefaults;
}

namespace nalto::ui {

class OnScreenThumbnail;

class OnScreenCard : public QWidget {
    Q_OBJECT
public:
    struct Environment {
        SessionOrchestrator& orchestrator;
        ui::DashboardState& dashboard;
        SessionStore& store;
        // The user's name ("userName") that "@ME" stands for.
        platform::UserDefaults& defaults;
        // Opens a fact's attachment in the viewer.
        ui::AttachmentPreviewer& previewer;
        // Scrolls the transcript to the attachment's row.
        std::function<void(const std::shared_ptr<MeetingAttachment>&)> showInTranscript;
        // Where "Read Again…" on an edited text asks first; none: the app's message boxes.
        ui::Dialogs* dialogs = nullptr;
        // The model's download state and its changes; none: the coordinator's view of its state.
        const SummaryModel* model = nullptr;
        // The recordings key for thumbnails and stored readings; the keyring's by default.
        SessionAttachments::KeyProvider key = {};
        // Whether "Copy what the reader wrote" shows; the build's own flag by default.
        std::optional<bool> developerCopy = {};
    };

    explicit OnScreenCard(Environment environment, QWidget* parent = nullptr);
    ~OnScreenCard() override;

    void setMeeting(const SessionStore::MeetingPtr& meeting);
    // The current find match among the fact lines, from the page.
    void setFindSpot(const std::optional<SearchHighlight::Spot>& spot);

    // Whether the card has anything to show (a meeting with On screen text or an attachment).
    bool hasContent() const;
    MeetingPasses::PassStatus status() const;
    // The meeting's On screen text with the speakers' names; none without one.
    std::optional<QString> displayText() const;
    // The query the facts highlight: the settled search while the meeting is done, else empty.
    QString query() const;

    // The editor's state.
    bool isEditing() const { return m_editing; }
    const QString& draft() const { return m_draft; }
    const std::optional<QString>& editError() const { return m_editError; }

    // The actions, as the card's controls call them.
    void startEditing();
    void save();
    void cancelEditing();
    void readFiles();
    void readNow();
    // Copies what the reader wrote for each attachment (read on a worker); `done` runs once the text
    // is on the clipboard.
    void copyReadings(std::function<void()> done = {});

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

private:
    QString userLabel() const;
    void build();
    void clearBody();
    QPushButton* readButton(const QString& title);
    QWidget* row(QWidget* leading, QLabel* text, QWidget* trailing, const QString& name);
    QWidget* waitingRow();
    QWidget* factList();
    // The fact rows, made again only when what they show changed (a status change keeps them).
    QWidget* cachedFactList();
    void dropFactList();
    QWidget* footer(bool withReadAgain);

    Environment m_env;
    std::unique_ptr<ui::Dialogs> m_ownDialogs;
    SessionStore::MeetingPtr m_meeting;
    std::optional<SearchHighlight::Spot> m_spot;

    bool m_editing = false;
    QString m_draft;
    std::optional<QString> m_editError;

    QString m_shown; // what the body was drawn from
    QPointer<QWidget> m_facts; // the fact rows last made, in the body or put aside
    QString m_factsShown;      // what they were made from
    ui::Card* m_card = nullptr;
    QWidget* m_body = nullptr;
    QVBoxLayout* m_bodyLayout = nullptr;
    QWidget* m_accessory = nullptr;
    QToolButton* m_readings = nullptr;
    QToolButton* m_copy = nullptr;
    QToolButton* m_edit = nullptr;
    QWidget* m_editorArea = nullptr;
    QPlainTextEdit* m_editor = nullptr;
    QLabel* m_editErrorLabel = nullptr;
};

} // namespace nalto::ui
