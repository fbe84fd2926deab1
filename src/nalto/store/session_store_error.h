#pragma once

#include "base/result.h"
#include "nalto/files/file_error.h"
#include "platform/objectstore/store_error.h"

#include <QString>
#include <QUuid>
#include <variant>

// The error of a store operation: the persistence layer's or the file system's, passed on unchanged.
struct SessionStoreError {
    std::variant<objectstore::StoreError, FileError> cause;

    QString description() const;
    bool isStoreError() const { return std::holds_alternative<objectstore::StoreError>(cause); }
};

// Logs a save that failed, with the store's sentence and what was being kept of which meeting
// ("Keeping the pause of session <id> failed: …"); nothing for one that worked. A failed save keeps
// its changes pending in the context, and the next save that works writes them.
void logIfFailed(const brisko::Status<SessionStoreError>& saved, const char* what, const QUuid& meeting);
