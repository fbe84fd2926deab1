#pragma once
// A context: one connection to the store file and the records read through it. It inserts, deletes
// and changes records in memory, keeps relationships in step, and writes everything pending in one
// transaction on save. A failed save rolls the context back to its last saved state, so an edit
// reported as failed never lands later with an unrelated save.
//
// A list or owner that a record could not read through related() or linked() (record.h) is
// remembered until the next save or rollback: that save fails with the read's error and rolls back,
// whether or not there are changes, since what was done after the read may rest on a partial list.
//
// A context is used from one thread at a time; several contexts over one container may live on
// different threads, each with its own connection (WAL mode lets readers and the writer overlap).

#include "base/result.h"
#include "platform/objectstore/predicate.h"
#include "platform/objectstore/record.h"
#include "platform/objectstore/store_error.h"
#include "platform/sqlite/connection.h"

#include <QObject>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace objectstore {

struct Schema;
class Container;

struct SortDescriptor {
    FieldPath path;
    bool ascending = true;
};

struct FetchRequest {
    int entity = -1;
    Predicate predicate;
    std::vector<SortDescriptor> sort;
    std::optional<int> limit;
};

class Context : public QObject {
    Q_OBJECT
public:
    ~Context() override;

    const Schema& schema() const { return *m_schema; }

    // Adds a new record (and the records linked to it that are not in a context yet).
    void insert(const std::shared_ptr<Record>& record);
    // Deletes a record, its cascading children with it, and takes it out of its owner's list.
    void deleteRecord(const std::shared_ptr<Record>& record);
    // Writes every pending insert, change and deletion in one transaction.
    brisko::Status<StoreError> save();
    // Drops every unsaved change: the context returns to its last saved state.
    void rollback();
    bool hasChanges() const;

    // Readable while the will-save notice is sent (and at any time between saves).
    std::vector<std::shared_ptr<Record>> insertedRecords() const;
    std::vector<std::shared_ptr<Record>> changedRecords() const;
    std::vector<std::shared_ptr<Record>> deletedRecords() const;

    Fetched<Record> fetch(const FetchRequest& request);
    template <typename T>
    Fetched<T> fetch(const FetchRequest& request)
    {
        return downcast<T>(fetch(request));
    }
    // One field of every record the request matches, in the order fetch() returns them, read without
    // making records: for questions over many records, such as which identifiers exist. `field` is a
    // stored field of the fetched type other than a link. Requests that sort, or that match a linked
    // record's field, and any request while this context has unsaved work, read through fetch(), so
    // the answer is always the same as fetch()'s.
    brisko::Result<std::vector<QVariant>, StoreError> fetchValues(const FetchRequest& request, int field);
    // How many records fetch() would return for the request (its sort and limit aside), counted in the
    // file without making records; any request while this context has unsaved work, and one that
    // matches a linked record's field, is counted through fetch().
    brisko::Result<qint64, StoreError> count(const FetchRequest& request);
    // Several stored fields (no links) of every record the request matches, one row per record in
    // the order fetch() returns them, each with the record's stored row, read without making records:
    // for views that read many records once. Requests that match or sort by a linked record's field,
    // and any request while this context has unsaved work, read through fetch(), so the answer is
    // always the same as fetch()'s.
    struct FieldRow {
        qint64 row = 0; // the record's persistent row (temporary, below 0, for an unsaved one)
        std::vector<QVariant> values; // in the order of `fields`
    };
    brisko::Result<std::vector<FieldRow>, StoreError> fetchFields(const FetchRequest& request,
                                                                  const std::vector<int>& fields);
    // A number that changes whenever another connection has written to the file since this context
    // last asked; a reader compares it to know whether what it derived from the file still holds.
    brisko::Result<qint64, StoreError> fileVersion();
    // Lets go of every record this context handed out and of any unsaved work, as a new context over
    // the same connection would be: the records keep their values but leave the context, and later
    // fetches make new ones from the file. For a reader that keeps its connection between reads.
    void forgetRecords();
    // The record of a persistent identifier, or null when there is no such stored record.
    brisko::Result<std::shared_ptr<Record>, StoreError> existingRecord(PersistentId id);

signals:
    // Sent synchronously on the saving thread, before anything is written and after it committed.
    void willSave();
    void didSave();
    // Sent for every write that changes a field of a record in this context, list fields included.
    void recordChanged(objectstore::Record* record, int field);

private:
    friend class Container;
    friend class Record;
    struct Statements;

    Context(std::shared_ptr<const Schema> schema, platform::sqlite::Connection db);

    // Record upkeep.
    void noteChanged(Record& record);
    void attach(const std::shared_ptr<Record>& record);
    // Reads a list on its first use; a failure leaves it unread, so a later use tries again.
    brisko::Status<StoreError> loadList(Record& owner, int field);
    // The same for upkeep that cannot report: a failure is remembered for the next save.
    void ensureListLoaded(Record& owner, int field);
    brisko::Result<std::shared_ptr<Record>, StoreError> resolve(int entity, qint64 row);
    void rememberReadFailure(const StoreError& error);
    std::shared_ptr<Record> registered(int entity, qint64 row) const;
    void deleteCascading(const std::shared_ptr<Record>& record);
    void detachAll();

    // Reading.
    brisko::Result<std::vector<std::shared_ptr<Record>>, StoreError> query(
        int entity, const QString& whereSql, const QVariantList& params, const QString& orderSql,
        std::optional<int> limit, bool joinLinks, const FetchRequest* request);
    std::shared_ptr<Record> materialise(int entity, const platform::sqlite::Statement& statement);

    // Writing.
    brisko::Status<StoreError> writePending();

    std::shared_ptr<const Schema> m_schema;
    platform::sqlite::Connection m_db;
    std::unique_ptr<Statements> m_statements; // declared after the connection: finalised before it closes
    // One object per stored row (weak: records nobody holds are let go and read again when needed).
    std::vector<std::unordered_map<qint64, std::weak_ptr<Record>>> m_registered;
    std::vector<std::size_t> m_sweepAt;
    // Records with unsaved work are held strongly until the next save or rollback.
    std::vector<std::shared_ptr<Record>> m_inserted;
    std::vector<std::shared_ptr<Record>> m_changed;
    std::vector<std::shared_ptr<Record>> m_deleted;
    // Owners whose lists changed, held so their loaded lists survive until the save.
    std::vector<std::shared_ptr<Record>> m_touchedOwners;
    // The first list or owner read that failed since the last save or rollback.
    std::optional<StoreError> m_readFailure;
    bool m_saving = false;
};

} // namespace objectstore
