#pragma once
// Upgrading a store file in place. A schema lists, in order, the steps that take a file from one
// format (the file's user_version) to the next; opening an older file runs each pending step in a
// transaction of its own that sets the new format as its last statement, so a step that fails
// leaves the file in the format it had before that step.

#include "base/result.h"
#include "platform/objectstore/store_error.h"
#include "platform/sqlite/connection.h"

#include <QString>
#include <functional>

namespace objectstore {

struct Schema;

// What a step may change, inside its transaction. Tables and columns it adds are described by the
// schema being opened (the newest one), so a step names them rather than repeating their types.
class Migration {
public:
    // Adds the table of a record type, with the indexes of its links, its indexed fields and its
    // indexes over several fields.
    brisko::Status<StoreError> addTable(const QString& entity);
    // Adds the column of a stored field to its record type's table; the rows already there take the
    // field's declared default, or the empty value of its kind when it declares none. A to-many field
    // has no column of its own, so there is nothing to add for it.
    brisko::Status<StoreError> addColumn(const QString& entity, const QString& field);
    // Runs statements of the step's own, separated by ";".
    brisko::Status<StoreError> run(const QString& sql);
    // Adds every index of a link, an indexed field or several fields (schema.h) that the file does not
    // have yet.
    brisko::Status<StoreError> addMissingIndexes();

private:
    friend class Container;
    Migration(platform::sqlite::Connection& db, const Schema& schema);

    platform::sqlite::Connection& m_db;
    const Schema& m_schema;
};

// One step, from file version `from` to `from + 1`.
struct MigrationStep {
    int from = 0;
    std::function<brisko::Status<StoreError>(Migration&)> apply;
};

} // namespace objectstore
