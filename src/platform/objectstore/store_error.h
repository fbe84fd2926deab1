#pragma once
// The object store's error: what went wrong, in a whole sentence for the user and the log, with the
// SQLite result code behind it. Only `corrupt` justifies setting a store file aside; every other
// kind leaves the file where it is.

#include "platform/sqlite/error.h"

#include <QString>

namespace objectstore {

struct StoreError {
    enum class Kind {
        corrupt,      // the file is damaged or is not a database
        busy,         // another program holds the store locked
        full,         // the disk (or the file's quota) is full
        permission,   // the file or its folder cannot be opened or written
        newerVersion, // written by a newer version of the app
        schemaMismatch, // a table or column the schema needs is missing and no upgrade step adds it
        upgradeFailed,  // upgrading an older file failed or has no step; the file keeps its older format
        constraint,   // a write broke a rule of the schema (a duplicate identifier)
        io,           // the operating system failed to read or write
        other,
    };

    Kind kind = Kind::other;
    int code = 0;    // SQLite's extended result code; 0 for the store's own checks
    QString message; // the whole user-facing sentence

    QString description() const { return message; }

    // Classifies what SQLite reported: its (extended) result code and its own message.
    static StoreError fromSqlite(const platform::sqlite::Error& error);
};

} // namespace objectstore
