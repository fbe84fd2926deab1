// The app delegate's meeting links and reopen: which links name a meeting, which of a batch wins,
// and how a link that arrives before the dashboard's handler is held and handed over once.

#include "nalto/shell/app_delegate.h"

#include "platform/defaults/user_defaults.h"

#include "log_capture.h"
#include "test_env.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

const QUuid first = QUuid::fromString(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
const QUuid second = QUuid::fromString(QStringLiteral("0E984725-C51C-4BF4-9960-E1C80E27ABA0"));

struct LinkCase {
    const char* name;
    const char* link;
    bool namesMeeting;
};

class MeetingLink : public ::testing::TestWithParam<LinkCase> {};

TEST_P(MeetingLink, NamesTheMeetingOnlyInItsOneForm)
{
    const LinkCase& c = GetParam();
    const std::optional<QUuid> id = AppDelegate::meetingID(QUrl(QString::fromUtf8(c.link)));
    if (c.namesMeeting)
        EXPECT_EQ(id, first);
    else
        EXPECT_EQ(id, std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Links, MeetingLink,
    ::testing::Values(LinkCase{"Plain", "nalto://meeting/6F9619FF-8B86-D011-B42D-00C04FC964FF", true},
                      LinkCase{"CapitalSchemeAndHost", "NALTO://Meeting/6F9619FF-8B86-D011-B42D-00C04FC964FF", true},
                      LinkCase{"LowerCaseUuid", "nalto://meeting/6f9619ff-8b86-d011-b42d-00c04fc964ff", true},
                      LinkCase{"TrailingSlash", "nalto://meeting/6F9619FF-8B86-D011-B42D-00C04FC964FF/", true},
                      LinkCase{"SecondPathPiece", "nalto://meeting/6F9619FF-8B86-D011-B42D-00C04FC964FF/x", false},
                      LinkCase{"NothingAfterHost", "nalto://meeting/", false},
                      LinkCase{"OtherHost", "nalto://signin/6F9619FF-8B86-D011-B42D-00C04FC964FF", false},
                      LinkCase{"WebAddress", "https://meeting/6F9619FF-8B86-D011-B42D-00C04FC964FF", false},
                      LinkCase{"NotAUuid", "nalto://meeting/standup", false},
                      LinkCase{"BracedUuid", "nalto://meeting/{6F9619FF-8B86-D011-B42D-00C04FC964FF}", false}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

class Delegate : public ::testing::Test {
protected:
    platform::UserDefaults defaults{QDir(testsupport::freshDir()).filePath("settings.conf")};
    std::vector<bool> dockApplied;
    int diagnosticsStarts = 0;
    AppDelegate delegate{defaults, {[this](bool show) { dockApplied.push_back(show); },
                                    [this] { ++diagnosticsStarts; }}};
    std::vector<QUuid> opened;

    static QUrl link(const QUuid& id)
    {
        return QUrl(QStringLiteral("nalto://meeting/") + id.toString(QUuid::WithoutBraces).toUpper());
    }
    void installHandler()
    {
        delegate.setOpenMeeting([this](const QUuid& id) { opened.push_back(id); });
    }
};

TEST_F(Delegate, TheLastMeetingLinkOfABatchWins)
{
    installHandler();
    delegate.openURLs({link(first), QUrl("https://example.com/"), link(second)});
    EXPECT_EQ(opened, std::vector<QUuid>{second});
}

TEST_F(Delegate, ABatchNamingNoMeetingIsLoggedAndIgnored)
{
    installHandler();
    LogCapture capture;
    delegate.openURLs({QUrl("https://example.com/"), QUrl("nalto://meeting/" + first.toString(QUuid::WithoutBraces) + "/notes")});
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(capture.messages().contains(QStringLiteral("Ignored a link that names no meeting")));
    EXPECT_FALSE(delegate.pendingMeeting());
}

TEST_F(Delegate, EarlyLinksAreHeldAndOnlyTheLastIsDeliveredOnce)
{
    delegate.openURLs({link(first)});
    delegate.openURLs({link(second)});
    EXPECT_EQ(delegate.pendingMeeting(), second);
    installHandler();
    EXPECT_EQ(opened, std::vector<QUuid>{second});
    EXPECT_FALSE(delegate.pendingMeeting());
    // A handler installed again (a later appearance of the hooks) gets nothing more.
    installHandler();
    EXPECT_EQ(opened, std::vector<QUuid>{second});
}

TEST_F(Delegate, ClearingTheHandlerHoldsTheNextLinkAgain)
{
    installHandler();
    delegate.setOpenMeeting({});
    delegate.openURLs({link(first)});
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(delegate.pendingMeeting(), first);
}

TEST_F(Delegate, ReopenDoesNothingUntilItsHookIsInstalled)
{
    int reopened = 0;
    delegate.reopen();
    delegate.setReopenDashboard([&] { ++reopened; });
    delegate.reopen();
    delegate.reopen();
    EXPECT_EQ(reopened, 2);
}

TEST_F(Delegate, LaunchAppliesTheTaskbarSettingAndStartsDiagnosticsOnce)
{
    EXPECT_EQ(AppDelegate::shared(), nullptr);
    delegate.willFinishLaunching();
    EXPECT_EQ(dockApplied, std::vector<bool>{false}); // absent: taskbar entry off
    EXPECT_EQ(AppDelegate::shared(), &delegate);
    delegate.didFinishLaunching();
    delegate.didFinishLaunching();
    EXPECT_EQ(diagnosticsStarts, 1);
}

} // namespace
