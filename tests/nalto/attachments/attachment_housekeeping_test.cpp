#include "nalto/files/data_directory.h"
#include "nalto/attachments/session_attachments.h"

#include "base/uuid_text.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace SA = SessionAttachments;

namespace {

AudioSeal::Key testKey()
{
    AudioSeal::Key key;
    key.bytes.fill(9);
    return key;
}

brisko::Result<AudioSeal::Key, KeyError> keyOk() { return testKey(); }

void touch(const QString& path, const QByteArray& bytes = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

void sealInto(const QString& path, const QByteArray& plain)
{
    auto sealed = AudioSeal::seal(plain, testKey(), AudioSeal::standardChunkSize);
    ASSERT_TRUE(sealed.ok());
    ASSERT_TRUE(SA::writeSealed(*sealed, path, true).ok());
}

QSet<QString> entries(const QString& folder)
{
    const QStringList list = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    return QSet<QString>(list.begin(), list.end());
}

} // namespace

TEST(AttachmentHousekeeping, PresenceAndDeletion)
{
    const QString attachments = testsupport::freshDir() + "/Attachments";
    const QUuid m = QUuid::createUuid(), a = QUuid::createUuid();
    const QString copy = SA::fileURL(a, m, attachments, SA::FileRole::Copy);
    const QString thumb = SA::fileURL(a, m, attachments, SA::FileRole::Thumb);
    touch(thumb);
    touch(SA::fileURL(a, m, attachments, SA::FileRole::Mcp));
    EXPECT_FALSE(SA::fileExists(a, m, attachments));
    touch(copy);
    touch(thumb + ".partial");
    EXPECT_TRUE(SA::fileExists(a, m, attachments));
    SA::deleteFiles(a, m, attachments);
    EXPECT_TRUE(entries(SA::meetingFolder(m, attachments)).isEmpty());
    SA::deleteFiles(a, m, attachments); // nothing left: still no complaint

    // A hidden file keeps the folder; only an empty one goes.
    touch(SA::meetingFolder(m, attachments) + "/.hidden");
    SA::removeFolderIfEmpty(m, attachments);
    EXPECT_TRUE(QFileInfo::exists(SA::meetingFolder(m, attachments)));
    QFile::remove(SA::meetingFolder(m, attachments) + "/.hidden");
    SA::removeFolderIfEmpty(m, attachments);
    EXPECT_FALSE(QFileInfo::exists(SA::meetingFolder(m, attachments)));
    SA::removeFolderIfEmpty(m, attachments);
}

TEST(AttachmentHousekeeping, StartUpPruning)
{
    const QString attachments = testsupport::freshDir() + "/Attachments";
    const QUuid m = QUuid::createUuid(), a = QUuid::createUuid(), b = QUuid::createUuid();
    const QUuid strangerMeeting = QUuid::createUuid();
    const QString folder = SA::meetingFolder(m, attachments);
    const QString A = brisko::uuidText(a), B = brisko::uuidText(b);
    for (const QString& name : {A + ".nlta", A + ".thumb.nlta", A + ".record.nlta", A + ".nlta.partial", B + ".nlta",
                                QString("notes.txt"), QString(".hidden")})
        touch(folder + "/" + name);
    touch(folder + "/" + B + ".folder/inside");
    const QString stranger = SA::meetingFolder(strangerMeeting, attachments);
    touch(stranger + "/" + B + ".nlta.partial");
    touch(stranger + "/whatever");
    touch(attachments + "/not-a-meeting/file");

    SA::removeLeftovers({{m, {a}}}, attachments);
    EXPECT_EQ(entries(folder), (QSet<QString>{A + ".nlta", A + ".thumb.nlta", A + ".record.nlta"}));
    EXPECT_EQ(entries(stranger), (QSet<QString>{B + ".nlta.partial", "whatever"}));
    EXPECT_TRUE(QFile::exists(attachments + "/not-a-meeting/file"));

    SA::removeLeftovers({}, testsupport::freshDir() + "/missing"); // a missing folder is no error
}

TEST(AttachmentHousekeeping, SafeFileNames)
{
    const std::pair<const char*, const char*> cases[] = {
        {"a/b:c.txt", "a-b-c.txt"}, {"...hidden.txt", "hidden.txt"}, {"...", "Attachment"},
        {"My Notes.txt", "My Notes.txt"}, {"", "Attachment"}, {"./..", "-.."},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(SA::safeFileName(in), out) << in;
}

TEST(AttachmentHousekeeping, PreviewCopies)
{
    const QString attachments = DataDirectory::attachmentsURL();
    const QUuid m = QUuid::createUuid(), a = QUuid::createUuid();
    sealInto(SA::fileURL(a, m, attachments, SA::FileRole::Copy), "plain contents");

    auto first = SA::openCopy(a, m, "../report:v2.txt", keyOk);
    auto second = SA::openCopy(a, m, "../report:v2.txt", keyOk);
    ASSERT_TRUE(first.ok());
    ASSERT_TRUE(second.ok());
    EXPECT_NE(*first, *second);
    EXPECT_EQ(QFileInfo(*first).fileName(), "-report-v2.txt");
    EXPECT_TRUE(first->startsWith(DataDirectory::scratchURL() + "/Attachments/"));
    QFile f(*first);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "plain contents");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(*first).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0400u);
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(*first).absolutePath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    SA::removeTemporaryCopy(*first);
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(*first).absolutePath()));
    EXPECT_TRUE(QFile::exists(*second));

    // Anything not laid out by openCopy is left alone.
    const QString elsewhere = testsupport::freshDir() + "/keep";
    touch(elsewhere + "/file.txt");
    SA::removeTemporaryCopy(elsewhere + "/file.txt");
    touch(DataDirectory::scratchURL() + "/Attachments/not-a-uuid/file.txt");
    SA::removeTemporaryCopy(DataDirectory::scratchURL() + "/Attachments/not-a-uuid/file.txt");
    EXPECT_TRUE(QFile::exists(elsewhere + "/file.txt"));
    EXPECT_TRUE(QFile::exists(DataDirectory::scratchURL() + "/Attachments/not-a-uuid/file.txt"));

    // A missing stored copy or key fails and leaves no folder behind.
    const int before = int(QDir(DataDirectory::scratchURL() + "/Attachments").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
    EXPECT_FALSE(SA::openCopy(QUuid::createUuid(), m, "x.txt", keyOk).ok());
    auto noKey = SA::openCopy(a, m, "x.txt", [] { return brisko::Result<AudioSeal::Key, KeyError>(brisko::fail(KeyError::missing())); });
    ASSERT_FALSE(noKey.ok());
    EXPECT_TRUE(noKey.error().as<KeyError>());
    EXPECT_EQ(QDir(DataDirectory::scratchURL() + "/Attachments").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), before);
}

TEST(AttachmentHousekeeping, RecordFiles)
{
    const QString attachments = testsupport::freshDir() + "/Attachments";
    const QUuid m = QUuid::createUuid(), a = QUuid::createUuid();
    int keyCalls = 0;
    auto countingKey = [&] {
        ++keyCalls;
        return keyOk();
    };
    auto none = SA::readRecord(a, m, attachments, countingKey);
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(*none);
    EXPECT_EQ(keyCalls, 0);

    sealInto(SA::fileURL(a, m, attachments, SA::FileRole::Record), QByteArray("slide says \xff hi"));
    auto text = SA::readRecord(a, m, attachments, countingKey);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(**text, QString::fromUtf8("slide says \uFFFD hi"));
    EXPECT_EQ(keyCalls, 1);

    AudioSeal::Key wrong;
    wrong.bytes.fill(1);
    auto undecryptable = SA::readRecord(a, m, attachments, [&] { return brisko::Result<AudioSeal::Key, KeyError>(wrong); });
    ASSERT_FALSE(undecryptable.ok());
    ASSERT_TRUE(undecryptable.error().as<SealError>());
}
