#include "brisko/updater/archive_check.h"
#include "brisko/updater/install_layout.h"

#include "release_archive.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace brisko;
using updatertest::ArchiveMember;

namespace {

QString write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
    file.write(bytes);
    return path;
}

QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// ---- The check before anything is unpacked

class ArchiveCheck : public ::testing::Test {
protected:
    updatertest::SigningKey key;
    QByteArray archive = updatertest::tarGz(updatertest::installTree(QStringLiteral("0.2.0")));
    QString path = write(testsupport::freshDir() + QStringLiteral("/a.tar.gz"), archive);
};

TEST_F(ArchiveCheck, PassesTheSignedArchiveOfTheFeedsLength)
{
    EXPECT_TRUE(checkArchive(path, archive.size(), key.sign(archive), key.publicKey()).ok());
}

TEST_F(ArchiveCheck, RefusesEveryArchiveThatIsNotTheSignedOne)
{
    updatertest::SigningKey otherKey;
    QByteArray flipped = archive;
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x01);
    QByteArray badSignature = key.sign(archive);
    badSignature[0] = static_cast<char>(badSignature[0] ^ 0x80);
    struct Row {
        const char* what;
        QByteArray file;
        qint64 length;
        QByteArray signature;
        QByteArray publicKey;
        UpdateError::Kind kind;
    };
    const Row rows[] = {
        {"one bit flipped", flipped, archive.size(), key.sign(archive), key.publicKey(), UpdateError::Kind::badSignature},
        {"signed by another key", archive, archive.size(), otherKey.sign(archive), key.publicKey(),
         UpdateError::Kind::badSignature},
        {"signature altered", archive, archive.size(), badSignature, key.publicKey(), UpdateError::Kind::badSignature},
        {"no signature", archive, archive.size(), {}, key.publicKey(), UpdateError::Kind::badSignature},
        {"cut short", archive.left(archive.size() - 10), archive.size(), key.sign(archive), key.publicKey(),
         UpdateError::Kind::badLength},
        {"longer than the feed says", archive + "x", archive.size(), key.sign(archive), key.publicKey(),
         UpdateError::Kind::badLength},
    };
    for (const Row& row : rows) {
        write(path, row.file);
        const Status<UpdateError> checked = checkArchive(path, row.length, row.signature, row.publicKey);
        ASSERT_FALSE(checked.ok()) << row.what;
        EXPECT_EQ(checked.error().kind, row.kind) << row.what;
        EXPECT_FALSE(checked.error().message.isEmpty());
    }
}

TEST(ArchiveKey, ReadsOnlyA32ByteKey)
{
    updatertest::SigningKey key;
    EXPECT_EQ(ed25519PublicKey(key.publicKeyBase64()), key.publicKey());
    for (const QString& text : {QString(), QStringLiteral("not base64!"), QString::fromLatin1(QByteArray(31, 'k').toBase64()),
                                QString::fromLatin1(QByteArray(33, 'k').toBase64())})
        EXPECT_FALSE(ed25519PublicKey(text).has_value()) << qPrintable(text);
}

// ---- The install

class Install : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(layout.unpack(archiveOf(updatertest::installTree(QStringLiteral("0.1.0"))), QStringLiteral("0.1.0")).ok());
        ASSERT_TRUE(QFile::link(QStringLiteral("versions/0.1.0"), prefix + QStringLiteral("/current")));
    }

    QString archiveOf(const QList<ArchiveMember>& members)
    {
        return write(testsupport::freshDir() + QStringLiteral("/release.tar.gz"), updatertest::tarGz(members));
    }

    // The state the running version sees: where "current" points and which folders exist.
    void expectUntouched()
    {
        EXPECT_EQ(layout.currentVersion(), QStringLiteral("0.1.0"));
        EXPECT_EQ(entries(layout.versionsDir()), QStringList{QStringLiteral("0.1.0")});
        EXPECT_EQ(entries(prefix), (QStringList{QStringLiteral("current"), QStringLiteral("versions")}));
        EXPECT_EQ(read(layout.currentExecutable()), "#!/bin/sh\necho 0.1.0\n");
    }

    QString prefix = testsupport::freshDir(QStringLiteral("prefix"));
    InstallLayout layout{prefix, QStringLiteral("bin/nalto")};
};

TEST_F(Install, UnpacksBesideTheRunningVersionAndSwitchesCurrent)
{
    const auto unpacked = layout.unpack(archiveOf(updatertest::installTree(QStringLiteral("0.2.0"))), QStringLiteral("0.2.0"));
    ASSERT_TRUE(unpacked.ok());
    EXPECT_EQ(*unpacked, layout.versionDir(QStringLiteral("0.2.0")));
    EXPECT_EQ(layout.currentVersion(), QStringLiteral("0.1.0")) << "unpacking alone changes nothing";

    ASSERT_TRUE(layout.activate(QStringLiteral("0.2.0")).ok());
    EXPECT_EQ(layout.currentVersion(), QStringLiteral("0.2.0"));
    EXPECT_EQ(QFileInfo(layout.currentLink()).symLinkTarget(), layout.versionDir(QStringLiteral("0.2.0")));
    EXPECT_EQ(read(layout.currentExecutable()), "#!/bin/sh\necho 0.2.0\n");
    EXPECT_TRUE(QFileInfo(layout.currentExecutable()).isExecutable());
    EXPECT_EQ(QFileInfo(layout.versionDir(QStringLiteral("0.2.0")) + QStringLiteral("/lib/libnalto.so")).symLinkTarget(),
              layout.versionDir(QStringLiteral("0.2.0")) + QStringLiteral("/lib/libnalto.so.1"));
    // The old version stays for the process still running from it, until the next start.
    EXPECT_EQ(read(layout.versionDir(QStringLiteral("0.1.0")) + QStringLiteral("/bin/nalto")), "#!/bin/sh\necho 0.1.0\n");
    EXPECT_EQ(entries(prefix), (QStringList{QStringLiteral("current"), QStringLiteral("versions")}));

    layout.removeOldVersions();
    EXPECT_EQ(entries(layout.versionsDir()), QStringList{QStringLiteral("0.2.0")});
}

TEST_F(Install, ReadsAnArchivePackedFromTheTreesRoot)
{
    // `tar -C <tree> -czf … .`, as the release archive is packed, names every member below "./".
    QList<ArchiveMember> members{{QStringLiteral("./"), {}, 0755, ArchiveMember::Type::directory, {}}};
    for (ArchiveMember member : updatertest::installTree(QStringLiteral("0.2.0"))) {
        member.path.prepend(QStringLiteral("./"));
        members << member;
    }
    ASSERT_TRUE(layout.unpack(archiveOf(members), QStringLiteral("0.2.0")).ok());
    EXPECT_EQ(entries(layout.versionDir(QStringLiteral("0.2.0"))),
              (QStringList{QStringLiteral("bin"), QStringLiteral("lib"), QStringLiteral("share")}));
    EXPECT_TRUE(QFileInfo(layout.versionDir(QStringLiteral("0.2.0")) + QStringLiteral("/bin/nalto")).isExecutable());
}

TEST_F(Install, AFailedUnpackLeavesNothingBehind)
{
    QList<ArchiveMember> withoutExecutable = updatertest::installTree(QStringLiteral("0.2.0"));
    withoutExecutable.removeAt(1);
    QList<ArchiveMember> climbing = updatertest::installTree(QStringLiteral("0.2.0"));
    climbing << ArchiveMember{QStringLiteral("../escaped"), "x", 0644, ArchiveMember::Type::file, {}};
    QList<ArchiveMember> absoluteLink = updatertest::installTree(QStringLiteral("0.2.0"));
    absoluteLink << ArchiveMember{QStringLiteral("lib/passwd"), {}, 0777, ArchiveMember::Type::symlink, QStringLiteral("/etc/passwd")};
    QList<ArchiveMember> climbingLink = updatertest::installTree(QStringLiteral("0.2.0"));
    climbingLink << ArchiveMember{QStringLiteral("lib/up"), {}, 0777, ArchiveMember::Type::symlink, QStringLiteral("../../..")};
    const QByteArray whole = updatertest::tarGz(updatertest::installTree(QStringLiteral("0.2.0")));

    struct Row {
        const char* what;
        QString archive;
    };
    const Row rows[] = {
        {"no executable", archiveOf(withoutExecutable)},
        {"a member outside the tree", archiveOf(climbing)},
        {"a link to an absolute path", archiveOf(absoluteLink)},
        {"a link out of the tree", archiveOf(climbingLink)},
        {"cut in the middle", write(testsupport::freshDir() + QStringLiteral("/cut.tar.gz"), whole.left(whole.size() / 2))},
        {"not an archive", write(testsupport::freshDir() + QStringLiteral("/text.tar.gz"), "hello")},
        {"missing", testsupport::testRoot() + QStringLiteral("/no-such.tar.gz")},
    };
    for (const Row& row : rows) {
        const auto unpacked = layout.unpack(row.archive, QStringLiteral("0.2.0"));
        ASSERT_FALSE(unpacked.ok()) << row.what;
        EXPECT_EQ(unpacked.error().kind, UpdateError::Kind::unpack) << row.what;
        expectUntouched();
        EXPECT_FALSE(QFile::exists(prefix + QStringLiteral("/escaped"))) << row.what;
    }
}

TEST_F(Install, AFailureBeforeTheRenameLeavesCurrentAndNoStrayFolder)
{
    ASSERT_TRUE(layout.unpack(archiveOf(updatertest::installTree(QStringLiteral("0.2.0"))), QStringLiteral("0.2.0")).ok());
    // Something in the way of the new link: a folder where "current.partial" would be made.
    ASSERT_TRUE(QDir().mkpath(prefix + QStringLiteral("/current.partial/busy")));

    const Status<UpdateError> activated = layout.activate(QStringLiteral("0.2.0"));
    ASSERT_FALSE(activated.ok());
    EXPECT_EQ(activated.error().kind, UpdateError::Kind::install);
    EXPECT_EQ(layout.currentVersion(), QStringLiteral("0.1.0"));
    EXPECT_EQ(entries(layout.versionsDir()), QStringList{QStringLiteral("0.1.0")});
    EXPECT_EQ(read(layout.currentExecutable()), "#!/bin/sh\necho 0.1.0\n");
}

TEST_F(Install, NeverReplacesTheRunningVersion)
{
    EXPECT_FALSE(layout.unpack(archiveOf(updatertest::installTree(QStringLiteral("9.9.9"))), QStringLiteral("0.1.0")).ok());
    EXPECT_FALSE(layout.activate(QStringLiteral("0.1.0")).ok());
    EXPECT_FALSE(layout.activate(QStringLiteral("0.3.0")).ok()) << "nothing unpacked for it";
    expectUntouched();
}

TEST_F(Install, FindsTheLayoutOnlyFromTheCurrentVersionsExecutable)
{
    const auto found = InstallLayout::ofExecutable(layout.currentExecutable());
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(QFileInfo(found->prefix()).canonicalFilePath(), QFileInfo(prefix).canonicalFilePath());
    EXPECT_EQ(found->executable(), QStringLiteral("bin/nalto"));
    EXPECT_TRUE(InstallLayout::ofExecutable(layout.versionDir(QStringLiteral("0.1.0")) + QStringLiteral("/bin/nalto")));

    // A version folder that "current" does not name, a build tree, a system path.
    ASSERT_TRUE(layout.unpack(archiveOf(updatertest::installTree(QStringLiteral("0.2.0"))), QStringLiteral("0.2.0")).ok());
    EXPECT_FALSE(InstallLayout::ofExecutable(layout.versionDir(QStringLiteral("0.2.0")) + QStringLiteral("/bin/nalto")));
    const QString buildTree = write(testsupport::freshDir(QStringLiteral("build")) + QStringLiteral("/bin/nalto"), "x");
    EXPECT_FALSE(InstallLayout::ofExecutable(buildTree));
    EXPECT_FALSE(InstallLayout::ofExecutable(QStringLiteral("/usr/bin/sh")));
}

} // namespace
