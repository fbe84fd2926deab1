#pragma once
// The search index's one SQLite connection (platform/sqlite): open, run SQL text, run statements
// with positional parameters given as a list, read result columns, and turn every SQLite error into
// one error type. It knows nothing of any schema. Not thread-safe by design: exactly one thread
// (its owner's) may use it at a time.

#include "base/result.h"
#include "platform/sqlite/connection.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

class SQLiteDatabase {
public:
    // A failed SQLite call: its (extended) result code, or 0 when the failure is the caller's own.
    struct Failure {
        int code = 0;
        QString message;
        // "SQLite <code>: <message>", the text logged and shown for the failure.
        QString description() const;
        // The low 8 bits of the code: 267 (a corrupt virtual table) reads as 11.
        int primaryCode() const { return code & 0xff; }
    };

    // One positional parameter: element i of a list is bound to "?<i+1>".
    struct Null {
        bool operator==(const Null&) const = default;
    };
    using Value = std::variant<std::int64_t, double, QString, Null>;
    using Values = std::vector<Value>;

    // The statement positioned on one result row; columns count from 0.
    class Row {
    public:
        explicit Row(const platform::sqlite::Statement& statement) : m_statement(statement) {}
        bool isNull(int column) const;
        std::int64_t integer(int column) const;
        double real(int column) const;
        // Absent for a NULL column; invalid UTF-8 comes back with U+FFFD in its place.
        std::optional<QString> text(int column) const;

    private:
        const platform::sqlite::Statement& m_statement;
    };
    // Called once per row; a failure it returns stops the query and reaches the caller as is.
    using RowReader = std::function<brisko::Status<Failure>(const Row&)>;

    // Opens (creating when needed) the file at `path`, or an in-memory database when none is given.
    static brisko::Result<std::unique_ptr<SQLiteDatabase>, Failure> open(const std::optional<QString>& path);

    // One or more statements of fixed text (pragmas, transaction control, the schema script).
    brisko::Status<Failure> exec(const QString& sql);
    // One statement; result rows are ignored.
    brisko::Status<Failure> run(const QString& sql, const Values& values = {});
    // One statement; `row` reads each result row.
    brisko::Status<Failure> query(const QString& sql, const Values& values, const RowReader& row);

    std::int64_t lastInsertRowID() const;

private:
    explicit SQLiteDatabase(platform::sqlite::Connection connection) : m_connection(std::move(connection)) {}
    brisko::Status<Failure> step(const QString& sql, const Values& values, const RowReader* row);

    platform::sqlite::Connection m_connection;
};
