#pragma once
// The setup's steps, each one StepLayout: the welcome, and the sign-in, which embeds the app's sign-in
// view and moves the setup on by itself once this computer is signed in. The steps that follow them
// (choices, diagnostics, ready) are choices_step.h's and closing_steps.h'; without the app's objects
// they show their header alone. A step keeps no state: the sign-in step
// follows the account session's signals. Main thread.

#include "brisko/account/account_api.h"
#include "nalto/system/first_run.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;

namespace brisko {
class AccountSession;
class DesktopWebAuthenticator;
} // namespace brisko

namespace nalto::ui {
class AccountSignInView;
}

namespace nalto::ui {

class StepLayout;

class WelcomeStep : public QWidget {
    Q_OBJECT
public:
    explicit WelcomeStep(QWidget* parent = nullptr);
    StepLayout* layoutView() const { return m_layout; }

private:
    StepLayout* m_layout = nullptr;
};

class SignInStep : public QWidget {
    Q_OBJECT
public:
    static constexpr int captionWidth = 380;
    static constexpr int spacing = 14;

    // Without an account the step shows its header alone.
    SignInStep(SetupState& setup, brisko::AccountSession* account, brisko::DesktopWebAuthenticator* browser,
               QWidget* parent = nullptr);

    // Signed in on this computer, with no move of the account here waiting for an answer.
    static bool isSignedInHere(const brisko::AccountSession* account);
    // "Signed in as <e-mail>" for a profile with an e-mail address, else "Signed in".
    static QString signedInText(const std::optional<brisko::AccountAPI::Profile>& profile);

    StepLayout* layoutView() const { return m_layout; }
    // The signed-in line (its symbol and text), and the text alone.
    QWidget* signedInRow() const { return m_signedInRow; }
    QLabel* signedInLabel() const { return m_signedInText; }
    ui::AccountSignInView* signInView() const { return m_signIn; }
    QLabel* captionLabel() const { return m_caption; }

private:
    void update();

    QPointer<brisko::AccountSession> m_account;
    StepLayout* m_layout = nullptr;
    QWidget* m_signedInRow = nullptr;
    QLabel* m_signedInText = nullptr;
    ui::AccountSignInView* m_signIn = nullptr;
    QLabel* m_caption = nullptr;
};

// The header of a step built without the objects it works on: its title (and symbol and detail where they stand
// without the step's content).
StepLayout* placeholderStep(FirstRun::Step step, QWidget* parent = nullptr);

} // namespace nalto::ui
