#include "platform/objectstore/container.h"

#include "platform/objectstore/value_codec.h"

#include <QFile>
#include <QStringList>
#include <sqlite3.h>

namespace objectstore {

namespace {

QString quoted(const QString& name)
{
    return QLatin1Char('"') + name + QLatin1Char('"');
}

StoreError errorOf(sqlite3* db, int code)
{
    return StoreError::fromSqlite(code, db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(code)));
}

int exec(sqlite3* db, const QString& sql)
{
    return sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
}

// One connection to the file with the settings every context uses.
brisko::Result<sqlite3*, StoreError> connect(const QString& path, const ContainerOptions& options)
{
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
    int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        StoreError error = errorOf(db, rc);
        sqlite3_close_v2(db);
        return brisko::fail(error);
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, options.busyTimeoutMs);
    // WAL lets a reader on another thread work while the main context writes; NORMAL syncing is
    // safe in WAL mode (a power cut may lose the last commit, never the file).
    for (const char* pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL", "PRAGMA foreign_keys=ON"}) {
        sqlite3_stmt* s = nullptr;
        rc = sqlite3_prepare_v2(db, pragma, -1, &s, nullptr);
        if (rc == SQLITE_OK) {
            while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            }
            if (rc == SQLITE_DONE)
                rc = SQLITE_OK;
        }
        sqlite3_finalize(s);
        if (rc != SQLITE_OK) {
            StoreError error = errorOf(db, rc);
            sqlite3_close_v2(db);
            return brisko::fail(error);
        }
    }
    return db;
}

brisko::Result<int, StoreError> userVersion(sqlite3* db)
{
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &s, nullptr);
    int version = 0;
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(s);
        if (rc == SQLITE_ROW) {
            version = sqlite3_column_int(s, 0);
            rc = SQLITE_OK;
        }
    }
    sqlite3_finalize(s);
    if (rc != SQLITE_OK)
        return brisko::fail(errorOf(db, rc));
    return version;
}

QStringList createStatements(const Schema& schema)
{
    QStringList statements;
    for (const EntityDescription& entity : schema.entities) {
        QStringList columns{QStringLiteral("pk INTEGER PRIMARY KEY")};
        QStringList indexes;
        for (const FieldDescription& field : entity.fields) {
            if (!field.isStoredColumn())
                continue;
            QString column = quoted(field.name) + QLatin1Char(' ') + QLatin1String(codec::columnType(field.type));
            if (field.unique)
                column += QStringLiteral(" UNIQUE");
            if (field.type == FieldType::ToOne) {
                const EntityDescription& target = schema.entities[static_cast<std::size_t>(field.target)];
                const FieldDescription& inverse = target.fields[static_cast<std::size_t>(field.inverse)];
                column += QStringLiteral(" REFERENCES %1(pk) ON DELETE %2")
                              .arg(quoted(target.name),
                                   inverse.deleteRule == DeleteRule::Cascade ? QStringLiteral("CASCADE")
                                                                             : QStringLiteral("SET NULL"));
                indexes << QStringLiteral("CREATE INDEX %1 ON %2(%3)")
                               .arg(quoted(entity.name + QLatin1Char('_') + field.name), quoted(entity.name),
                                    quoted(field.name));
            }
            columns << column;
        }
        statements << QStringLiteral("CREATE TABLE %1 (%2)").arg(quoted(entity.name), columns.join(QStringLiteral(", ")));
        statements << indexes;
    }
    return statements;
}

// SQLite deletes a WAL it finds beside a file that is not a database when the connection closes,
// so such a file is recognised by its header before SQLite opens it: whatever is set aside must
// keep its companions as they were.
bool looksLikeForeignFile(const QString& path)
{
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly) || file.size() == 0)
        return false;
    static const QByteArray header("SQLite format 3\0", 16);
    return file.read(header.size()) != header;
}

} // namespace

Container::Container(QString path, std::shared_ptr<const Schema> schema, ContainerOptions options)
    : m_path(std::move(path)), m_schema(std::move(schema)), m_options(options)
{
}

Container::~Container() = default;

brisko::Result<std::unique_ptr<Container>, StoreError> Container::open(const QString& path,
                                                                       std::shared_ptr<const Schema> schema,
                                                                       ContainerOptions options)
{
    if (looksLikeForeignFile(path))
        return brisko::fail(StoreError::fromSqlite(SQLITE_NOTADB, QString::fromUtf8(sqlite3_errstr(SQLITE_NOTADB))));
    auto connection = connect(path, options);
    if (!connection.ok())
        return brisko::fail(connection.error());
    sqlite3* db = *connection;
    const auto failWith = [db](StoreError error) {
        sqlite3_close_v2(db);
        return brisko::fail(std::move(error));
    };

    auto version = userVersion(db);
    if (!version.ok())
        return failWith(version.error());
    if (*version > schema->fileVersion) {
        return failWith(StoreError{
            StoreError::Kind::newerVersion, 0,
            QStringLiteral("The meeting store was written by a newer version of the app (store format %1, "
                           "this version reads format %2). Update the app to open it.")
                .arg(*version)
                .arg(schema->fileVersion)});
    }
    if (*version == 0) {
        int rc = exec(db, QStringLiteral("BEGIN IMMEDIATE"));
        for (const QString& statement : createStatements(*schema)) {
            if (rc != SQLITE_OK)
                break;
            rc = exec(db, statement);
        }
        if (rc == SQLITE_OK)
            rc = exec(db, QStringLiteral("PRAGMA user_version = %1").arg(schema->fileVersion));
        if (rc == SQLITE_OK)
            rc = exec(db, QStringLiteral("COMMIT"));
        if (rc != SQLITE_OK) {
            StoreError error = errorOf(db, rc);
            exec(db, QStringLiteral("ROLLBACK"));
            return failWith(error);
        }
    } else {
        // Every table must be there and readable; a file that claims our format without them is
        // damaged.
        for (const EntityDescription& entity : schema->entities) {
            QStringList columns{QStringLiteral("pk")};
            for (const FieldDescription& field : entity.fields) {
                if (field.isStoredColumn())
                    columns << quoted(field.name);
            }
            sqlite3_stmt* s = nullptr;
            const QByteArray sql =
                QStringLiteral("SELECT %1 FROM %2 LIMIT 1").arg(columns.join(u','), quoted(entity.name)).toUtf8();
            int rc = sqlite3_prepare_v2(db, sql.constData(), -1, &s, nullptr);
            if (rc == SQLITE_OK) {
                rc = sqlite3_step(s);
                if (rc == SQLITE_ROW || rc == SQLITE_DONE)
                    rc = SQLITE_OK;
            } else if ((rc & 0xff) == SQLITE_ERROR) {
                rc = SQLITE_CORRUPT;
            }
            sqlite3_finalize(s);
            if (rc != SQLITE_OK)
                return failWith(errorOf(db, rc));
        }
    }

    std::unique_ptr<Container> container(new Container(path, schema, options));
    container->m_main.reset(new Context(std::move(schema), db));
    return container;
}

brisko::Result<std::unique_ptr<Context>, StoreError> Container::makeContext() const
{
    auto connection = connect(m_path, m_options);
    if (!connection.ok())
        return brisko::fail(connection.error());
    return std::unique_ptr<Context>(new Context(m_schema, *connection));
}

} // namespace objectstore
