#pragma once
// The setup window, "Set Up Nalto": one step at a time in the step area, then a divider and the bottom
// bar (the dots, "Back", and the step's own control: "Continue", "Not Now" on the sign-in step while
// this computer is not signed in, the two answers on the diagnostics step, "Done" on the last step). The shown step is the SetupState's; a change
// of it replaces the step's view at once. "Continue" records the step as finished and moves on, "Back"
// moves back, "Not Now" goes to the choices without recording the sign-in, "Done" records the last
// step and closes the window. Closing the window any other way records nothing. Return and Enter press
// "Continue" or "Done" and nothing else. The window keeps no state: whoever opens it sets the step
// first. Main thread.

#include "nalto/ui/settings/permission_states.h"
#include "nalto/system/first_run.h"

#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class QHBoxLayout;
class QShortcut;
class QVBoxLayout;
class SessionOrchestrator;
class QStackedWidget;

namespace brisko {
class AccountSession;
class DesktopWebAuthenticator;
} // namespace brisko
namespace brisko::diagnostics {
class Diagnostics;
}
namespace nalto::ui {
class DashboardState;
class Dialogs;
} // namespace nalto::ui
class SummaryModel;

namespace nalto::ui {

class DiagnosticsAnswers;
class StepDots;

// What the steps are built over; the app's own objects, which outlive the window.
struct SetupEnvironment {
    SetupState& setup;
    // The account (the MCP hub's) and its browser step; without an account the sign-in step offers
    // nothing to sign in with.
    brisko::AccountSession* account = nullptr;
    brisko::DesktopWebAuthenticator* browser = nullptr;
    // What the choices and the last two steps work on; without them a step shows its header alone.
    SessionOrchestrator* orchestrator = nullptr;
    ui::DashboardState* dashboard = nullptr;
    SummaryModel* summaryModel = nullptr;
    brisko::diagnostics::Diagnostics* diagnostics = nullptr;
    // The permission states' sources (the accessibility row, the notification service's state).
    PermissionProbes permissions = {};
    // The choices step's: the installed memory (none: the computer's), the speech models' downloads,
    // the diarization models' preparation, and its once-per-process flag (none: the process's).
    std::function<std::uint64_t()> memory = {};
    std::function<void()> downloadSpeechModels = {};
    std::function<void()> prepareDiarization = {};
    std::atomic<bool>* diarizationStarted = nullptr;
    // Opens a web link (none: the user's browser).
    std::function<void(const QString&)> openUrl = {};
};

// "Continue": records the shown step as finished and moves to the next one.
class ContinueButton : public QPushButton {
    Q_OBJECT
public:
    explicit ContinueButton(SetupState& setup, QWidget* parent = nullptr);
};

class SetupView : public QWidget {
    Q_OBJECT
public:
    static constexpr int windowWidth = 560;
    static constexpr int windowHeight = 600;
    static constexpr int stepPaddingX = 36;
    static constexpr int stepPaddingY = 24;
    static constexpr int barPaddingX = 20;
    static constexpr int barPaddingY = 14;

    explicit SetupView(SetupEnvironment environment, QWidget* parent = nullptr);
    ~SetupView() override;

    // The step on screen (its view), and the parts of the bar.
    QStackedWidget* stepArea() const { return m_steps; }
    QWidget* stepView() const { return m_stepView; }
    FirstRun::Step shownStep() const { return m_shownStep; }
    StepDots* dots() const { return m_dots; }
    QPushButton* backButton() const { return m_back; }
    ContinueButton* continueButton() const { return m_continue; }
    QPushButton* notNowButton() const { return m_notNow; }
    QPushButton* doneButton() const { return m_done; }
    // The diagnostics step's answers, standing in for "Continue"; none on the other steps.
    DiagnosticsAnswers* diagnosticsAnswers() const { return m_answers; }
    PermissionStates& permissions() { return *m_permissions; }
    // The control Return presses now ("Continue" or "Done"); none while neither is offered.
    QPushButton* defaultControl() const;

    void notNow();
    void done();

private:
    void showStep();
    void updateBar();
    void pressDefault();

    QWidget* makeStep();

    SetupEnvironment m_env;
    std::unique_ptr<PermissionStates> m_permissions;
    std::unique_ptr<ui::Dialogs> m_dialogs;
    QVBoxLayout* m_area = nullptr;
    QStackedWidget* m_steps = nullptr;
    QWidget* m_stepView = nullptr;
    FirstRun::Step m_shownStep = FirstRun::Step::welcome;
    StepDots* m_dots = nullptr;
    QPushButton* m_back = nullptr;
    ContinueButton* m_continue = nullptr;
    QPushButton* m_notNow = nullptr;
    QPushButton* m_done = nullptr;
    QHBoxLayout* m_bar = nullptr;
    DiagnosticsAnswers* m_answers = nullptr;
    QList<QShortcut*> m_returnKeys;
};

} // namespace nalto::ui
