#include "platform/posix/file_io.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <unistd.h>

namespace {

using namespace platform::posix;

void put(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

class FileIo : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }
    QString path(const QString& name) const { return folder.filePath(name); }
    QTemporaryDir folder;
};

// The pieces are filled in turn across reads that stop short (a pipe gives what was written so far),
// and a file that ends early fills what it has.
TEST_F(FileIo, ReadIntoPiecesFillsEachPieceInTurnAcrossShortReads)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const FileHandle reader(fds[0]);
    FileHandle writer(fds[1]);
    ASSERT_EQ(::write(writer.get(), "abc", 3), 3);
    ASSERT_EQ(::write(writer.get(), "defgh", 5), 5);
    writer.close();

    char first[2] = {}, second[4] = {}, third[4] = {};
    const ReadPiece pieces[] = {{first, 2}, {second, 4}, {third, 4}};
    EXPECT_EQ(readIntoPieces(reader.get(), pieces), 8);
    EXPECT_EQ(QByteArray(first, 2), "ab");
    EXPECT_EQ(QByteArray(second, 4), "cdef");
    EXPECT_EQ(QByteArray(third, 2), "gh");
}

TEST_F(FileIo, ReadUpToAtLeavesThePositionAndStopsAtTheEnd)
{
    put(path("f"), "0123456789");
    const FileHandle file(openForReading(path("f")));
    ASSERT_TRUE(file.isOpen());
    char buffer[8] = {};
    EXPECT_EQ(readUpToAt(file.get(), buffer, 8, 6), 4);
    EXPECT_EQ(QByteArray(buffer, 4), "6789");
    EXPECT_EQ(positionOf(file.get()), 0);
    EXPECT_EQ(readUpTo(file.get(), buffer, 3), 3);
    EXPECT_EQ(positionOf(file.get()), 3);
}

TEST_F(FileIo, OpeningWithoutFollowingLinksRefusesALink)
{
    put(path("target"), "x");
    ASSERT_TRUE(QFile::link(path("target"), path("link")));
    EXPECT_TRUE(FileHandle(openForReading(path("link"))).isOpen());
    errno = 0;
    EXPECT_FALSE(FileHandle(openForReading(path("link"), {.followLinks = false})).isOpen());
    EXPECT_EQ(errno, ELOOP);

    const auto link = statusAt(path("link"), false);
    const auto target = statusAt(path("link"), true);
    ASSERT_TRUE(link && target);
    EXPECT_EQ(link->kind, EntryKind::link);
    EXPECT_EQ(target->kind, EntryKind::regular);
    EXPECT_EQ(target->size, 1);
}

TEST_F(FileIo, CreationIsExclusiveOrTruncatesAndCanSetTheModeExactly)
{
    put(path("old"), "old bytes");
    errno = 0;
    EXPECT_LT(createForWriting(path("old"), 0600), 0);
    EXPECT_EQ(errno, EEXIST);

    const mode_t mask = ::umask(0077);
    FileHandle truncated(createForWriting(path("old"), 0644, Creation::truncate));
    FileHandle exact(createForWriting(path("new"), 0644, Creation::exclusive, true));
    ::umask(mask);
    ASSERT_TRUE(truncated.isOpen() && exact.isOpen());
    EXPECT_EQ(statusOf(truncated.get())->size, 0);
    EXPECT_EQ(statusOf(exact.get())->permissions, mode_t(0644));
}

} // namespace
