#include "platform/posix/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

namespace {

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

void put(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

mode_t modeOf(const QString& path)
{
    struct stat status{};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

class AtomicFile : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        oldMask = ::umask(022);
    }
    void TearDown() override { ::umask(oldMask); }

    QString at(const QString& name) const { return folder.filePath(name); }

    QTemporaryDir folder;
    mode_t oldMask = 0;
};

TEST_F(AtomicFile, WritesNewAndReplacesOldFilesWholeWithTheModeAsked)
{
    const struct {
        const char* what;
        const char* before; // null: nothing there yet
        const char* stalePartial; // null: no working file left from an earlier attempt
        mode_t mode;
        mode_t expected;
    } cases[] = {
        {"a new private file", nullptr, nullptr, 0600, 0600},
        {"an existing file replaced", "old contents", nullptr, 0600, 0600},
        {"a stale working file started over", "old", "half a wri", 0600, 0600},
        {"a document narrowed by the umask", nullptr, nullptr, 0666, 0644},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = at(QString::fromUtf8(c.what));
        if (c.before)
            put(path, c.before);
        if (c.stalePartial)
            put(platform::posix::partialPath(path), c.stalePartial);
        EXPECT_EQ(platform::posix::writeFileAtomically(path, "new contents", c.mode), 0);
        EXPECT_EQ(contents(path), "new contents");
        EXPECT_EQ(modeOf(path), c.expected);
        EXPECT_FALSE(QFile::exists(platform::posix::partialPath(path)));
    }
}

TEST_F(AtomicFile, AFailedWriteLeavesTheDestinationAsItWasAndNoWorkingFile)
{
    // A missing folder: nothing can be created.
    EXPECT_EQ(platform::posix::writeFileAtomically(at("missing/file"), "x"), ENOENT);
    EXPECT_FALSE(QFile::exists(at("missing")));

    // A folder in the destination's place: the rename fails after the bytes were written.
    ASSERT_TRUE(QDir(folder.path()).mkdir("taken"));
    put(at("taken/inside"), "kept");
    EXPECT_EQ(platform::posix::writeFileAtomically(at("taken"), "x"), EISDIR);
    EXPECT_EQ(contents(at("taken/inside")), "kept");
    EXPECT_FALSE(QFile::exists(platform::posix::partialPath(at("taken"))));
}

TEST_F(AtomicFile, ReplaceWithMovesAWrittenWorkingFileIntoPlace)
{
    put(at("file"), "old");
    put(at("file.working"), "new");
    EXPECT_EQ(platform::posix::replaceWith(at("file.working"), at("file")), 0);
    EXPECT_EQ(contents(at("file")), "new");
    EXPECT_FALSE(QFile::exists(at("file.working")));

    EXPECT_EQ(platform::posix::replaceWith(at("gone.working"), at("file")), ENOENT);
    EXPECT_EQ(contents(at("file")), "new");
}

TEST(AtomicFileNames, TheFolderOfAPath)
{
    EXPECT_EQ(platform::posix::folderOf("/a/b/c"), "/a/b");
    EXPECT_EQ(platform::posix::folderOf("/c"), "/");
    EXPECT_EQ(platform::posix::folderOf("c"), ".");
    EXPECT_EQ(platform::posix::partialPath("/a/b.ics"), "/a/b.ics.partial");
}

} // namespace
