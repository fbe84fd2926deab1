#pragma once
// How field values travel between records and SQLite: each field kind has one storage form
// (INTEGER, REAL, TEXT or BLOB), texts are bound with their explicit length (a NUL inside a text
// never cuts it), and values compare the way the file sorts them.

#include "base/result.h"
#include "platform/objectstore/schema.h"
#include "platform/sqlite/statement.h"

#include <QVariant>

namespace objectstore::codec {

// The storage form of a value: null, qint64, double, QString or QByteArray.
QVariant toStorage(FieldType type, const QVariant& value);
// Binds a storage value to a parameter (1-based).
brisko::Status<platform::sqlite::Error> bind(platform::sqlite::Statement& statement, int index, const QVariant& storage);
// Whether bind() gives the file NULL for this storage value.
bool bindsNull(const QVariant& storage);
// Reads a column back into the field's Qt type.
QVariant readColumn(const platform::sqlite::Statement& statement, int column, FieldType type);
// Orders two values of a field: absent first, texts by code point, as SQLite's BINARY collation.
int compare(FieldType type, const QVariant& a, const QVariant& b);
// The SQL column type of a field.
const char* columnType(FieldType type);

} // namespace objectstore::codec
