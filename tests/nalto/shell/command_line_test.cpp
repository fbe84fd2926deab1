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

TEST(CommandLine, VersionTextNamesTheBuildLabel)
{
    EXPECT_TRUE(versionText().startsWith("Nalto "));
}
