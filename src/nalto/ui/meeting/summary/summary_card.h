#pragma once
// A meeting's Summary card, drawn in the page's card frame: where the summary stands (none yet,
// failed, waiting and for what, being written, current or out of date), the summary itself in
// sections with the speakers' names and the find highlights, its footer, and the user's actions on it.
// It keeps only the editor's open flag and draft; everything else it reads from the meeting, the
// coordinator, the summary model, the dashboard and the user's name, and it draws again when one of
// them announces a change. Every action is a main-thread call on the coordinator or the dashboard.
//
// Each paragraph and bullet row is named "find-summary-<n>", numbered through the sections (each
// section's paragraphs, then its bullets), so the page can scroll to a find match. Main thread.

#include "nalto/search/search_highlight.h"
#include "nalto/sessions/orchestrator/session_orchestrator.h"
#include "nalto/store/session_store.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace nalto::ui {
class Card;
class DashboardState;
class Dialogs;
} // namespace nalto::ui
namespace platform {
class UserDefaults;
}

class SummaryModel;

namespace nalto::ui {


class SummaryCard : public QWidget {
    Q_OBJECT
public:
    struct Environment {
        SessionOrchestrator& orchestrator;
        ui::DashboardState& dashboard;
        SessionStore& store;
        // The user's name ("userName") that "@ME" stands for.
        platform::UserDefaults& defaults;
        // Where regenerating an edited summary asks first; none: the app's message boxes.
        ui::Dialogs* dialogs = nullptr;
        // The model's download state and its changes; none: the coordinator's view of its state.
        const SummaryModel* model = nullptr;
    };

    explicit SummaryCard(Environment environment, QWidget* parent = nullptr);
    ~SummaryCard() override;

    void setMeeting(const SessionStore::MeetingPtr& meeting);
    // The current find match in the summary's rows, from the page.
    void setFindSpot(const std::optional<SearchHighlight::Spot>& spot);

    // What the card shows; for the page and tests.
    MeetingPasses::PassStatus status() const;
    bool isEditing() const { return m_editing; }
    const QString& draft() const { return m_draft; }
    ui::Card* frame() const { return m_card; }
    // The query the rows highlight: the settled search while the meeting is done, else empty.
    QString query() const;

public slots:
    // Draws what the inputs say now; skipped when nothing the card shows changed.
    void refresh();

private:
    QString userLabel() const;
    void build();
    void clearBody();
    QWidget* statusRow(const QString& text, QWidget* trailing);
    QWidget* waitingRow();
    QWidget* noticeRow(const QString& symbol, const QColor& tint, const QString& text, QWidget* trailing,
                       const QString& name);
    QPushButton* actionButton(const QString& title);
    QWidget* summaryBlock();
    void act();
    void startEditing();
    void save();
    void closeEditor();

    Environment m_env;
    std::unique_ptr<ui::Dialogs> m_ownDialogs;
    SessionStore::MeetingPtr m_meeting;
    std::optional<SearchHighlight::Spot> m_spot;

    // The editor's state: open, its text, and what the last Save or a summary written meanwhile said.
    bool m_editing = false;
    QString m_draft;
    std::optional<QString> m_saveError;
    bool m_writtenMeanwhile = false;
    std::optional<QDateTime> m_generatedAt;

    QString m_shown; // what the body was drawn from
    ui::Card* m_card = nullptr;
    QWidget* m_body = nullptr;
    QVBoxLayout* m_bodyLayout = nullptr;
    QWidget* m_accessory = nullptr;
    QToolButton* m_copy = nullptr;
    QToolButton* m_edit = nullptr;
    QWidget* m_editorArea = nullptr;
    QPlainTextEdit* m_editor = nullptr;
    QLabel* m_editNotice = nullptr;
    QLabel* m_editError = nullptr;
};

} // namespace nalto::ui
