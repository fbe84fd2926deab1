#include "nalto/search/sqlite_database.h"

using brisko::fail;
using brisko::Status;
namespace sqlite = platform::sqlite;

namespace {

SQLiteDatabase::Failure failureOf(const sqlite::Error& error)
{
    return {error.code, error.message};
}

} // namespace

QString SQLiteDatabase::Failure::description() const
{
    return QStringLiteral("SQLite %1: %2").arg(code).arg(message);
}

bool SQLiteDatabase::Row::isNull(int column) const
{
    return m_statement.isNull(column);
}

std::int64_t SQLiteDatabase::Row::integer(int column) const
{
    return m_statement.integer(column);
}

double SQLiteDatabase::Row::real(int column) const
{
    return m_statement.real(column);
}

std::optional<QString> SQLiteDatabase::Row::text(int column) const
{
    return m_statement.text(column);
}

brisko::Result<std::unique_ptr<SQLiteDatabase>, SQLiteDatabase::Failure>
SQLiteDatabase::open(const std::optional<QString>& path)
{
    auto opened = sqlite::Connection::open(path.value_or(QStringLiteral(":memory:")));
    if (!opened) {
        Failure failure = failureOf(opened.error());
        if (failure.message.isEmpty())
            failure.message = QStringLiteral("cannot open");
        return fail(std::move(failure));
    }
    return std::unique_ptr<SQLiteDatabase>(new SQLiteDatabase(std::move(opened).value()));
}

Status<SQLiteDatabase::Failure> SQLiteDatabase::exec(const QString& sql)
{
    if (auto done = m_connection.exec(sql); !done)
        return fail(failureOf(done.error()));
    return {};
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
    return m_connection.lastInsertRowID();
}

Status<SQLiteDatabase::Failure> SQLiteDatabase::step(const QString& sql, const Values& values, const RowReader* row)
{
    // The statement is finalised on every way out: none outlives this call.
    auto statement = m_connection.prepare(sql);
    if (!statement)
        return fail(failureOf(statement.error()));

    for (std::size_t i = 0; i < values.size(); ++i) {
        const int index = static_cast<int>(i) + 1;
        Status<sqlite::Error> bound;
        if (const auto* integer = std::get_if<std::int64_t>(&values[i]))
            bound = statement->bindInteger(index, *integer);
        else if (const auto* real = std::get_if<double>(&values[i]))
            bound = statement->bindReal(index, *real);
        else if (const auto* text = std::get_if<QString>(&values[i]))
            bound = statement->bindText(index, *text);
        else
            bound = statement->bindNull(index);
        if (!bound)
            return fail(failureOf(bound.error()));
    }

    Status<Failure> read;
    auto ran = statement->run([&](const sqlite::Statement& current) {
        if (row)
            read = (*row)(Row(current));
        return read.ok();
    });
    if (!read)
        return read;
    if (!ran)
        return fail(failureOf(ran.error()));
    return {};
}
