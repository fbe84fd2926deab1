#include "nalto/files/data_directory.h"

#include "base/uuid_text.h"
#include "file_test_util.h"
#include "log_capture.h"
#include "nalto/files/file_ops.h"
#include "test_env.h"

#include <QTimeZone>
#include <functional>
#include <vector>
#include <gtest/gtest.h>

using namespace filetest;

namespace {

const QUuid kMeeting = QUuid::fromString(QStringLiteral("{6f9619ff-8b86-d011-b42d-00c04fc964ff}"));
const QString kMeetingText = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");

QDateTime utc(const char* text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
}

} // namespace

TEST(DataDirectory, ChoosesTheGroupFolderUnlessOnlyTheOlderOneExists)
{
    struct Case {
        bool group;
        bool older;
        bool expectGroup;
    };
    for (const Case c : {Case{false, false, true}, Case{false, true, false}, Case{true, false, true},
                         Case{true, true, true}}) {
        DataHome home(testsupport::freshDir());
        if (c.group)
            QDir().mkpath(home.group());
        if (c.older)
            writeFile(home.older() + "/default.store", "x");
        const QString expected = c.expectGroup ? home.group() : home.older();
        SCOPED_TRACE(testing::Message() << "group " << c.group << ", older " << c.older);
        EXPECT_EQ(DataDirectory::root(), expected);
        EXPECT_EQ(DataDirectory::storeURL(), expected + "/default.store");
        EXPECT_EQ(DataDirectory::searchIndexURL(), expected + "/SearchIndex/index.sqlite");
        EXPECT_EQ(DataDirectory::scratchURL(), expected + "/Scratch");
        EXPECT_EQ(DataDirectory::attachmentsURL(), expected + "/Attachments");
        EXPECT_EQ(DataDirectory::url("mcp.sock"), expected + "/mcp.sock");
    }
}

TEST(DataDirectory, PreferExistingCountsAnyKindOfEntry)
{
    const QString dir = testsupport::freshDir();
    const QString a = dir + "/a", b = dir + "/b";
    EXPECT_EQ(DataDirectory::preferExisting(a, b), a);
    writeFile(b, "file");
    EXPECT_EQ(DataDirectory::preferExisting(a, b), b);
    // Even a dangling link counts as something at the path.
    ASSERT_TRUE(QFile::link(dir + "/nowhere", a));
    EXPECT_EQ(DataDirectory::preferExisting(a, b), a);
}

TEST(DataDirectory, DataHomeFallsBackToTheXdgDataFolder)
{
    DataHome home(QString{});
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    EXPECT_EQ(DataDirectory::groupDataURL(), xdg + "/app.nalto/Data");
    EXPECT_EQ(DataDirectory::legacyURL(), xdg + "/Nalto");
}

TEST(DataDirectory, MeetingFoldersAreNamedInUpperCaseAndPrivate)
{
    DataHome home(testsupport::freshDir());
    EXPECT_EQ(DataDirectory::sessionFolder(kMeeting, "/r"), "/r/Sessions/" + kMeetingText);
    const auto folder = DataDirectory::createSessionFolder(kMeeting);
    ASSERT_TRUE(folder.ok()) << qPrintable(folder.error().description());
    EXPECT_EQ(*folder, home.group() + "/Sessions/" + kMeetingText);
    EXPECT_TRUE(QFileInfo(*folder).isDir());
    for (const QString& path : {home.group(), home.group() + "/Sessions", home.group() + "/Scratch", *folder})
        EXPECT_EQ(modeOf(path), 0700) << qPrintable(path);
}

TEST(DataDirectory, PrepareMarksRecordingFoldersExcludedFromBackups)
{
    const QString root = testsupport::freshDir() + "/root";
    QDir().mkpath(root + "/Sessions"); // made by an older version with the default permissions
    ::chmod(QFile::encodeName(root + "/Sessions").constData(), 0755);
    ASSERT_TRUE(DataDirectory::prepare(root).ok());
    ASSERT_TRUE(DataDirectory::prepare(root).ok()) << "an existing folder is not an error";
    for (const QString name : {"Sessions", "Scratch"}) {
        const QByteArray tag = readFile(root + "/" + name + "/CACHEDIR.TAG");
        EXPECT_TRUE(tag.startsWith("Signature: 8a477f597d28d172789f06886806bc55")) << qPrintable(name);
        EXPECT_EQ(modeOf(root + "/" + name), 0700);
    }
    EXPECT_EQ(entries(root), QStringList({"Scratch", "Sessions"}));

    // A root that is a file cannot hold folders: the file system's error comes back.
    const QString blocked = testsupport::freshDir() + "/file";
    writeFile(blocked, "not a folder");
    const auto failed = DataDirectory::prepare(blocked);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().code, ENOTDIR);
    EXPECT_EQ(failed.error().path, blocked);
}

TEST(DataDirectory, RecordingLockHoldsTheStartTimeAndIsReplacedAndRemoved)
{
    DataHome home(testsupport::freshDir());
    const QString lock = home.group() + "/recording.lock";
    EXPECT_TRUE(DataDirectory::setRecordingLock(false).ok()) << "none there: no error";
    EXPECT_FALSE(QFileInfo::exists(home.group())) << "and nothing is created";

    ASSERT_TRUE(DataDirectory::setRecordingLock(true, utc("2026-03-04T09:15:27.900Z")).ok());
    EXPECT_EQ(readFile(lock), QByteArray("2026-03-04T09:15:27Z"));
    EXPECT_EQ(modeOf(lock), 0600);
    ASSERT_TRUE(
        DataDirectory::setRecordingLock(true, QDateTime(QDate(2026, 3, 4), QTime(10, 0, 1), QTimeZone(3600))).ok());
    EXPECT_EQ(readFile(lock), QByteArray("2026-03-04T09:00:01Z"));
    EXPECT_EQ(entries(home.group()), QStringList({"recording.lock"})) << "no working file is left";

    EXPECT_TRUE(DataDirectory::setRecordingLock(false).ok());
    EXPECT_FALSE(QFileInfo::exists(lock));
}

TEST(DataDirectory, ALockThatCannotBeWrittenIsReportedAndLogged)
{
    // Both fail for any user, root included.
    struct Case {
        const char* name;
        QString blocked; // the path whose failure comes back, below the data home
        std::function<void(const DataHome&)> block;
    };
    const std::vector<Case> cases{
        {"the root is a file", "/app.nalto/Data", [](const DataHome& home) { writeFile(home.group(), "a file"); }},
        {"a folder holding a file stands where the lock goes", "/app.nalto/Data/recording.lock",
         [](const DataHome& home) { writeFile(home.group() + "/recording.lock/inside", "kept"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataHome home(testsupport::freshDir());
        c.block(home);
        LogCapture log;
        const auto status = DataDirectory::setRecordingLock(true, utc("2026-03-04T09:15:27Z"));
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error().path, home.path() + c.blocked);
        EXPECT_NE(status.error().code, 0);
        EXPECT_EQ(log.messages(), QStringList({"Writing the recording lock failed: " + status.error().description()}));
        EXPECT_TRUE(QFileInfo::exists(home.path() + c.blocked)) << "what stood there stays";
        EXPECT_FALSE(QFileInfo::exists(home.group() + "/recording.lock.partial")) << "no working file is left";
    }
}

class SessionAudioRemoval : public testing::Test {
protected:
    void SetUp() override
    {
        root = testsupport::freshDir();
        folder = DataDirectory::sessionFolder(kMeeting, root);
        for (const QString track : {"mic", "remote"})
            for (const QString ext : {".caf", ".nlta", ".nlta.partial"})
                writeFile(folder + "/" + track + ext, "audio");
        writeFile(folder + "/Samples/0123456789abcdef01234567.nlta", "sample");
        writeFile(folder + "/notes.txt", "kept");
        writeFile(root + "/Scratch/" + kMeetingText + "-mic.caf", "copy");
        writeFile(root + "/Scratch/" + kMeetingText + "-remote.caf", "copy");
        writeFile(root + "/Attachments/" + kMeetingText + "/a.nlta", "kept");
    }

    QString root, folder;
};

TEST_F(SessionAudioRemoval, RemovesTracksSamplesAndScratchCopiesButKeepsTheFolder)
{
    ASSERT_TRUE(DataDirectory::deleteSessionAudio(kMeeting, root).ok());
    EXPECT_EQ(entries(folder), QStringList({"notes.txt"}));
    EXPECT_EQ(entries(root + "/Scratch"), QStringList());
    EXPECT_TRUE(QFileInfo::exists(root + "/Attachments/" + kMeetingText + "/a.nlta"));
    EXPECT_TRUE(DataDirectory::deleteSessionAudio(kMeeting, root).ok()) << "missing entries are no error";
}

TEST_F(SessionAudioRemoval, StopsAtTheFirstFailedRemovalAndLeavesTheRest)
{
    QFile::remove(folder + "/mic.nlta"); // a missing entry is skipped, not offered for removal
    QStringList offered;
    const auto result = DataDirectory::deleteSessionAudio(kMeeting, root, [&](const QString& path) {
        offered << QFileInfo(path).fileName();
        if (path.endsWith("remote.caf"))
            return DataDirectory::Status(brisko::fail(FileError{"removed", path, EPERM}));
        return FileOps::removeItem(path);
    });
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), (FileError{"removed", folder + "/remote.caf", EPERM}));
    EXPECT_EQ(offered, QStringList({"mic.caf", "mic.nlta.partial", "remote.caf"}));
    EXPECT_EQ(entries(folder), QStringList({"Samples", "notes.txt", "remote.caf", "remote.nlta",
                                            "remote.nlta.partial"}));
    EXPECT_EQ(entries(root + "/Scratch").size(), 2) << "scratch copies are left when a removal fails";
}

TEST(DataDirectory, RemovesAMeetingsFoldersWhenPresent)
{
    DataHome home(testsupport::freshDir());
    EXPECT_TRUE(DataDirectory::removeSessionFolder(kMeeting).ok());
    EXPECT_TRUE(DataDirectory::removeAttachmentsFolder(kMeeting).ok());
    writeFile(home.group() + "/Sessions/" + kMeetingText + "/Samples/x.nlta", "x");
    writeFile(home.group() + "/Attachments/" + kMeetingText + "/y.nlta", "y");
    writeFile(home.group() + "/Sessions/other/z", "z");
    ASSERT_TRUE(DataDirectory::removeSessionFolder(kMeeting).ok());
    ASSERT_TRUE(DataDirectory::removeAttachmentsFolder(kMeeting).ok());
    EXPECT_EQ(entries(home.group() + "/Sessions"), QStringList({"other"}));
    EXPECT_EQ(entries(home.group() + "/Attachments"), QStringList());
}

TEST(DataDirectory, QuarantineSetsTheStoreAsideUnderOneTime)
{
    const QDateTime now = utc("2026-03-04T09:15:27Z");
    {
        DataHome home(testsupport::freshDir());
        writeFile(home.group() + "/default.store", "db");
        writeFile(home.group() + "/SearchIndex/index.sqlite", "index");
        DataDirectory::quarantineStore(now);
        EXPECT_EQ(entries(home.group()), QStringList({"default.store.broken-2026-03-04T09-15-27Z"}));
    }
    {
        DataHome home(testsupport::freshDir());
        for (const char* suffix : {"", "-wal", "-shm"})
            writeFile(home.group() + "/default.store" + suffix, suffix);
        DataDirectory::quarantineStore(now);
        EXPECT_EQ(entries(home.group()), QStringList({"default.store.broken-2026-03-04T09-15-27Z",
                                                      "default.store.broken-2026-03-04T09-15-27Z-shm",
                                                      "default.store.broken-2026-03-04T09-15-27Z-wal"}));
        EXPECT_EQ(readFile(home.group() + "/default.store.broken-2026-03-04T09-15-27Z-wal"), "-wal");
    }
    {
        // Nothing but the index: the index goes, nothing else is named.
        DataHome home(testsupport::freshDir());
        writeFile(home.group() + "/SearchIndex/index.sqlite", "index");
        DataDirectory::quarantineStore(now);
        EXPECT_EQ(entries(home.group()), QStringList());
    }
}

TEST(DataDirectory, QuarantineMovesNoCompanionWhenTheStoreStays)
{
    DataHome home(testsupport::freshDir());
    const QDateTime now = utc("2026-03-04T09:15:27Z");
    for (const char* suffix : {"", "-wal", "-shm"})
        writeFile(home.group() + "/default.store" + suffix, suffix);
    // The main file's new name is taken, so the main file cannot move.
    QDir().mkpath(home.group() + "/default.store.broken-2026-03-04T09-15-27Z/taken");
    DataDirectory::quarantineStore(now);
    for (const char* suffix : {"", "-wal", "-shm"})
        EXPECT_EQ(readFile(home.group() + "/default.store" + suffix), suffix);
    EXPECT_FALSE(QFileInfo::exists(home.group() + "/default.store.broken-2026-03-04T09-15-27Z-wal"));
}

TEST(DataDirectory, StartUpMoveCreatesMovesOrLeavesBoth)
{
    {
        // Fresh installation: the group folder is created and used.
        DataHome home(testsupport::freshDir());
        LogCapture log;
        DataDirectory::migrate(DataDirectory::legacyURL(), DataDirectory::groupDataURL());
        EXPECT_TRUE(QFileInfo(home.group()).isDir());
        EXPECT_EQ(modeOf(home.group()), 0700);
        EXPECT_EQ(DataDirectory::root(), home.group());
        EXPECT_TRUE(log.messages().isEmpty()) << qPrintable(log.messages().join('\n'));
    }
    {
        // Only the older folder: paths resolve under it until the move, under the group folder after.
        DataHome home(testsupport::freshDir());
        writeFile(home.older() + "/default.store", "db");
        writeFile(home.older() + "/Sessions/" + kMeetingText + "/mic.nlta", "sealed");
        EXPECT_EQ(DataDirectory::storeURL(), home.older() + "/default.store");
        LogCapture log;
        DataDirectory::migrate(DataDirectory::legacyURL(), DataDirectory::groupDataURL());
        EXPECT_EQ(log.messages(), QStringList({QStringLiteral("Moved Nalto's data from %1 to %2")
                                                   .arg(home.older(), home.group())}));
        EXPECT_FALSE(QFileInfo::exists(home.older()));
        EXPECT_EQ(DataDirectory::storeURL(), home.group() + "/default.store");
        EXPECT_EQ(readFile(home.group() + "/Sessions/" + kMeetingText + "/mic.nlta"), "sealed");
    }
    {
        // Both: nothing is merged; the group folder wins and the older one stays.
        DataHome home(testsupport::freshDir());
        writeFile(home.older() + "/default.store", "old");
        writeFile(home.group() + "/default.store", "new");
        LogCapture log;
        DataDirectory::migrate(DataDirectory::legacyURL(), DataDirectory::groupDataURL());
        EXPECT_EQ(log.messages(), QStringList({QStringLiteral("Both %1 and %2 exist; using %2")
                                                   .arg(home.older(), home.group())}));
        EXPECT_EQ(readFile(home.older() + "/default.store"), "old");
        EXPECT_EQ(readFile(DataDirectory::storeURL()), "new");
    }
}

TEST(DataDirectory, StartUpMoveLogsAFailureAndKeepsTheOlderFolderInUse)
{
    DataHome home(testsupport::freshDir());
    writeFile(home.older() + "/default.store", "db");
    writeFile(home.path() + "/app.nalto", "a file where the container folder belongs");
    LogCapture log;
    DataDirectory::migrate(DataDirectory::legacyURL(), DataDirectory::groupDataURL());
    ASSERT_EQ(log.messages().size(), 1);
    EXPECT_TRUE(log.messages().first().startsWith(QStringLiteral("Failed to set up %1: ").arg(home.group())))
        << qPrintable(log.messages().first());
    EXPECT_EQ(DataDirectory::root(), home.older());
}
