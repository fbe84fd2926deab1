#pragma once
// SQL run on a store file through a connection of its own, as another program would: how tests
// break a store under the contexts that hold it open.

#include <QByteArray>
#include <QString>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace storetest {

inline void runSql(const QString& path, const QByteArray& sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sql.constData() << ": " << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// A table under another name cannot be read (or written) under its own.
inline void renameTable(const QString& path, const char* from, const char* to)
{
    runSql(path, QByteArray("ALTER TABLE \"") + from + "\" RENAME TO \"" + to + "\"");
}

} // namespace storetest
