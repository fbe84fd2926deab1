#include "platform/objectstore/store_error.h"

namespace objectstore {

StoreError StoreError::fromSqlite(const platform::sqlite::Error& sqlite)
{
    namespace code = platform::sqlite::code;
    const QString cause = QStringLiteral("(SQLite %1: %2)").arg(sqlite.code).arg(sqlite.message);
    StoreError error;
    error.code = sqlite.code;
    switch (platform::sqlite::primaryCode(sqlite.code)) {
    case code::corrupt:
    case code::notADatabase:
        error.kind = Kind::corrupt;
        error.message = QStringLiteral("The meeting store is damaged and cannot be read %1.").arg(cause);
        break;
    case code::busy:
    case code::locked:
        error.kind = Kind::busy;
        error.message = QStringLiteral("The meeting store is in use by another program %1.").arg(cause);
        break;
    case code::full:
        error.kind = Kind::full;
        error.message = QStringLiteral("The disk is full, so the meeting store cannot be written %1.").arg(cause);
        break;
    case code::cantOpen:
    case code::readOnly:
    case code::permission:
    case code::authorization:
        error.kind = Kind::permission;
        error.message = QStringLiteral("The meeting store cannot be opened or written %1.").arg(cause);
        break;
    case code::constraint:
        error.kind = Kind::constraint;
        error.message = QStringLiteral("The meeting store refused a change that breaks its rules %1.").arg(cause);
        break;
    case code::ioError:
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
