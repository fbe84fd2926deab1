// The layer's one contact with SQLite's C API (connection.h, statement.h, error.h).
#include "platform/sqlite/connection.h"

#include <sqlite3.h>

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace platform::sqlite {

static_assert(code::ok == SQLITE_OK && code::error == SQLITE_ERROR && code::permission == SQLITE_PERM
              && code::busy == SQLITE_BUSY && code::locked == SQLITE_LOCKED && code::readOnly == SQLITE_READONLY
              && code::ioError == SQLITE_IOERR && code::corrupt == SQLITE_CORRUPT && code::full == SQLITE_FULL
              && code::cantOpen == SQLITE_CANTOPEN && code::constraint == SQLITE_CONSTRAINT
              && code::authorization == SQLITE_AUTH && code::range == SQLITE_RANGE
              && code::notADatabase == SQLITE_NOTADB);

QString codeText(int code)
{
    return QString::fromUtf8(sqlite3_errstr(code));
}

// ---- the connection ----------------------------------------------------------------------------

brisko::Result<Connection, Error> Connection::open(const QString& path, OpenOptions options)
{
    int flags = (options.readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    if (options.create && !options.readOnly)
        flags |= SQLITE_OPEN_CREATE;
    if (options.extendedOpenCode)
        flags |= SQLITE_OPEN_EXRESCODE;
    // The app's databases hold the user's meetings: a new file is the owner's alone. SQLite gives its
    // -wal and -shm files the mode of the database file, so they follow.
    if (options.create && !options.readOnly && !path.isEmpty() && path != QLatin1String(":memory:")) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                              0600);
        if (fd >= 0)
            ::close(fd);
    }
    sqlite3* handle = nullptr;
    const int code = sqlite3_open_v2(path.toUtf8().constData(), &handle, flags, nullptr);
    if (code != SQLITE_OK || !handle) {
        // Only when memory runs out is there no handle to ask for the message.
        Error error{code, handle ? QString::fromUtf8(sqlite3_errmsg(handle)) : QString()};
        sqlite3_close_v2(handle);
        return brisko::fail(std::move(error));
    }
    sqlite3_extended_result_codes(handle, 1);
    return Connection(handle);
}

void Connection::Close::operator()(sqlite3* handle) const
{
    sqlite3_close_v2(handle);
}

Error Connection::lastError(int code) const
{
    return {code, QString::fromUtf8(sqlite3_errmsg(m_handle.get()))};
}

brisko::Status<Error> Connection::exec(const QString& sql)
{
    const int code = sqlite3_exec(m_handle.get(), sql.toUtf8().constData(), nullptr, nullptr, nullptr);
    if (code != SQLITE_OK)
        return brisko::fail(lastError(code));
    return {};
}

brisko::Result<Statement, Error> Connection::prepare(const QString& sql, Lifetime lifetime)
{
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt* statement = nullptr;
    // The length counts the terminating NUL, so SQLite reads the text in place.
    const int code = sqlite3_prepare_v3(m_handle.get(), utf8.constData(), static_cast<int>(utf8.size()) + 1,
                                        lifetime == Lifetime::persistent ? SQLITE_PREPARE_PERSISTENT : 0,
                                        &statement, nullptr);
    if (code != SQLITE_OK || !statement) {
        Error error = lastError(code);
        sqlite3_finalize(statement);
        return brisko::fail(std::move(error));
    }
    return Statement(statement);
}

void Connection::setBusyTimeout(int milliseconds)
{
    sqlite3_busy_timeout(m_handle.get(), milliseconds);
}

brisko::Result<std::int64_t, Error> Connection::dataVersion()
{
    auto statement = prepare(QStringLiteral("PRAGMA data_version"));
    if (!statement)
        return brisko::fail(statement.error());
    std::int64_t version = 0;
    auto read = statement->run([&version](const Statement& row) {
        version = row.integer(0);
        return false;
    });
    if (!read)
        return brisko::fail(read.error());
    return version;
}

brisko::Result<int, Error> Connection::userVersion()
{
    auto statement = prepare(QStringLiteral("PRAGMA user_version"));
    if (!statement)
        return brisko::fail(statement.error());
    int version = 0;
    auto read = statement->run([&version](const Statement& row) {
        version = static_cast<int>(row.integer(0));
        return true;
    });
    if (!read)
        return brisko::fail(read.error());
    return version;
}

brisko::Status<Error> Connection::setUserVersion(int version)
{
    return exec(QStringLiteral("PRAGMA user_version = %1").arg(version));
}

int Connection::errorCode() const
{
    return sqlite3_errcode(m_handle.get()) & 0xff;
}

int Connection::extendedErrorCode() const
{
    return sqlite3_extended_errcode(m_handle.get());
}

QString Connection::errorMessage() const
{
    return QString::fromUtf8(sqlite3_errmsg(m_handle.get()));
}

std::int64_t Connection::changes() const
{
    return sqlite3_changes64(m_handle.get());
}

std::int64_t Connection::lastInsertRowID() const
{
    return sqlite3_last_insert_rowid(m_handle.get());
}

// ---- transactions ------------------------------------------------------------------------------

brisko::Result<Transaction, Error> Transaction::begin(Connection& connection)
{
    if (auto begun = connection.exec(QStringLiteral("BEGIN IMMEDIATE")); !begun)
        return brisko::fail(begun.error());
    return Transaction(connection);
}

Transaction::Transaction(Transaction&& other) noexcept : m_connection(std::exchange(other.m_connection, nullptr)) {}

Transaction::~Transaction()
{
    // Whatever the rollback reports, the caller already has the failure that led here.
    if (m_connection)
        (void)m_connection->exec(QStringLiteral("ROLLBACK"));
}

brisko::Status<Error> Transaction::commit()
{
    auto committed = m_connection->exec(QStringLiteral("COMMIT"));
    if (committed)
        m_connection = nullptr;
    return committed;
}

// ---- statements --------------------------------------------------------------------------------

void Statement::Finalize::operator()(sqlite3_stmt* statement) const
{
    sqlite3_finalize(statement);
}

Error Statement::lastError(int code) const
{
    return {code, QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(m_statement.get())))};
}

brisko::Status<Error> Statement::checked(int code) const
{
    if (code != SQLITE_OK)
        return brisko::fail(lastError(code));
    return {};
}

brisko::Status<Error> Statement::bindInteger(int index, std::int64_t value)
{
    return checked(sqlite3_bind_int64(m_statement.get(), index, value));
}

brisko::Status<Error> Statement::bindReal(int index, double value)
{
    return checked(sqlite3_bind_double(m_statement.get(), index, value));
}

brisko::Status<Error> Statement::bindText(int index, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return checked(sqlite3_bind_text64(m_statement.get(), index, utf8.constData(),
                                       static_cast<sqlite3_uint64>(utf8.size()), SQLITE_TRANSIENT, SQLITE_UTF8));
}

brisko::Status<Error> Statement::bindBytes(int index, const QByteArray& bytes)
{
    return checked(sqlite3_bind_blob64(m_statement.get(), index, bytes.constData(),
                                       static_cast<sqlite3_uint64>(bytes.size()), SQLITE_TRANSIENT));
}

brisko::Status<Error> Statement::bindNull(int index)
{
    return checked(sqlite3_bind_null(m_statement.get(), index));
}

brisko::Result<bool, Error> Statement::step()
{
    const int code = sqlite3_step(m_statement.get());
    if (code == SQLITE_ROW)
        return true;
    if (code == SQLITE_DONE)
        return false;
    return brisko::fail(lastError(code));
}

brisko::Status<Error> Statement::run(const RowVisitor& row)
{
    brisko::Status<Error> outcome;
    for (;;) {
        auto stepped = step();
        if (!stepped) {
            outcome = brisko::fail(stepped.error());
            break;
        }
        if (!*stepped || (row && !row(*this)))
            break;
    }
    reset();
    return outcome;
}

void Statement::reset()
{
    sqlite3_reset(m_statement.get());
    sqlite3_clear_bindings(m_statement.get());
}

bool Statement::isNull(int column) const
{
    return sqlite3_column_type(m_statement.get(), column) == SQLITE_NULL;
}

std::int64_t Statement::integer(int column) const
{
    return sqlite3_column_int64(m_statement.get(), column);
}

double Statement::real(int column) const
{
    return sqlite3_column_double(m_statement.get(), column);
}

std::optional<QString> Statement::text(int column) const
{
    const unsigned char* bytes = sqlite3_column_text(m_statement.get(), column);
    if (!bytes)
        return std::nullopt;
    return QString::fromUtf8(reinterpret_cast<const char*>(bytes), sqlite3_column_bytes(m_statement.get(), column));
}

int Statement::byteCount(int column) const
{
    return sqlite3_column_bytes(m_statement.get(), column);
}

QByteArray Statement::bytes(int column) const
{
    const auto* data = static_cast<const char*>(sqlite3_column_blob(m_statement.get(), column));
    const int length = sqlite3_column_bytes(m_statement.get(), column);
    // SQLite answers no pointer for a zero-length value.
    return data ? QByteArray(data, length) : QByteArray("");
}

} // namespace platform::sqlite
