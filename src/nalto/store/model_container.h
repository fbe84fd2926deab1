#pragma once
// The process's one object-store container over "default.store". Only a damaged store (SQLite
// reports it corrupt or not a database) is set aside and replaced by an empty one; a busy or locked
// store, a full disk, a permission problem, a store written by a newer version, one that lacks a
// table or column of its format and an upgrade step that failed are reported and nothing is moved,
// so the app never starts over an empty store while the user's meetings are intact.

#include "base/result.h"
#include "platform/objectstore/container.h"

#include <QString>
#include <functional>
#include <memory>

struct ModelContainer {
    std::unique_ptr<objectstore::Container> container;
    // True when a damaged store was set aside this time, so the user can be told.
    bool quarantined = false;
};

// Opens the store at `path`; a damaged store is logged ("ModelContainer init failed, quarantining
// store: %s"), set aside with `quarantine`, and opened once more. The caller stops start-up with
// "ModelContainer init failed even after quarantine: " and the error when that fails too.
brisko::Result<ModelContainer, objectstore::StoreError> makeModelContainer(
    const QString& path, const std::function<void()>& quarantine, objectstore::ContainerOptions options = {});

// The same over DataDirectory::storeURL(), set aside with DataDirectory::quarantineStore().
brisko::Result<ModelContainer, objectstore::StoreError> makeModelContainer();
