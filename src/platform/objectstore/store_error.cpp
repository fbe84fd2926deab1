#include "platform/objectstore/store_error.h"

#include <sqlite3.h>

namespace objectstore {

StoreError StoreError::fromSqlite(int code, const QString& detail)
{
    const QString cause = QStringLiteral("(SQLite %1: %2)").arg(code).arg(detail);
    StoreError error;
    error.code = code;
    switch (code & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        error.kind = Kind::corrupt;
        error.message = QStringLiteral("The meeting store is damaged and cannot be read %1.").arg(cause);
        break;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        error.kind = Kind::busy;
        error.message = QStringLiteral("The meeting store is in use by another program %1.").arg(cause);
        break;
    case SQLITE_FULL:
        error.kind = Kind::full;
        error.message = QStringLiteral("The disk is full, so the meeting store cannot be written %1.").arg(cause);
        break;
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        error.kind = Kind::permission;
        error.message = QStringLiteral("The meeting store cannot be opened or written %1.").arg(cause);
        break;
    case SQLITE_CONSTRAINT:
        error.kind = Kind::constraint;
        error.message = QStringLiteral("The meeting store refused a change that breaks its rules %1.").arg(cause);
        break;
    case SQLITE_IOERR:
        error.kind = Kind::io;
        error.message = QStringLiteral("The meeting store could not be read or written %1.").arg(cause);
        break;
    default:
        error.kind = Kind::other;
        error.message = QStringLiteral("The meeting store failed %1.").arg(cause);
        break;
    }
    return error;
}

} // namespace objectstore
