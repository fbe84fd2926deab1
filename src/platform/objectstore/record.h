#pragma once
// The base of every stored record. A record keeps its field values in memory; a context (context.h)
// tracks which records it inserts, changes and deletes, writes them on save and hands out one object
// per stored row, so record equality is object identity.
//
// Record types derive from Record and offer typed accessors over get()/set(). Relationships are a
// to-one link from child to owner and the owner's inverse list, kept in step in memory before any
// save. The owner holds its children; a child refers to its owner weakly, so there are no cycles.
//
// Lists and owners are read from the store on first use, and such a read can fail. readRelated()
// and readLinked() return that failure; code that acts on what a list holds or on whether there is
// an owner uses them. related() and linked() serve the many views that only show what is there: on
// a failed read they give what is in memory (none), and the context remembers the failure, so its
// next save fails with it instead of writing changes made from a partial list.

#include "base/result.h"
#include "platform/objectstore/schema.h"
#include "platform/objectstore/store_error.h"

#include <QVariant>
#include <QtGlobal>
#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace objectstore {

class Context;

// Records read from the store, or the store's error.
template <typename T>
using Fetched = brisko::Result<std::vector<std::shared_ptr<T>>, StoreError>;

// The store's identity of a record: its type and its row. A record not yet saved has a temporary
// (negative) row that becomes the stored one when its first save succeeds.
struct PersistentId {
    int entity = -1;
    qint64 row = 0;

    bool isTemporary() const { return row < 0; }
    friend bool operator==(const PersistentId&, const PersistentId&) = default;
};

class Record : public std::enable_shared_from_this<Record> {
public:
    virtual ~Record();
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;

    const EntityDescription& entity() const { return *m_entity; }
    // The context that holds the record; none before insertion and after a deletion was saved.
    Context* context() const { return m_context; }
    // True once the record was deleted in its context (before and after that deletion is saved).
    bool isDeleted() const { return m_deleted; }
    // Still held by the store: not deleted, and still in its context.
    bool isLive() const { return !m_deleted && m_context != nullptr; }
    PersistentId persistentId() const { return {m_entity->index, m_row}; }
    // A stamp that is new whenever the record's stored values, links or identity change in memory (an
    // edit, a rollback, its first save, other values read from the file). Stamps rise across the
    // process, so a view can keep what it drew from a record while the stamp stays.
    quint64 revision() const { return m_revision; }

    // Generic field access (typed accessors of the record types use these).
    const QVariant& value(int field) const { return m_values[static_cast<std::size_t>(field)]; }
    // Stores a value; a different value marks the record changed in its context and sends that
    // field's change notice. An equal value does nothing.
    void setValue(int field, const QVariant& value);

    // The owner on a to-one field, or null; an owner that cannot be read is the store's error.
    brisko::Result<std::shared_ptr<Record>, StoreError> readLinked(int field) const;
    // The same, with a failed read as null (remembered by the context, see above).
    std::shared_ptr<Record> linked(int field) const;
    // Links the record to an owner (or to none), keeping the owner's inverse list in step. A record
    // linked to an owner that is in a context joins that context.
    void link(int field, const std::shared_ptr<Record>& owner);
    // The records of a to-many field, in no defined order. Loads them from the store on first use;
    // a list that cannot be read is the store's error and stays unread, so a later use tries again.
    Fetched<Record> readRelated(int field) const;
    // The same, with a failed read as the records in memory (remembered by the context, see above).
    std::vector<std::shared_ptr<Record>> related(int field) const;

    // Typed access for the record types' accessors.
    template <typename T>
    T get(int field) const
    {
        return value(field).template value<T>();
    }
    template <typename T>
    std::optional<T> getOptional(int field) const
    {
        const QVariant& v = value(field);
        if (!v.isValid())
            return std::nullopt;
        return v.template value<T>();
    }
    template <typename T>
    void set(int field, const T& v)
    {
        setValue(field, QVariant::fromValue(v));
    }
    template <typename T>
    void setOptional(int field, const std::optional<T>& v)
    {
        setValue(field, v ? QVariant::fromValue(*v) : QVariant());
    }

protected:
    explicit Record(const EntityDescription& entity);

private:
    friend class Context;

    struct Link {
        std::weak_ptr<Record> object;
        qint64 row = 0; // the owner's row; 0 for none (or an unsaved owner, held through `object`)
    };
    struct List {
        bool loaded = false;
        std::vector<std::shared_ptr<Record>> items;
    };

    Link& linkSlot(int field);
    const Link& linkSlot(int field) const;
    List& listSlot(int field) const;
    void removeFromList(int field, const Record* child);
    void restamp();

    const EntityDescription* m_entity;
    Context* m_context = nullptr;
    qint64 m_row;
    quint64 m_revision = 0;
    bool m_deleted = false;
    bool m_inserted = false; // inserted and not yet saved
    bool m_changed = false;  // has unsaved changes of stored values or links
    std::vector<QVariant> m_values;
    std::optional<std::vector<QVariant>> m_saved; // values as last saved, kept while changed
    std::vector<Link> m_links;                    // one per field; used by to-one fields
    mutable std::vector<List> m_lists;            // one per field; used by to-many fields
    std::vector<Link> m_savedLinks;               // links as last saved, kept while changed
};

// What a list of records was drawn from: how many there are and the latest stamp among them. A record
// changed, put in or taken out moves it, since every change takes a stamp later than all before.
struct ListRevision {
    std::size_t count = 0;
    quint64 latest = 0;

    template <typename T>
    static ListRevision of(const std::vector<std::shared_ptr<T>>& records)
    {
        ListRevision revision{records.size(), 0};
        for (const auto& record : records)
            revision.latest = std::max(revision.latest, record->revision());
        return revision;
    }
    friend bool operator==(const ListRevision&, const ListRevision&) = default;
};

template <typename T>
std::vector<std::shared_ptr<T>> downcast(const std::vector<std::shared_ptr<Record>>& records)
{
    std::vector<std::shared_ptr<T>> out;
    out.reserve(records.size());
    for (const auto& r : records)
        out.push_back(std::static_pointer_cast<T>(r));
    return out;
}

template <typename T>
Fetched<T> downcast(const Fetched<Record>& records)
{
    if (!records.ok())
        return brisko::fail(records.error());
    return downcast<T>(*records);
}

template <typename T>
brisko::Result<std::shared_ptr<T>, StoreError> downcast(const brisko::Result<std::shared_ptr<Record>, StoreError>& record)
{
    if (!record.ok())
        return brisko::fail(record.error());
    return std::static_pointer_cast<T>(*record);
}

} // namespace objectstore

template <>
struct std::hash<objectstore::PersistentId> {
    std::size_t operator()(const objectstore::PersistentId& id) const noexcept
    {
        return std::hash<qint64>()(id.row) ^ (static_cast<std::size_t>(id.entity) << 56);
    }
};
