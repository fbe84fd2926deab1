// The dashboard's start-failure banner and signed-out state, offscreen: which banner each failed start
// gets, what its buttons do, and which sign-in the signed-out state offers.

#include "nalto/ui/account/account_sign_in_view.h"
#include "nalto/ui/kit/banner.h"
#include "nalto/ui/dashboard/dashboard_notices.h"

#include "../tray/fake_controls.h"
#include "account_session_fixture.h"

#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace nalto::ui;
using Failure = RecordingPhase::StartFailure;

namespace nalto::ui {
void PrintTo(const StartFailureNotice& notice, std::ostream* out)
{
    *out << qPrintable(notice.systemImage) << " / " << qPrintable(notice.settingsTitle.value_or("-"));
}
} // namespace nalto::ui

namespace {

QStringList buttonTitles(QWidget* widget)
{
    QStringList titles;
    for (QPushButton* button : widget->findChildren<QPushButton*>())
        titles << button->text();
    return titles;
}

QPushButton* button(QWidget* widget, const QString& title)
{
    for (QPushButton* each : widget->findChildren<QPushButton*>())
        if (each->text() == title)
            return each;
    return nullptr;
}

TEST(StartFailureNotice, EachReasonHasItsSymbolAndSettings)
{
    const struct {
        RecordingPhase phase;
        std::optional<StartFailureNotice> notice;
    } cases[] = {
        {RecordingPhase::failed("Nalto can't use the microphone.", Failure::microphone),
         StartFailureNotice{"mic.slash", QString("Microphone Settings"), PermissionHelp::microphone}},
        {RecordingPhase::failed("Capturing the call's audio failed.", Failure::audioCapture),
         StartFailureNotice{"speaker.slash", QString("Audio Settings"), PermissionHelp::systemAudio}},
        {RecordingPhase::failed("The folder could not be made.", Failure::other),
         StartFailureNotice{"exclamationmark.triangle.fill", std::nullopt, std::nullopt}},
        {RecordingPhase::failed("Sign in first.", Failure::account), std::nullopt},
        {RecordingPhase::idle(), std::nullopt},
        {RecordingPhase::recording(QDateTime::currentDateTimeUtc()), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(startFailureNotice(c.phase), c.notice) << qPrintable(c.phase.message());
}

TEST(StartFailureArea, ShowsTheFailureWithItsButtonsUntilDismissed)
{
    const struct {
        Failure reason;
        QStringList buttons;
        std::optional<PermissionHelp> opens;
    } cases[] = {
        {Failure::microphone, {"Microphone Settings", "Dismiss"}, PermissionHelp::microphone},
        {Failure::audioCapture, {"Audio Settings", "Dismiss"}, PermissionHelp::systemAudio},
        {Failure::other, {"Dismiss"}, std::nullopt},
    };
    for (const auto& c : cases) {
        FakeControls controls;
        std::vector<PermissionHelp> opened;
        StartFailureArea area(controls, [&](PermissionHelp help) { opened.push_back(help); });
        EXPECT_FALSE(area.hasNotice());
        EXPECT_TRUE(area.isHidden());

        controls.setLastProcessingError(QString("Transcribing failed."));
        controls.setPhase(RecordingPhase::failed("Nalto couldn't start.", c.reason));
        ASSERT_TRUE(area.hasNotice());
        EXPECT_FALSE(area.isHidden());
        EXPECT_EQ(area.banner()->message(), "Nalto couldn't start.");
        EXPECT_EQ(buttonTitles(area.banner()), c.buttons);
        for (QPushButton* each : area.banner()->findChildren<QPushButton*>())
            EXPECT_EQ(each->accessibleName(), each->text());

        if (c.opens) {
            button(area.banner(), c.buttons[0])->click();
            EXPECT_EQ(opened, std::vector<PermissionHelp>{*c.opens});
            EXPECT_TRUE(area.hasNotice()) << "the settings leave the banner";
            EXPECT_TRUE(controls.phase().isFailed());
        }
        QTest::mouseClick(button(area.banner(), "Dismiss"), Qt::LeftButton);
        EXPECT_FALSE(area.hasNotice());
        EXPECT_TRUE(area.isHidden());
        EXPECT_EQ(controls.phase(), RecordingPhase::idle());
        EXPECT_EQ(controls.lastProcessingError(), std::nullopt);

        // The next failed start shows a banner again.
        controls.setPhase(RecordingPhase::failed("Nalto couldn't start again.", c.reason));
        ASSERT_TRUE(area.hasNotice());
        EXPECT_EQ(area.banner()->message(), "Nalto couldn't start again.");
        // A recording that starts takes it away.
        controls.setPhase(RecordingPhase::recording(QDateTime::currentDateTimeUtc()));
        EXPECT_FALSE(area.hasNotice());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST(StartFailureArea, AStartThatNeedsAnAccountShowsNoBanner)
{
    FakeControls controls;
    StartFailureArea area(controls, {});
    controls.setPhase(RecordingPhase::failed("Sign in to record.", Failure::account));
    EXPECT_FALSE(area.hasNotice());
    EXPECT_TRUE(area.isHidden()) << "no room and no margins above the detail";
}

TEST(SignedOutView, APendingInviteOffersTheSetupsSignIn)
{
    std::optional<QUrl> invite;
    int opened = 0;
    SignedOutView view({nullptr, nullptr, [&] { return invite; }, [&] { ++opened; }});
    EXPECT_EQ(view.findChild<QLabel*>("signedOutLabel")->text(), "Sign in to start transcribing");
    EXPECT_EQ(view.signInButton(), nullptr);

    invite = QUrl("nalto://invite/abc");
    view.refresh();
    ASSERT_NE(view.signInButton(), nullptr);
    EXPECT_EQ(view.signInButton()->text(), "Sign In…");
    EXPECT_EQ(view.signInButton()->accessibleName(), "Sign In…");
    view.signInButton()->click();
    EXPECT_EQ(opened, 1);

    invite.reset();
    view.refresh();
    EXPECT_EQ(view.signInButton(), nullptr);
}

} // namespace

namespace {

// The sign-in in place, offline: its red line wraps to the width of the centred block and shows whole,
// last line included.
class SignedOutSignIn : public accounttest::AccountSessionFixture {};

TEST_F(SignedOutSignIn, TheRedLineOfTheBlockShowsWhole)
{
    relay.baseURL = QUrl("https://account.invalid/");
    identity.relay = relay;
    const auto session = makeSession();
    SignedOutView view({session.get(), &authenticator, {}, {}});
    view.resize(760, 560);
    view.show();
    auto* signIn = qobject_cast<nalto::ui::AccountSignInView*>(view.inPlaceSignIn());
    ASSERT_NE(signIn, nullptr);
    signIn->providerButton(brisko::AccountProvider::google)->click();
    ASSERT_TRUE(authenticator.deliver(callback("code=code-1")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return signIn->errorText().has_value(); }, 20000));
    view.layout()->activate();
    QCoreApplication::processEvents();
    const QLabel* red = signIn->errorLabel();
    ASSERT_TRUE(red->isVisibleTo(&view));
    EXPECT_GT(red->heightForWidth(red->width()), red->fontMetrics().lineSpacing()) << "the sentence takes two lines";
    EXPECT_GE(red->height(), red->heightForWidth(red->width()));
    EXPECT_LE(red->geometry().bottom(), signIn->height());
    EXPECT_LE(signIn->geometry().bottom(), view.inPlaceSignIn()->parentWidget()->height());
}

} // namespace
