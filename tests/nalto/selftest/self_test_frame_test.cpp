#include "nalto/files/data_directory.h"
#include "nalto/selftest/tap_self_test.h"
#include "platform/defaults/user_defaults.h"

#include "elapsed_text.h"
#include "self_test_run.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace TapSelfTest;
using namespace selftesttest;

TEST(SelfTestFrame, TheFirstEntryWhoseFlagIsThereRuns)
{
    platform::UserDefaults defaults(testsupport::freshDir(QStringLiteral("settings")) + QStringLiteral("/Nalto.ini"));
    const QString transcript = scratchFile(QStringLiteral("t.md"), "**[00:03] Anna:** hi\n");
    const QString report = reportLocation("correct-test.md");
    struct Case {
        QStringList arguments;
        std::optional<int> status;
        QByteArray starts; // what the report begins with, when one is written
    } cases[] = {
        {{"nalto"}, std::nullopt, {}},
        {{"nalto", "--correct-test"}, std::nullopt, {}}, // the required path is missing
        {{"nalto", "--CORRECT-TEST", transcript}, std::nullopt, {}},
        {{"nalto", "--correct-test=" + transcript}, std::nullopt, {}},
        {{"nalto", "--correct-test", transcript}, 0, "<!-- took Ns, 0 of 1 lines changed -->"},
        {{"--correct-test", transcript}, 0, "<!-- took Ns, 0 of 1 lines changed -->"}, // the program path
        {{"nalto", "x", "--correct-test", "-1", transcript}, 0, "Failed: "}, // "-1" is the path
    };
    for (const Case& c : cases) {
        QFile::remove(report);
        EXPECT_EQ(runIfRequested(c.arguments, defaults), c.status) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(QFile::exists(report), c.status.has_value());
        EXPECT_TRUE(withoutElapsed(fileBytes(report)).startsWith(c.starts)) << fileBytes(report).toStdString();
    }
}

TEST(SelfTestFrame, ReportsAreTheUsersAloneAndOverwritten)
{
    platform::UserDefaults defaults(testsupport::freshDir(QStringLiteral("settings")) + QStringLiteral("/Nalto.ini"));
    const QString transcript = scratchFile(QStringLiteral("t.md"), "**[00:03] Anna:** hi\n");
    const QString report = reportLocation("correct-test.md");
    QDir(DataDirectory::root()).removeRecursively();
    ASSERT_EQ(runIfRequested({"nalto", "--correct-test", transcript}, defaults), 0);
    EXPECT_EQ(modeOf(report), 0600);
    EXPECT_EQ(modeOf(DataDirectory::root()), 0700);

    // A root made open to everyone before is closed again.
    QDir(DataDirectory::root()).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(DataDirectory::root()));
    ASSERT_TRUE(QFile::setPermissions(DataDirectory::root(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                                 QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                                                 QFile::ExeOther));
    ASSERT_EQ(modeOf(DataDirectory::root()), 0755);
    ASSERT_EQ(runIfRequested({"nalto", "--correct-test", transcript}, defaults), 0);
    EXPECT_EQ(modeOf(DataDirectory::root()), 0700);
    EXPECT_EQ(modeOf(report), 0600);

    QFile(transcript).open(QIODevice::WriteOnly | QIODevice::Truncate);
    ASSERT_EQ(runIfRequested({"nalto", "--correct-test", transcript}, defaults), 0);
    EXPECT_EQ(withoutElapsed(fileBytes(report)), "<!-- took Ns, 0 of 0 lines changed -->\n\n");
}

TEST(SelfTestFrame, TheBuiltProgramSaysWhereTheReportWentAndWhatFailed)
{
    const QString transcript = scratchFile(QStringLiteral("t.md"), "**[00:03] Anna:** hi\n");
    NaltoRun run = runNalto({"--correct-test", transcript});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.trimmed(), QFile::encodeName(reportLocation("correct-test.md")));
    EXPECT_EQ(run.err, "");

    // A failure is a report like any other, and also told on standard error.
    run = runNalto({"--correct-test", "-1"});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.err.startsWith("Failed: ")) << run.err.toStdString();
    EXPECT_TRUE(fileBytes(reportLocation("correct-test.md")).startsWith("Failed: "));

    // No data root can be made where a file stands: the path and the reason, and a status of its own.
    const QString blocked = testsupport::freshDir();
    QFile(blocked + "/home").open(QIODevice::WriteOnly);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("NALTO_DATA_HOME", blocked + "/home");
    run = runNalto({"--correct-test", transcript}, environment);
    EXPECT_EQ(run.status, reportNotWrittenStatus);
    EXPECT_NE(reportNotWrittenStatus, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.startsWith("The report " + QFile::encodeName(blocked) + "/home/")) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("Not a directory")) << run.err.toStdString();
}
