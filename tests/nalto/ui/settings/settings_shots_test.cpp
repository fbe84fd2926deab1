// The settings views as the desktop draws them, under Xvfb in the light and the dark scheme: a caption
// with its popover at the screen's edge, and the account page signed in with and without a profile and
// with a failure. Every text fits (whole or cut with "…"), the pictures are saved for review in
// <build>/screenshots/settings, and the buttons with their disabled state are read back over the
// accessibility bus.

#include "nalto/ui/account/account_sign_in_view.h"
#include "nalto/ui/settings/setting_caption.h"
#include "nalto/ui/settings/settings_account_page.h"

#include "account_session_fixture.h"
#include "atspi_readback.h"
#include "view_shots.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace accounttest;
using nalto::ui::DialogText;
using nalto::ui::SettingCaption;
using nalto::ui::SettingLabel;
using nalto::ui::SettingsAccountPage;

namespace {

class AnsweringDialogs : public nalto::ui::Dialogs {
public:
    void confirm(const DialogText&, std::function<void(bool)> answer) override { answer(true); }
    void prompt(const nalto::ui::PromptText&, std::function<void(std::optional<QString>)> answer) override
    {
        answer(std::nullopt);
    }
};

const QString detail = QStringLiteral(
    "Nalto keeps every recording, transcript and summary in its own folder on this computer. AI apps you "
    "connect read them through the local MCP command; nothing leaves the computer unless you turn on the "
    "remote connector.");

class SettingsShots : public AccountSessionFixture {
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
    }

    void TearDown() override
    {
        page.reset();
        AccountSessionFixture::TearDown();
    }

    static QByteArray profile(const std::optional<QString>& name, const QStringList& providers)
    {
        QJsonArray identities;
        for (const QString& provider : providers)
            identities.append(QJsonObject{{"provider", provider}});
        QJsonObject reply{{"userId", "U1"}, {"email", "anna.berg@example.com"}, {"identities", identities},
                          {"device", QJsonObject{{"deviceId", "D1"}, {"name", "Laptop"}}}};
        if (name)
            reply.insert("name", *name);
        return json(reply);
    }

    // The page in a window of its own as the settings window will hold it, shown and laid out; signed
    // in as U1 unless `signedIn` is false, its refresh answered with `reply` or held back (none).
    void showPage(bool signedIn, const std::optional<QByteArray>& reply)
    {
        page.reset();
        if (signedIn) {
            ASSERT_TRUE(account().save({"U1", "D1", "token-1"}));
            session->storeProfile(std::nullopt);
        }
        ServedFile answer;
        answer.body = reply.value_or(profile("Anna Berg", {"google"}));
        if (!reply)
            answer.stallAfter = 1;
        server.serve("/v1/account", answer);
        const qsizetype before = server.requests().size();
        page = std::make_unique<SettingsAccountPage>(*session, dialogs, &authenticator);
        page->setWindowTitle("Account");
        page->resize(600, 360);
        showAndWait(*page);
        if (signedIn) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests().size() > before; }, 20000));
            if (reply)
                ASSERT_TRUE(QTest::qWaitFor([&] { return session->profile().has_value(); }, 20000));
        }
        settleLayout();
    }

    void check(const QString& name, const QStringList& named)
    {
        const QStringList problems = layoutProblems(*page, named);
        EXPECT_TRUE(problems.isEmpty()) << qPrintable(name + ": " + problems.join("; "));
        saveScreenshot(*page, name);
    }

    std::unique_ptr<AccountSession> session;
    AnsweringDialogs dialogs;
    std::unique_ptr<SettingsAccountPage> page;
};

const QString ellipsis = QString(QChar(0x2026));

} // namespace

// A caption by the screen's right edge: its popover stays whole on the screen, under the button, its
// text 340 px wide inside the 14 px inset.
TEST_F(SettingsShots, ACaptionsPopoverFitsOnTheScreen)
{
    for (const Scheme scheme : {Scheme::light, Scheme::dark}) {
        const SchemePalette palette(scheme);
        SCOPED_TRACE(schemeName(scheme).toStdString());
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* label = new SettingLabel("Keep recordings", "Meetings stay on this computer until you delete them.",
                                       detail, &window);
        layout->addWidget(label);
        layout->addStretch(1);
        const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
        window.resize(380, 120);
        window.move(room.right() - 380, room.top() + 40);
        showAndWait(window);
        settleLayout();
        saveScreenshot(window, "setting-label-" + schemeName(scheme));
        SettingCaption* caption = label->caption();
        QTest::mouseClick(caption->infoButton(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return caption->isShowingDetail(); }));
        QFrame* popover = caption->detailPopover();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));
        settleLayout();
        const auto* text = popover->findChild<QLabel*>();
        ASSERT_TRUE(text);
        EXPECT_EQ(text->width(), SettingCaption::detailWidth);
        EXPECT_EQ(text->geometry().left(), SettingCaption::detailInset + popover->frameWidth());
        EXPECT_EQ(popover->width() - text->geometry().right() - 1, SettingCaption::detailInset + popover->frameWidth());
        EXPECT_TRUE(room.contains(popover->frameGeometry())) << "the popover leaves the screen";
        EXPECT_GE(popover->geometry().top(), caption->infoButton()->mapToGlobal(QPoint(0, 0)).y());
        saveScreenshot(*popover, "setting-caption-popover-" + schemeName(scheme));
        popover->close();
        EXPECT_FALSE(caption->isShowingDetail());
    }
}

TEST_F(SettingsShots, TheAccountPageFitsInEachState)
{
    for (const Scheme scheme : {Scheme::light, Scheme::dark}) {
        const SchemePalette palette(scheme);
        SCOPED_TRACE(schemeName(scheme).toStdString());
        const QString suffix = "-" + schemeName(scheme);
        const QStringList accountButtons{"Sign Out" + ellipsis, "Delete Account" + ellipsis};

        showPage(true, profile("Anna Berg", {"google"}));
        EXPECT_EQ(page->shownRows(), (QStringList{"Name", "Email", "Signed in with"}));
        check("account-page-profile" + suffix, accountButtons + QStringList{"Add Apple" + ellipsis});

        showPage(true, std::nullopt);
        EXPECT_TRUE(page->shownRows().isEmpty());
        check("account-page-no-profile" + suffix,
              accountButtons + QStringList{"Add Apple" + ellipsis, "Add Google" + ellipsis});
        server.resumeStalled();
        ASSERT_TRUE(QTest::qWaitFor([&] { return session->profile().has_value(); }, 20000));

        // A sign-out the service refuses.
        showPage(true, profile("Anna Berg", {"google", "apple"}));
        answer("/v1/device", 500, R"({"error":"server_busy"})");
        QTest::mouseClick(page->signOutButton(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return page->errorText().has_value(); }, 20000));
        settleLayout();
        EXPECT_TRUE(page->errorLabel()->isVisible());
        check("account-page-error" + suffix, accountButtons);

        account().clear();
        showPage(false, std::nullopt);
        check("account-page-signed-out" + suffix, {"Sign in with Apple", "Sign in with Google"});
    }
}

// The caption's button and the page's buttons by name, and the page's disabled while a sign-out runs.
TEST_F(SettingsShots, TheButtonsReadBackOverTheBusWithTheirState)
{
    NALTO_NEED_SERVICE(testsupport::atspi());
    QWidget captions;
    auto* layout = new QVBoxLayout(&captions);
    layout->addWidget(new SettingCaption("Shown under the toggle.", detail, std::nullopt, &captions));
    captions.resize(360, 80);
    showAndWait(captions);
    showPage(true, profile("Anna Berg", {"apple"}));
    const QStringList names{"Add Google" + ellipsis, "Sign Out" + ellipsis, "Delete Account" + ellipsis, "More about this"};

    const auto states = [&](const std::vector<testsupport::BusElement>& tree) {
        QMap<QString, bool> enabled;
        for (const auto& element : tree)
            if (element.role == "push button" && names.contains(element.name))
                enabled[element.name] = element.states.contains("enabled");
        return enabled;
    };
    {
        const auto tree = testsupport::ownBusTree();
        ASSERT_TRUE(tree) << "this process's widgets did not reach the accessibility bus";
        const QMap<QString, bool> enabled = states(*tree);
        for (const QString& name : names) {
            ASSERT_TRUE(enabled.contains(name)) << qPrintable(name) << " among "
                                                << qPrintable(testsupport::busNames(*tree, "push button").join(", "));
            EXPECT_TRUE(enabled[name]) << qPrintable(name);
        }
    }

    // While a sign-out waits for the service, the page's buttons read as disabled; the other window's
    // caption does not.
    ServedFile stalled;
    stalled.body = "{}";
    stalled.stallAfter = 1;
    server.serve("/v1/device", stalled);
    const qsizetype before = server.requests().size();
    QTest::mouseClick(page->signOutButton(), Qt::LeftButton);
    ASSERT_TRUE(session->isWorking());
    {
        const auto tree = testsupport::ownBusTree();
        ASSERT_TRUE(tree);
        const QMap<QString, bool> enabled = states(*tree);
        for (const QString& name : names.mid(0, 3))
            EXPECT_FALSE(enabled.value(name, true)) << qPrintable(name);
        EXPECT_TRUE(enabled.value("More about this", false));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests().size() > before; }, 20000));
    server.resumeStalled();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session->isWorking(); }, 20000));
    EXPECT_TRUE(page->signInView()->isVisible());
}
