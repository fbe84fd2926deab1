#include "platform/objectstore/context.h"

#include "platform/objectstore/schema.h"
#include "platform/objectstore/value_codec.h"

#include <QStringList>
#include <algorithm>
#include <limits>
#include <unordered_map>

namespace objectstore {

namespace {

// Records that tie on every key come in row order, or the reverse when the last key is descending:
// then an index on a single descending key answers the whole order, and a limited fetch reads only
// its own rows instead of sorting the table.
bool tiesDescend(const std::vector<SortDescriptor>& sort)
{
    return !sort.empty() && !sort.back().ascending;
}

QString tieBreak(const std::vector<SortDescriptor>& sort)
{
    return tiesDescend(sort) ? QStringLiteral("t.pk DESC") : QStringLiteral("t.pk");
}

using platform::sqlite::Statement;

QString quoted(const QString& name)
{
    return QLatin1Char('"') + name + QLatin1Char('"');
}

std::vector<int> storedColumns(const EntityDescription& entity)
{
    std::vector<int> columns;
    for (std::size_t i = 0; i < entity.fields.size(); ++i) {
        if (entity.fields[i].isStoredColumn())
            columns.push_back(static_cast<int>(i));
    }
    return columns;
}

// Whether the predicate reads a field of a record the fetched one links to.
bool readsLinkedRecord(const EntityDescription& entity, const Predicate& predicate)
{
    for (std::size_t i = 0; i < entity.fields.size(); ++i) {
        if (entity.fields[i].type == FieldType::ToOne && predicate.usesLink(static_cast<int>(i)))
            return true;
    }
    return false;
}

// The reads' statements kept for their next run, by text: a list shown row by row asks the same few
// questions thousands of times, and preparing one costs more than answering it.
using SelectCache = std::unordered_map<QString, Statement>;
constexpr std::size_t selectCacheSize = 64;

// Prepares `sql` (or takes it from `cache`), binds the storage values `params` in order and hands every
// row to `row`. The statement is out of the cache while it runs, so a read made from `row` prepares
// its own.
brisko::Status<StoreError> select(platform::sqlite::Connection& db, SelectCache& cache, const QString& sql,
                                  const QVariantList& params, const Statement::RowVisitor& row)
{
    Statement statement;
    if (const auto kept = cache.find(sql); kept != cache.end()) {
        statement = std::move(kept->second);
        cache.erase(kept);
    }
    if (!statement) {
        auto prepared = db.prepare(sql, platform::sqlite::Connection::Lifetime::persistent);
        if (!prepared)
            return brisko::fail(StoreError::fromSqlite(prepared.error()));
        statement = std::move(*prepared);
    }
    brisko::Status<platform::sqlite::Error> done;
    for (qsizetype i = 0; i < params.size() && done; ++i)
        done = codec::bind(statement, static_cast<int>(i) + 1, params[i]);
    if (done)
        done = statement.run(row);
    else
        statement.reset();
    if (cache.size() >= selectCacheSize)
        cache.clear();
    cache.insert_or_assign(sql, std::move(statement));
    if (!done)
        return brisko::fail(StoreError::fromSqlite(done.error()));
    return {};
}

template <typename T>
void eraseRecord(std::vector<std::shared_ptr<T>>& list, const Record* record)
{
    list.erase(std::remove_if(list.begin(), list.end(), [record](const auto& r) { return r.get() == record; }),
               list.end());
}

template <typename T>
bool holds(const std::vector<std::shared_ptr<T>>& list, const Record* record)
{
    return std::any_of(list.begin(), list.end(), [record](const auto& r) { return r.get() == record; });
}

} // namespace

struct Context::Statements {
    std::vector<Statement> insert;
    std::vector<Statement> update;
    std::vector<Statement> remove;
    SelectCache selects;
};

Context::Context(std::shared_ptr<const Schema> schema, platform::sqlite::Connection db)
    : m_schema(std::move(schema)), m_db(std::move(db)), m_statements(std::make_unique<Statements>()),
      m_registered(m_schema->entities.size()), m_sweepAt(m_schema->entities.size(), 1024)
{
    m_statements->insert.resize(m_schema->entities.size());
    m_statements->update.resize(m_schema->entities.size());
    m_statements->remove.resize(m_schema->entities.size());
}

Context::~Context()
{
    detachAll();
    m_statements.reset();
}

void Context::detachAll()
{
    // Records outlive their context only as plain values: cut every tie back to it.
    for (auto& map : m_registered) {
        for (auto& [row, weak] : map) {
            if (auto record = weak.lock())
                record->m_context = nullptr;
        }
    }
    for (auto& record : m_inserted)
        record->m_context = nullptr;
    m_inserted.clear();
    m_changed.clear();
    m_deleted.clear();
    m_touchedOwners.clear();
}

bool Context::hasChanges() const
{
    return !m_inserted.empty() || !m_changed.empty() || !m_deleted.empty();
}

std::vector<std::shared_ptr<Record>> Context::insertedRecords() const
{
    return m_inserted;
}

std::vector<std::shared_ptr<Record>> Context::changedRecords() const
{
    std::vector<std::shared_ptr<Record>> out;
    for (const auto& record : m_changed) {
        if (!record->m_deleted)
            out.push_back(record);
    }
    return out;
}

std::vector<std::shared_ptr<Record>> Context::deletedRecords() const
{
    return m_deleted;
}

void Context::noteChanged(Record& record)
{
    if (record.m_inserted || record.m_changed || record.m_deleted)
        return;
    record.m_saved = record.m_values;
    record.m_savedLinks = record.m_links;
    record.m_changed = true;
    m_changed.push_back(record.shared_from_this());
}

std::shared_ptr<Record> Context::registered(int entity, qint64 row) const
{
    const auto& map = m_registered[static_cast<std::size_t>(entity)];
    auto it = map.find(row);
    return it == map.end() ? nullptr : it->second.lock();
}

void Context::attach(const std::shared_ptr<Record>& record)
{
    record->m_context = this;
    const auto entity = static_cast<std::size_t>(record->m_entity->index);
    auto& map = m_registered[entity];
    map[record->m_row] = record;
    // Records nobody holds any more leave the map now and then, so a long-lived context that reads
    // a whole library does not keep an entry for every row it ever saw.
    if (map.size() >= m_sweepAt[entity]) {
        std::erase_if(map, [](const auto& entry) { return entry.second.expired(); });
        m_sweepAt[entity] = std::max<std::size_t>(1024, map.size() * 2);
    }
}

void Context::insert(const std::shared_ptr<Record>& record)
{
    if (!record || record->m_context == this || record->m_context || record->m_deleted)
        return;
    record->m_context = this;
    record->m_inserted = true;
    record->restamp();
    m_inserted.push_back(record);

    const auto& fields = record->m_entity->fields;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const int field = static_cast<int>(i);
        if (fields[i].type == FieldType::ToOne) {
            auto owner = record->linkSlot(field).object.lock();
            if (!owner)
                continue;
            if (!owner->m_context)
                insert(owner);
            if (owner->m_context != this)
                continue;
            ensureListLoaded(*owner, fields[i].inverse);
            auto& items = owner->listSlot(fields[i].inverse).items;
            if (!holds(items, record.get()))
                items.push_back(record);
            m_touchedOwners.push_back(owner);
            emit recordChanged(owner.get(), fields[i].inverse);
        } else if (fields[i].type == FieldType::ToMany) {
            for (const auto& child : record->listSlot(field).items) {
                if (!child->m_context)
                    insert(child);
            }
        }
    }
}

void Context::deleteRecord(const std::shared_ptr<Record>& record)
{
    if (!record || record->m_context != this || record->m_deleted)
        return;
    deleteCascading(record);
}

void Context::deleteCascading(const std::shared_ptr<Record>& record)
{
    if (record->m_deleted)
        return;
    record->m_deleted = true;
    record->restamp();
    if (record->m_inserted) {
        // Never stored: it simply leaves the context.
        eraseRecord(m_inserted, record.get());
        record->m_inserted = false;
    } else {
        m_deleted.push_back(record);
    }

    const auto& fields = record->m_entity->fields;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const int field = static_cast<int>(i);
        if (fields[i].type == FieldType::ToMany) {
            ensureListLoaded(*record, field);
            const auto children = record->listSlot(field).items;
            for (const auto& child : children) {
                if (fields[i].deleteRule == DeleteRule::Cascade) {
                    deleteCascading(child);
                } else {
                    noteChanged(*child);
                    child->linkSlot(fields[i].inverse) = {};
                    child->restamp();
                    emit recordChanged(child.get(), fields[i].inverse);
                }
            }
        } else if (fields[i].type == FieldType::ToOne) {
            auto owner = record->linked(field);
            if (!owner)
                continue;
            if (owner->listSlot(fields[i].inverse).loaded)
                owner->removeFromList(fields[i].inverse, record.get());
            if (owner->m_context == this) {
                m_touchedOwners.push_back(owner);
                emit recordChanged(owner.get(), fields[i].inverse);
            }
        }
    }
    if (!holds(m_deleted, record.get()))
        record->m_context = nullptr;
}

void Context::rollback()
{
    for (const auto& record : m_inserted) {
        record->m_context = nullptr;
        record->m_inserted = false;
        record->restamp();
    }
    std::vector<std::shared_ptr<Record>> restored = m_changed;
    for (const auto& record : m_changed) {
        std::vector<int> differing;
        if (record->m_saved) {
            for (std::size_t i = 0; i < record->m_values.size(); ++i) {
                const QVariant& before = (*record->m_saved)[i];
                if (before.isValid() != record->m_values[i].isValid() || before != record->m_values[i])
                    differing.push_back(static_cast<int>(i));
            }
            record->m_values = *record->m_saved;
            record->m_links = record->m_savedLinks;
        }
        record->m_saved.reset();
        record->m_savedLinks.clear();
        record->m_changed = false;
        record->restamp();
        for (int field : differing)
            emit recordChanged(record.get(), field);
    }
    for (const auto& record : m_deleted) {
        record->m_deleted = false;
        record->m_context = this;
        record->restamp();
        restored.push_back(record);
    }
    // Lists that changed are read again from the file on their next use.
    restored.insert(restored.end(), m_touchedOwners.begin(), m_touchedOwners.end());
    for (const auto& record : restored) {
        if (record->m_row <= 0 || record->m_context != this)
            continue;
        for (std::size_t i = 0; i < record->m_lists.size(); ++i) {
            if (record->m_entity->fields[i].type != FieldType::ToMany)
                continue;
            record->m_lists[i] = {};
            emit recordChanged(record.get(), static_cast<int>(i));
        }
    }
    m_inserted.clear();
    m_changed.clear();
    m_deleted.clear();
    m_touchedOwners.clear();
    m_readFailure.reset();
}

brisko::Status<StoreError> Context::save()
{
    if (m_saving)
        return brisko::fail(StoreError{StoreError::Kind::other, 0,
                                       QStringLiteral("The meeting store was asked to save while saving.")});
    if (!hasChanges()) {
        m_touchedOwners.clear();
        if (auto failure = std::exchange(m_readFailure, std::nullopt))
            return brisko::fail(*failure);
        return {};
    }
    m_saving = true;
    emit willSave();

    // Rows handed out during a failed attempt are taken back.
    std::vector<std::pair<std::shared_ptr<Record>, qint64>> provisional;
    for (const auto& record : m_inserted)
        provisional.emplace_back(record, record->m_row);

    // A read that failed before (or while the will-save notice was handled) may have left changes
    // resting on a partial list: nothing is written. A failed write is rolled back in the file.
    const std::optional<StoreError> readFailure = m_readFailure;
    auto status = readFailure ? brisko::Status<StoreError>(brisko::fail(*readFailure)) : writePending();
    if (!status.ok()) {
        for (auto& [record, row] : provisional) {
            record->m_row = row;
            record->restamp();
        }
        rollback();
        m_saving = false;
        return status;
    }

    for (const auto& record : m_inserted) {
        record->m_inserted = false;
        attach(record);
    }
    for (const auto& record : m_changed) {
        record->m_saved.reset();
        record->m_savedLinks.clear();
        record->m_changed = false;
    }
    for (const auto& record : m_deleted) {
        m_registered[static_cast<std::size_t>(record->m_entity->index)].erase(record->m_row);
        record->m_context = nullptr;
    }
    m_inserted.clear();
    m_changed.clear();
    m_deleted.clear();
    m_touchedOwners.clear();
    m_saving = false;
    emit didSave();
    return {};
}

brisko::Status<StoreError> Context::writePending()
{
    using platform::sqlite::Error;
    const auto failed = [](const Error& error) { return brisko::fail(StoreError::fromSqlite(error)); };
    // Each record type's statements are prepared once and kept for later saves.
    const auto prepared = [this](std::vector<Statement>& cache, int entity,
                                 const auto& makeSql) -> brisko::Result<Statement*, Error> {
        Statement& slot = cache[static_cast<std::size_t>(entity)];
        if (!slot) {
            auto made = m_db.prepare(makeSql(), platform::sqlite::Connection::Lifetime::persistent);
            if (!made)
                return brisko::fail(made.error());
            slot = std::move(made).value();
        }
        return &slot;
    };
    // Binds a record's stored columns from parameter 1 on; a link binds its owner's current row.
    const auto bindColumns = [](Statement& s, Record& record, int& bound) -> brisko::Status<Error> {
        int index = 1;
        const auto& fields = record.m_entity->fields;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (!fields[i].isStoredColumn())
                continue;
            brisko::Status<Error> done;
            if (fields[i].type == FieldType::ToOne) {
                Record::Link& link = record.m_links[i];
                if (auto owner = link.object.lock())
                    link.row = owner->m_row;
                done = link.row > 0 ? s.bindInteger(index, link.row) : s.bindNull(index);
            } else {
                done = codec::bind(s, index, codec::toStorage(fields[i].type, record.m_values[i]));
            }
            if (!done)
                return done;
            ++index;
        }
        bound = index - 1;
        return {};
    };

    // Whatever fails before the commit leaves the file as it was.
    auto transaction = platform::sqlite::Transaction::begin(m_db);
    if (!transaction)
        return failed(transaction.error());

    // Owners first: the schema lists owning types before their children.
    std::vector<std::shared_ptr<Record>> inserts = m_inserted;
    std::stable_sort(inserts.begin(), inserts.end(),
                     [](const auto& a, const auto& b) { return a->m_entity->index < b->m_entity->index; });
    for (const auto& record : inserts) {
        const EntityDescription& entity = *record->m_entity;
        const auto sql = [&entity] {
            QStringList names, params;
            for (int column : storedColumns(entity)) {
                names << quoted(entity.fields[static_cast<std::size_t>(column)].name);
                params << QStringLiteral("?%1").arg(params.size() + 1);
            }
            return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                .arg(quoted(entity.name), names.join(u','), params.join(u','));
        };
        auto s = prepared(m_statements->insert, entity.index, sql);
        if (!s)
            return failed(s.error());
        int bound = 0;
        auto done = bindColumns(**s, *record, bound);
        if (done)
            done = (*s)->run();
        if (!done)
            return failed(done.error());
        record->m_row = m_db.lastInsertRowID();
        record->restamp();
    }

    for (const auto& record : m_changed) {
        if (record->m_deleted)
            continue;
        const EntityDescription& entity = *record->m_entity;
        const auto sql = [&entity] {
            QStringList sets;
            for (int column : storedColumns(entity))
                sets << QStringLiteral("%1 = ?%2").arg(quoted(entity.fields[static_cast<std::size_t>(column)].name))
                            .arg(sets.size() + 1);
            return QStringLiteral("UPDATE %1 SET %2 WHERE pk = ?%3").arg(quoted(entity.name), sets.join(u',')).arg(sets.size() + 1);
        };
        auto s = prepared(m_statements->update, entity.index, sql);
        if (!s)
            return failed(s.error());
        int columns = 0;
        auto done = bindColumns(**s, *record, columns);
        if (done)
            done = (*s)->bindInteger(columns + 1, record->m_row);
        if (done)
            done = (*s)->run();
        if (!done)
            return failed(done.error());
    }

    // Children before their owners.
    std::vector<std::shared_ptr<Record>> deletes = m_deleted;
    std::stable_sort(deletes.begin(), deletes.end(),
                     [](const auto& a, const auto& b) { return a->m_entity->index > b->m_entity->index; });
    for (const auto& record : deletes) {
        const EntityDescription& entity = *record->m_entity;
        const auto sql = [&entity] { return QStringLiteral("DELETE FROM %1 WHERE pk = ?1").arg(quoted(entity.name)); };
        auto s = prepared(m_statements->remove, entity.index, sql);
        if (!s)
            return failed(s.error());
        auto done = (*s)->bindInteger(1, record->m_row);
        if (done)
            done = (*s)->run();
        if (!done)
            return failed(done.error());
    }

    if (auto committed = transaction->commit(); !committed)
        return failed(committed.error());
    return {};
}

std::shared_ptr<Record> Context::materialise(int entity, const Statement& statement)
{
    const qint64 row = statement.integer(0);
    const EntityDescription& description = m_schema->entities[static_cast<std::size_t>(entity)];
    std::shared_ptr<Record> record = registered(entity, row);
    const bool fresh = !record;
    if (fresh) {
        record = description.make();
        record->m_row = row;
        for (auto& list : record->m_lists)
            list.loaded = false;
    } else if (record->m_inserted || record->m_changed || record->m_deleted) {
        return record; // unsaved work in memory wins over the file
    }
    // A record read again keeps its stamp while the file holds what it holds.
    bool differs = false;
    int column = 1;
    for (std::size_t i = 0; i < description.fields.size(); ++i) {
        const FieldDescription& field = description.fields[i];
        if (!field.isStoredColumn())
            continue;
        if (field.type == FieldType::ToOne) {
            const qint64 owner = statement.isNull(column) ? 0 : statement.integer(column);
            if (record->m_links[i].row != owner) {
                record->m_links[i] = {std::weak_ptr<Record>(), owner};
                differs = true;
            }
        } else {
            QVariant value = codec::readColumn(statement, column, field.type);
            QVariant& slot = record->m_values[i];
            if (!fresh && !differs && (slot.isValid() != value.isValid() || slot != value))
                differs = true;
            slot = std::move(value);
        }
        ++column;
    }
    if (fresh)
        attach(record);
    else if (differs)
        record->restamp();
    return record;
}

brisko::Result<std::shared_ptr<Record>, StoreError> Context::resolve(int entity, qint64 row)
{
    if (auto record = registered(entity, row))
        return record;
    return existingRecord({entity, row});
}

void Context::rememberReadFailure(const StoreError& error)
{
    if (!m_readFailure)
        m_readFailure = error;
}

brisko::Result<std::shared_ptr<Record>, StoreError> Context::existingRecord(PersistentId id)
{
    if (id.entity < 0 || static_cast<std::size_t>(id.entity) >= m_schema->entities.size() || id.row <= 0)
        return std::shared_ptr<Record>();
    if (auto record = registered(id.entity, id.row))
        return record->m_deleted ? nullptr : record;
    auto rows = query(id.entity, QStringLiteral("t.pk = ?1"), {QVariant(id.row)}, QString(), 1, false, nullptr);
    if (!rows.ok())
        return brisko::fail(rows.error());
    return rows->empty() ? nullptr : rows->front();
}

void Context::ensureListLoaded(Record& owner, int field)
{
    if (auto loaded = loadList(owner, field); !loaded.ok())
        rememberReadFailure(loaded.error());
}

brisko::Status<StoreError> Context::loadList(Record& owner, int field)
{
    Record::List& list = owner.listSlot(field);
    if (list.loaded)
        return {};
    list.loaded = true;
    if (owner.m_row <= 0)
        return {};
    const FieldDescription& description = owner.m_entity->fields[static_cast<std::size_t>(field)];
    const FieldDescription& inverse =
        m_schema->entities[static_cast<std::size_t>(description.target)].fields[static_cast<std::size_t>(description.inverse)];
    auto rows = query(description.target, QStringLiteral("t.%1 = ?1").arg(quoted(inverse.name)),
                      {QVariant(owner.m_row)}, QString(), std::nullopt, false, nullptr);
    if (!rows.ok()) {
        list.loaded = false;
        return brisko::fail(rows.error());
    }
    for (const auto& child : *rows) {
        if (child->m_deleted)
            continue;
        // A child whose link changed in memory belongs where its link now points.
        auto linkedOwner = child->linkSlot(description.inverse).object.lock();
        const qint64 linkedRow = linkedOwner ? linkedOwner->m_row : child->linkSlot(description.inverse).row;
        if (linkedRow != owner.m_row)
            continue;
        list.items.push_back(child);
    }
    return {};
}

brisko::Result<std::vector<std::shared_ptr<Record>>, StoreError> Context::query(
    int entity, const QString& whereSql, const QVariantList& params, const QString& orderSql,
    std::optional<int> limit, bool joinLinks, const FetchRequest* request)
{
    const EntityDescription& description = m_schema->entities[static_cast<std::size_t>(entity)];
    QStringList columns{QStringLiteral("t.pk")};
    QString joins;
    for (int column : storedColumns(description)) {
        const FieldDescription& field = description.fields[static_cast<std::size_t>(column)];
        columns << QStringLiteral("t.") + quoted(field.name);
        if (joinLinks && field.type == FieldType::ToOne) {
            joins += QStringLiteral(" LEFT JOIN %1 l%2 ON l%2.pk = t.%3")
                         .arg(quoted(m_schema->entities[static_cast<std::size_t>(field.target)].name))
                         .arg(column)
                         .arg(quoted(field.name));
        }
    }
    QString sql = QStringLiteral("SELECT %1 FROM %2 t%3 WHERE %4")
                      .arg(columns.join(u','), quoted(description.name), joins, whereSql.isEmpty() ? QStringLiteral("1") : whereSql);
    sql += QStringLiteral(" ORDER BY ") + (orderSql.isEmpty() ? QStringLiteral("t.pk") : orderSql);
    if (limit)
        sql += QStringLiteral(" LIMIT %1").arg(*limit);
    Q_UNUSED(request);

    std::vector<std::shared_ptr<Record>> out;
    if (auto done = select(m_db, m_statements->selects, sql, params, [&](const Statement& row) {
            out.push_back(materialise(entity, row));
            return true;
        });
        !done.ok())
        return brisko::fail(done.error());
    return out;
}

brisko::Result<std::vector<QVariant>, StoreError> Context::fetchValues(const FetchRequest& request, int field)
{
    const EntityDescription& description = m_schema->entities[static_cast<std::size_t>(request.entity)];
    const FieldDescription& wanted = description.fields[static_cast<std::size_t>(field)];
    Q_ASSERT(wanted.isStoredColumn() && wanted.type != FieldType::ToOne);

    std::vector<QVariant> out;
    if (hasChanges() || readsLinkedRecord(description, request.predicate) || !request.sort.empty()) {
        auto records = fetch(request);
        if (!records.ok())
            return brisko::fail(records.error());
        out.reserve(records->size());
        for (const auto& record : *records)
            out.push_back(record->value(field));
        return out;
    }

    QString where;
    QVariantList params;
    request.predicate.appendSql(*m_schema, request.entity, where, params);
    QString sql = QStringLiteral("SELECT t.%1 FROM %2 t WHERE %3 ORDER BY t.pk")
                      .arg(quoted(wanted.name), quoted(description.name), where.isEmpty() ? QStringLiteral("1") : where);
    if (request.limit)
        sql += QStringLiteral(" LIMIT %1").arg(*request.limit);
    if (auto done = select(m_db, m_statements->selects, sql, params, [&](const Statement& row) {
            out.push_back(codec::readColumn(row, 0, wanted.type));
            return true;
        });
        !done.ok())
        return brisko::fail(done.error());
    return out;
}

brisko::Result<qint64, StoreError> Context::count(const FetchRequest& request)
{
    const EntityDescription& description = m_schema->entities[static_cast<std::size_t>(request.entity)];
    if (hasChanges() || readsLinkedRecord(description, request.predicate)) {
        FetchRequest all{request.entity, request.predicate, {}, std::nullopt};
        auto records = fetch(all);
        if (!records.ok())
            return brisko::fail(records.error());
        return qint64(records->size());
    }
    QString where;
    QVariantList params;
    request.predicate.appendSql(*m_schema, request.entity, where, params);
    const QString sql = QStringLiteral("SELECT count(*) FROM %1 t WHERE %2")
                            .arg(quoted(description.name), where.isEmpty() ? QStringLiteral("1") : where);
    qint64 counted = 0;
    if (auto done = select(m_db, m_statements->selects, sql, params, [&](const Statement& row) {
            counted = row.integer(0);
            return false;
        });
        !done.ok())
        return brisko::fail(done.error());
    return counted;
}

brisko::Result<std::vector<Context::FieldRow>, StoreError> Context::fetchFields(const FetchRequest& request,
                                                                                const std::vector<int>& fields)
{
    const EntityDescription& description = m_schema->entities[static_cast<std::size_t>(request.entity)];
    for ([[maybe_unused]] int field : fields)
        Q_ASSERT(description.fields[static_cast<std::size_t>(field)].isStoredColumn()
                 && description.fields[static_cast<std::size_t>(field)].type != FieldType::ToOne);

    std::vector<FieldRow> out;
    const bool sortsByLink = std::any_of(request.sort.begin(), request.sort.end(),
                                         [](const SortDescriptor& sort) { return sort.path.via >= 0; });
    if (hasChanges() || readsLinkedRecord(description, request.predicate) || sortsByLink) {
        auto records = fetch(request);
        if (!records.ok())
            return brisko::fail(records.error());
        out.reserve(records->size());
        for (const auto& record : *records) {
            FieldRow row{record->m_row, {}};
            row.values.reserve(fields.size());
            for (int field : fields)
                row.values.push_back(record->value(field));
            out.push_back(std::move(row));
        }
        return out;
    }

    QStringList columns{QStringLiteral("t.pk")};
    for (int field : fields)
        columns << QStringLiteral("t.") + quoted(description.fields[static_cast<std::size_t>(field)].name);
    QString where;
    QVariantList params;
    request.predicate.appendSql(*m_schema, request.entity, where, params);
    QStringList order;
    for (const SortDescriptor& sort : request.sort)
        order << QStringLiteral("t.%1 %2").arg(quoted(description.fields[static_cast<std::size_t>(sort.path.field)].name),
                                               sort.ascending ? QStringLiteral("ASC") : QStringLiteral("DESC"));
    order << tieBreak(request.sort);
    QString sql = QStringLiteral("SELECT %1 FROM %2 t WHERE %3 ORDER BY %4")
                      .arg(columns.join(u','), quoted(description.name), where.isEmpty() ? QStringLiteral("1") : where,
                           order.join(u','));
    if (request.limit)
        sql += QStringLiteral(" LIMIT %1").arg(*request.limit);
    if (auto done = select(m_db, m_statements->selects, sql, params, [&](const Statement& statement) {
            FieldRow row{statement.integer(0), {}};
            row.values.reserve(fields.size());
            for (std::size_t i = 0; i < fields.size(); ++i)
                row.values.push_back(codec::readColumn(statement, static_cast<int>(i) + 1,
                                                       description.fields[static_cast<std::size_t>(fields[i])].type));
            out.push_back(std::move(row));
            return true;
        });
        !done.ok())
        return brisko::fail(done.error());
    return out;
}

brisko::Result<qint64, StoreError> Context::fileVersion()
{
    auto version = m_db.dataVersion();
    if (!version)
        return brisko::fail(StoreError::fromSqlite(version.error()));
    return qint64(*version);
}

void Context::forgetRecords()
{
    rollback();
    detachAll();
    for (auto& map : m_registered)
        map.clear();
}

Fetched<Record> Context::fetch(const FetchRequest& request)
{
    const EntityDescription& description = m_schema->entities[static_cast<std::size_t>(request.entity)];
    bool joinLinks = readsLinkedRecord(description, request.predicate);
    for (const SortDescriptor& sort : request.sort)
        joinLinks = joinLinks || sort.path.via >= 0;

    QString where;
    QVariantList params;
    request.predicate.appendSql(*m_schema, request.entity, where, params);
    QStringList order;
    for (const SortDescriptor& sort : request.sort) {
        const FieldDescription* field;
        QString table;
        if (sort.path.via < 0) {
            field = &description.fields[static_cast<std::size_t>(sort.path.field)];
            table = QStringLiteral("t");
        } else {
            const int target = description.fields[static_cast<std::size_t>(sort.path.via)].target;
            field = &m_schema->entities[static_cast<std::size_t>(target)].fields[static_cast<std::size_t>(sort.path.field)];
            table = QStringLiteral("l%1").arg(sort.path.via);
        }
        order << QStringLiteral("%1.%2 %3").arg(table, quoted(field->name), sort.ascending ? QStringLiteral("ASC") : QStringLiteral("DESC"));
    }
    const bool rowsDescending = tiesDescend(request.sort);
    order << tieBreak(request.sort);

    const bool pending = hasChanges();
    std::optional<int> limit = request.limit;
    if (limit && pending) {
        // Records changed or deleted here may leave the file's answer; fetch enough to refill.
        const auto extra = static_cast<qint64>(m_changed.size() + m_deleted.size());
        limit = static_cast<int>(std::min<qint64>(std::numeric_limits<int>::max(), *limit + extra));
    }
    auto rows = query(request.entity, where, params, order.join(u','), limit, joinLinks, &request);
    if (!rows.ok())
        return rows;

    std::vector<std::shared_ptr<Record>> result;
    result.reserve(rows->size());
    for (auto& record : *rows) {
        if (record->m_deleted)
            continue;
        if (pending && !request.predicate.matches(*record))
            continue;
        result.push_back(std::move(record));
    }
    if (!pending)
        return result;

    // Unsaved records of this context take part as if they were stored.
    const auto consider = [&](const std::shared_ptr<Record>& record) {
        if (record->m_entity->index != request.entity || record->m_deleted || holds(result, record.get()))
            return;
        if (request.predicate.matches(*record))
            result.push_back(record);
    };
    for (const auto& record : m_inserted)
        consider(record);
    for (const auto& record : m_changed)
        consider(record);

    std::stable_sort(result.begin(), result.end(), [&](const auto& a, const auto& b) {
        for (const SortDescriptor& sort : request.sort) {
            const auto [va, ta] = valueAt(*a, sort.path);
            const auto [vb, tb] = valueAt(*b, sort.path);
            const int c = codec::compare(va.isValid() ? ta : tb, va, vb);
            if (c != 0)
                return sort.ascending ? c < 0 : c > 0;
        }
        // Stored rows in row order (reversed as the file reads them), then unsaved records in the order
        // they were made.
        const qint64 ra = a->m_row, rb = b->m_row;
        if ((ra > 0) != (rb > 0))
            return ra > 0;
        if (ra > 0)
            return rowsDescending ? ra > rb : ra < rb;
        return ra > rb;
    });
    if (request.limit && result.size() > static_cast<std::size_t>(*request.limit))
        result.resize(static_cast<std::size_t>(*request.limit));
    return result;
}

} // namespace objectstore
