#include "platform/objectstore/migration.h"

#include "platform/objectstore/schema.h"
#include "platform/objectstore/value_codec.h"

#include <QStringList>
#include <optional>
#include <sqlite3.h>

namespace objectstore {

namespace {

QString quoted(const QString& name)
{
    return QLatin1Char('"') + name + QLatin1Char('"');
}

// A stored field's column as CREATE TABLE and ALTER TABLE ADD COLUMN both write it.
QString columnDefinition(const Schema& schema, const FieldDescription& field)
{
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
    }
    return column;
}

// Links are followed from the owner's side, so every to-one column has an index.
QString linkIndex(const EntityDescription& entity, const FieldDescription& field)
{
    return QStringLiteral("CREATE INDEX %1 ON %2(%3)")
        .arg(quoted(entity.name + QLatin1Char('_') + field.name), quoted(entity.name), quoted(field.name));
}

const EntityDescription* findEntity(const Schema& schema, const QString& name)
{
    for (const EntityDescription& entity : schema.entities) {
        if (entity.name == name)
            return &entity;
    }
    return nullptr;
}

StoreError notDescribed(const QString& what)
{
    return StoreError{StoreError::Kind::other, 0,
                      QStringLiteral("The upgrade of the meeting store names %1, which this version of the app does "
                                     "not describe.")
                          .arg(what)};
}

} // namespace

Migration::Migration(sqlite3* db, const Schema& schema) : m_db(db), m_schema(schema) {}

brisko::Status<StoreError> Migration::run(const QString& sql)
{
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return brisko::fail(StoreError::fromSqlite(rc, QString::fromUtf8(sqlite3_errmsg(m_db))));
    return {};
}

brisko::Status<StoreError> Migration::addTable(const QString& entityName)
{
    const EntityDescription* entity = findEntity(m_schema, entityName);
    if (!entity)
        return brisko::fail(notDescribed(QStringLiteral("the record type “%1”").arg(entityName)));
    QStringList columns{QStringLiteral("pk INTEGER PRIMARY KEY")};
    QStringList statements;
    for (const FieldDescription& field : entity->fields) {
        if (!field.isStoredColumn())
            continue;
        columns << columnDefinition(m_schema, field);
        if (field.type == FieldType::ToOne)
            statements << linkIndex(*entity, field);
    }
    statements.prepend(
        QStringLiteral("CREATE TABLE %1 (%2)").arg(quoted(entity->name), columns.join(QStringLiteral(", "))));
    for (const QString& statement : statements) {
        if (auto done = run(statement); !done.ok())
            return done;
    }
    return {};
}

brisko::Status<StoreError> Migration::addColumn(const QString& entityName, const QString& fieldName)
{
    const EntityDescription* entity = findEntity(m_schema, entityName);
    const int index = entity ? entity->fieldIndex(fieldName) : -1;
    if (index < 0)
        return brisko::fail(notDescribed(QStringLiteral("the field “%1” of “%2”").arg(fieldName, entityName)));
    const FieldDescription& field = entity->fields[static_cast<std::size_t>(index)];
    if (!field.isStoredColumn())
        return {};

    const QString alter =
        QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(quoted(entity->name), columnDefinition(m_schema, field));
    if (auto added = run(alter); !added.ok())
        return added;
    if (field.type == FieldType::ToOne) {
        if (auto indexed = run(linkIndex(*entity, field)); !indexed.ok())
            return indexed;
    }

    // The rows already stored read back as a record made now would: with the field's default.
    const QVariant storage = codec::toStorage(
        field.type, field.defaultValue.isNull() ? emptyValue(field.type) : field.defaultValue);
    if (!storage.isValid())
        return {};
    sqlite3_stmt* statement = nullptr;
    const QByteArray sql =
        QStringLiteral("UPDATE %1 SET %2 = ?1").arg(quoted(entity->name), quoted(field.name)).toUtf8();
    int rc = sqlite3_prepare_v2(m_db, sql.constData(), -1, &statement, nullptr);
    if (rc == SQLITE_OK)
        rc = codec::bind(statement, 1, storage);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(statement);
        if (rc == SQLITE_DONE)
            rc = SQLITE_OK;
    }
    const std::optional<StoreError> error =
        rc == SQLITE_OK ? std::nullopt
                        : std::optional(StoreError::fromSqlite(rc, QString::fromUtf8(sqlite3_errmsg(m_db))));
    sqlite3_finalize(statement);
    if (error)
        return brisko::fail(*error);
    return {};
}

} // namespace objectstore
