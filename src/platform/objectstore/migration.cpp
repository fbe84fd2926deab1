#include "platform/objectstore/migration.h"

#include "platform/objectstore/schema.h"
#include "platform/objectstore/value_codec.h"

#include <QSet>
#include <QStringList>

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

QString indexName(const EntityDescription& entity, const FieldDescription& field)
{
    return entity.name + QLatin1Char('_') + field.name;
}

QString createIndex(const EntityDescription& entity, const FieldDescription& field)
{
    return QStringLiteral("CREATE INDEX %1 ON %2(%3)")
        .arg(quoted(indexName(entity, field)), quoted(entity.name), quoted(field.name));
}

// An index over several fields is named after all of them, in order.
QString indexName(const EntityDescription& entity, const IndexDescription& index)
{
    QString name = entity.name;
    for (const int field : index.fields)
        name += QLatin1Char('_') + entity.fields[static_cast<std::size_t>(field)].name;
    return name;
}

QString createIndex(const EntityDescription& entity, const IndexDescription& index)
{
    QStringList columns;
    for (const int field : index.fields)
        columns << quoted(entity.fields[static_cast<std::size_t>(field)].name);
    return QStringLiteral("CREATE INDEX %1 ON %2(%3)")
        .arg(quoted(indexName(entity, index)), quoted(entity.name), columns.join(QStringLiteral(", ")));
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

Migration::Migration(platform::sqlite::Connection& db, const Schema& schema) : m_db(db), m_schema(schema) {}

brisko::Status<StoreError> Migration::run(const QString& sql)
{
    if (auto done = m_db.exec(sql); !done)
        return brisko::fail(StoreError::fromSqlite(done.error()));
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
        if (field.hasIndex())
            statements << createIndex(*entity, field);
    }
    for (const IndexDescription& index : entity->indexes)
        statements << createIndex(*entity, index);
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
    if (field.hasIndex()) {
        if (auto indexed = run(createIndex(*entity, field)); !indexed.ok())
            return indexed;
    }

    // The rows already stored read back as a record made now would: with the field's default.
    const QVariant storage = codec::toStorage(
        field.type, field.defaultValue.isNull() ? emptyValue(field.type) : field.defaultValue);
    if (!storage.isValid())
        return {};
    auto statement =
        m_db.prepare(QStringLiteral("UPDATE %1 SET %2 = ?1").arg(quoted(entity->name), quoted(field.name)));
    if (!statement)
        return brisko::fail(StoreError::fromSqlite(statement.error()));
    auto done = codec::bind(*statement, 1, storage);
    if (done)
        done = statement->run();
    if (!done)
        return brisko::fail(StoreError::fromSqlite(done.error()));
    return {};
}

brisko::Status<StoreError> Migration::addMissingIndexes()
{
    QSet<QString> present;
    auto statement = m_db.prepare(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index'"));
    if (!statement)
        return brisko::fail(StoreError::fromSqlite(statement.error()));
    if (auto listed = statement->run([&present](const platform::sqlite::Statement& row) {
            present.insert(row.text(0).value_or(QString()));
            return true;
        });
        !listed)
        return brisko::fail(StoreError::fromSqlite(listed.error()));
    for (const EntityDescription& entity : m_schema.entities) {
        for (const FieldDescription& field : entity.fields) {
            if (!field.hasIndex() || present.contains(indexName(entity, field)))
                continue;
            if (auto made = run(createIndex(entity, field)); !made.ok())
                return made;
        }
        for (const IndexDescription& index : entity.indexes) {
            if (present.contains(indexName(entity, index)))
                continue;
            if (auto made = run(createIndex(entity, index)); !made.ok())
                return made;
        }
    }
    return {};
}

} // namespace objectstore
