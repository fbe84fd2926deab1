#pragma once
// The top of a meeting's page: the title, renamed in place, over the status line (start, duration,
// app, attachments, language, processing state); and the action group the page lends the window's
// toolbar (Copy, "Export Transcript…", More). It writes no meeting: a rename and a language change go
// to the coordinator, a new language after the user confirmed it. Main thread.

#include "nalto/ui/meeting/session_menu.h"
#include "nalto/model/transcription_locale.h"
#include "nalto/store/session_store.h"

#include <QLabel>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLineEdit;
class QMenu;
class QToolButton;
class SessionOrchestrator;

namespace nalto::ui {
class DashboardState;
class Dialogs;
}

namespace nalto::ui {

// The language as the status line and the language menu's label show it: "Auto" while nothing was
// detected, a fixed language's name, or the detected one's name and " (detected)".
QString languageText(const MeetingSession& meeting);
// "Transcribing", "Finishing transcript", "Failed"; none for a done meeting.
std::optional<QString> stateText(const MeetingSession& meeting);
// The start in the locale's full date and short time.
QString headerDateText(const QDateTime& moment);

// The title shown as text: a click or the accessibility press action asks to edit it.
class MeetingTitleLabel : public QLabel {
    Q_OBJECT
public:
    explicit MeetingTitleLabel(QWidget* parent = nullptr);
signals:
    void editRequested();

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

class MeetingHeader : public QWidget {
    Q_OBJECT
public:
    struct Environment {
        ui::DashboardState& dashboard;
        SessionStore& store;
        // The languages on offer; none: the language menu offers nothing.
        SessionOrchestrator* orchestrator = nullptr;
        // None: nothing is renamed or transcribed again, and there is no "More" menu.
        MeetingEdits* edits = nullptr;
        MeetingPasses* passes = nullptr;
        // None: the language menu and the export ask nothing and do nothing.
        ui::Dialogs* dialogs = nullptr;
        std::function<QString()> userName = {};
        // What the "More" menu opens the window with. The menu shows only with the edits, the passes and
        // dialogs.
        ui::OpenWindow openWindow = {};
    };

    explicit MeetingHeader(Environment environment, QWidget* parent = nullptr);

    // The meeting shown; an edit under way is committed to the meeting it was made for.
    void setMeeting(const SessionStore::MeetingPtr& meeting);
    // Shows the meeting's stored values again (the page calls this on every change).
    void refresh();

    // --- The title.
    void startEditing();
    // Return and focus loss commit, Esc does not; a second finish does nothing.
    void finishEditing(bool commit);
    bool editing() const { return m_editing; }

    // --- The parts, for the page and for tests.
    MeetingTitleLabel* titleLabel() const { return m_titleLabel; }
    QLineEdit* titleField() const { return m_titleField; }
    QWidget* statusLine() const { return m_status; }
    // The status line's words as shown, the separators included.
    QStringList statusTexts() const;
    QToolButton* attachmentsBadge() const { return m_badge; }
    QToolButton* languageButton() const { return m_languageButton; }
    QLabel* languageLabel() const { return m_languageLabel; }
    QLabel* stateLabel() const { return m_state; }
    // The action group: its own widget, which the page puts in the window's toolbar.
    QWidget* actions() const { return m_actions; }
    QToolButton* copyButton() const { return m_copy; }
    QToolButton* exportButton() const { return m_export; }
    QToolButton* moreButton() const { return m_more; }
    // The "More" menu, filled afresh each time it opens.
    QMenu* moreMenu() const { return m_moreMenu; }

signals:
    // The attachments badge was pressed.
    void showAttachmentsRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool gone() const;
    void refreshStatus();
    void refreshActions();
    void fillLanguageMenu();
    QString userName() const;

    Environment m_env;
    SessionStore::MeetingPtr m_meeting;
    bool m_editing = false;

    MeetingTitleLabel* m_titleLabel = nullptr;
    QLineEdit* m_titleField = nullptr;
    QWidget* m_status = nullptr;
    QLabel* m_date = nullptr;
    QLabel* m_durationDot = nullptr;
    QLabel* m_duration = nullptr;
    QLabel* m_platform = nullptr;
    QLabel* m_badgeDot = nullptr;
    QToolButton* m_badge = nullptr;
    QToolButton* m_languageButton = nullptr;
    QMenu* m_languageMenu = nullptr;
    bool m_languageMenuFilled = false;
    std::vector<TranscriptionLocale> m_menuLanguages;
    TranscriptionLocale m_menuOwn{};
    QLabel* m_languageLabel = nullptr;
    QLabel* m_stateDot = nullptr;
    QLabel* m_state = nullptr;

    QWidget* m_actions = nullptr;
    QToolButton* m_copy = nullptr;
    QAction* m_copySummary = nullptr;
    QAction* m_copyTranscript = nullptr;
    QAction* m_copyLink = nullptr;
    QToolButton* m_export = nullptr;
    QToolButton* m_more = nullptr;
    QMenu* m_moreMenu = nullptr;
};

} // namespace nalto::ui
