#include "brisko/diagnostics/json_value.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace brisko::diagnostics {

JSONValue::JSONValue(QJsonValue value)
    : m_value(value.isUndefined() ? QJsonValue(QJsonValue::Null) : std::move(value))
{
}

std::optional<JSONValue> JSONValue::parse(const QByteArray& text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error == QJsonParseError::NoError) {
        if (document.isObject())
            return JSONValue(document.object());
        return JSONValue(document.array());
    }
    // Qt's document holds only an object or an array at the top; a bare value is read as the one
    // element of an array around it.
    const QByteArray trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.front() == '{' || trimmed.front() == '[')
        return std::nullopt;
    const QJsonDocument wrapped = QJsonDocument::fromJson("[" + trimmed + "\n]", &error);
    if (error.error != QJsonParseError::NoError || wrapped.array().size() != 1)
        return std::nullopt;
    return JSONValue(wrapped.array().at(0));
}

QByteArray JSONValue::toJson() const
{
    if (m_value.isObject())
        return QJsonDocument(m_value.toObject()).toJson(QJsonDocument::Compact);
    if (m_value.isArray())
        return QJsonDocument(m_value.toArray()).toJson(QJsonDocument::Compact);
    QByteArray wrapped = QJsonDocument(QJsonArray{m_value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

JSONValue::Kind JSONValue::kind() const
{
    switch (m_value.type()) {
    case QJsonValue::Bool:
        return Kind::boolean;
    case QJsonValue::Double:
        return Kind::number;
    case QJsonValue::String:
        return Kind::string;
    case QJsonValue::Array:
        return Kind::array;
    case QJsonValue::Object:
        return Kind::object;
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return Kind::null;
}

bool JSONValue::equal(const QJsonValue& a, const QJsonValue& b)
{
    if (a.type() != b.type())
        return false;
    switch (a.type()) {
    case QJsonValue::Double:
        return a.toDouble() == b.toDouble();
    case QJsonValue::Array: {
        const QJsonArray left = a.toArray();
        const QJsonArray right = b.toArray();
        if (left.size() != right.size())
            return false;
        for (qsizetype i = 0; i < left.size(); ++i)
            if (!equal(left.at(i), right.at(i)))
                return false;
        return true;
    }
    case QJsonValue::Object: {
        const QJsonObject left = a.toObject();
        const QJsonObject right = b.toObject();
        if (left.size() != right.size())
            return false;
        for (auto it = left.begin(); it != left.end(); ++it) {
            const auto other = right.constFind(it.key());
            if (other == right.constEnd() || !equal(it.value(), other.value()))
                return false;
        }
        return true;
    }
    default:
        return a == b;
    }
}

} // namespace brisko::diagnostics
