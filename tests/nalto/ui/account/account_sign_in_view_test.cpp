#include "nalto/ui/account/account_sign_in_view.h"

#include "account_session_fixture.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace accounttest;
using nalto::ui::AccountSignInView;

namespace {

// The view over the real session of the account fixture, as an embedding screen holds it.
class SignInViewTest : public AccountSessionFixture {
protected:
    void SetUp() override
    {
        AccountSessionFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        session = makeSession();
    }

    std::unique_ptr<AccountSignInView> makeView(std::optional<QString> caption = std::nullopt)
    {
        auto view = std::make_unique<AccountSignInView>(*session, &authenticator, std::move(caption), [this] {
            signedIn << (currentView ? currentView->notice().value_or("(no notice)") : QString("(gone)"));
        });
        currentView = view.get();
        view->resize(420, view->sizeHint().height());
        view->show();
        return view;
    }

    // Runs the event loop until `done` holds; false when it never does.
    static bool until(const std::function<bool()>& done)
    {
        QDeadlineTimer deadline(std::chrono::seconds(20));
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }

    // Presses a provider button and ends the browser step with a code.
    void signInWithGoogle(AccountSignInView& view)
    {
        QTest::mouseClick(view.providerButton(AccountProvider::google), Qt::LeftButton);
        ASSERT_TRUE(authenticator.isWaiting());
        ASSERT_TRUE(authenticator.deliver(callback("code=code-1")));
    }

    static void save(AccountSignInView& view, const QString& name)
    {
        QDir().mkpath(NALTO_SCREENSHOT_DIR);
        // As the embedding screens lay it out: their width, its height for that width.
        view.resize(420, std::max(view.minimumSizeHint().height(), view.heightForWidth(420)));
        EXPECT_TRUE(view.grab().save(QStringLiteral(NALTO_SCREENSHOT_DIR "/") + name + ".png"));
    }

    // Whether the widget shows within the view (its own and its parents' visibility).
    static bool shown(const QWidget* widget) { return widget && widget->isVisibleTo(widget->window()); }

    std::unique_ptr<AccountSession> session;
    AccountSignInView* currentView = nullptr;
    QStringList signedIn; // the notice at each call of onSignedIn
};

const char* moveLimitSentence = "Nalto has moved between computers too often this month. Try again later or contact support.";

} // namespace

TEST_F(SignInViewTest, ShowsTheProviderButtonsInOrderUnderAnOptionalCaption)
{
    const auto bare = makeView();
    EXPECT_EQ(bare->captionLabel(), nullptr);
    QPushButton* apple = bare->providerButton(AccountProvider::apple);
    QPushButton* google = bare->providerButton(AccountProvider::google);
    EXPECT_EQ(apple->text(), "Sign in with Apple");
    EXPECT_EQ(google->text(), "Sign in with Google");
    EXPECT_LT(apple->mapTo(bare.get(), QPoint()).x(), google->mapTo(bare.get(), QPoint()).x());
    EXPECT_FALSE(shown(bare->movePrompt()));
    EXPECT_FALSE(shown(bare->errorLabel()));
    EXPECT_FALSE(shown(bare->noticeLabel()));
    EXPECT_FALSE(shown(bare->browserWait()));
    save(*bare, "sign-in");

    // A caption given, even an empty one, stands above the buttons.
    for (const QString& caption : {QString(""), QString("Sign in to reach your meetings from your AI apps.")}) {
        const auto view = makeView(caption);
        ASSERT_NE(view->captionLabel(), nullptr);
        EXPECT_EQ(view->captionLabel()->text(), caption);
        EXPECT_TRUE(shown(view->captionLabel()));
        EXPECT_LT(view->captionLabel()->mapTo(view.get(), QPoint()).y(),
                  view->providerButton(AccountProvider::apple)->mapTo(view.get(), QPoint()).y());
        if (!caption.isEmpty())
            save(*view, "sign-in-with-caption");
    }
}

TEST_F(SignInViewTest, AMoveToConfirmShowsThePromptAndNothingElse)
{
    answer("/v1/session", 409, R"({"activeDevice":{"name":"Studio iMac"},"queued":3})");
    const auto view = makeView("Sign in to continue.");
    QTest::mouseClick(view->providerButton(AccountProvider::google), Qt::LeftButton);
    // The browser step waits: the block is disabled, only the browser's Cancel is usable.
    ASSERT_TRUE(authenticator.isWaiting());
    EXPECT_FALSE(view->block()->isEnabled());
    EXPECT_TRUE(shown(view->browserWait()));
    EXPECT_TRUE(view->browserCancelButton()->isEnabled());
    save(*view, "sign-in-waiting-for-browser");
    ASSERT_TRUE(authenticator.deliver(callback("code=code-1")));

    ASSERT_TRUE(until([&] { return shown(view->movePrompt()); }));
    EXPECT_TRUE(until([&] { return view->block()->isEnabled(); }));
    EXPECT_FALSE(shown(view->providerRow()));
    EXPECT_FALSE(shown(view->browserWait()));
    EXPECT_EQ(view->promptTitle()->text(), "Nalto is active on Studio iMac. Move it here?");
    EXPECT_EQ(view->promptMessage()->text(),
              "Studio iMac will be signed out. 3 requests queued for your old computer will be discarded.");
    EXPECT_TRUE(view->promptMessage()->wordWrap());
    EXPECT_EQ(view->moveButton()->text(), "Move to This Computer");
    EXPECT_EQ(view->cancelMoveButton()->text(), "Cancel");
    EXPECT_TRUE(view->moveButton()->isDefault());
    EXPECT_EQ(view->errorText(), std::nullopt);
    EXPECT_EQ(view->notice(), std::nullopt);
    EXPECT_TRUE(signedIn.isEmpty());
    save(*view, "move-prompt");

    // Every embedding screen shows the same prompt, also one opened now.
    const auto other = makeView();
    EXPECT_TRUE(shown(other->movePrompt()));
}

TEST_F(SignInViewTest, AMoveEndsWithItsNoticeThenTheSignedInAction)
{
    struct Case {
        int discarded;
        const char* notice;
    };
    const QList<Case> cases{
        {0, "Moved to this computer."},
        {1, "Moved. 1 waiting requests for the other computer were discarded."},
        {12, "Moved. 12 waiting requests for the other computer were discarded."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.discarded);
        account().clear();
        signedIn.clear();
        answer("/v1/session", 409, R"({"activeDevice":{"name":"Studio"},"queued":1})");
        const auto view = makeView();
        signInWithGoogle(*view);
        ASSERT_TRUE(until([&] { return shown(view->movePrompt()); }));
        answer("/v1/session", 200, registration("U1", "D1", "token-1", c.discarded));
        answer("/v1/account", 200, accountReply("U1", "Anna"));
        // Return presses the move, wherever the focus is in the prompt.
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        view->cancelMoveButton()->setFocus();
        QTest::keyClick(view->cancelMoveButton(), Qt::Key_Return);
        ASSERT_TRUE(until([&] { return !signedIn.isEmpty(); }));
        EXPECT_EQ(signedIn, QStringList{c.notice});
        EXPECT_EQ(view->notice(), std::optional<QString>(c.notice));
        EXPECT_EQ(view->noticeLabel()->text(), c.notice);
        EXPECT_TRUE(shown(view->noticeLabel()));
        EXPECT_FALSE(shown(view->movePrompt()));
        EXPECT_TRUE(shown(view->providerRow()));
        if (c.discarded == 1)
            save(*view, "moved");
    }
}

TEST_F(SignInViewTest, ARefusedMoveKeepsThePromptAndCancelKeepsTheRedLine)
{
    answer("/v1/session", 409, R"({"activeDevice":{"name":"Studio"},"queued":0})");
    const auto view = makeView();
    signInWithGoogle(*view);
    ASSERT_TRUE(until([&] { return shown(view->movePrompt()); }));

    answer("/v1/session", 429, R"({"error":"move_limit"})");
    QTest::mouseClick(view->moveButton(), Qt::LeftButton);
    ASSERT_TRUE(until([&] { return view->errorText().has_value(); }));
    EXPECT_EQ(view->errorText(), std::optional<QString>(moveLimitSentence));
    EXPECT_EQ(view->errorLabel()->text(), moveLimitSentence);
    EXPECT_EQ(view->errorLabel()->palette().color(QPalette::WindowText).red() > 150, true);
    EXPECT_TRUE(shown(view->errorLabel()));
    EXPECT_TRUE(shown(view->movePrompt()));
    EXPECT_TRUE(view->block()->isEnabled());
    EXPECT_TRUE(signedIn.isEmpty());
    save(*view, "move-refused");

    QTest::mouseClick(view->cancelMoveButton(), Qt::LeftButton);
    EXPECT_FALSE(shown(view->movePrompt()));
    EXPECT_TRUE(shown(view->providerRow()));
    EXPECT_EQ(view->errorText(), std::optional<QString>(moveLimitSentence));
    EXPECT_TRUE(shown(view->errorLabel()));
    EXPECT_EQ(session->pendingMove(), std::nullopt);

    // The next action clears the line.
    QTest::mouseClick(view->providerButton(AccountProvider::apple), Qt::LeftButton);
    EXPECT_EQ(view->errorText(), std::nullopt);
    EXPECT_FALSE(shown(view->errorLabel()));
    authenticator.cancel();
    ASSERT_TRUE(until([&] { return view->block()->isEnabled(); }));
    EXPECT_EQ(view->errorText(), std::nullopt);
    EXPECT_TRUE(signedIn.isEmpty());
}

TEST_F(SignInViewTest, FailuresAndTheBrowsersCancelLandInTheView)
{
    const auto view = makeView();
    // A forged link.
    QTest::mouseClick(view->providerButton(AccountProvider::apple), Qt::LeftButton);
    ASSERT_TRUE(authenticator.deliver("nalto://signin?code=code-1&state=forged"));
    ASSERT_TRUE(until([&] { return view->errorText().has_value(); }));
    EXPECT_EQ(view->errorText(), std::optional<QString>("That sign-in didn't come from this computer. Try again."));
    save(*view, "sign-in-failed");

    // The browser step's Cancel: a cancelled sign-in, no error.
    QTest::mouseClick(view->providerButton(AccountProvider::google), Qt::LeftButton);
    EXPECT_EQ(view->errorText(), std::nullopt);
    ASSERT_TRUE(shown(view->browserWait()));
    QTest::mouseClick(view->browserCancelButton(), Qt::LeftButton);
    ASSERT_TRUE(until([&] { return view->block()->isEnabled(); }));
    EXPECT_FALSE(authenticator.isWaiting());
    EXPECT_FALSE(shown(view->browserWait()));
    EXPECT_EQ(view->errorText(), std::nullopt);
    EXPECT_TRUE(signedIn.isEmpty());
    EXPECT_TRUE(server.requests().isEmpty());

    // A sign-in that ends signed in runs the action, with no notice.
    answer("/v1/session", 200, registration("U1", "D1", "token-1"));
    answer("/v1/account", 200, accountReply("U1", "Anna"));
    signInWithGoogle(*view);
    ASSERT_TRUE(until([&] { return !signedIn.isEmpty(); }));
    EXPECT_EQ(signedIn, QStringList{"(no notice)"});
    EXPECT_EQ(view->errorText(), std::nullopt);
}

// Offline, the sign-in's request to the account service finds no host: the red line says so in a
// whole sentence, not in Qt's words.
TEST_F(SignInViewTest, OfflineTheRedLineSaysTheServiceCantBeReached)
{
    relay.baseURL = QUrl("https://account.invalid/");
    identity.relay = relay;
    session = makeSession();
    const auto view = makeView();
    signInWithGoogle(*view);
    ASSERT_TRUE(until([&] { return view->errorText().has_value(); }));
    EXPECT_EQ(view->errorText(),
              std::optional<QString>("account.invalid can't be reached. Check that this computer is connected to the "
                                     "internet, then try again."));
    EXPECT_TRUE(shown(view->errorLabel()));
    EXPECT_EQ(view->errorLabel()->text(), *view->errorText());
    EXPECT_TRUE(view->block()->isEnabled());
    EXPECT_TRUE(signedIn.isEmpty());
    save(*view, "sign-in-offline");
}

TEST_F(SignInViewTest, AnOperationStartedElsewhereDisablesTheBlock)
{
    ASSERT_TRUE(account().save({"U1", "D1", "token-1"}));
    ServedFile stalled;
    stalled.body = "{}";
    stalled.stallAfter = 1;
    server.serve("/v1/device", stalled);
    const auto view = makeView();
    ASSERT_TRUE(view->block()->isEnabled());
    auto signOut = session->signOut();
    EXPECT_FALSE(view->block()->isEnabled());
    EXPECT_FALSE(view->providerButton(AccountProvider::apple)->isEnabled());
    EXPECT_FALSE(shown(view->browserWait()));
    save(*view, "disabled-during-sign-out");
    ASSERT_TRUE(until([&] { return !server.requests().isEmpty(); }));
    server.resumeStalled();
    ASSERT_TRUE(finish(std::move(signOut)).ok());
    EXPECT_TRUE(view->block()->isEnabled());
}

// The embedding screen closes while the browser step waits; the sign-in then ends. Its task touches
// neither the view nor the action (the ASan build reports any use of the freed view).
TEST_F(SignInViewTest, AResultAfterTheViewClosedTouchesNothing)
{
    for (const bool signsIn : {true, false}) {
        SCOPED_TRACE(signsIn);
        account().clear();
        answer("/v1/session", 200, registration("U1", "D1", "token-1", 2));
        answer("/v1/account", 200, accountReply("U1", "Anna"));
        auto view = makeView();
        QTest::mouseClick(view->providerButton(AccountProvider::google), Qt::LeftButton);
        ASSERT_TRUE(authenticator.isWaiting());
        view.reset();
        currentView = nullptr;
        ASSERT_TRUE(authenticator.deliver(callback(signsIn ? "code=code-1" : "error=access_denied")));
        ASSERT_TRUE(until([&] { return !session->isWorking(); }));
        EXPECT_EQ(session->isSignedIn(), signsIn);
        EXPECT_TRUE(signedIn.isEmpty());
    }
    // A failed move after the view closed too.
    account().clear();
    answer("/v1/session", 409, R"({"activeDevice":{"name":"Studio"},"queued":0})");
    auto view = makeView();
    signInWithGoogle(*view);
    ASSERT_TRUE(until([&] { return shown(view->movePrompt()); }));
    ServedFile refused;
    refused.status = 429;
    refused.statusBody = R"({"error":"move_limit"})";
    refused.silent = false;
    refused.body = "";
    server.serve("/v1/session", refused);
    QTest::mouseClick(view->moveButton(), Qt::LeftButton);
    view.reset();
    currentView = nullptr;
    ASSERT_TRUE(until([&] { return !session->isWorking(); }));
    EXPECT_TRUE(signedIn.isEmpty());
}
