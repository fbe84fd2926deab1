// Opening "default.store" in the data root: only a store SQLite finds damaged or not a database is
// set aside; a locked store, one written by a newer version and one that lacks a table or column of
// its format stay where they are and are reported.
#include "nalto/files/data_directory.h"
#include "nalto/store/meeting_schema.h"
#include "nalto/store/meeting_session.h"
#include "nalto/store/model_container.h"
#include "nalto/store/session_store.h"
#include "nalto/store/transcript_segment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

class ModelContainerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Tests of this process share one private data root; start each from an empty one.
        QDir(DataDirectory::root()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(DataDirectory::root()));
    }

    static void write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    static QStringList rootEntries()
    {
        return QDir(DataDirectory::root()).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    }

    static QByteArray read(const QString& path)
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    // A store as the app leaves it after saving one meeting.
    static void makeStoreWithAMeeting()
    {
        auto opened = makeModelContainer();
        ASSERT_TRUE(opened.ok()) << qPrintable(opened.error().description());
        auto& context = opened->container->mainContext();
        context.insert(std::make_shared<MeetingSession>(QUuid::createUuid(), Platform::Zoom,
                                                        QDateTime::currentDateTimeUtc(), TranscriptionLocale::enUS,
                                                        QStringLiteral("Meeting")));
        ASSERT_TRUE(context.save().ok());
    }

    static void makeStoreWithVersion(int version)
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(DataDirectory::storeURL().toUtf8().constData(), &db), SQLITE_OK);
        const QByteArray sql = QStringLiteral("CREATE TABLE t(x); PRAGMA user_version = %1;").arg(version).toUtf8();
        ASSERT_EQ(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
};

TEST_F(ModelContainerTest, AGarbageStoreIsSetAsideWithItsCompanionUnderOneStampAndAFreshStoreOpens)
{
    const QByteArray garbage(8192, 'x');
    write(DataDirectory::storeURL(), garbage);
    write(DataDirectory::storeURL() + QStringLiteral("-wal"), garbage);

    auto opened = makeModelContainer();
    ASSERT_TRUE(opened.ok()) << qPrintable(opened.error().description());
    EXPECT_TRUE(opened->quarantined);

    const QStringList broken = rootEntries().filter(QStringLiteral(".broken-"));
    ASSERT_EQ(broken.size(), 2) << qPrintable(rootEntries().join(u' '));
    const QString stamp = broken.first().mid(QStringLiteral("default.store").size());
    EXPECT_TRUE(broken.contains(QStringLiteral("default.store") + stamp));
    EXPECT_TRUE(broken.contains(QStringLiteral("default.store") + stamp + QStringLiteral("-wal")));
    QFile setAside(DataDirectory::root() + QStringLiteral("/default.store") + stamp);
    ASSERT_TRUE(setAside.open(QIODevice::ReadOnly));
    EXPECT_EQ(setAside.readAll(), garbage) << "the set-aside file is kept as it was";

    // The fresh store works.
    auto& context = opened->container->mainContext();
    context.insert(std::make_shared<MeetingSession>(QUuid::createUuid(), Platform::Unknown,
                                                    QDateTime::currentDateTimeUtc(), TranscriptionLocale::automatic,
                                                    QStringLiteral("Meeting")));
    EXPECT_TRUE(context.save().ok());
}

TEST_F(ModelContainerTest, AHealthyStoreOpensAgainWithItsMeetings)
{
    {
        auto first = makeModelContainer();
        ASSERT_TRUE(first.ok());
        first->container->mainContext().insert(std::make_shared<MeetingSession>(
            QUuid::createUuid(), Platform::Zoom, QDateTime::currentDateTimeUtc(), TranscriptionLocale::enUS, "Zoom meeting"));
        ASSERT_TRUE(first->container->mainContext().save().ok());
    }
    auto second = makeModelContainer();
    ASSERT_TRUE(second.ok());
    EXPECT_FALSE(second->quarantined);
    auto meetings = second->container->mainContext().fetch({entityIndex(MeetingEntity::session), {}, {}, {}});
    ASSERT_TRUE(meetings.ok());
    EXPECT_EQ(meetings->size(), 1u);
    EXPECT_TRUE(rootEntries().filter(QStringLiteral(".broken-")).isEmpty());
}

// A store written before a meeting's turns were kept in an index by start opens with the index
// added and its format kept, and its turns read the same as before, whole and page by page.
TEST_F(ModelContainerTest, AStoreFromBeforeTheTurnIndexGetsItAndReadsItsTurnsTheSame)
{
    const QString path = DataDirectory::storeURL();
    QUuid id;
    {
        auto opened = makeModelContainer();
        ASSERT_TRUE(opened.ok()) << qPrintable(opened.error().description());
        auto& context = opened->container->mainContext();
        auto meeting = std::make_shared<MeetingSession>(QUuid::createUuid(), Platform::Zoom,
                                                        QDateTime::currentDateTimeUtc(), TranscriptionLocale::enUS,
                                                        QStringLiteral("Meeting"));
        context.insert(meeting);
        // Stored out of start order, some starts shared by two turns.
        for (int i = 0; i < 30; ++i) {
            const double start = double((i * 7) % 20);
            auto turn = std::make_shared<TranscriptSegment>(start, start + 1, QStringLiteral("Speaker %1").arg(i % 3),
                                                            QStringLiteral("turn %1").arg(i),
                                                            i % 4 ? AudioTrack::Remote : AudioTrack::Mic, std::nullopt,
                                                            std::vector<GlossaryMatcher::Repair>{});
            turn->setSession(meeting);
        }
        ASSERT_TRUE(context.save().ok());
        id = meeting->id();
    }
    const auto rows = [&](const char* sql) {
        QStringList out;
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
        sqlite3_stmt* s = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &s, nullptr), SQLITE_OK);
        while (sqlite3_step(s) == SQLITE_ROW)
            out << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        sqlite3_finalize(s);
        sqlite3_close(db);
        return out;
    };
    const auto indexes = [&] { return rows("SELECT name FROM sqlite_schema WHERE type = 'index'"); };
    // The turns whole, then in pages of 7 by position.
    const auto readTurns = [&](objectstore::Container& container) {
        std::vector<std::vector<StoredTurn>> reads;
        SessionStore store(container.mainContext());
        auto meeting = store.reads().session(id);
        EXPECT_TRUE(meeting.ok() && *meeting);
        if (!meeting.ok() || !*meeting)
            return reads;
        auto whole = store.reads().sortedTurns(*meeting);
        auto order = store.reads().turnOrder(*meeting, true);
        EXPECT_TRUE(whole.ok() && order.ok());
        if (!whole.ok() || !order.ok())
            return reads;
        reads.push_back(*whole);
        for (qint64 from = 0; from < 35; from += 7) {
            auto page = store.reads().turnsAt(*meeting, *order, from, 7);
            EXPECT_TRUE(page.ok());
            reads.push_back(*page);
        }
        return reads;
    };
    ASSERT_TRUE(indexes().contains(u"TranscriptSegment_session_start"));
    std::vector<std::vector<StoredTurn>> indexed;
    {
        auto opened = makeModelContainer();
        ASSERT_TRUE(opened.ok());
        indexed = readTurns(*opened->container);
    }
    ASSERT_EQ(indexed.front().size(), 30u);

    // As an older version of the app left it: without the index, read where nothing may change it.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DROP INDEX \"TranscriptSegment_session_start\"", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    {
        auto reading = objectstore::Container::open(path, makeMeetingSchema(), {.readOnly = true});
        ASSERT_TRUE(reading.ok()) << qPrintable(reading.error().description());
        EXPECT_EQ(readTurns(**reading), indexed);
    }
    ASSERT_FALSE(indexes().contains(u"TranscriptSegment_session_start"));

    auto opened = makeModelContainer();
    ASSERT_TRUE(opened.ok()) << qPrintable(opened.error().description());
    EXPECT_TRUE(indexes().contains(u"TranscriptSegment_session_start"));
    EXPECT_EQ(rows("PRAGMA user_version"), QStringList{"1"});
    EXPECT_EQ(readTurns(*opened->container), indexed);
}

TEST_F(ModelContainerTest, ALockedStoreIsReportedAndLeftInPlace)
{
    makeStoreWithVersion(0);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(DataDirectory::storeURL().toUtf8().constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr),
              SQLITE_OK);

    bool quarantined = false;
    auto opened = makeModelContainer(DataDirectory::storeURL(), [&] { quarantined = true; }, {.busyTimeoutMs = 50});
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().kind, objectstore::StoreError::Kind::busy) << qPrintable(opened.error().description());
    EXPECT_FALSE(quarantined);
    EXPECT_TRUE(rootEntries().filter(QStringLiteral(".broken-")).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(DataDirectory::storeURL()));
}

TEST_F(ModelContainerTest, AStoreFromANewerVersionIsRefusedAndLeftUntouched)
{
    makeStoreWithVersion(99);
    bool quarantined = false;
    auto opened = makeModelContainer(DataDirectory::storeURL(), [&] { quarantined = true; });
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().kind, objectstore::StoreError::Kind::newerVersion);
    EXPECT_TRUE(opened.error().description().contains(u"newer version")) << qPrintable(opened.error().description());
    EXPECT_FALSE(quarantined);

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(DataDirectory::storeURL().toUtf8().constData(), &db), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &s, nullptr);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(s, 0), 99);
    sqlite3_finalize(s);
    sqlite3_close(db);
}

// What is wrong with a store that held a meeting, and what opening it must do about that.
struct StoreFault {
    const char* name;
    std::function<void(const QString& path)> apply;
    bool setAside;
    objectstore::StoreError::Kind kind; // when left in place
};

void PrintTo(const StoreFault& fault, std::ostream* out)
{
    *out << fault.name;
}

class FaultyStore : public ModelContainerTest, public ::testing::WithParamInterface<StoreFault> {};

void overwrite(const QString& path, qint64 at, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek(at));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

void exec(const QString& path, const char* sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

TEST_P(FaultyStore, IsSetAsideOnlyWhenSQLiteFindsItDamaged)
{
    const StoreFault& fault = GetParam();
    makeStoreWithAMeeting();
    fault.apply(DataDirectory::storeURL());
    const QByteArray before = read(DataDirectory::storeURL());

    bool quarantined = false;
    auto opened = makeModelContainer(DataDirectory::storeURL(), [&] {
        quarantined = true;
        DataDirectory::quarantineStore();
    });
    const QStringList broken = rootEntries().filter(QStringLiteral(".broken-"));
    if (fault.setAside) {
        ASSERT_TRUE(opened.ok()) << qPrintable(opened.error().description());
        EXPECT_TRUE(opened->quarantined);
        ASSERT_EQ(broken.size(), 1) << qPrintable(rootEntries().join(u' '));
        EXPECT_TRUE(read(DataDirectory::root() + u'/' + broken.first()) == before);
        auto meetings = opened->container->mainContext().fetch({entityIndex(MeetingEntity::session), {}, {}, {}});
        ASSERT_TRUE(meetings.ok());
        EXPECT_TRUE(meetings->empty()) << "a fresh store replaces the damaged one";
    } else {
        ASSERT_FALSE(opened.ok());
        EXPECT_EQ(opened.error().kind, fault.kind) << qPrintable(opened.error().description());
        EXPECT_FALSE(quarantined);
        EXPECT_TRUE(broken.isEmpty()) << qPrintable(rootEntries().join(u' '));
        EXPECT_TRUE(read(DataDirectory::storeURL()) == before) << "the store is left as it was";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultyStore,
    ::testing::Values(
        StoreFault{"HeaderOverwritten",
                   [](const QString& path) { overwrite(path, 0, QByteArray("Not a database\n", 16)); }, true, {}},
        StoreFault{"PageSizeSQLiteRefuses", [](const QString& path) { overwrite(path, 16, QByteArray("\x00\x03", 2)); },
                   true, {}},
        StoreFault{"TableListDamaged", [](const QString& path) { overwrite(path, 100, QByteArray(12, '\xff')); }, true,
                   {}},
        StoreFault{"ATableMissing", [](const QString& path) { exec(path, "DROP TABLE \"TranscriptRevision\""); },
                   false, objectstore::StoreError::Kind::schemaMismatch},
        StoreFault{"AColumnMissing",
                   [](const QString& path) { exec(path, "ALTER TABLE \"MeetingSession\" DROP COLUMN \"micWarning\""); },
                   false, objectstore::StoreError::Kind::schemaMismatch}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
