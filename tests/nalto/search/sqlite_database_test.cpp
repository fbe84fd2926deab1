#include "nalto/search/sqlite_database.h"

#include "test_env.h"

#include <gtest/gtest.h>

using Failure = SQLiteDatabase::Failure;
using Status = brisko::Status<Failure>;

namespace {

std::unique_ptr<SQLiteDatabase> memory()
{
    auto db = SQLiteDatabase::open(std::nullopt);
    EXPECT_TRUE(db.ok());
    return std::move(db).value();
}

} // namespace

TEST(SQLiteDatabase, InMemoryDatabaseRunsAndQueries)
{
    auto db = memory();
    ASSERT_TRUE(db->exec("CREATE TABLE t (a INTEGER, b REAL, c TEXT);").ok());
    ASSERT_TRUE(db->run("INSERT INTO t VALUES (?1, ?2, ?3)", {std::int64_t(7), 2.5, QString("x")}).ok());
    EXPECT_EQ(db->lastInsertRowID(), 1);
    ASSERT_TRUE(db->run("INSERT INTO t VALUES (?1, ?2, ?3)", {SQLiteDatabase::Null{}, SQLiteDatabase::Null{},
                                                               SQLiteDatabase::Null{}}).ok());
    std::vector<std::tuple<bool, std::int64_t, double, std::optional<QString>>> rows;
    ASSERT_TRUE(db->query("SELECT a, b, c FROM t ORDER BY rowid", {}, [&](const SQLiteDatabase::Row& row) {
                      rows.emplace_back(row.isNull(0), row.integer(0), row.real(1), row.text(2));
                      return Status{};
                  }).ok());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], std::make_tuple(false, std::int64_t(7), 2.5, std::optional<QString>("x")));
    // A NULL text is absent, not empty; a NULL number read without checking is SQLite's 0.
    EXPECT_EQ(rows[1], std::make_tuple(true, std::int64_t(0), 0.0, std::optional<QString>()));

    int calls = 0;
    ASSERT_TRUE(db->query("SELECT a FROM t WHERE a = 99", {}, [&](const SQLiteDatabase::Row&) {
                      ++calls;
                      return Status{};
                  }).ok());
    EXPECT_EQ(calls, 0);
}

TEST(SQLiteDatabase, ReportsSQLiteCodesAndMessages)
{
    const QString missing = testsupport::freshDir() + "/no/such/folder/x.sqlite";
    auto opened = SQLiteDatabase::open(missing);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().code, 14);
    EXPECT_FALSE(opened.error().message.isEmpty());

    auto db = memory();
    ASSERT_TRUE(db->exec("CREATE TABLE t (k TEXT PRIMARY KEY)").ok());
    const struct {
        const char* what;
        std::function<Status()> call;
        int code;
    } cases[] = {
        {"commit outside a transaction", [&] { return db->exec("COMMIT"); }, 1},
        {"syntax error", [&] { return db->run("SELEC 1"); }, 1},
        {"empty statement", [&] { return db->run(""); }, 0},
        {"parameter out of range", [&] { return db->run("SELECT ?1", {std::int64_t(1), std::int64_t(2)}); }, 25},
        {"duplicate primary key", [&] {
             (void)db->run("INSERT INTO t VALUES (?1)", {QString("a")});
             return db->run("INSERT INTO t VALUES (?1)", {QString("a")});
         }, 1555},
    };
    for (const auto& c : cases) {
        const Status result = c.call();
        ASSERT_FALSE(result.ok()) << c.what;
        EXPECT_EQ(result.error().code, c.code) << c.what;
        EXPECT_FALSE(result.error().message.isEmpty()) << c.what;
    }
    EXPECT_EQ((Failure{0, "index format 2 built with ICU 26"}).description(), "SQLite 0: index format 2 built with ICU 26");
    EXPECT_EQ((Failure{267, "x"}).primaryCode(), 11);
}

TEST(SQLiteDatabase, StoresTextsWholeEvenWithANulInside)
{
    auto db = memory();
    ASSERT_TRUE(db->exec("CREATE TABLE t (c TEXT)").ok());
    const QString text = QString("before") + QChar(u'\0') + QString("after ż");
    ASSERT_TRUE(db->run("INSERT INTO t VALUES (?1)", {text}).ok());
    std::optional<QString> back;
    ASSERT_TRUE(db->query("SELECT c FROM t", {}, [&](const SQLiteDatabase::Row& row) {
                      back = row.text(0);
                      return Status{};
                  }).ok());
    EXPECT_EQ(back, text);
}

TEST(SQLiteDatabase, AFailingRowReaderLeavesNoStatementOpen)
{
    auto db = memory();
    ASSERT_TRUE(db->exec("CREATE TABLE t (a INTEGER); INSERT INTO t VALUES (1), (2), (3);").ok());
    int seen = 0;
    const Status result = db->query("SELECT a FROM t", {}, [&](const SQLiteDatabase::Row&) -> Status {
        if (++seen == 2)
            return brisko::fail(Failure{0, "reader gave up"});
        return {};
    });
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, "reader gave up");
    // A statement left open would lock the table against being dropped.
    EXPECT_TRUE(db->exec("DROP TABLE t").ok());
}
