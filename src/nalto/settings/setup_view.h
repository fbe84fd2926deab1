#pragma once
// The setup window, "Set Up Nalto": one step at a time in the step area, then a divider and the bottom
// bar (the dots, "Back", and the step's own control: "Continue", "Not Now" on the sign-in step while
// this computer is not signed in, "Done" on the last step). The shown step is the SetupState's; a change
// of it replaces the step's view at once. "Continue" records the step as finished and moves on, "Back"
// moves back, "Not Now" goes to the choices without recording the sign-in, "Done" records the last
// step and closes the window. Closing the window any other way records nothing. Return and Enter press
// "Continue" or "Done" and nothing else. The window keeps no state: whoever opens it sets the step
// first. Main thread.

#include "nalto/system/first_run.h"

#include <QPointer>
#include <QPushButton>
#include <QWidget>

class QShortcut;
class QStackedWidget;

namespace brisko {
class AccountSession;
class DesktopWebAuthenticator;
} // namespace brisko

namespace nalto::settings {

class StepDots;

// What the steps are built over; the app's own objects, which outlive the window.
struct SetupEnvironment {
    SetupState& setup;
    // The account (the MCP hub's) and its browser step; without an account the sign-in step offers
    // nothing to sign in with.
    brisko::AccountSession* account = nullptr;
    brisko::DesktopWebAuthenticator* browser = nullptr;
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
    // The control Return presses now ("Continue" or "Done"); none while neither is offered.
    QPushButton* defaultControl() const;

    void notNow();
    void done();

private:
    void showStep();
    void updateBar();
    void pressDefault();

    SetupEnvironment m_env;
    QStackedWidget* m_steps = nullptr;
    QWidget* m_stepView = nullptr;
    FirstRun::Step m_shownStep = FirstRun::Step::welcome;
    StepDots* m_dots = nullptr;
    QPushButton* m_back = nullptr;
    ContinueButton* m_continue = nullptr;
    QPushButton* m_notNow = nullptr;
    QPushButton* m_done = nullptr;
    QList<QShortcut*> m_returnKeys;
};

} // namespace nalto::settings
