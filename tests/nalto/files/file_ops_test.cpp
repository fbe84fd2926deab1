#include "nalto/files/file_ops.h"

#include "file_test_util.h"
#include "test_env.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace filetest;

namespace {

void makeSampleTree(const QString& root)
{
    writeFile(root + "/default.store", QByteArray(3 << 20, 'd')); // more than one copy buffer
    writeFile(root + "/Sessions/A/mic.nlta", "sealed");
    writeFile(root + "/.hidden", "");
    ::chmod(QFile::encodeName(root + "/Sessions/A/mic.nlta").constData(), 0600);
    QFile::link("Sessions/A/mic.nlta", root + "/link");
}

void expectSampleTree(const QString& root)
{
    EXPECT_EQ(readFile(root + "/default.store"), QByteArray(3 << 20, 'd'));
    EXPECT_EQ(readFile(root + "/Sessions/A/mic.nlta"), "sealed");
    EXPECT_EQ(modeOf(root + "/Sessions/A/mic.nlta"), 0600);
    EXPECT_TRUE(QFileInfo::exists(root + "/.hidden"));
    EXPECT_EQ(QFileInfo(root + "/link").symLinkTarget(), root + "/Sessions/A/mic.nlta");
}

} // namespace

TEST(FileOps, WritesAtomicallyWithPrivatePermissions)
{
    const QString dir = testsupport::freshDir();
    const QString path = dir + "/recording.lock";
    ASSERT_TRUE(FileOps::writeAtomically(path, "first").ok());
    ASSERT_TRUE(FileOps::writeAtomically(path, "second").ok());
    EXPECT_EQ(readFile(path), "second");
    EXPECT_EQ(modeOf(path), 0600);
    EXPECT_EQ(entries(dir), QStringList({"recording.lock"}));

    const auto failed = FileOps::writeAtomically(dir + "/missing/file", "x");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().code, ENOENT);
    EXPECT_EQ(failed.error().description(), "\u201C" "file\u201D couldn't be saved: No such file or directory.");
}

TEST(FileOps, CopiesComparesAndRemovesWhenMovingAcrossFileSystems)
{
    const QString dir = testsupport::freshDir();
    makeSampleTree(dir + "/Nalto");
    ASSERT_TRUE(FileOps::copyVerifyAndRemove(dir + "/Nalto", dir + "/Data").ok());
    expectSampleTree(dir + "/Data");
    EXPECT_EQ(entries(dir), QStringList({"Data"}));

    // An occupied destination is refused and both sides stay as they were.
    makeSampleTree(dir + "/Again");
    const auto refused = FileOps::copyVerifyAndRemove(dir + "/Again", dir + "/Data");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, EEXIST);
    expectSampleTree(dir + "/Again");
    EXPECT_EQ(entries(dir), QStringList({"Again", "Data"}));
}

TEST(FileOps, MovesBetweenRealFileSystems)
{
    // /dev/shm is a memory file system on Linux, so a rename from there fails with EXDEV.
    QTemporaryDir shm(QStringLiteral("/dev/shm/nalto-test-XXXXXX"));
    const QString target = testsupport::freshDir() + "/Data";
    struct stat a {}, b {};
    if (!shm.isValid() || ::stat("/dev/shm", &a) != 0 || ::stat(QFile::encodeName(testsupport::testRoot()), &b) != 0 ||
        a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system here";
    makeSampleTree(shm.path() + "/Nalto");
    ASSERT_TRUE(FileOps::moveItem(shm.path() + "/Nalto", target).ok());
    expectSampleTree(target);
    EXPECT_FALSE(QFileInfo::exists(shm.path() + "/Nalto"));
}

// Two imports into one meeting make its folder at the same moment: the one that loses the race
// finds the folder made and goes on, and a plain file in the way is still an error.
TEST(FileOps, FoldersMadeByManyThreadsAtOnceAreNoError)
{
    for (int round = 0; round < 20; ++round) {
        const QString folder = testsupport::freshDir() + "/Attachments/meeting";
        std::atomic<int> failures = 0;
        std::atomic<bool> go = false;
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([&] {
                while (!go)
                    std::this_thread::yield();
                if (!FileOps::makeFolders(folder, 0700))
                    ++failures;
            });
        go = true;
        for (auto& t : threads)
            t.join();
        ASSERT_EQ(failures, 0) << "round " << round;
        EXPECT_EQ(modeOf(folder), 0700);
    }

    const QString dir = testsupport::freshDir();
    writeFile(dir + "/plain", "x");
    const auto made = FileOps::makeFolders(dir + "/plain", 0700);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().code, ENOTDIR);
    EXPECT_FALSE(FileOps::makeFolders(dir + "/plain/below", 0700));
}

TEST(FileOps, MakesPrivateFoldersAndRemovesWithoutFollowingLinks)
{
    const QString dir = testsupport::freshDir();
    ASSERT_TRUE(FileOps::makeFolders(dir + "/a/b/c").ok());
    EXPECT_EQ(modeOf(dir + "/a"), 0700);
    EXPECT_EQ(modeOf(dir + "/a/b/c"), 0700);

    writeFile(dir + "/outside/keep", "keep");
    QFile::link(dir + "/outside", dir + "/a/b/c/link");
    ASSERT_TRUE(FileOps::removeItem(dir + "/a").ok());
    EXPECT_FALSE(QFileInfo::exists(dir + "/a"));
    EXPECT_EQ(readFile(dir + "/outside/keep"), "keep");
    EXPECT_TRUE(FileOps::removeItem(dir + "/a").ok()) << "nothing there is no error";
}
