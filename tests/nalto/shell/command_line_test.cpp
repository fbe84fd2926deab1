#include "nalto/shell/command_line.h"
#include "base/app_version.h"

#include <gtest/gtest.h>

TEST(CommandLine, RoutesTheModes)
{
    using Mode = CommandLine::Mode;
    EXPECT_EQ(CommandLine::parse({"nalto"}).mode, Mode::App);
    EXPECT_EQ(CommandLine::parse({"nalto", "--mcp"}).mode, Mode::Mcp);
    EXPECT_EQ(CommandLine::parse({"nalto", "--version", "--mcp"}).mode, Mode::Mcp);
    EXPECT_EQ(CommandLine::parse({"nalto", "--version"}).mode, Mode::Version);
    EXPECT_EQ(CommandLine::parse({"nalto", "--help"}).mode, Mode::Help);
    EXPECT_EQ(CommandLine::parse({"nalto", "-x"}).mode, Mode::Invalid);

    const CommandLine link = CommandLine::parse({"nalto", "nalto://meeting/ABC"});
    EXPECT_EQ(link.mode, Mode::App);
    EXPECT_EQ(link.appArguments, QStringList{"nalto://meeting/ABC"});
}

TEST(CommandLine, LeavesEverythingAfterASelfTestFlagToTheTest)
{
    ASSERT_TRUE(isDevBuild());
    using Mode = CommandLine::Mode;
    struct Case {
        QStringList arguments;
        Mode mode;
    } cases[] = {
        {{"nalto", "--tap-test", "-1"}, Mode::App},
        {{"nalto", "--tap-test", "3", "-x", "--version"}, Mode::App},
        {{"nalto", "--correct-test", "t.md", "--prompt", "-x"}, Mode::App},
        {{"nalto", "-1", "--tap-test"}, Mode::Invalid},
        {{"nalto", "--tap-test", "3", "--mcp"}, Mode::Mcp},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CommandLine::parse(c.arguments).mode, c.mode) << c.arguments.join(' ').toStdString();
    EXPECT_EQ(CommandLine::parse({"nalto", "--tap-test", "-1"}).appArguments, (QStringList{"--tap-test", "-1"}));
}

TEST(CommandLine, VersionTextNamesTheBuildLabel)
{
    EXPECT_TRUE(versionText().startsWith("Nalto "));
}
