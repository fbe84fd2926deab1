// What /proc tells of a running process, read from this test's own process and a child of it.
#include "platform/process/process_info.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace platform::process;

TEST(ProcessInfo, ReadsAChildsParentExecutableNameAndControlGroups)
{
    QProcess child;
    child.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(child.waitForStarted(5000));
    const pid_t pid = pid_t(child.processId());
    EXPECT_EQ(parentOf(pid), ::getpid());
    ASSERT_TRUE(executablePath(pid));
    EXPECT_EQ(QFileInfo(*executablePath(pid)).fileName(), QStringLiteral("sleep"));
    EXPECT_EQ(commandName(pid), QStringLiteral("sleep"));
    ASSERT_TRUE(controlGroups(pid));
    EXPECT_EQ(controlGroups(pid), controlGroups(::getpid())); // a child stays in its parent's groups
    child.kill();
    child.waitForFinished(5000);
    EXPECT_EQ(parentOf(pid), std::nullopt);
    EXPECT_EQ(controlGroups(pid), std::nullopt);
    EXPECT_EQ(commandName(pid), QString());
}

TEST(ProcessInfo, FlatpakAppIdFromItsScopeUnit)
{
    const struct {
        const char* controlGroups;
        std::optional<QString> appId;
    } cases[] = {
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-flatpak-com.slack.Slack-812.scope\n",
         QStringLiteral("com.slack.Slack")},
        {"0::/app.slice/app-flatpak-org.example.App-1-2-3.scope\n", QStringLiteral("org.example.App-1-2")},
        {"0::/user.slice/user-1000.slice/session-2.scope\n", std::nullopt},
        {"0::/app.slice/snap.slack.slack-1a2b.scope\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(flatpakScopeAppId(QString::fromUtf8(c.controlGroups)), c.appId) << c.controlGroups;
}
