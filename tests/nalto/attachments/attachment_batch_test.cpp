// Attaching a batch of files with the recordings key from a real keyring: the meeting's last place,
// duplicates, a missing key, and the removal of the folders that hold the private copies of dropped
// items, which must never reach a folder of the user's own.
#include "nalto/attachments/session_attachments.h"
#include "nalto/files/audio_key.h"
#include "nalto/files/data_directory.h"

#include "log_capture.h"
#include "services.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace SA = SessionAttachments;

namespace {

using Outcome = SA::Outcome;

class AttachmentBatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        NALTO_NEED_SERVICE(testsupport::keyring());
        root = DataDirectory::root();
        QDir(root).removeRecursively();
        ASSERT_TRUE(DataDirectory::prepare(root).ok());
        user = testsupport::freshDir(QStringLiteral("user"));
        attachments = DataDirectory::attachmentsURL();
    }

    static QString write(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // A private copy of a dropped item, alone in its folder under the drop copies.
    SA::Offered dropped(const QString& name, const QByteArray& bytes)
    {
        const QString folder = SA::dropCopiesFolder() + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces);
        return {write(folder + u'/' + name, bytes), name, true};
    }
    SA::Offered usersFile(const QString& name, const QByteArray& bytes)
    {
        return {write(user + u'/' + name, bytes), name, false};
    }
    static bool folderOf(const SA::Offered& f) { return QFileInfo::exists(QFileInfo(f.path).absolutePath()); }

    static brisko::Result<AudioSeal::Key, KeyError> keyringKey() { return AudioKey::currentOrCreate(); }

    QString root;
    QString user;
    QString attachments;
    const QUuid meeting = QUuid::createUuid();
};

bool stored(const Outcome& o)
{
    return std::holds_alternative<SA::Stored>(o);
}
AttachmentRejection rejection(const Outcome& o)
{
    return std::holds_alternative<AttachmentRejection>(o) ? std::get<AttachmentRejection>(o)
                                                          : AttachmentRejection::unreadable(QStringLiteral("stored"));
}

TEST_F(AttachmentBatch, TheFirstStoredFileTakesTheLastPlace)
{
    // 49 attachments are stored: one place is left.
    const int freePlaces = 50 - 49;
    const struct {
        const char* what;
        bool firstStoreFails;
        std::vector<bool> stored;
        std::vector<AttachmentRejection::Case> refused; // for the files not stored, in order
    } cases[] = {
        {"stored, refused by kind, full", false, {true, false, false},
         {AttachmentRejection::Case::Unsupported, AttachmentRejection::Case::Full}},
        {"a failed store leaves the place to the next", true, {false, false, true},
         {AttachmentRejection::Case::Failed, AttachmentRejection::Case::Unsupported}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<SA::Offered> files = {dropped("a.txt", "first"), dropped("e.zip", "PK"),
                                                dropped("c.txt", "third")};
        int calls = 0;
        const SA::StoreStep storeStep = [&](const SA::Candidate& cand, const QByteArray& bytes, const QUuid& id,
                                            const QUuid& s, const QString& folder,
                                            const AudioSeal::Key& k) -> brisko::Result<SA::Stored, AttachmentFailure> {
            if (c.firstStoreFails && calls++ == 0)
                return brisko::fail(AttachmentFailure::other(QStringLiteral("The disk is full.")));
            return SA::store(cand, bytes, id, s, folder, k);
        };
        const auto outcomes = SA::attachBatch(files, meeting, freePlaces, {}, attachments, keyringKey, storeStep);
        ASSERT_EQ(outcomes.size(), 3u);
        std::vector<AttachmentRejection::Case> refused;
        for (std::size_t i = 0; i < outcomes.size(); ++i) {
            EXPECT_EQ(stored(outcomes[i]), c.stored[i]) << i;
            if (!stored(outcomes[i]))
                refused.push_back(rejection(outcomes[i]).kind);
        }
        EXPECT_EQ(refused, c.refused);
        for (const auto& f : files)
            EXPECT_FALSE(folderOf(f)) << f.path.toStdString();
    }
}

TEST_F(AttachmentBatch, DuplicatesOfTheMeetingAndOfTheBatch)
{
    const QByteArray slides = "slide deck";
    const QString known = SA::sha256Hex("already attached");
    const std::vector<SA::Offered> files = {
        usersFile("old.txt", "already attached"), // same content as an attachment of the meeting
        dropped("slides.txt", slides),
        dropped("slides copy.txt", slides), // the same file dropped twice
    };
    const auto outcomes = SA::attachBatch(files, meeting, 10, {known}, attachments, keyringKey);
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_EQ(rejection(outcomes[0]), AttachmentRejection::duplicate(QStringLiteral("old.txt")));
    ASSERT_TRUE(stored(outcomes[1]));
    EXPECT_TRUE(SA::fileExists(std::get<SA::Stored>(outcomes[1]).id, meeting, attachments));
    EXPECT_EQ(rejection(outcomes[2]), AttachmentRejection::duplicate(QStringLiteral("slides copy.txt")));

    EXPECT_TRUE(QFile::exists(files[0].path)); // the user's own file stays
    EXPECT_FALSE(folderOf(files[1]));
    EXPECT_FALSE(folderOf(files[2]));
}

TEST_F(AttachmentBatch, WithoutAKeyEveryFileFailsWithItsNameAndTemporariesStillGo)
{
    const auto noKey = [] { return brisko::Result<AudioSeal::Key, KeyError>(brisko::fail(KeyError::keychain(-25308))); };
    const std::vector<SA::Offered> files = {dropped("a.txt", "one"), usersFile("b.txt", "two"),
                                            dropped("c.zip", "PK")};
    const auto outcomes = SA::attachBatch(files, meeting, 10, {}, attachments, noKey);
    ASSERT_EQ(outcomes.size(), 3u);
    const QString description = KeyError::keychain(-25308).description();
    EXPECT_EQ(rejection(outcomes[0]), AttachmentRejection::failed(QStringLiteral("a.txt"), description));
    EXPECT_EQ(rejection(outcomes[1]), AttachmentRejection::failed(QStringLiteral("b.txt"), description));
    EXPECT_EQ(rejection(outcomes[2]), AttachmentRejection::failed(QStringLiteral("c.zip"), description));
    EXPECT_FALSE(QDir(SA::meetingFolder(meeting, attachments)).exists());
    EXPECT_FALSE(folderOf(files[0]));
    EXPECT_TRUE(QFile::exists(files[1].path));
    EXPECT_FALSE(folderOf(files[2]));
}

TEST_F(AttachmentBatch, OnlyFoldersOfDropCopiesAreEverRemoved)
{
    const QString copies = SA::dropCopiesFolder();
    const QString documents = write(user + QStringLiteral("/Documents/report.txt"), "mine");
    QDir().mkpath(copies);

    // A drop-copy folder that is a link to the user's folder, and a link to it from outside.
    const QString linkedCopy = copies + QStringLiteral("/linked");
    ASSERT_TRUE(QFile::link(user + QStringLiteral("/Documents"), linkedCopy));
    const QString realCopy = copies + QStringLiteral("/real");
    write(realCopy + QStringLiteral("/kept.txt"), "copy");
    const QString linkOutside = user + QStringLiteral("/shortcut");
    ASSERT_TRUE(QFile::link(realCopy, linkOutside));

    const struct {
        const char* what;
        SA::Offered file;
        QString mustStay; // a folder or file that must still be there afterwards
    } kept[] = {
        {"a file of the user's, not temporary", {documents, "report.txt", false}, documents},
        {"flagged temporary but outside the drop copies", {documents, "report.txt", true}, documents},
        {"flagged temporary behind a link to the user's folder", {linkedCopy + "/report.txt", "report.txt", true},
         documents},
        {"through a link that leads into a drop copy", {linkOutside + "/kept.txt", "kept.txt", true}, realCopy},
        {"a folder path with a trailing slash", {user + "/Documents/", "Documents", true}, documents},
        {"a path that climbs out of the drop copies",
         {realCopy + u'/' + QDir(realCopy).relativeFilePath(documents), "report.txt", true}, documents},
        {"a file directly in the drop copies", {copies + "/loose.txt", "loose.txt", true}, copies},
        {"a drop copy that is not temporary", {realCopy + "/kept.txt", "kept.txt", false}, realCopy},
    };
    for (const auto& c : kept) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        SA::removeTemporarySources({c.file}, copies);
        EXPECT_EQ(log.messages().size(), c.file.isTemporary ? 1 : 0); // a refused folder is logged
        EXPECT_TRUE(QFileInfo::exists(c.mustStay));
        EXPECT_TRUE(QFile::exists(documents));
    }

    const SA::Offered copy{realCopy + QStringLiteral("/kept.txt"), QStringLiteral("kept.txt"), true};
    SA::removeTemporarySources({copy}, copies);
    EXPECT_FALSE(QFileInfo::exists(realCopy));
    EXPECT_TRUE(QFileInfo(linkedCopy).isSymLink());
    EXPECT_TRUE(QFile::exists(documents));
    SA::removeTemporarySources({}, copies); // nothing to remove
}

} // namespace
