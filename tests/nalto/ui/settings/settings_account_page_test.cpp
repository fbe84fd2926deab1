// The account page offscreen over the real account session: the fake account service on loopback
// HTTPS, the private keyring and the desktop authenticator driven by the test. What the page shows for
// each state of the session, the actions with their questions, their lines and the disabled state, and
// a result that comes after the page closed.

#include "nalto/ui/account/account_sign_in_view.h"
#include "nalto/ui/settings/settings_account_page.h"

#include "account_session_fixture.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace accounttest;
using nalto::ui::DialogText;
using nalto::ui::Dialogs;
using nalto::ui::SettingsAccountPage;

namespace {

// Answers each question at once with `answer`, and keeps what it was asked.
class ScriptedDialogs : public Dialogs {
public:
    void confirm(const DialogText& text, std::function<void(bool)> reply) override
    {
        asked << text;
        reply(answer);
    }
    void prompt(const nalto::ui::PromptText&, std::function<void(std::optional<QString>)> reply) override
    {
        reply(std::nullopt);
    }
    bool answer = true;
    QList<DialogText> asked;
};

QByteArray profileReply(const std::optional<QString>& name, const std::optional<QString>& email,
                        const QStringList& providers)
{
    QJsonArray identities;
    for (const QString& provider : providers)
        identities.append(QJsonObject{{"provider", provider}});
    QJsonObject reply{{"userId", "U1"}, {"identities", identities}, {"device", QJsonObject{{"deviceId", "D1"}, {"name", "Laptop"}}}};
    if (name)
        reply.insert("name", *name);
    if (email)
        reply.insert("email", *email);
    return json(reply);
}

class AccountPageTest : public AccountSessionFixture {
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
        page.reset();
        AccountSessionFixture::TearDown();
    }

    // Signed in as U1 with "token-1"; the refresh of the page's showing answers `reply`.
    void signedInWith(const QByteArray& reply)
    {
        ASSERT_TRUE(account().save({"U1", "D1", "token-1"}));
        session->storeProfile(std::nullopt);
        answer("/v1/account", 200, reply);
    }

    // The page shown, once its refresh has come back with a profile (`withProfile`) or reached the
    // service.
    void showPage(bool withProfile = true)
    {
        const qsizetype before = methodsAndPaths().count("GET /v1/account");
        page = std::make_unique<SettingsAccountPage>(*session, dialogs, &authenticator);
        page->resize(560, 320);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        if (!session->isSignedIn())
            return;
        ASSERT_TRUE(until([&] { return methodsAndPaths().count("GET /v1/account") > before; }));
        if (withProfile)
            ASSERT_TRUE(until([&] { return session->profile().has_value(); }));
    }

    static bool until(const std::function<bool()>& done)
    {
        return QTest::qWaitFor(done, 20000);
    }

    bool shown(const QWidget* widget) const { return widget && widget->isVisibleTo(page.get()); }

    // The texts of the buttons shown in the signed-in block's row, left to right.
    QStringList rowButtons() const
    {
        QList<QPushButton*> buttons;
        for (QPushButton* button : page->buttonRow()->findChildren<QPushButton*>())
            if (shown(button))
                buttons << button;
        std::sort(buttons.begin(), buttons.end(), [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
        QStringList texts;
        for (QPushButton* button : buttons)
            texts << button->text();
        return texts;
    }

    // Every control of the group that is shown, the embedded sign-in view's included.
    QList<QWidget*> shownControls() const
    {
        QList<QWidget*> controls;
        for (QPushButton* button : page->group()->findChildren<QPushButton*>())
            if (shown(button))
                controls << button;
        return controls;
    }

    std::unique_ptr<AccountSession> session;
    ScriptedDialogs dialogs;
    std::unique_ptr<SettingsAccountPage> page;
};

const QString ellipsis = QString(QChar(0x2026));
const QString addApple = "Add Apple" + ellipsis;
const QString addGoogle = "Add Google" + ellipsis;
const QString signOut = "Sign Out" + ellipsis;
const QString deleteAccount = "Delete Account" + ellipsis;

} // namespace

TEST_F(AccountPageTest, ShowsTheSignInViewUntilSignedInWithoutAMove)
{
    showPage();
    EXPECT_EQ(page->group()->title(), "Account");
    EXPECT_TRUE(shown(page->signInView()));
    EXPECT_EQ(page->signInView()->captionLabel(), nullptr);
    EXPECT_FALSE(shown(page->buttonRow()));
    EXPECT_TRUE(page->shownRows().isEmpty());
    EXPECT_FALSE(shown(page->errorLabel()));
    EXPECT_FALSE(shown(page->noticeLabel()));
    EXPECT_TRUE(server.requests().isEmpty()) << "no token, no refresh";

    // Signed in, then a sign-in that finds the account active on another computer: the move prompt.
    ASSERT_TRUE(account().save({"U1", "D1", "token-1"}));
    answer("/v1/account", 200, profileReply("Anna", std::nullopt, {"google"}));
    answer("/v1/session", 409, R"({"activeDevice":{"name":"Studio iMac"},"queued":0})");
    auto signIn = session->signIn(AccountProvider::google);
    ASSERT_TRUE(browserWaits());
    ASSERT_TRUE(authenticator.deliver(callback("code=code-1")));
    ASSERT_TRUE(finish(std::move(signIn)).ok());
    ASSERT_TRUE(session->pendingMove().has_value());
    EXPECT_TRUE(session->isSignedIn());
    EXPECT_TRUE(shown(page->signInView()));
    EXPECT_TRUE(shown(page->signInView()->movePrompt()));
    EXPECT_FALSE(shown(page->buttonRow()));

    // The move dropped: the signed-in block.
    session->cancelMove();
    EXPECT_FALSE(shown(page->signInView()));
    EXPECT_TRUE(shown(page->buttonRow()));
}

TEST_F(AccountPageTest, TheSignedInBlockFollowsTheProfile)
{
    struct Case {
        const char* what;
        std::optional<QByteArray> reply; // none: the refresh has not answered yet
        QStringList rows;
        QString name, email, providers;
        QStringList buttons;
    };
    const QList<Case> cases{
        {"before the first profile", std::nullopt, {}, "", "", "", {addApple, addGoogle, signOut, deleteAccount}},
        {"an empty name, no e-mail, no sign-in", profileReply("", std::nullopt, {}), {"Signed in with"}, "", "", "",
         {addApple, addGoogle, signOut, deleteAccount}},
        {"Google then Apple", profileReply("Anna Berg", "anna@example.com", {"google", "apple"}),
         {"Name", "Email", "Signed in with"}, "Anna Berg", "anna@example.com", "Google, Apple", {signOut, deleteAccount}},
        {"a provider of another name", profileReply(std::nullopt, "b@example.com", {"apple", "GitHub"}),
         {"Email", "Signed in with"}, "", "b@example.com", "Apple, GitHub", {addGoogle, signOut, deleteAccount}},
        {"Google only", profileReply("Bo", std::nullopt, {"google"}), {"Name", "Signed in with"}, "Bo", "", "Google",
         {addApple, signOut, deleteAccount}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        page.reset();
        if (c.reply) {
            signedInWith(*c.reply);
        } else {
            // The refresh's answer is held back until the case is over.
            signedInWith({});
            ServedFile held;
            held.body = profileReply("Anna", std::nullopt, {"google"});
            held.stallAfter = 1;
            server.serve("/v1/account", held);
        }
        showPage(c.reply.has_value());
        EXPECT_FALSE(shown(page->signInView()));
        EXPECT_EQ(page->shownRows(), c.rows);
        if (c.rows.contains("Name"))
            EXPECT_EQ(page->nameValue()->text(), c.name);
        if (c.rows.contains("Email"))
            EXPECT_EQ(page->emailValue()->text(), c.email);
        if (c.rows.contains("Signed in with"))
            EXPECT_EQ(page->providersValue()->text(), c.providers);
        EXPECT_EQ(rowButtons(), c.buttons);
        // The account buttons stand at the trailing edge.
        EXPECT_GE(page->deleteButton()->geometry().right(), page->buttonRow()->width() - 2);
        EXPECT_FALSE(shown(page->errorLabel()));
        for (QLabel* value : {page->nameValue(), page->emailValue(), page->providersValue()})
            EXPECT_EQ(value->textFormat(), Qt::PlainText);
        if (!c.reply) {
            server.resumeStalled();
            ASSERT_TRUE(until([&] { return page->shownRows() == QStringList{"Name", "Signed in with"}; }));
        }
    }
}

TEST_F(AccountPageTest, EachShowingRefreshesOnce)
{
    signedInWith(profileReply("Anna", std::nullopt, {"google"}));
    showPage();
    EXPECT_EQ(methodsAndPaths().count("GET /v1/account"), 1);
    // Another name on the service shows after the page comes back.
    answer("/v1/account", 200, profileReply("Anna Berg", std::nullopt, {"google"}));
    page->hide();
    page->show();
    ASSERT_TRUE(until([&] { return page->nameValue()->text() == "Anna Berg"; }));
    EXPECT_EQ(methodsAndPaths().count("GET /v1/account"), 2);
}

TEST_F(AccountPageTest, AGoogleLinkEndsInItsNotice)
{
    struct Case {
        const char* status;
        std::optional<QString> notice;
    };
    const QList<Case> cases{
        {"linked", "You can now sign in with Google too."},
        {"provider_taken", "This account already has a Google sign-in."},
        {"already", "That Google account is already part of this account."},
        {"in_use", "That Google account belongs to another Nalto account. Sign in with it there, or pick another."},
    };
    signedInWith(profileReply("Anna", std::nullopt, {"apple"}));
    answer("/v1/reauth/start", 200, R"({"url":"https://account.example.com/reauth/page"})");
    answer("/v1/link/start", 200, R"({"url":"https://account.example.com/link/page"})");
    showPage();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        answer("/v1/link/finish", 200, json({{"status", c.status}}));
        answer("/v1/account", 200, profileReply("Anna", std::nullopt, {"apple"}));
        ASSERT_TRUE(shown(page->addButton(AccountProvider::google)));
        QTest::mouseClick(page->addButton(AccountProvider::google), Qt::LeftButton);
        ASSERT_TRUE(browserWaits());
        ASSERT_TRUE(deliverTo("reauth", "code=reauth-code"));
        ASSERT_TRUE(until([&] { return session->isWorking(); }));
        ASSERT_TRUE(browserWaits());
        ASSERT_TRUE(deliverTo("link", "code=link-code"));
        ASSERT_TRUE(until([&] { return page->notice().has_value(); }));
        EXPECT_EQ(page->notice(), c.notice);
        EXPECT_EQ(page->noticeLabel()->text(), c.notice.value_or(""));
        EXPECT_TRUE(shown(page->noticeLabel()));
        EXPECT_EQ(page->errorText(), std::nullopt);
        EXPECT_FALSE(shown(page->errorLabel()));
        EXPECT_EQ(lastBody("/v1/link/start").value("provider").toString(), "google");
    }

    // A link the user closed in the browser leaves both lines empty; the last notice went at the start.
    QTest::mouseClick(page->addButton(AccountProvider::google), Qt::LeftButton);
    EXPECT_EQ(page->notice(), std::nullopt);
    ASSERT_TRUE(browserWaits());
    authenticator.cancel();
    ASSERT_TRUE(until([&] { return !authenticator.isWaiting() && !session->isWorking(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(page->notice(), std::nullopt);
    EXPECT_EQ(page->errorText(), std::nullopt);

    // Once the service reports both sign-ins, the add button goes.
    answer("/v1/link/finish", 200, json({{"status", "linked"}}));
    answer("/v1/account", 200, profileReply("Anna", std::nullopt, {"apple", "google"}));
    QTest::mouseClick(page->addButton(AccountProvider::google), Qt::LeftButton);
    ASSERT_TRUE(browserWaits());
    ASSERT_TRUE(deliverTo("reauth", "code=reauth-code"));
    ASSERT_TRUE(until([&] { return session->isWorking(); }));
    ASSERT_TRUE(browserWaits());
    ASSERT_TRUE(deliverTo("link", "code=link-code"));
    ASSERT_TRUE(until([&] { return page->notice().has_value(); }));
    EXPECT_EQ(page->providersValue()->text(), "Apple, Google");
    EXPECT_EQ(rowButtons(), (QStringList{signOut, deleteAccount}));
}

TEST_F(AccountPageTest, SignOutAndDeletionAskFirstAndEndAsTheServiceSays)
{
    struct Case {
        const char* what;
        bool wholeAccount;
        int status;
        std::optional<QString> error; // none: signed out
    };
    const QList<Case> cases{
        {"signed out", false, 204, std::nullopt},
        {"sign-out refused", false, 500, "The sign-in was refused (server_busy)."},
        {"sign-out with a token the service no longer knows", false, 401, std::nullopt},
        {"deleted", true, 200, std::nullopt},
        {"deletion refused", true, 500, "The sign-in was refused (server_busy)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        page.reset();
        dialogs.asked.clear();
        signedInWith({});
        // The account's path answers the refresh with the profile, a deletion with the case's status.
        ServedFile accountPath;
        accountPath.onRequest = [&c](const ServedRequest& request, ServedFile& file) {
            const bool deletion = request.method == "DELETE";
            file.status = deletion ? c.status : 200;
            file.body = deletion ? QByteArray() : profileReply("Anna", std::nullopt, {"google"});
            file.statusBody = QByteArray(R"({"error":"server_busy"})");
        };
        server.serve("/v1/account", accountPath);
        if (!c.wholeAccount)
            answer("/v1/device", c.status, c.status >= 400 ? R"({"error":"server_busy"})" : "");
        showPage();
        const QByteArray sent = c.wholeAccount ? "DELETE /v1/account" : "DELETE /v1/device";
        const qsizetype before = methodsAndPaths().count(sent);

        QTest::mouseClick(c.wholeAccount ? page->deleteButton() : page->signOutButton(), Qt::LeftButton);
        ASSERT_EQ(dialogs.asked.size(), 1);
        const DialogText& asked = dialogs.asked.first();
        EXPECT_TRUE(asked.destructive);
        if (c.wholeAccount) {
            EXPECT_EQ(asked.message, "Delete your Nalto account?");
            EXPECT_EQ(asked.informative, "Your Nalto account and every AI app's connection to it are deleted on "
                                         "account.example.com, and this computer is signed out. Meetings on this "
                                         "computer are not touched.");
            EXPECT_EQ(asked.buttons, (QStringList{"Delete Account", "Cancel"}));
        } else {
            EXPECT_EQ(asked.message, "Sign out of Nalto on this computer?");
            EXPECT_EQ(asked.informative, "Nalto stops recording until you sign in again. Your meetings stay on this "
                                         "computer, and AI apps stay connected to your account.");
            EXPECT_EQ(asked.buttons, (QStringList{"Sign Out", "Cancel"}));
        }
        ASSERT_TRUE(until([&] { return !session->isWorking(); }));
        EXPECT_EQ(methodsAndPaths().count(sent), before + 1);
        EXPECT_EQ(page->errorText(), c.error);
        EXPECT_EQ(page->notice(), std::nullopt);
        if (c.error) {
            EXPECT_TRUE(session->isSignedIn());
            EXPECT_TRUE(shown(page->errorLabel()));
            EXPECT_EQ(page->errorLabel()->text(), *c.error);
            EXPECT_GT(page->errorLabel()->palette().color(QPalette::WindowText).red(), 150);
            EXPECT_TRUE(shown(page->buttonRow()));
            EXPECT_FALSE(shown(page->signInView()));
            EXPECT_TRUE(page->signOutButton()->isEnabled());
        } else {
            EXPECT_FALSE(session->isSignedIn());
            EXPECT_EQ(storedToken(), std::nullopt);
            EXPECT_TRUE(shown(page->signInView()));
            EXPECT_FALSE(shown(page->buttonRow()));
            EXPECT_TRUE(page->shownRows().isEmpty());
            EXPECT_TRUE(page->signInView()->providerButton(AccountProvider::apple)->isEnabled());
        }
    }
}

TEST_F(AccountPageTest, CancelInEitherQuestionSendsNothing)
{
    signedInWith(profileReply("Anna", std::nullopt, {"google"}));
    showPage();
    // A failure of an earlier action stays: Cancel starts none.
    answer("/v1/device", 500, R"({"error":"server_busy"})");
    QTest::mouseClick(page->signOutButton(), Qt::LeftButton);
    ASSERT_TRUE(until([&] { return page->errorText().has_value(); }));
    const QList<QByteArray> before = methodsAndPaths();
    dialogs.answer = false;
    for (QPushButton* button : {page->signOutButton(), page->deleteButton()})
        QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(dialogs.asked.size(), 3);
    EXPECT_FALSE(session->isWorking());
    QCoreApplication::processEvents();
    EXPECT_EQ(methodsAndPaths(), before);
    EXPECT_TRUE(session->isSignedIn());
    EXPECT_EQ(page->errorText(), std::optional<QString>("The sign-in was refused (server_busy)."));
}

// The next action clears the last failure at once, before its request has reached the service; while
// it runs every control of the group is disabled.
TEST_F(AccountPageTest, AnActionClearsTheLinesAtOnceAndDisablesTheGroupWhileItRuns)
{
    signedInWith(profileReply("Anna", std::nullopt, {"google"}));
    showPage();
    answer("/v1/device", 500, R"({"error":"server_busy"})");
    QTest::mouseClick(page->signOutButton(), Qt::LeftButton);
    ASSERT_TRUE(until([&] { return page->errorText().has_value(); }));
    ASSERT_TRUE(shown(page->errorLabel()));

    ServedFile stalled;
    stalled.body = "{}";
    stalled.stallAfter = 1;
    server.serve("/v1/device", stalled);
    const qsizetype sent = methodsAndPaths().count("DELETE /v1/device");
    QTest::mouseClick(page->signOutButton(), Qt::LeftButton);
    EXPECT_EQ(page->errorText(), std::nullopt);
    EXPECT_FALSE(shown(page->errorLabel()));
    EXPECT_EQ(methodsAndPaths().count("DELETE /v1/device"), sent);
    ASSERT_TRUE(session->isWorking());
    const QList<QWidget*> controls = shownControls();
    ASSERT_EQ(controls.size(), 3); // Add Apple…, Sign Out…, Delete Account…
    for (QWidget* control : controls)
        EXPECT_FALSE(control->isEnabled()) << qPrintable(control->objectName() + qobject_cast<QPushButton*>(control)->text());
    EXPECT_FALSE(page->providersValue()->isEnabled());

    ASSERT_TRUE(until([&] { return methodsAndPaths().count("DELETE /v1/device") > sent; }));
    server.resumeStalled();
    ASSERT_TRUE(until([&] { return !session->isWorking(); }));
    EXPECT_FALSE(session->isSignedIn());
    EXPECT_TRUE(shown(page->signInView()));
    for (QWidget* control : shownControls())
        EXPECT_TRUE(control->isEnabled()) << qPrintable(qobject_cast<QPushButton*>(control)->text());
}

// Signed out, a sign-in started from the embedded view disables its buttons too; only the Cancel of
// the waiting browser step stays usable, as wherever the view is embedded.
TEST_F(AccountPageTest, TheEmbeddedSignInViewIsDisabledWhileWorking)
{
    showPage();
    ServedFile stalled;
    stalled.body = registration("U1", "D1", "token-1");
    stalled.stallAfter = 1;
    server.serve("/v1/session", stalled);
    answer("/v1/account", 200, profileReply("Anna", std::nullopt, {"google"}));
    QTest::mouseClick(page->signInView()->providerButton(AccountProvider::google), Qt::LeftButton);
    ASSERT_TRUE(browserWaits());
    ASSERT_TRUE(session->isWorking());
    for (QWidget* control : shownControls()) {
        const bool browserCancel = control == page->signInView()->browserCancelButton();
        EXPECT_EQ(control->isEnabled(), browserCancel) << qPrintable(qobject_cast<QPushButton*>(control)->text());
    }
    ASSERT_TRUE(authenticator.deliver(callback("code=code-1")));
    ASSERT_TRUE(until([&] { return methodsAndPaths().contains("POST /v1/session"); }));
    ASSERT_TRUE(session->isWorking());
    const QList<QWidget*> controls = shownControls();
    EXPECT_EQ(controls.size(), 2); // the two sign-in buttons
    for (QWidget* control : controls)
        EXPECT_FALSE(control->isEnabled()) << qPrintable(qobject_cast<QPushButton*>(control)->text());
    server.resumeStalled();
    ASSERT_TRUE(until([&] { return shown(page->buttonRow()); }));
    ASSERT_TRUE(until([&] { return !session->isWorking(); }));
    EXPECT_TRUE(page->signOutButton()->isEnabled());
}

// The page closes while a sign-out runs; the sign-out then ends. Its task touches no part of the page
// (the ASan build reports any use of the freed widgets).
TEST_F(AccountPageTest, AResultAfterThePageClosedTouchesNothing)
{
    for (const bool succeeds : {true, false}) {
        SCOPED_TRACE(succeeds);
        page.reset();
        signedInWith(profileReply("Anna", std::nullopt, {"google"}));
        ServedFile reply;
        reply.body = QByteArray(64, ' ');
        // A sign-out held until the page is gone, or one whose answer breaks off.
        (succeeds ? reply.stallAfter : reply.cutAfter) = 1;
        server.serve("/v1/device", reply);
        showPage();
        const qsizetype sent = methodsAndPaths().count("DELETE /v1/device");
        QTest::mouseClick(page->signOutButton(), Qt::LeftButton);
        ASSERT_TRUE(session->isWorking());
        page.reset();
        ASSERT_TRUE(until([&] { return methodsAndPaths().count("DELETE /v1/device") > sent; }));
        server.resumeStalled();
        ASSERT_TRUE(until([&] { return !session->isWorking(); }));
        EXPECT_EQ(session->isSignedIn(), !succeeds);
    }
}
