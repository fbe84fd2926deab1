#include "platform/objectstore/container.h"

#include "base/log.h"

#include <QFile>
#include <QStringList>
#include <algorithm>
#include <functional>
#include <optional>
#include <string_view>

namespace objectstore {

namespace {

QString quoted(const QString& name)
{
    return QLatin1Char('"') + name + QLatin1Char('"');
}

using platform::sqlite::Connection;
using platform::sqlite::Statement;

// Runs one statement, with `text` bound to ?1 when given, and hands each row to `row`.
brisko::Status<StoreError> query(Connection& db, const QString& sql,
                                 const std::function<void(const Statement&)>& row = {},
                                 const std::optional<QString>& text = {})
{
    auto statement = db.prepare(sql);
    if (!statement)
        return brisko::fail(StoreError::fromSqlite(statement.error()));
    brisko::Status<platform::sqlite::Error> done;
    if (text)
        done = statement->bindText(1, *text);
    if (done) {
        done = statement->run([&row](const Statement& current) {
            if (row)
                row(current);
            return true;
        });
    }
    if (!done)
        return brisko::fail(StoreError::fromSqlite(done.error()));
    return {};
}

// One connection to the file with the settings every context uses.
brisko::Result<Connection, StoreError> connect(const QString& path, const ContainerOptions& options)
{
    auto opened = Connection::open(
        path, {.create = !options.readOnly, .extendedOpenCode = true, .readOnly = options.readOnly});
    if (!opened) {
        platform::sqlite::Error error = opened.error();
        if (error.message.isEmpty())
            error.message = platform::sqlite::codeText(error.code);
        return brisko::fail(StoreError::fromSqlite(error));
    }
    Connection db = std::move(opened).value();
    db.setBusyTimeout(options.busyTimeoutMs);
    // WAL lets a reader on another thread work while the main context writes; NORMAL syncing is
    // safe in WAL mode (a power cut may lose the last commit, never the file).
    // A reader leaves the file's journal mode as it is.
    for (const char* pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL", "PRAGMA foreign_keys=ON"}) {
        if (options.readOnly && std::string_view(pragma) == "PRAGMA journal_mode=WAL")
            continue;
        if (auto set = query(db, QString::fromLatin1(pragma)); !set.ok())
            return brisko::fail(set.error());
    }
    return db;
}

// Runs `change` and sets the file's version in one transaction, the version last, so a file never
// claims a format its tables do not have yet. A failure rolls everything of the transaction back.
brisko::Status<StoreError> commitVersion(Connection& db, int version,
                                         const std::function<brisko::Status<StoreError>()>& change)
{
    auto transaction = platform::sqlite::Transaction::begin(db);
    if (!transaction)
        return brisko::fail(StoreError::fromSqlite(transaction.error()));
    if (auto done = change(); !done.ok())
        return done;
    auto committed = db.setUserVersion(version);
    if (committed)
        committed = transaction->commit();
    if (!committed)
        return brisko::fail(StoreError::fromSqlite(committed.error()));
    return {};
}

// Every table and column of the schema must be in the file and readable. One that is missing is a
// mismatch between the file and the schema (a change without its upgrade step), not damage: only
// SQLite's own verdict says a file is damaged.
brisko::Status<StoreError> checkTables(Connection& db, const Schema& schema)
{
    for (const EntityDescription& entity : schema.entities) {
        QStringList present;
        const auto collect = [&present](const Statement& s) { present << s.text(0).value_or(QString()); };
        auto listed = query(db, QStringLiteral("SELECT name FROM pragma_table_info(?1)"), collect, entity.name);
        if (!listed.ok())
            return listed;
        if (present.isEmpty()) {
            return brisko::fail(StoreError{
                StoreError::Kind::schemaMismatch, 0,
                QStringLiteral("The meeting store has no table “%1”, which its format %2 needs, and no upgrade step "
                               "adds it.")
                    .arg(entity.name)
                    .arg(schema.fileVersion)});
        }
        QStringList columns{QStringLiteral("pk")};
        for (const FieldDescription& field : entity.fields) {
            if (field.isStoredColumn())
                columns << field.name;
        }
        for (const QString& column : columns) {
            if (!present.contains(column, Qt::CaseInsensitive)) { // as SQLite matches names
                return brisko::fail(StoreError{
                    StoreError::Kind::schemaMismatch, 0,
                    QStringLiteral("The meeting store has no column “%1” in its table “%2”, which its format %3 "
                                   "needs, and no upgrade step adds it.")
                        .arg(column, entity.name)
                        .arg(schema.fileVersion)});
            }
        }
        for (QString& column : columns)
            column = quoted(column);
        // Reading a row shows damage SQLite finds in the table itself.
        const QString firstRow =
            QStringLiteral("SELECT %1 FROM %2 LIMIT 1").arg(columns.join(u','), quoted(entity.name));
        if (auto read = query(db, firstRow); !read.ok())
            return read;
    }
    return {};
}

// Takes the file from version `from` to `from + 1` with the schema's step; the step that reaches the
// schema's own version also checks the tables before it commits, so an upgrade that leaves a column
// out is rolled back like any other failed step.
brisko::Status<StoreError> upgrade(Connection& db, const Schema& schema, Migration& migration, int from)
{
    const auto step = std::find_if(schema.migrations.begin(), schema.migrations.end(),
                                   [from](const MigrationStep& s) { return s.from == from; });
    if (step == schema.migrations.end()) {
        return brisko::fail(StoreError{StoreError::Kind::upgradeFailed, 0,
                                       QStringLiteral("The meeting store is in format %1, which this version of the "
                                                      "app cannot upgrade to format %2.")
                                           .arg(from)
                                           .arg(schema.fileVersion)});
    }
    auto done = commitVersion(db, from + 1, [&]() -> brisko::Status<StoreError> {
        auto applied = step->apply(migration);
        if (applied.ok() && from + 1 == schema.fileVersion)
            return checkTables(db, schema);
        return applied;
    });
    if (done.ok())
        return {};
    // A locked, full, unreadable or damaged file keeps its own error: the file is at fault, not the step.
    const StoreError& cause = done.error();
    using Kind = StoreError::Kind;
    if (cause.kind != Kind::other && cause.kind != Kind::constraint && cause.kind != Kind::schemaMismatch)
        return done;
    return brisko::fail(StoreError{cause.kind == Kind::schemaMismatch ? Kind::schemaMismatch : Kind::upgradeFailed,
                                   cause.code,
                                   QStringLiteral("The meeting store could not be upgraded from format %1 to format "
                                                  "%2 and was left in format %1. %3")
                                       .arg(from)
                                       .arg(from + 1)
                                       .arg(cause.message)});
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
    namespace code = platform::sqlite::code;
    if (looksLikeForeignFile(path))
        return brisko::fail(
            StoreError::fromSqlite({code::notADatabase, platform::sqlite::codeText(code::notADatabase)}));
    auto connection = connect(path, options);
    if (!connection.ok())
        return brisko::fail(connection.error());
    // Every failure below closes the connection as it goes out of scope.
    Connection& db = *connection;

    auto version = db.userVersion();
    if (!version.ok())
        return brisko::fail(StoreError::fromSqlite(version.error()));
    if (*version > schema->fileVersion) {
        return brisko::fail(StoreError{
            StoreError::Kind::newerVersion, 0,
            QStringLiteral("The meeting store was written by a newer version of the app (store format %1, "
                           "this version reads format %2). Update the app to open it.")
                .arg(*version)
                .arg(schema->fileVersion)});
    }
    if (options.readOnly && *version != schema->fileVersion) {
        return brisko::fail(StoreError{
            StoreError::Kind::upgradeFailed, 0,
            *version == 0
                ? QStringLiteral("The file isn’t a meeting store yet, and a store opened only for reading "
                                 "can’t be made one.")
                : QStringLiteral("The meeting store is in format %1, and a store opened only for reading can’t "
                                 "be upgraded to format %2.")
                      .arg(*version)
                      .arg(schema->fileVersion)});
    }
    Migration migration(db, *schema);
    if (*version == 0) {
        auto created = commitVersion(db, schema->fileVersion, [&]() -> brisko::Status<StoreError> {
            for (const EntityDescription& entity : schema->entities) {
                if (auto added = migration.addTable(entity.name); !added.ok())
                    return added;
            }
            return {};
        });
        if (!created.ok())
            return brisko::fail(created.error());
    } else if (*version == schema->fileVersion) {
        if (auto checked = checkTables(db, *schema); !checked.ok())
            return brisko::fail(checked.error());
    } else {
        for (int from = *version; from < schema->fileVersion; ++from) {
            if (auto upgraded = upgrade(db, *schema, migration, from); !upgraded.ok())
                return brisko::fail(upgraded.error());
        }
    }
    // A file from before an index was declared gets it now. An index only speeds reading: a file
    // that cannot take it at the moment (busy, full, read-only) opens without it and is asked again
    // at the next open.
    if (!options.readOnly) {
        if (auto indexed = migration.addMissingIndexes(); !indexed.ok())
            qCWarning(Log::storage(), "The meeting store opened without an index it should have: %s",
                      qUtf8Printable(indexed.error().description()));
    }

    std::unique_ptr<Container> container(new Container(path, schema, options));
    container->m_main.reset(new Context(std::move(schema), std::move(db)));
    return container;
}

brisko::Result<std::unique_ptr<Context>, StoreError> Container::makeContext() const
{
    auto connection = connect(m_path, m_options);
    if (!connection.ok())
        return brisko::fail(connection.error());
    return std::unique_ptr<Context>(new Context(m_schema, std::move(connection).value()));
}

} // namespace objectstore
