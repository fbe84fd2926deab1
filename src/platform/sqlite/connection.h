#pragma once
// The one owner of SQLite's C API in the project: a connection to one database file, its prepared
// statements (statement.h) and transactions. It knows nothing of any schema. A connection is
// opened without SQLite's own mutex, so exactly one thread (its owner's) may use it at a time;
// every connection reports extended result codes.

#include "base/result.h"
#include "platform/sqlite/error.h"
#include "platform/sqlite/statement.h"

#include <QString>
#include <cstdint>
#include <memory>

struct sqlite3;

namespace platform::sqlite {

struct OpenOptions {
    // Creates the file when it does not exist yet.
    bool create = true;
    // A failed open reports its extended result code, not only the primary one.
    bool extendedOpenCode = false;
    // Opens the file for reading only: nothing is written to it, and a missing file is not created.
    bool readOnly = false;
};

class Connection {
public:
    // Opens the file at `path` for reading and writing; ":memory:" is a database in memory.
    static brisko::Result<Connection, Error> open(const QString& path, OpenOptions options = {});

    // A connection closes when it goes; statements still alive keep it open until they go too.

    // One or more statements of fixed text (pragmas, transaction control, a schema script).
    brisko::Status<Error> exec(const QString& sql);

    enum class Lifetime {
        once,       // prepared for one use
        persistent, // kept and run many times (SQLite keeps it out of its lookaside memory)
    };
    // One statement. Text without any statement in it (empty, or only a comment) is an error of
    // code 0: there is nothing to run.
    brisko::Result<Statement, Error> prepare(const QString& sql, Lifetime lifetime = Lifetime::once);

    // How long a statement waits for another connection's lock before it reports the file busy.
    void setBusyTimeout(int milliseconds);
    // The file's own version number ("PRAGMA user_version"), 0 in a new file.
    brisko::Result<int, Error> userVersion();
    brisko::Status<Error> setUserVersion(int version);
    // "PRAGMA data_version": a number that differs from the one this connection read before
    // whenever another connection committed to the file in between.
    brisko::Result<std::int64_t, Error> dataVersion();

    // The last call's outcome: its primary result code, its extended code and SQLite's message.
    int errorCode() const;
    int extendedErrorCode() const;
    QString errorMessage() const;

    // Rows changed by the last INSERT, UPDATE or DELETE.
    std::int64_t changes() const;
    std::int64_t lastInsertRowID() const;

private:
    friend class Transaction;
    explicit Connection(sqlite3* handle) : m_handle(handle) {}
    Error lastError(int code) const;

    struct Close {
        void operator()(sqlite3* handle) const;
    };
    std::unique_ptr<sqlite3, Close> m_handle;
};

// An immediate transaction: it takes the write lock when it begins, and rolls back when it goes
// without a commit that succeeded (a failed commit is rolled back too).
class Transaction {
public:
    static brisko::Result<Transaction, Error> begin(Connection& connection);

    Transaction(Transaction&& other) noexcept;
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();

    brisko::Status<Error> commit();

private:
    explicit Transaction(Connection& connection) : m_connection(&connection) {}

    Connection* m_connection; // null once committed
};

} // namespace platform::sqlite
