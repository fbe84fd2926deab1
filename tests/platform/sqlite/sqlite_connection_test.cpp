#include "platform/sqlite/connection.h"

#include "test_env.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace platform::sqlite;
using Status = brisko::Status<Error>;

namespace {

Connection connect(const QString& path = QStringLiteral(":memory:"), OpenOptions options = {})
{
    auto opened = Connection::open(path, options);
    EXPECT_TRUE(opened.ok()) << qPrintable(opened.error().message);
    return std::move(opened).value();
}

Statement prepare(Connection& db, const QString& sql)
{
    auto statement = db.prepare(sql);
    EXPECT_TRUE(statement.ok()) << qPrintable(statement.error().message);
    return std::move(statement).value();
}

std::int64_t count(Connection& db, const QString& table)
{
    std::int64_t rows = -1;
    auto statement = prepare(db, QStringLiteral("SELECT count(*) FROM ") + table);
    EXPECT_TRUE(statement.run([&](const Statement& row) {
        rows = row.integer(0);
        return true;
    }));
    return rows;
}

} // namespace

TEST(SqliteConnection, KeepsTextsAndBytesWholeAndTellsNullFromEmpty)
{
    Connection db = connect();
    ASSERT_TRUE(db.exec("CREATE TABLE t (c)"));
    const QString text = QStringLiteral("before") + QChar(u'\0') + QStringLiteral("after ż");
    const QByteArray bytes("a\0b", 3);
    Statement insert = prepare(db, "INSERT INTO t VALUES (?1)");
    const std::function<Status()> binds[] = {
        [&] { return insert.bindText(1, text); },   [&] { return insert.bindBytes(1, bytes); },
        [&] { return insert.bindBytes(1, {}); },    [&] { return insert.bindText(1, QString()); },
        [&] { return insert.bindNull(1); },         [&] { return insert.bindInteger(1, -(std::int64_t(1) << 40)); },
        [&] { return insert.bindReal(1, 2.5); },
    };
    for (const auto& bind : binds) {
        ASSERT_TRUE(bind());
        ASSERT_TRUE(insert.run()); // and is reset for the next row
    }
    EXPECT_EQ(db.changes(), 1);
    EXPECT_EQ(db.lastInsertRowID(), 7);

    struct Read {
        bool null;
        std::optional<QString> text;
        QByteArray bytes;
        std::int64_t integer;
        double real;
    };
    std::vector<Read> rows;
    Statement select = prepare(db, "SELECT c FROM t ORDER BY rowid");
    ASSERT_TRUE(select.run([&](const Statement& row) {
        rows.push_back({row.isNull(0), row.text(0), row.bytes(0), row.integer(0), row.real(0)});
        return true;
    }));
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[0].text, text);
    EXPECT_EQ(rows[1].bytes, bytes);
    // A zero-length blob or text is empty but present; only NULL is absent.
    for (int i : {2, 3}) {
        EXPECT_FALSE(rows[i].null) << i;
        EXPECT_TRUE(rows[i].bytes.isEmpty() && !rows[i].bytes.isNull()) << i;
    }
    EXPECT_EQ(rows[3].text, QString(""));
    EXPECT_TRUE(rows[4].null);
    EXPECT_EQ(rows[4].text, std::nullopt);
    EXPECT_TRUE(rows[4].bytes.isEmpty() && !rows[4].bytes.isNull());
    EXPECT_EQ(rows[4].integer, 0);
    EXPECT_EQ(rows[5].integer, -(std::int64_t(1) << 40));
    EXPECT_EQ(rows[6].real, 2.5);
}

TEST(SqliteConnection, AStoppedRunCanRunAgainWithNewParameters)
{
    Connection db = connect();
    ASSERT_TRUE(db.exec("CREATE TABLE t (a INTEGER); INSERT INTO t VALUES (1), (2), (3);"));
    auto statement = db.prepare("SELECT a FROM t WHERE a >= ?1 ORDER BY a", Connection::Lifetime::persistent);
    ASSERT_TRUE(statement);
    for (const auto& [from, first] : {std::pair<std::int64_t, std::int64_t>{1, 1}, {2, 2}, {1, 1}}) {
        std::vector<std::int64_t> seen;
        ASSERT_TRUE(statement->bindInteger(1, from));
        ASSERT_TRUE(statement->run([&](const Statement& row) {
            seen.push_back(row.integer(0));
            return false;
        }));
        EXPECT_EQ(seen, std::vector<std::int64_t>{first});
    }
    // No parameter stays bound after a run: ?1 is NULL, which matches nothing.
    int rows = 0;
    ASSERT_TRUE(statement->run([&](const Statement&) { return ++rows, true; }));
    EXPECT_EQ(rows, 0);
    // A statement left standing on a row would keep the table from being dropped.
    EXPECT_TRUE(db.exec("DROP TABLE t"));
}

TEST(SqliteConnection, ReportsExtendedCodesWithSQLitesMessages)
{
    Connection db = connect();
    ASSERT_TRUE(db.exec("CREATE TABLE t (k TEXT PRIMARY KEY); INSERT INTO t VALUES ('a');"));
    const auto prepared = [&](const char* sql) -> Status {
        auto statement = db.prepare(sql);
        if (!statement)
            return brisko::fail(statement.error());
        return {};
    };
    const struct {
        const char* what;
        std::function<Status()> call;
        int code;
        const char* message;
    } cases[] = {
        {"duplicate primary key", [&] { return prepare(db, "INSERT INTO t VALUES ('a')").run(); }, 1555,
         "UNIQUE constraint failed: t.k"},
        {"syntax error", [&] { return prepared("SELEC 1"); }, code::error, "near \"SELEC\": syntax error"},
        {"nothing to run", [&] { return prepared("  -- a comment"); }, 0, "not an error"},
        {"parameter out of range", [&] { return prepare(db, "SELECT ?1").bindInteger(2, 1); }, code::range,
         "column index out of range"},
        {"commit outside a transaction", [&] { return db.exec("COMMIT"); }, code::error,
         "cannot commit - no transaction is active"},
    };
    for (const auto& c : cases) {
        const Status result = c.call();
        ASSERT_FALSE(result) << c.what;
        EXPECT_EQ(result.error().code, c.code) << c.what;
        EXPECT_EQ(result.error().message, c.message) << c.what;
        // The connection says the same of its last call.
        EXPECT_EQ(db.extendedErrorCode(), c.code) << c.what;
        EXPECT_EQ(db.errorCode(), primaryCode(c.code)) << c.what;
        EXPECT_EQ(db.errorMessage(), c.message) << c.what;
    }
}

TEST(SqliteConnection, TellsAFileThatCannotBeOpenedFromOneThatIsNoDatabase)
{
    const QString folder = testsupport::freshDir();
    for (const bool extended : {false, true}) {
        auto missing =
            Connection::open(folder + "/no/such/folder/x.sqlite", {.create = true, .extendedOpenCode = extended});
        ASSERT_FALSE(missing) << extended;
        EXPECT_EQ(primaryCode(missing.error().code), code::cantOpen) << extended;
        EXPECT_FALSE(missing.error().message.isEmpty()) << extended;
    }
    EXPECT_FALSE(Connection::open(folder + "/absent.sqlite", {.create = false}));

    QFile text(folder + "/notes.txt");
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write(QByteArray(4096, 'x'));
    text.close();
    // SQLite reads the file only when it is first used.
    Connection db = connect(text.fileName());
    auto version = db.userVersion();
    ASSERT_FALSE(version);
    EXPECT_EQ(version.error().code, code::notADatabase);
    EXPECT_EQ(version.error().message, codeText(code::notADatabase));
}

TEST(SqliteConnection, ATransactionTakesTheWriteLockAndRollsBackUnlessCommitted)
{
    const QString path = testsupport::freshDir() + "/t.sqlite";
    Connection db = connect(path);
    ASSERT_TRUE(db.exec("PRAGMA journal_mode=WAL; CREATE TABLE t (a INTEGER)"));
    Connection other = connect(path);
    other.setBusyTimeout(50);
    {
        auto transaction = Transaction::begin(db);
        ASSERT_TRUE(transaction);
        ASSERT_TRUE(db.exec("INSERT INTO t VALUES (1)"));
        ASSERT_TRUE(db.setUserVersion(4));
        // Taken when it begins, not at the first write.
        auto second = Transaction::begin(other);
        ASSERT_FALSE(second);
        EXPECT_EQ(primaryCode(second.error().code), code::busy);
    }
    EXPECT_EQ(count(db, "t"), 0);
    EXPECT_EQ(db.userVersion().valueOr(-1), 0);
    {
        auto transaction = Transaction::begin(db);
        ASSERT_TRUE(transaction);
        ASSERT_TRUE(db.exec("INSERT INTO t VALUES (1)"));
        ASSERT_TRUE(db.setUserVersion(4));
        ASSERT_TRUE(transaction->commit());
    }
    EXPECT_EQ(count(other, "t"), 1);
    EXPECT_EQ(other.userVersion().valueOr(-1), 4);
}

// A new database and the files SQLite keeps beside it are the owner's alone, whatever the umask lets
// through.
TEST(SqliteConnection, ANewFileAndItsWriteAheadLogAreTheOwnersAlone)
{
    const mode_t umaskBefore = ::umask(022);
    const QString path = testsupport::freshDir() + QStringLiteral("/default.store");
    {
        Connection db = connect(path);
        ASSERT_TRUE(db.exec("PRAGMA journal_mode=WAL"));
        ASSERT_TRUE(db.exec("CREATE TABLE t (c)"));
        ASSERT_TRUE(db.exec("INSERT INTO t VALUES (1)"));
        ::umask(umaskBefore);
        for (const char* suffix : {"", "-wal", "-shm"}) {
            struct stat info{};
            ASSERT_EQ(::stat(QFile::encodeName(path + QLatin1String(suffix)).constData(), &info), 0) << suffix;
            EXPECT_EQ(info.st_mode & 0777, 0600u) << suffix;
        }
    }
}
