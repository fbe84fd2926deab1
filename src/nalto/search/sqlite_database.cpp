#include "nalto/search/sqlite_database.h"

#include <sqlite3.h>

namespace nalto::search {

using brisko::fail;
using brisko::Status;

QString SQLiteDatabase::Failure::description() const
{
    return QStringLiteral("SQLite %1: %2").arg(code).arg(message);
}

bool SQLiteDatabase::Row::isNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

std::int64_t SQLiteDatabase::Row::integer(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

double SQLiteDatabase::Row::real(int column) const
{
    return sqlite3_column_double(m_statement, column);
}

std::optional<QString> SQLiteDatabase::Row::text(int column) const
{
    const unsigned char* bytes = sqlite3_column_text(m_statement, column);
    if (!bytes)
        return std::nullopt;
    // The byte count, not the first NUL, ends the text: texts are stored whole (see bind below).
    const int length = sqlite3_column_bytes(m_statement, column);
    return QString::fromUtf8(reinterpret_cast<const char*>(bytes), length);
}

brisko::Result<std::unique_ptr<SQLiteDatabase>, SQLiteDatabase::Failure>
SQLiteDatabase::open(const std::optional<QString>& path)
{
    const QByteArray name = path ? path->toUtf8() : QByteArrayLiteral(":memory:");
    sqlite3* handle = nullptr;
    const int code = sqlite3_open_v2(name.constData(), &handle,
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (code != SQLITE_OK || !handle) {
        Failure failure{code, handle ? QString::fromUtf8(sqlite3_errmsg(handle)) : QStringLiteral("cannot open")};
        sqlite3_close(handle);
        return fail(std::move(failure));
    }
    sqlite3_extended_result_codes(handle, 1);
    return std::unique_ptr<SQLiteDatabase>(new SQLiteDatabase(handle));
}

SQLiteDatabase::~SQLiteDatabase()
{
    sqlite3_close_v2(m_handle);
}

SQLiteDatabase::Failure SQLiteDatabase::failure(int code) const
{
    return {code, QString::fromUtf8(sqlite3_errmsg(m_handle))};
}

Status<SQLiteDatabase::Failure> SQLiteDatabase::exec(const QString& sql)
{
    char* error = nullptr;
    const int code = sqlite3_exec(m_handle, sql.toUtf8().constData(), nullptr, nullptr, &error);
    Status<Failure> result;
    if (code != SQLITE_OK)
        result = fail(Failure{code, error ? QString::fromUtf8(error) : QString::fromUtf8(sqlite3_errmsg(m_handle))});
    sqlite3_free(error);
    return result;
}

Status<SQLiteDatabase::Failure> SQLiteDatabase::run(const QString& sql, const Values& values)
{
    return step(sql, values, nullptr);
}

Status<SQLiteDatabase::Failure> SQLiteDatabase::query(const QString& sql, const Values& values, const RowReader& row)
{
    return step(sql, values, &row);
}

std::int64_t SQLiteDatabase::lastInsertRowID() const
{
    return sqlite3_last_insert_rowid(m_handle);
}

Status<SQLiteDatabase::Failure> SQLiteDatabase::step(const QString& sql, const Values& values, const RowReader* row)
{
    sqlite3_stmt* statement = nullptr;
    const int prepared = sqlite3_prepare_v2(m_handle, sql.toUtf8().constData(), -1, &statement, nullptr);
    if (prepared != SQLITE_OK || !statement) {
        Failure error = failure(prepared);
        sqlite3_finalize(statement);
        return fail(std::move(error));
    }
    // Every way out finalises the statement: no statement outlives this call.
    struct Finalizer {
        sqlite3_stmt* statement;
        ~Finalizer() { sqlite3_finalize(statement); }
    } finalizer{statement};

    for (std::size_t i = 0; i < values.size(); ++i) {
        const int index = static_cast<int>(i) + 1;
        int code = SQLITE_OK;
        if (const auto* integer = std::get_if<std::int64_t>(&values[i])) {
            code = sqlite3_bind_int64(statement, index, *integer);
        } else if (const auto* real = std::get_if<double>(&values[i])) {
            code = sqlite3_bind_double(statement, index, *real);
        } else if (const auto* text = std::get_if<QString>(&values[i])) {
            // Bound with its byte length, so a NUL inside a text does not cut it short.
            const QByteArray bytes = text->toUtf8();
            code = sqlite3_bind_text(statement, index, bytes.constData(), static_cast<int>(bytes.size()),
                                     SQLITE_TRANSIENT);
        } else {
            code = sqlite3_bind_null(statement, index);
        }
        if (code != SQLITE_OK)
            return fail(failure(code));
    }

    for (;;) {
        const int code = sqlite3_step(statement);
        if (code == SQLITE_ROW) {
            if (row) {
                auto read = (*row)(Row(statement));
                if (!read.ok())
                    return read;
            }
            continue;
        }
        if (code == SQLITE_DONE)
            return {};
        return fail(failure(code));
    }
}

} // namespace nalto::search
