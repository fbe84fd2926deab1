#pragma once
// A prepared statement of one connection, finalised when it goes. Parameters count from 1 ("?1"),
// result columns from 0. Texts and byte arrays are bound and read with their byte length, so a NUL
// inside one never cuts it short. Used from its connection's thread only.

#include "base/result.h"
#include "platform/sqlite/error.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

struct sqlite3_stmt;

namespace platform::sqlite {

class Statement {
public:
    Statement() = default;

    explicit operator bool() const { return m_statement != nullptr; }

    brisko::Status<Error> bindInteger(int index, std::int64_t value);
    brisko::Status<Error> bindReal(int index, double value);
    brisko::Status<Error> bindText(int index, const QString& text);
    brisko::Status<Error> bindBytes(int index, const QByteArray& bytes);
    brisko::Status<Error> bindNull(int index);

    // One step: true when the statement stands on a result row, false when it has finished.
    brisko::Result<bool, Error> step();
    // Called on each result row; returning false stops the run early, which is no failure.
    using RowVisitor = std::function<bool(const Statement&)>;
    // Steps to the end (or until `row` stops), then resets, so the statement can run again.
    brisko::Status<Error> run(const RowVisitor& row = {});
    // Back to the start with no parameter bound.
    void reset();

    bool isNull(int column) const;
    // A NULL column reads as 0.
    std::int64_t integer(int column) const;
    double real(int column) const;
    // Absent for a NULL column; invalid UTF-8 comes back with U+FFFD in its place.
    std::optional<QString> text(int column) const;
    // A NULL or zero-length column reads as an empty (not a null) array.
    QByteArray bytes(int column) const;
    // The column's length in bytes as text or bytes; 0 for NULL.
    int byteCount(int column) const;

private:
    friend class Connection;
    explicit Statement(sqlite3_stmt* statement) : m_statement(statement) {}
    Error lastError(int code) const;
    brisko::Status<Error> checked(int code) const;

    struct Finalize {
        void operator()(sqlite3_stmt* statement) const;
    };
    std::unique_ptr<sqlite3_stmt, Finalize> m_statement;
};

} // namespace platform::sqlite
