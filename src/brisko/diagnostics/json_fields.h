#pragma once
// Writing and reading the keys of the report records (internal to this module). Writing leaves an
// absent optional out; reading notes the first key that is missing or of the wrong type, and every
// later read of the same object then gives an empty value.

#include "brisko/diagnostics/report_decode_error.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <optional>

namespace brisko::diagnostics::json {

void put(QJsonObject& object, const QString& key, const std::optional<QString>& value);
void put(QJsonObject& object, const QString& key, const std::optional<double>& value);
void put(QJsonObject& object, const QString& key, const std::optional<bool>& value);

class Fields {
public:
    // `where` names the object in errors ("steps[2]"), empty for the outermost one.
    Fields(const QJsonObject& object, QString where);

    QString text(const QString& key);
    std::optional<QString> optionalText(const QString& key);
    double number(const QString& key);
    std::optional<double> optionalNumber(const QString& key);
    // A number without a fractional part.
    std::int64_t integer(const QString& key);
    std::optional<bool> optionalBool(const QString& key);
    QJsonArray array(const QString& key);
    std::optional<QJsonObject> optionalObject(const QString& key);

    // The path of a key of this object, for nested records and their errors.
    QString path(const QString& key) const;
    void fail(ReportDecodeError::Kind kind, const QString& key);
    const std::optional<ReportDecodeError>& error() const { return m_error; }

private:
    // The value when present (null counts as absent) and of `type`; notes a missing key when
    // `required`, and a value of another type.
    std::optional<QJsonValue> value(const QString& key, bool required, QJsonValue::Type type);

    QJsonObject m_object;
    QString m_where;
    std::optional<ReportDecodeError> m_error;
};

} // namespace brisko::diagnostics::json
