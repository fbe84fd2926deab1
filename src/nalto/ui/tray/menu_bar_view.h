#pragma once
// The tray item's panel, the app's smallest complete surface, 340 px wide: the status header, the What's
// New row, the recording controls, a permission notice (and, before a recording, a line while the speech
// model is not on the computer: its download's progress, its failure with "Try Again", or that none can
// be had now), the background work, then the live transcript while a call is recorded or the recent
// meetings otherwise, and the footer with "Open Nalto" and
// "Quit". Everything it shows is read from the recording coordinator through `SessionControls`; the
// permission notice is checked again every 2 s while the panel is shown. Copies confirm with the
// copied toast over the panel. Escape and losing the focus close a panel shown as a popup. Main thread.

#include "nalto/ui/state/dashboard_state.h"
#include "nalto/ui/tray/menu_bar_texts.h"
#include "nalto/system/permission_help.h"

#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QToolButton;
class QVBoxLayout;
class LiveModels;
class SessionControls;

namespace platform {
class UserDefaults;
}
namespace platform::clock {
class Clock;
}

namespace nalto::ui {
class CopiedToast;
class ElidedLabel;
class PendingWhatsNew;
class RecordingTimer;
struct SessionMenuContext;
class CoordinatorRecordingControl;
class TitledPauseButton;
} // namespace nalto::ui

namespace nalto::ui {

class LiveTranscriptPeek;
class RecentSessionsView;

// What the panel reaches beyond the coordinator. Every closure may be left empty where a test has no
// use for it; the app hands in the real ones (`A11y::trusted`, `ScreenCapture::allowed`,
// `openSettings`, its one orderly quit).
struct PanelEnvironment {
    SessionControls& controls;
    ui::DashboardState& dashboard;
    platform::UserDefaults& defaults;
    platform::clock::Clock& clock;
    // Opens the window "dashboard" or "setup", bringing an open one forward.
    ui::OpenWindow openWindow;
    std::function<void()> activateApp;
    // Whether this computer is signed in to an account; the panel reads it when it redraws
    // (call `refresh()` when it changes).
    std::function<bool()> isSignedIn;
    // Puts the setup window on its sign-in step (unless it is there already).
    std::function<void()> showSignInStep;
    std::function<bool()> accessibilityTrusted;
    std::function<bool()> screenCaptureAllowed;
    std::function<void(PermissionHelp)> openPermissionSettings;
    // Opens web links (the "Why?" links); the desktop's opener when empty.
    std::function<bool(const QUrl&)> openUrl;
    // The app's one orderly quit, which stops a recording first.
    std::function<void()> quit;
    // The user's name, for copied summaries.
    std::function<QString()> userName;
    // No speech model is on the computer and none can be fetched now; read when the panel redraws and
    // with the permission notice's checks. None: a model is always at hand.
    std::function<bool()> speechModelUnavailable = {};
    // The speech models' downloads between meetings; none: the panel tells nothing of them.
    LiveModels* speechModels = nullptr;
    // The actions behind a recent meeting's "…" button; none: the rows offer no menu.
    const ui::SessionMenuContext* sessionMenu = nullptr;
};

class MenuBarView : public QWidget {
    Q_OBJECT
public:
    static constexpr int panelWidth = 340;
    static constexpr std::chrono::milliseconds permissionInterval{2000};
    static constexpr int recentLimit = 20;

    explicit MenuBarView(PanelEnvironment environment, QWidget* parent = nullptr);
    ~MenuBarView() override;

    // The panel's width, and the height of what it shows at that width.
    QSize sizeHint() const override;

    // Reads everything again. The panel also does on every change of the coordinator and when it shows;
    // while hidden it leaves the recent meetings unread until it shows (the read sorts the whole
    // library, and would hold up the app's start and every change for nothing).
    void refresh();
    // Closes the panel (the tray item's toggle, a row's click, Escape).
    void dismiss();

    // --- What shows now (for tests and assistive technology).
    QString statusTitleText() const;
    QString statusDetailText() const; // the detail: beside the dot when idle, else the line below
    QString inlineNoteText() const;
    QString headerToolTip() const;
    bool detailIsWarning() const;
    QColor detailColor() const; // the colour of the line below the header's row
    QColor dotColor() const;
    QString stateSymbol() const; // "record.circle.fill", "pause.circle.fill", "exclamationmark.triangle", or empty
    bool showsWhatsNew() const;
    QString whatsNewText() const;
    bool showsSignIn() const;
    QString noticeText() const;
    // The line on the speech model while it is not on the computer (its download's progress or
    // failure, or that none can be had now); empty when it is hidden.
    QString speechModelNotice() const;
    QPushButton* speechModelRetryButton() const { return m_modelRetry; }
    QString backgroundText() const;
    QString processingErrorText() const;
    QStringList failureButtons() const; // the failure row's buttons and links in order
    QStringList languageMenuItems() const;
    QString languageButtonAccessibleName() const;
    bool showsLiveTranscript() const;
    bool showsRecent() const;
    QString timerText() const;
    QColor timerColor() const;

    LiveTranscriptPeek* livePeek() const { return m_live; }
    ui::CopiedToast* copiedToast() const { return m_toast; }
    RecentSessionsView* recentView() const { return m_recent; }
    QPushButton* startButton() const { return m_start; }
    ui::TitledPauseButton* pauseButton() const { return m_pause; }
    QPushButton* stopButton() const { return m_stop; }
    QPushButton* copyMessageButton() const { return m_copyMessage; }
    QPushButton* signInButton() const { return m_signIn; }
    QPushButton* whatsNewButton() const { return m_whatsNewButton; }
    QToolButton* whatsNewDismissButton() const { return m_whatsNewDismiss; }
    QPushButton* noticeButton() const { return m_noticeButton; }
    QPushButton* failureDismissButton() const { return m_failureDismiss; }
    QPushButton* processingDismissButton() const { return m_errorDismiss; }
    QPushButton* failureSettingsButton() const { return m_failureSettings; }
    QToolButton* languageButton() const { return m_language; }
    QPushButton* openButton() const { return m_open; }
    QPushButton* quitButton() const { return m_quit; }
    // The panel's keyboard shortcuts: Ctrl+R (start when idle, stop while recording), Ctrl+P (only
    // while recording), Ctrl+O and Ctrl+Q.
    QAction* recordShortcut() const { return m_recordAction; }
    QAction* pauseShortcut() const { return m_pauseAction; }
    QAction* openShortcut() const { return m_openAction; }
    QAction* quitShortcut() const { return m_quitAction; }

    // The actions behind the controls.
    void openSignIn();
    void copyMessage();
    void openWhatsNew();
    void dismissWhatsNew();
    void openDashboard();
    void dismissFailure();

signals:
    // The panel was dismissed (hidden); the tray item keeps its toggle in step.
    void dismissed();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    void buildHeader(QVBoxLayout* layout);
    void buildWhatsNew(QVBoxLayout* layout);
    void buildControls(QVBoxLayout* layout);
    void buildNotice(QVBoxLayout* layout);
    void buildBackground(QVBoxLayout* layout);
    void buildFooter(QVBoxLayout* layout);
    void refreshHeader();
    void refreshWhatsNew();
    void refreshControls();
    void refreshNotice();
    void refreshSpeechModel();
    void refreshBackground();
    void refreshBody(bool readRecent);
    void refreshAll(bool readRecent);
    int contentHeight() const;
    void fitToContent();
    StatusInputs statusInputs() const;
    bool trusted() const;
    // Opens the page that says why the permission is needed.
    void openWhy(PermissionHelp permission);

    PanelEnvironment m_env;
    // The coordinator as the dashboard's shared recording views read it.
    ui::CoordinatorRecordingControl* m_recorder;
    QTimer* m_permissionTimer;
    PermissionNotice m_notice = PermissionNotice::none;
    std::vector<TranscriptionLocale> m_languageOptions;

    // Header.
    QWidget* m_header;
    QWidget* m_idleHeader;
    QLabel* m_dot;
    QLabel* m_idleTitle;
    ui::ElidedLabel* m_idleDetail;
    QWidget* m_activeHeader;
    QLabel* m_stateSymbol;
    QString m_stateSymbolName;
    QLabel* m_activeTitle;
    QLabel* m_timerDot;
    ui::RecordingTimer* m_timer;
    ui::ElidedLabel* m_inlineNote;
    QLabel* m_detailLine;
    bool m_detailIsWarning = false;
    QColor m_dotColor;

    // What's New.
    ui::PendingWhatsNew* m_pendingWhatsNew;
    QWidget* m_whatsNew;
    QLabel* m_whatsNewLabel;
    QPushButton* m_whatsNewButton;
    QToolButton* m_whatsNewDismiss;

    // Controls.
    QWidget* m_signInRow;
    QPushButton* m_signIn;
    QWidget* m_startRow;
    QPushButton* m_start;
    QToolButton* m_language;
    QWidget* m_recordingRows;
    ui::TitledPauseButton* m_pause;
    QPushButton* m_stop;
    QPushButton* m_copyMessage;
    QWidget* m_failureRow;
    QPushButton* m_failureSettings;
    QPushButton* m_failureWhy;
    QPushButton* m_failureDismiss;

    // Permission notice.
    QWidget* m_noticeRow;
    QLabel* m_noticeLabel;
    QPushButton* m_noticeWhy;
    QPushButton* m_noticeButton;
    QWidget* m_modelRow;
    QLabel* m_modelSymbol;
    QProgressBar* m_modelBar;
    QLabel* m_modelLabel;
    QPushButton* m_modelRetry;

    // Background work.
    QWidget* m_background;
    QWidget* m_queueRow;
    QLabel* m_queueLabel;
    QWidget* m_errorRow;
    QLabel* m_errorLabel;
    QPushButton* m_errorDismiss;

    LiveTranscriptPeek* m_live;
    RecentSessionsView* m_recent;
    ui::CopiedToast* m_toast;
    QPushButton* m_open;
    QPushButton* m_quit;
    QAction* m_recordAction;
    QAction* m_pauseAction;
    QAction* m_openAction;
    QAction* m_quitAction;
};

} // namespace nalto::ui
