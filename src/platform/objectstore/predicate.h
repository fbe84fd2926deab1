#pragma once
// Which records a fetch returns: comparisons of stored fields with captured values, also through a
// record's to-one link, combined with and/or. A predicate becomes parameterised SQL for the file and
// is also evaluated in memory for records a context has changed but not saved yet. Absent values
// compare as in the app's own code: absent equals only absent, and never orders against a value.

#include "platform/objectstore/schema.h"

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <memory>
#include <utility>
#include <vector>

namespace objectstore {

class Record;
struct Schema;

// A field of the fetched type, or a field of the record its to-one field `via` links to.
struct FieldPath {
    int field = -1;
    int via = -1;
};

// The value a record holds on a path and the kind of its field; absent (as optional text) when the
// link is empty. In-memory matching and sorting read fields through this.
std::pair<QVariant, FieldType> valueAt(const Record& record, FieldPath path);

class Predicate {
public:
    // Matches every record.
    Predicate();

    static Predicate equal(FieldPath path, QVariant value);
    static Predicate notEqual(FieldPath path, QVariant value);
    static Predicate greaterOrEqual(FieldPath path, QVariant value);
    static Predicate lessThan(FieldPath path, QVariant value);
    static Predicate lessOrEqual(FieldPath path, QVariant value);
    static Predicate absent(FieldPath path);
    static Predicate present(FieldPath path);
    // A to-one field linking to exactly this stored record.
    static Predicate linkedTo(int field, const std::shared_ptr<Record>& owner);

    Predicate operator&&(const Predicate& other) const;
    Predicate operator||(const Predicate& other) const;

    bool matchesAll() const;
    bool usesLink(int via) const;
    // Appends a SQL condition over the aliases "t" (fetched type) and "l<field>" (linked records).
    void appendSql(const Schema& schema, int entity, QString& sql, QVariantList& params) const;
    bool matches(const Record& record) const;

    struct Node;

private:
    explicit Predicate(std::shared_ptr<const Node> node);
    std::shared_ptr<const Node> m_node;
};

} // namespace objectstore
