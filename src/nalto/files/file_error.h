#pragma once
// The file system's own failure, carried unchanged to the caller: what was being done, to which
// path, and the system's error number. Its description is the sentence a person reads.

#include <QString>

struct FileError {
    // What could not be done to the file, as a past participle: "created", "removed", "moved", …
    QString action;
    QString path;
    int code = 0; // errno

    // "“mic.nlta” couldn't be removed: Operation not permitted."
    QString description() const;

    bool operator==(const FileError&) const = default;
};
