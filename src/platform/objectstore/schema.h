#pragma once
// What an object store holds: its record types in order, each with its ordered fields. The
// description drives the tables of the SQLite file and the generic reading and writing of records.

#include "platform/objectstore/migration.h"

#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

namespace objectstore {

class Record;

// How a field is kept. Optional kinds may hold an absent (null) value; lists and maps are stored as
// JSON text inside the file and handed to code as Qt containers.
enum class FieldType {
    Text,              // QString
    OptionalText,      // QString or absent
    Real,              // double
    OptionalReal,      // double or absent
    Integer,           // qint64
    OptionalInteger,   // qint64 or absent
    Boolean,           // bool
    Date,              // QDateTime (UTC, millisecond precision)
    OptionalDate,      // QDateTime or absent
    Uuid,              // QUuid, kept as upper-case canonical text
    OptionalBytes,     // QByteArray or absent
    TextList,          // QStringList
    RealList,          // QList<double>
    TextMap,           // QMap<QString, QString>
    TextListMap,       // QMap<QString, QStringList>
    ToOne,             // link to a record of `target` (the value slot is unused)
    ToMany,            // inverse list of a ToOne field of `target`
};

enum class DeleteRule {
    Nullify, // the children lose their link
    Cascade, // the children are deleted with the owner
};

struct FieldDescription {
    QString name;
    FieldType type = FieldType::Text;
    QVariant defaultValue{}; // the declared default; null when the field records none
    bool unique = false;
    // Kept in an index of its own as well, for a field that fetches filter or sort on. An index
    // changes no stored value: the file's version stays, and opening a file that lacks it adds it.
    bool indexed = false;
    // Relationships only.
    int target = -1;  // index of the target record type in the schema
    int inverse = -1; // index of the inverse field in the target type
    DeleteRule deleteRule = DeleteRule::Nullify;

    bool isRelationship() const { return type == FieldType::ToOne || type == FieldType::ToMany; }
    bool isStoredColumn() const { return type != FieldType::ToMany; }
    // Links always have an index: they are followed from the owner's side.
    bool hasIndex() const { return type == FieldType::ToOne || (indexed && isStoredColumn()); }
};

// An index over several stored fields of one record type, in order: for fetches that match the first
// fields and filter or sort on the next, as an indexed field serves a fetch on one. Like an indexed
// field it changes no stored value: the file's version stays, and opening a file that lacks it adds it.
struct IndexDescription {
    std::vector<int> fields; // indexes into the record type's fields
};

struct EntityDescription {
    QString name; // also the table name
    std::vector<FieldDescription> fields;
    std::vector<IndexDescription> indexes; // beside those of links and indexed fields
    // Makes an empty record of this type for reading one back from the file.
    std::function<std::shared_ptr<Record>()> make;
    int index = -1; // position in the schema, set by Schema::finish()
    // Each field's value in a new record (its default, else the empty value of its kind), set by
    // Schema::finish(): records copy them rather than making each one again.
    std::vector<QVariant> initialValues;

    int fieldIndex(const QString& fieldName) const;
};

struct SchemaVersion {
    int major = 1;
    int minor = 0;
    int patch = 0;
};

struct Schema {
    std::vector<EntityDescription> entities;
    SchemaVersion version;
    // Kept in the file's user_version: a newer file is refused rather than misread, and an older one
    // is upgraded by `migrations`. Every change to the stored tables or columns raises it by one and
    // adds the step from the previous version.
    int fileVersion = 1;
    // The steps that bring an older file to `fileVersion`, one per version, oldest first.
    std::vector<MigrationStep> migrations;

    // Numbers the record types; call once after filling `entities`.
    void finish();
};

// Null for optional kinds, the empty value of the kind otherwise.
QVariant emptyValue(FieldType type);
// A new record's value of the field: its declared default, else the empty value of its kind.
QVariant initialValue(const FieldDescription& field);

} // namespace objectstore
