// The setup window offscreen over the real setup state (a settings file of its own) and the real
// account session (the fake account service on loopback HTTPS, the private keyring, the desktop
// authenticator driven by the test): where each opening starts, how the bar's buttons and Return move
// through the steps and what they record, and the sign-in step following the account.

#include "nalto/ui/account/account_sign_in_view.h"
#include "nalto/ui/settings/settings_account_page.h"
#include "nalto/ui/setup/setup_steps.h"
#include "nalto/ui/setup/setup_view.h"
#include "nalto/ui/setup/step_layout.h"

#include "account_session_fixture.h"

#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace accounttest;
using FirstRun::Step;
using nalto::ui::SetupView;
using nalto::ui::SignInStep;
using nalto::ui::StepDots;
using nalto::ui::StepLayout;
using Steps = std::set<Step>;

namespace {

class ConfirmingDialogs : public nalto::ui::Dialogs {
public:
    void confirm(const nalto::ui::DialogText&, std::function<void(bool)> answer) override { answer(true); }
    void prompt(const nalto::ui::PromptText&, std::function<void(std::optional<QString>)> answer) override
    {
        answer(std::nullopt);
    }
};

class SetupViewTest : public AccountSessionFixture {
protected:
    void SetUp() override
    {
        AccountSessionFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        session = makeSession();
    }

    void TearDown() override
    {
        view.reset();
        AccountSessionFixture::TearDown();
    }

    // Opens the window as the app does: the step set from what is finished and the sign-in state, then
    // the window made (once) and shown, active.
    void open()
    {
        setup.startAtFirstUnfinishedStep(session->isSignedIn());
        if (!view)
            view = std::make_unique<SetupView>(nalto::ui::SetupEnvironment{setup, session.get(), &authenticator});
        view->show();
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        settle();
    }

    // Lets the replaced step go.
    static void settle()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    static bool until(const std::function<bool()>& done) { return QTest::qWaitFor(done, 20000); }

    bool shown(const QWidget* widget) const { return widget && widget->isVisibleTo(view.get()); }

    // The bar's buttons that show, left to right.
    QStringList bar() const
    {
        QStringList texts;
        for (QPushButton* button : {view->backButton(), view->notNowButton(),
                                    static_cast<QPushButton*>(view->continueButton()), view->doneButton()})
            if (shown(button))
                texts << button->text();
        return texts;
    }

    SignInStep* signInStep() const { return qobject_cast<SignInStep*>(view->stepView()); }

    void signedInAs(const std::optional<QString>& email)
    {
        ASSERT_TRUE(account().save({"U1", "D1", "token-1"}));
        session->storeProfile(email ? std::optional<AccountAPI::Profile>(
                                          AccountAPI::Profile{"U1", *email, "Anna", {{"google", std::nullopt, std::nullopt}}})
                                    : std::nullopt);
    }

    void press(QPushButton* button)
    {
        ASSERT_TRUE(shown(button)) << qPrintable(button->text());
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
    }

    Steps finished() const { return FirstRun::finishedSteps(defaults); }

    SetupState setup{defaults};
    std::unique_ptr<AccountSession> session;
    std::unique_ptr<SetupView> view;
};

} // namespace

TEST_F(SetupViewTest, AFreshInstallOpensOnWelcomeWithContinueAsTheDefault)
{
    open();
    EXPECT_EQ(view->windowTitle(), "Set Up Nalto");
    EXPECT_EQ(view->size(), QSize(560, 600));
    EXPECT_EQ(view->minimumSize(), view->maximumSize());
    EXPECT_EQ(view->shownStep(), Step::welcome);
    EXPECT_EQ(bar(), QStringList{"Continue"});
    EXPECT_EQ(view->defaultControl(), view->continueButton());
    EXPECT_TRUE(view->continueButton()->isDefault());
    EXPECT_EQ(view->dots()->current(), Step::welcome);
    EXPECT_EQ(view->dots()->accessibleName(), "Step 1 of 5");
    EXPECT_TRUE(view->dots()->children().isEmpty());

    const auto* welcome = view->stepView()->findChild<StepLayout*>();
    ASSERT_TRUE(welcome);
    EXPECT_EQ(welcome->titleLabel()->text(), "Welcome to Nalto");
    ASSERT_TRUE(welcome->detailLabel());
    EXPECT_EQ(welcome->detailLabel()->text(),
              "Nalto transcribes your calls on this computer, with who said what. No bot joins the call, and your "
              "meetings stay on this computer.");
    EXPECT_LE(welcome->detailLabel()->width(), StepLayout::detailWidth);
    EXPECT_TRUE(welcome->fields().appIcon);
    // The owl shows also where no icon theme has it, as when the app runs from its build folder.
    ASSERT_TRUE(welcome->image());
    EXPECT_FALSE(welcome->image()->pixmap().isNull());
    // The step area keeps its padding inside the window.
    const QRect area(view->stepArea()->mapTo(view.get(), QPoint()), view->stepArea()->size());
    EXPECT_EQ(area.left(), SetupView::stepPaddingX);
    EXPECT_EQ(view->width() - area.right() - 1, SetupView::stepPaddingX);
    EXPECT_EQ(area.top(), SetupView::stepPaddingY);
    EXPECT_TRUE(finished().empty());
}

TEST_F(SetupViewTest, ContinueAndBackMoveByOneAndOnlyContinueRecords)
{
    open();
    press(view->continueButton());
    EXPECT_EQ(view->shownStep(), Step::signIn);
    EXPECT_EQ(view->dots()->accessibleName(), "Step 2 of 5");
    EXPECT_EQ(bar(), (QStringList{"Back", "Not Now"}));
    EXPECT_EQ(view->defaultControl(), nullptr);
    EXPECT_EQ(finished(), Steps{Step::welcome});

    press(view->backButton());
    EXPECT_EQ(view->shownStep(), Step::welcome);
    EXPECT_EQ(bar(), QStringList{"Continue"});
    EXPECT_EQ(finished(), Steps{Step::welcome});

    // From choices on, each Continue records the step it leaves and Back returns one step.
    setup.setStep(Step::choices);
    settle();
    EXPECT_EQ(bar(), (QStringList{"Back", "Continue"}));
    press(view->continueButton());
    EXPECT_EQ(view->shownStep(), Step::diagnostics);
    press(view->continueButton());
    EXPECT_EQ(view->shownStep(), Step::ready);
    EXPECT_EQ(bar(), (QStringList{"Back", "Done"}));
    EXPECT_EQ(view->defaultControl(), view->doneButton());
    press(view->backButton());
    EXPECT_EQ(view->shownStep(), Step::diagnostics);
    EXPECT_EQ(finished(), (Steps{Step::welcome, Step::choices, Step::diagnostics}));
}

TEST_F(SetupViewTest, ASignedInAccountSkipsSignInOnlyWhenOpening)
{
    signedInAs(std::nullopt);
    open();
    EXPECT_EQ(view->shownStep(), Step::welcome);
    press(view->continueButton());
    EXPECT_EQ(view->shownStep(), Step::signIn);
    EXPECT_EQ(bar(), (QStringList{"Back", "Continue"}));
    ASSERT_TRUE(signInStep());
    EXPECT_TRUE(shown(signInStep()->signedInRow()));
    EXPECT_FALSE(shown(signInStep()->signInView()));

    // Welcome finished: the next opening starts on the choices.
    view->close();
    open();
    EXPECT_EQ(view->shownStep(), Step::choices);
    EXPECT_EQ(view->dots()->accessibleName(), "Step 3 of 5");
}

TEST_F(SetupViewTest, NotNowLeavesSignInUnfinishedForTheNextOpening)
{
    FirstRun::saveFinishedSteps(defaults, {Step::welcome});
    open();
    EXPECT_EQ(view->shownStep(), Step::signIn);
    press(view->notNowButton());
    EXPECT_EQ(view->shownStep(), Step::choices);
    EXPECT_EQ(finished(), Steps{Step::welcome});

    press(view->continueButton());
    press(view->continueButton());
    ASSERT_EQ(view->shownStep(), Step::ready);
    press(view->doneButton());
    EXPECT_FALSE(view->isVisible());
    EXPECT_EQ(setup.step(), Step::ready);
    EXPECT_EQ(finished(), (Steps{Step::welcome, Step::choices, Step::diagnostics, Step::ready}));

    // Still signed out, the wizard opens again on the sign-in step.
    open();
    EXPECT_EQ(view->shownStep(), Step::signIn);
    EXPECT_EQ(bar(), (QStringList{"Back", "Not Now"}));
}

TEST_F(SetupViewTest, AFinishedSetupStartsOverAndStoresEachStepOnce)
{
    signedInAs("anna@example.com");
    FirstRun::saveFinishedSteps(defaults, {Step::ready, Step::signIn, Step::welcome, Step::choices, Step::diagnostics});
    open();
    EXPECT_EQ(view->shownStep(), Step::welcome);
    for (const Step next : {Step::signIn, Step::choices, Step::diagnostics, Step::ready}) {
        press(view->continueButton());
        EXPECT_EQ(view->shownStep(), next);
    }
    press(view->doneButton());
    EXPECT_FALSE(view->isVisible());
    EXPECT_EQ(defaults.value(FirstRun::finishedStepsKey).toStringList(), (QStringList{"0", "1", "2", "3", "4"}));
}

// The window's close button records nothing: the step stays unfinished and the next opening comes back
// to it. (What the choices change is saved by their owners the moment it changes.)
TEST_F(SetupViewTest, ClosingTheWindowRecordsNothing)
{
    FirstRun::saveFinishedSteps(defaults, {Step::welcome, Step::signIn});
    open();
    ASSERT_EQ(view->shownStep(), Step::choices);
    ASSERT_TRUE(view->close());
    EXPECT_FALSE(view->isVisible());
    EXPECT_EQ(finished(), (Steps{Step::welcome, Step::signIn}));
    // Something else moved the state meanwhile: the opening sets it again.
    setup.setStep(Step::welcome);
    open();
    EXPECT_EQ(view->shownStep(), Step::choices);
}

TEST_F(SetupViewTest, ReturnPressesOnlyContinueOrDone)
{
    open();
    // Wherever the focus is, even on a button of the bar.
    view->continueButton()->setFocus();
    QTest::keyClick(view->continueButton(), Qt::Key_Return);
    settle();
    ASSERT_EQ(view->shownStep(), Step::signIn);
    EXPECT_EQ(finished(), Steps{Step::welcome});

    // "Back" and "Not Now" are never pressed by Return or Enter, with the focus on them or not.
    for (QPushButton* focused : {view->backButton(), view->notNowButton()}) {
        focused->setFocus();
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            QTest::keyClick(focused, key);
            settle();
            EXPECT_EQ(view->shownStep(), Step::signIn) << qPrintable(focused->text());
        }
    }
    EXPECT_EQ(finished(), Steps{Step::welcome});

    setup.setStep(Step::choices);
    settle();
    view->backButton()->setFocus();
    QTest::keyClick(view->backButton(), Qt::Key_Enter);
    settle();
    EXPECT_EQ(view->shownStep(), Step::diagnostics);
    QTest::keyClick(view.get(), Qt::Key_Return);
    settle();
    ASSERT_EQ(view->shownStep(), Step::ready);
    view->backButton()->setFocus();
    QTest::keyClick(view->backButton(), Qt::Key_Return);
    settle();
    EXPECT_FALSE(view->isVisible());
    EXPECT_EQ(finished(), (Steps{Step::welcome, Step::choices, Step::diagnostics, Step::ready}));
}

TEST_F(SetupViewTest, ACompletedSignInRecordsItAndMovesOnByItself)
{
    FirstRun::saveFinishedSteps(defaults, {Step::welcome});
    open();
    ASSERT_TRUE(signInStep());
    auto* signIn = signInStep()->signInView();
    ASSERT_TRUE(shown(signIn));
    EXPECT_EQ(signIn->captionLabel(), nullptr);
    EXPECT_TRUE(shown(signInStep()->captionLabel()));
    EXPECT_FALSE(shown(signInStep()->signedInRow()));

    answer("/v1/session", 200, registration("U1", "D1", "token-1"));
    answer("/v1/account", 200, accountReply("U1", "Anna"));
    QTest::mouseClick(signIn->providerButton(AccountProvider::google), Qt::LeftButton);
    ASSERT_TRUE(authenticator.isWaiting());
    ASSERT_TRUE(authenticator.deliver(callback("code=code-1")));
    ASSERT_TRUE(until([&] { return view->shownStep() == Step::choices; }));
    settle();
    EXPECT_TRUE(session->isSignedIn());
    EXPECT_EQ(finished(), (Steps{Step::welcome, Step::signIn}));
    EXPECT_EQ(bar(), (QStringList{"Back", "Continue"}));

    // Back on the sign-in step it shows who is signed in, with "Continue".
    press(view->backButton());
    ASSERT_TRUE(signInStep());
    EXPECT_TRUE(shown(signInStep()->signedInRow()));
    EXPECT_EQ(bar(), (QStringList{"Back", "Continue"}));
}

// The sign-in step's view goes with the step: a sign-in that ends after "Not Now" signs this computer in
// but neither records the sign-in step nor moves the setup on from where the user went.
TEST_F(SetupViewTest, ASignInThatEndsAfterNotNowLeavesTheStepsAlone)
{
    FirstRun::saveFinishedSteps(defaults, {Step::welcome});
    open();
    answer("/v1/session", 200, registration("U1", "D1", "token-1"));
    answer("/v1/account", 200, accountReply("U1", "Anna"));
    QTest::mouseClick(signInStep()->signInView()->providerButton(AccountProvider::google), Qt::LeftButton);
    ASSERT_TRUE(authenticator.isWaiting());
    press(view->notNowButton());
    ASSERT_EQ(view->shownStep(), Step::choices);
    ASSERT_TRUE(authenticator.deliver(callback("code=code-1")));
    ASSERT_TRUE(until([&] { return session->isSignedIn() && !session->isWorking(); }));
    settle();
    EXPECT_EQ(view->shownStep(), Step::choices);
    EXPECT_EQ(finished(), Steps{Step::welcome});
}

TEST_F(SetupViewTest, ACancelledSignInChangesNothing)
{
    FirstRun::saveFinishedSteps(defaults, {Step::welcome});
    open();
    auto* signIn = signInStep()->signInView();
    QTest::mouseClick(signIn->providerButton(AccountProvider::apple), Qt::LeftButton);
    ASSERT_TRUE(authenticator.isWaiting());
    authenticator.cancel();
    ASSERT_TRUE(until([&] { return !session->isWorking(); }));
    settle();
    EXPECT_EQ(view->shownStep(), Step::signIn);
    EXPECT_EQ(bar(), (QStringList{"Back", "Not Now"}));
    EXPECT_EQ(finished(), Steps{Step::welcome});
    EXPECT_EQ(signIn->errorText(), std::nullopt);
    EXPECT_TRUE(shown(signIn->providerRow()));
}

TEST_F(SetupViewTest, APendingMoveShowsThePromptWithNotNow)
{
    FirstRun::saveFinishedSteps(defaults, {Step::welcome});
    ASSERT_TRUE(account().save({"U1", "D1", "token-1"}));
    setup.setStep(Step::signIn);
    view = std::make_unique<SetupView>(nalto::ui::SetupEnvironment{setup, session.get(), &authenticator});
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    EXPECT_EQ(bar(), (QStringList{"Back", "Continue"}));

    answer("/v1/session", 409, R"({"activeDevice":{"name":"Studio"},"queued":0})");
    auto task = session->signIn(AccountProvider::google);
    ASSERT_TRUE(browserWaits());
    ASSERT_TRUE(authenticator.deliver(callback("code=code-1")));
    ASSERT_TRUE(finish(std::move(task)).ok());
    ASSERT_TRUE(session->pendingMove());
    auto* signIn = signInStep()->signInView();
    EXPECT_TRUE(shown(signIn));
    EXPECT_TRUE(shown(signIn->movePrompt()));
    EXPECT_FALSE(shown(signInStep()->signedInRow()));
    EXPECT_EQ(bar(), (QStringList{"Back", "Not Now"}));
    EXPECT_EQ(view->defaultControl(), nullptr);

    // Dropping the move shows the signed-in line again, with "Continue".
    QTest::mouseClick(signIn->cancelMoveButton(), Qt::LeftButton);
    EXPECT_TRUE(shown(signInStep()->signedInRow()));
    EXPECT_EQ(bar(), (QStringList{"Back", "Continue"}));
    EXPECT_EQ(finished(), Steps{Step::welcome});
}

TEST_F(SetupViewTest, SigningOutInTheSettingsTurnsTheStepBack)
{
    signedInAs("anna@example.com");
    FirstRun::saveFinishedSteps(defaults, {Step::welcome, Step::signIn});
    open();
    setup.setStep(Step::signIn);
    settle();
    ASSERT_TRUE(shown(signInStep()->signedInRow()));
    EXPECT_EQ(bar(), (QStringList{"Back", "Continue"}));

    ConfirmingDialogs dialogs;
    nalto::ui::SettingsAccountPage page(*session, dialogs, &authenticator);
    answer("/v1/device", 200, "{}");
    page.confirmSignOut();
    ASSERT_TRUE(until([&] { return !session->isSignedIn() && !session->isWorking(); }));
    settle();
    EXPECT_FALSE(shown(signInStep()->signedInRow()));
    EXPECT_TRUE(shown(signInStep()->signInView()));
    EXPECT_TRUE(shown(signInStep()->signInView()->providerRow()));
    EXPECT_EQ(bar(), (QStringList{"Back", "Not Now"}));
}

TEST_F(SetupViewTest, TheSignedInLineNamesTheEmailWhenThereIsOne)
{
    EXPECT_EQ(SignInStep::signedInText(std::nullopt), "Signed in");
    EXPECT_EQ(SignInStep::signedInText(AccountAPI::Profile{"U1", std::nullopt, "Anna", {}}), "Signed in");
    EXPECT_EQ(SignInStep::signedInText(AccountAPI::Profile{"U1", "anna@example.com", std::nullopt, {}}),
              "Signed in as anna@example.com");

    // Shown as it changes: no profile yet, then one with an address.
    signedInAs(std::nullopt);
    setup.setStep(Step::signIn);
    view = std::make_unique<SetupView>(nalto::ui::SetupEnvironment{setup, session.get(), &authenticator});
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    EXPECT_EQ(signInStep()->signedInLabel()->text(), "Signed in");
    session->storeProfile(AccountAPI::Profile{"U1", "<b>anna</b>@example.com", std::nullopt, {}});
    EXPECT_EQ(signInStep()->signedInLabel()->text(), "Signed in as <b>anna</b>@example.com");
    EXPECT_EQ(signInStep()->signedInLabel()->textFormat(), Qt::PlainText);
}
