// The plug-in archive as Claude unpacks it: read back with the system's unzip.

#include "nalto/mcp/claude_plugin.h"

#include "services.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace {

const ClaudePlugin::Addresses addresses{QUrl("https://nalto.app/"), QUrl("https://account.nalto.app/mcp")};

QString unzipped(const QString& archive, const QString& member)
{
    QString out;
    EXPECT_EQ(testsupport::runCommand("unzip", {"-p", archive, member}, &out), 0) << qPrintable(member);
    return out;
}

QStringList listed(const QString& archive)
{
    QString out;
    EXPECT_EQ(testsupport::runCommand("unzip", {"-Z1", archive}, &out), 0);
    return out.split(u'\n', Qt::SkipEmptyParts);
}

[[noreturn]] void saveWithFilesLimitedTo200Bytes(const QString& archive)
{
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = 200; // five entries take more than that
    setrlimit(RLIMIT_FSIZE, &limit);
    const auto saved = ClaudePlugin::write(archive, "1.0", addresses);
    std::fprintf(stderr, "saved: %s\n", saved.ok() ? "yes" : qPrintable(saved.error().message));
    std::exit(saved.ok() ? 1 : 0);
}

} // namespace

TEST(ClaudePlugin, TheArchiveHoldsExactlyTheFiveFilesUnderNalto)
{
    const QString archive = testsupport::freshDir() + "/Nalto Claude Plugin.zip";
    ASSERT_TRUE(ClaudePlugin::write(archive, "1.4.0+beta", addresses).ok());
    QStringList names = listed(archive);
    names.sort();
    EXPECT_EQ(names, (QStringList{"nalto/.claude-plugin/plugin.json", "nalto/.mcp.json", "nalto/README.md",
                                  "nalto/skills/review-transcript/SKILL.md", "nalto/skills/summarize-meeting/SKILL.md"}));
    QString out;
    EXPECT_EQ(testsupport::runCommand("unzip", {"-tq", archive}, &out), 0) << qPrintable(out);

    const QString manifest = unzipped(archive, "nalto/.claude-plugin/plugin.json");
    const QJsonObject parsed = QJsonDocument::fromJson(manifest.toUtf8()).object();
    EXPECT_EQ(parsed.value("version").toString(), "1.4.0+beta") << "the version is passed through as given";
    EXPECT_EQ(parsed.value("author").toObject().value("url").toString(), "https://nalto.app/");
    EXPECT_EQ(QJsonDocument::fromJson(unzipped(archive, "nalto/.mcp.json").toUtf8())
                  .object()
                  .value("mcpServers")
                  .toObject()
                  .value("nalto")
                  .toObject(),
              (QJsonObject{{"type", "http"}, {"url", "https://account.nalto.app/mcp"}}));

    const QString readMe = unzipped(archive, "nalto/README.md");
    EXPECT_TRUE(readMe.startsWith("# Nalto for Claude\n\n"));
    EXPECT_TRUE(readMe.endsWith("audio never leaves the computer.\n"));
    const QString skill = unzipped(archive, "nalto/skills/summarize-meeting/SKILL.md");
    EXPECT_TRUE(skill.startsWith("---\nname: summarize-meeting\ndescription: \"Summarize a meeting recorded in Nalto"));
    EXPECT_TRUE(skill.contains(ClaudePlugin::meetingReference));
}

TEST(ClaudePlugin, JsonFilesArePrettySortedWithUnescapedSlashesAndEndWithOneLineFeed)
{
    for (const ClaudePlugin::File& file : ClaudePlugin::files("2.0", addresses)) {
        if (!file.path.endsWith(".json"))
            continue;
        SCOPED_TRACE(file.path.toStdString());
        EXPECT_TRUE(file.contents.endsWith("}\n"));
        EXPECT_FALSE(file.contents.endsWith("\n\n"));
        EXPECT_GT(file.contents.count(u'\n'), 3) << "pretty-printed, one key a line";
        EXPECT_FALSE(file.contents.contains("\\/"));
    }
    const QString manifest = ClaudePlugin::files("2.0", addresses).first().contents;
    QStringList keys;
    static const QRegularExpression topKey(R"re(^    "(\w+)":)re", QRegularExpression::MultilineOption);
    for (auto it = topKey.globalMatch(manifest); it.hasNext();)
        keys << it.next().captured(1);
    EXPECT_EQ(keys, (QStringList{"author", "description", "name", "version"}));
    EXPECT_EQ(ClaudePlugin::version(std::nullopt), "0.0.0");
    EXPECT_EQ(ClaudePlugin::version(QStringLiteral("1.2.3+dev")), "1.2.3+dev");
}

TEST(ClaudePlugin, ADescriptionWithQuotesAndBackslashesStaysOneQuotedLine)
{
    const QString file = ClaudePlugin::skillFile({"x", R"(Say "hi" to C:\Users\ana and \"this\")", "Do it."});
    const QStringList lines = file.split(u'\n');
    ASSERT_GE(lines.size(), 7);
    EXPECT_EQ(lines[0], "---");
    EXPECT_EQ(lines[1], "name: x");
    EXPECT_EQ(lines[2], R"(description: "Say \"hi\" to C:\\Users\\ana and \\\"this\\\"")");
    EXPECT_EQ(lines[3], "---");
    EXPECT_EQ(lines[4], "");
    EXPECT_EQ(lines[5], "Do it.");
    EXPECT_TRUE(file.endsWith("Do it.\n"));
}

TEST(ClaudePlugin, SavingOverAnArchiveReplacesIt)
{
    const QString folder = testsupport::freshDir();
    const QString archive = folder + "/Nalto Claude Plugin.zip";
    ASSERT_TRUE(ClaudePlugin::write(archive, "1.0", addresses).ok());
    ASSERT_TRUE(ClaudePlugin::write(archive, "2.0", addresses).ok());
    EXPECT_EQ(QJsonDocument::fromJson(unzipped(archive, "nalto/.claude-plugin/plugin.json").toUtf8())
                  .object()
                  .value("version")
                  .toString(),
              "2.0");
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"Nalto Claude Plugin.zip"});
}

TEST(ClaudePlugin, AnUnwritableDestinationFailsAndLeavesNothingBehind)
{
    // Root may write anywhere: a folder that is a plain file stops even root.
    const QString folder = testsupport::freshDir();
    QFile blocker(folder + "/Downloads");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const auto saved = ClaudePlugin::write(folder + "/Downloads/Nalto Claude Plugin.zip", "1.0", addresses);
    ASSERT_FALSE(saved.ok());
    EXPECT_TRUE(saved.error().message.startsWith("The plugin couldn't be saved to")) << qPrintable(saved.error().message);
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"Downloads"});
}

TEST(ClaudePluginDeathTest, AnArchiveSurvivesASaveThatFailsHalfway)
{
    const QString folder = testsupport::freshDir();
    const QString archive = folder + "/Nalto Claude Plugin.zip";
    QFile old(archive);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("the earlier archive");
    old.close();
    // In a child whose files may not grow past 200 bytes: the new archive's write fails part way.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(saveWithFilesLimitedTo200Bytes(archive), ::testing::ExitedWithCode(0), "");
    QFile kept(archive);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "the earlier archive");
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"Nalto Claude Plugin.zip"});
}
