// The setup window as the desktop draws it, under Xvfb in the light and the dark scheme: the welcome
// with the app's icon, and the sign-in step signed out and signed in. The window stays 560 × 600, the
// detail line within 420 px, every text fits (whole or cut with "…"), and the pictures are saved for
// review in <build>/screenshots/settings. Over the accessibility bus the window reads by its title, the
// dots as one element without children, and "Continue" as the default button.

#include "nalto/ui/account/account_sign_in_view.h"
#include "nalto/ui/setup/setup_steps.h"
#include "nalto/ui/setup/setup_view.h"
#include "nalto/ui/setup/step_layout.h"

#include "account_session_fixture.h"
#include "atspi_readback.h"
#include "view_shots.h"

#include <QIcon>
#include <QLabel>
#include <QStackedWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace accounttest;
using FirstRun::Step;
using nalto::ui::SetupView;
using nalto::ui::SignInStep;
using nalto::ui::StepLayout;

namespace {

class SetupShots : public AccountSessionFixture {
protected:
    void SetUp() override
    {
        testsupport::publishOwnTree();
        NALTO_NEED_SERVICE(testsupport::display());
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        AccountSessionFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        session = makeSession();
        // The icon the build installs into the icon theme, where an installed app finds it.
        QIcon::setThemeSearchPaths(QIcon::themeSearchPaths() << QStringLiteral(NALTO_ICON_DIR));
    }

    void TearDown() override
    {
        view.reset();
        AccountSessionFixture::TearDown();
    }

    SetupView& showAt(Step step)
    {
        view.reset();
        setup.setStep(step);
        view = std::make_unique<SetupView>(nalto::ui::SetupEnvironment{setup, session.get(), &authenticator});
        showAndWait(*view);
        settleLayout();
        return *view;
    }

    void check(const QString& name, const QStringList& named)
    {
        EXPECT_EQ(view->size(), QSize(SetupView::windowWidth, SetupView::windowHeight)) << qPrintable(name);
        const auto* step = qobject_cast<StepLayout*>(view->stepView());
        if (!step)
            step = view->stepView()->findChild<StepLayout*>();
        ASSERT_TRUE(step) << qPrintable(name);
        if (step->detailLabel()) {
            EXPECT_LE(step->detailLabel()->width(), StepLayout::detailWidth) << qPrintable(name);
            EXPECT_GE(step->detailLabel()->height(), step->detailLabel()->heightForWidth(step->detailLabel()->width()))
                << qPrintable(name);
        }
        // The step stays inside the step area, above the bar.
        const QRect area(view->stepArea()->mapTo(view.get(), QPoint()), view->stepArea()->size());
        const QRect stepRect(step->mapTo(view.get(), QPoint()), step->size());
        EXPECT_TRUE(area.contains(stepRect)) << qPrintable(name);
        const QStringList problems = layoutProblems(*view, named);
        EXPECT_TRUE(problems.isEmpty()) << qPrintable(name + ": " + problems.join("; "));
        saveScreenshot(*view, name);
    }

    SetupState setup{defaults};
    std::unique_ptr<AccountSession> session;
    std::unique_ptr<SetupView> view;
};

} // namespace

TEST_F(SetupShots, WelcomeAndBothSignInStatesFit)
{
    for (const Scheme scheme : {Scheme::light, Scheme::dark}) {
        const SchemePalette palette(scheme);
        SCOPED_TRACE(schemeName(scheme).toStdString());
        const QString suffix = "-" + schemeName(scheme);
        account().clear();

        showAt(Step::welcome);
        const auto* welcome = view->stepView()->findChild<StepLayout*>();
        ASSERT_TRUE(welcome);
        ASSERT_TRUE(welcome->image()) << "the icon theme has no app.nalto";
        EXPECT_EQ(welcome->image()->pixmap().deviceIndependentSize().toSize(),
                  QSize(StepLayout::appIconSize, StepLayout::appIconSize));
        check("setup-welcome" + suffix, {"Continue"});

        showAt(Step::signIn);
        check("setup-sign-in" + suffix, {"Back", "Not Now", "Sign in with Apple", "Sign in with Google"});

        ASSERT_TRUE(account().save({"U1", "D1", "token-1"}));
        session->storeProfile(AccountAPI::Profile{"U1", "anna.berg@example.com", "Anna Berg", {}});
        showAt(Step::signIn);
        EXPECT_TRUE(qobject_cast<SignInStep*>(view->stepView())->signedInRow()->isVisible());
        check("setup-signed-in" + suffix, {"Back", "Continue"});

        // A sign-in that found the account on another computer: the move prompt, with "Not Now".
        answer("/v1/session", 409, R"({"activeDevice":{"name":"Studio iMac"},"queued":3})");
        auto task = session->signIn(AccountProvider::google);
        ASSERT_TRUE(browserWaits());
        ASSERT_TRUE(authenticator.deliver(callback("code=code-1")));
        ASSERT_TRUE(finish(std::move(task)).ok());
        ASSERT_TRUE(session->pendingMove());
        showAt(Step::signIn);
        check("setup-move-prompt" + suffix, {"Back", "Not Now", "Cancel", "Move to This Computer"});
        session->cancelMove();

        // The later steps built without the objects they work on (setup_later_shots_test shows them whole).
        for (const Step step : {Step::choices, Step::diagnostics, Step::ready}) {
            showAt(step);
            check("setup-step-" + QString::number(int(step)) + suffix, {"Back"});
        }
        session->storeProfile(std::nullopt);
    }
}

TEST_F(SetupShots, TheBusReadsTheTitleTheDotsAndTheDefaultButton)
{
    NALTO_NEED_SERVICE(testsupport::atspi());
    showAt(Step::welcome);
    const auto tree = testsupport::ownBusTree();
    ASSERT_TRUE(tree) << "this process's widgets did not reach the accessibility bus";
    QStringList seen;
    std::optional<testsupport::BusElement> window, dots, continueButton;
    for (const auto& element : *tree) {
        seen << element.role + ": " + element.name + " [" + element.states.join(",") + "]";
        if (element.name == "Set Up Nalto")
            window = element;
        if (element.name == "Step 1 of 5")
            dots = element;
        if (element.role == "push button" && element.name == "Continue")
            continueButton = element;
    }
    ASSERT_TRUE(window) << qPrintable(seen.join(" | "));
    ASSERT_TRUE(dots) << qPrintable(seen.join(" | "));
    ASSERT_TRUE(continueButton) << qPrintable(seen.join(" | "));
    EXPECT_TRUE(continueButton->states.contains("default")) << qPrintable(continueButton->states.join(","));

    // The dots are one element: nothing under it.
    const auto under = testsupport::ownBusSubtree(view->dots());
    ASSERT_TRUE(under);
    ASSERT_EQ(under->size(), 1u);
    EXPECT_EQ(under->front().name, "Step 1 of 5");
}
