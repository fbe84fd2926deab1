#include "platform/objectstore/predicate.h"

#include "platform/objectstore/record.h"
#include "platform/objectstore/schema.h"
#include "platform/objectstore/value_codec.h"

namespace objectstore {

struct Predicate::Node {
    enum class Op { all, equal, notEqual, greaterOrEqual, lessThan, lessOrEqual, absent, present, linkedTo, both, either };
    Op op = Op::all;
    FieldPath path;
    QVariant value;
    std::weak_ptr<Record> owner; // linkedTo
    qint64 ownerRow = 0;
    std::shared_ptr<const Node> left, right;
};

namespace {

using Node = Predicate::Node;

const FieldDescription& describe(const Schema& schema, int entity, FieldPath path)
{
    const EntityDescription& fetched = schema.entities[static_cast<std::size_t>(entity)];
    if (path.via < 0)
        return fetched.fields[static_cast<std::size_t>(path.field)];
    const int target = fetched.fields[static_cast<std::size_t>(path.via)].target;
    return schema.entities[static_cast<std::size_t>(target)].fields[static_cast<std::size_t>(path.field)];
}

QString column(const Schema& schema, int entity, FieldPath path)
{
    const QString table = path.via < 0 ? QStringLiteral("t") : QStringLiteral("l%1").arg(path.via);
    return QStringLiteral("%1.\"%2\"").arg(table, describe(schema, entity, path).name);
}

bool isAbsent(const QVariant& v)
{
    return !v.isValid();
}

} // namespace

Predicate::Predicate() : m_node(std::make_shared<Node>()) {}

Predicate::Predicate(std::shared_ptr<const Node> node) : m_node(std::move(node)) {}

static Predicate::Node comparison(Predicate::Node::Op op, FieldPath path, QVariant value)
{
    Predicate::Node node;
    node.op = op;
    node.path = path;
    node.value = std::move(value);
    return node;
}

Predicate Predicate::equal(FieldPath path, QVariant value)
{
    return Predicate(std::make_shared<Node>(comparison(Node::Op::equal, path, std::move(value))));
}

Predicate Predicate::notEqual(FieldPath path, QVariant value)
{
    return Predicate(std::make_shared<Node>(comparison(Node::Op::notEqual, path, std::move(value))));
}

Predicate Predicate::greaterOrEqual(FieldPath path, QVariant value)
{
    return Predicate(std::make_shared<Node>(comparison(Node::Op::greaterOrEqual, path, std::move(value))));
}

Predicate Predicate::lessThan(FieldPath path, QVariant value)
{
    return Predicate(std::make_shared<Node>(comparison(Node::Op::lessThan, path, std::move(value))));
}

Predicate Predicate::lessOrEqual(FieldPath path, QVariant value)
{
    return Predicate(std::make_shared<Node>(comparison(Node::Op::lessOrEqual, path, std::move(value))));
}

Predicate Predicate::absent(FieldPath path)
{
    return Predicate(std::make_shared<Node>(comparison(Node::Op::absent, path, QVariant())));
}

Predicate Predicate::present(FieldPath path)
{
    return Predicate(std::make_shared<Node>(comparison(Node::Op::present, path, QVariant())));
}

Predicate Predicate::linkedTo(int field, const std::shared_ptr<Record>& owner)
{
    auto node = std::make_shared<Node>();
    node->op = Node::Op::linkedTo;
    node->path = {field, -1};
    node->owner = owner;
    node->ownerRow = owner ? owner->persistentId().row : 0;
    return Predicate(std::move(node));
}

Predicate Predicate::operator&&(const Predicate& other) const
{
    auto node = std::make_shared<Node>();
    node->op = Node::Op::both;
    node->left = m_node;
    node->right = other.m_node;
    return Predicate(std::move(node));
}

Predicate Predicate::operator||(const Predicate& other) const
{
    auto node = std::make_shared<Node>();
    node->op = Node::Op::either;
    node->left = m_node;
    node->right = other.m_node;
    return Predicate(std::move(node));
}

bool Predicate::matchesAll() const
{
    return m_node->op == Node::Op::all;
}

bool Predicate::usesLink(int via) const
{
    const auto walk = [via](const auto& self, const Node& node) -> bool {
        if (node.op == Node::Op::both || node.op == Node::Op::either)
            return self(self, *node.left) || self(self, *node.right);
        return node.op != Node::Op::all && node.path.via == via;
    };
    return walk(walk, *m_node);
}

void Predicate::appendSql(const Schema& schema, int entity, QString& sql, QVariantList& params) const
{
    const auto walk = [&](const auto& self, const Node& node) -> void {
        const auto parameter = [&](const QVariant& value) {
            params.append(codec::toStorage(describe(schema, entity, node.path).type, value));
            return QStringLiteral("?%1").arg(params.size());
        };
        switch (node.op) {
        case Node::Op::all:
            sql += QStringLiteral("1");
            return;
        case Node::Op::equal: {
            // Absent equals only absent. A present value is compared with =, which matches the same
            // rows here (predicates are never negated) and, unlike IS, lets SQLite start from the
            // linked record's index when the field lies behind a link, instead of reading every row.
            const QString compared = column(schema, entity, node.path);
            const QString value = parameter(node.value);
            sql += compared + (codec::bindsNull(params.constLast()) ? QStringLiteral(" IS ") : QStringLiteral(" = ")) + value;
            return;
        }
        case Node::Op::notEqual:
            sql += column(schema, entity, node.path) + QStringLiteral(" IS NOT ") + parameter(node.value);
            return;
        case Node::Op::greaterOrEqual:
            sql += column(schema, entity, node.path) + QStringLiteral(" >= ") + parameter(node.value);
            return;
        case Node::Op::lessThan:
            sql += column(schema, entity, node.path) + QStringLiteral(" < ") + parameter(node.value);
            return;
        case Node::Op::lessOrEqual:
            sql += column(schema, entity, node.path) + QStringLiteral(" <= ") + parameter(node.value);
            return;
        case Node::Op::absent:
            sql += column(schema, entity, node.path) + QStringLiteral(" IS NULL");
            return;
        case Node::Op::present:
            sql += column(schema, entity, node.path) + QStringLiteral(" IS NOT NULL");
            return;
        case Node::Op::linkedTo:
            if (node.ownerRow <= 0) {
                sql += QStringLiteral("0"); // an unsaved owner has no stored children
                return;
            }
            params.append(QVariant(node.ownerRow));
            sql += column(schema, entity, node.path) + QStringLiteral(" = ?%1").arg(params.size());
            return;
        case Node::Op::both:
        case Node::Op::either:
            sql += QStringLiteral("(");
            self(self, *node.left);
            sql += node.op == Node::Op::both ? QStringLiteral(" AND ") : QStringLiteral(" OR ");
            self(self, *node.right);
            sql += QStringLiteral(")");
            return;
        }
    };
    walk(walk, *m_node);
}

bool Predicate::matches(const Record& record) const
{
    const auto walk = [&](const auto& self, const Node& node) -> bool {
        switch (node.op) {
        case Node::Op::all:
            return true;
        case Node::Op::both:
            return self(self, *node.left) && self(self, *node.right);
        case Node::Op::either:
            return self(self, *node.left) || self(self, *node.right);
        case Node::Op::linkedTo: {
            auto current = record.linked(node.path.field);
            auto wanted = node.owner.lock();
            return current && ((wanted && current == wanted)
                               || (node.ownerRow > 0 && current->persistentId().row == node.ownerRow));
        }
        default:
            break;
        }
        const auto [value, type] = valueAt(record, node.path);
        switch (node.op) {
        case Node::Op::absent:
            return isAbsent(value);
        case Node::Op::present:
            return !isAbsent(value);
        case Node::Op::equal:
            if (isAbsent(value) || isAbsent(node.value))
                return isAbsent(value) == isAbsent(node.value);
            return codec::compare(type, value, node.value) == 0;
        case Node::Op::notEqual:
            if (isAbsent(value) || isAbsent(node.value))
                return isAbsent(value) != isAbsent(node.value);
            return codec::compare(type, value, node.value) != 0;
        case Node::Op::greaterOrEqual:
            return !isAbsent(value) && !isAbsent(node.value) && codec::compare(type, value, node.value) >= 0;
        case Node::Op::lessThan:
            return !isAbsent(value) && !isAbsent(node.value) && codec::compare(type, value, node.value) < 0;
        case Node::Op::lessOrEqual:
            return !isAbsent(value) && !isAbsent(node.value) && codec::compare(type, value, node.value) <= 0;
        default:
            return false;
        }
    };
    return walk(walk, *m_node);
}

std::pair<QVariant, FieldType> valueAt(const Record& record, FieldPath path)
{
    if (path.via < 0)
        return {record.value(path.field), record.entity().fields[static_cast<std::size_t>(path.field)].type};
    auto owner = record.linked(path.via);
    if (!owner)
        return {QVariant(), FieldType::OptionalText};
    return {owner->value(path.field), owner->entity().fields[static_cast<std::size_t>(path.field)].type};
}

} // namespace objectstore
