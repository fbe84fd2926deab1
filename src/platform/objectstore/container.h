#pragma once
// The container over one store file: it creates the file's tables for a schema, upgrades an older
// file in place (migration.h) or checks a current one, gives the main context, and makes further contexts over the same file, each with its own connection.
// The file is an SQLite database in WAL mode ("<name>-wal" and "<name>-shm" beside it).

#include "base/result.h"
#include "platform/objectstore/context.h"
#include "platform/objectstore/schema.h"
#include "platform/objectstore/store_error.h"

#include <QString>
#include <memory>

namespace objectstore {

struct ContainerOptions {
    // How long a connection waits for another writer before reporting the store busy.
    int busyTimeoutMs = 5000;
    // Reads the file without ever writing it: a missing file is not created, a file that would need
    // creating or upgrading is refused, no missing index is added, and every save fails.
    bool readOnly = false;
};

class Container {
public:
    // Opens (or creates) the store file at `path` for `schema`. A file of an older version is upgraded
    // step by step; a step that fails is rolled back and reported (upgradeFailed), leaving the file in
    // the version it had. A file written by a newer version is refused (newerVersion), and one that
    // lacks a table or column of its version is reported (schemaMismatch); neither is changed. An
    // index the schema declares and the file lacks is added; one that cannot be added now is left out.
    static brisko::Result<std::unique_ptr<Container>, StoreError> open(
        const QString& path, std::shared_ptr<const Schema> schema, ContainerOptions options = {});

    ~Container();

    const QString& path() const { return m_path; }
    const Schema& schema() const { return *m_schema; }
    // The context of the main thread.
    Context& mainContext() { return *m_main; }
    // A new context with its own connection, for use on one other thread.
    brisko::Result<std::unique_ptr<Context>, StoreError> makeContext() const;

private:
    Container(QString path, std::shared_ptr<const Schema> schema, ContainerOptions options);

    QString m_path;
    std::shared_ptr<const Schema> m_schema;
    ContainerOptions m_options;
    std::unique_ptr<Context> m_main;
};

} // namespace objectstore
