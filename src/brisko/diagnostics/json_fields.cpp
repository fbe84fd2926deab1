#include "brisko/diagnostics/json_fields.h"

#include <cmath>

namespace brisko::diagnostics {

QString ReportDecodeError::description() const
{
    switch (kind) {
    case Kind::missingKey:
        return QStringLiteral("A stored performance report could not be read: \"%1\" is missing.").arg(key);
    case Kind::wrongType:
        return QStringLiteral("A stored performance report could not be read: \"%1\" has the wrong type.").arg(key);
    case Kind::unknownOutcome:
        return QStringLiteral("A stored performance report could not be read: \"%1\" is not a known outcome.").arg(key);
    }
    return {};
}

namespace json {

void put(QJsonObject& object, const QString& key, const std::optional<QString>& value)
{
    if (value)
        object.insert(key, *value);
}

void put(QJsonObject& object, const QString& key, const std::optional<double>& value)
{
    if (value)
        object.insert(key, *value);
}

void put(QJsonObject& object, const QString& key, const std::optional<bool>& value)
{
    if (value)
        object.insert(key, *value);
}

Fields::Fields(const QJsonObject& object, QString where)
    : m_object(object)
    , m_where(std::move(where))
{
}

QString Fields::path(const QString& key) const
{
    return m_where.isEmpty() ? key : m_where + QLatin1Char('.') + key;
}

void Fields::fail(ReportDecodeError::Kind kind, const QString& key)
{
    if (!m_error)
        m_error = ReportDecodeError{kind, path(key)};
}

std::optional<QJsonValue> Fields::value(const QString& key, bool required, QJsonValue::Type type)
{
    if (m_error)
        return std::nullopt;
    const QJsonValue found = m_object.value(key);
    if (found.isUndefined() || found.isNull()) {
        if (required)
            fail(ReportDecodeError::Kind::missingKey, key);
        return std::nullopt;
    }
    if (found.type() != type) {
        fail(ReportDecodeError::Kind::wrongType, key);
        return std::nullopt;
    }
    return found;
}

QString Fields::text(const QString& key)
{
    const auto found = value(key, true, QJsonValue::String);
    return found ? found->toString() : QString();
}

std::optional<QString> Fields::optionalText(const QString& key)
{
    const auto found = value(key, false, QJsonValue::String);
    return found ? std::optional(found->toString()) : std::nullopt;
}

double Fields::number(const QString& key)
{
    const auto found = value(key, true, QJsonValue::Double);
    return found ? found->toDouble() : 0;
}

std::optional<double> Fields::optionalNumber(const QString& key)
{
    const auto found = value(key, false, QJsonValue::Double);
    return found ? std::optional(found->toDouble()) : std::nullopt;
}

std::int64_t Fields::integer(const QString& key)
{
    const auto found = value(key, true, QJsonValue::Double);
    if (!found)
        return 0;
    if (const double number = found->toDouble(); std::trunc(number) != number) {
        fail(ReportDecodeError::Kind::wrongType, key);
        return 0;
    }
    return found->toInteger();
}

std::optional<bool> Fields::optionalBool(const QString& key)
{
    const auto found = value(key, false, QJsonValue::Bool);
    return found ? std::optional(found->toBool()) : std::nullopt;
}

QJsonArray Fields::array(const QString& key)
{
    const auto found = value(key, true, QJsonValue::Array);
    return found ? found->toArray() : QJsonArray();
}

std::optional<QJsonObject> Fields::optionalObject(const QString& key)
{
    const auto found = value(key, false, QJsonValue::Object);
    return found ? std::optional(found->toObject()) : std::nullopt;
}

} // namespace json
} // namespace brisko::diagnostics
