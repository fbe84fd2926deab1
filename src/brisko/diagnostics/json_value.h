#pragma once
// One JSON value as the diagnostics queue keeps it: a tree over Qt's JSON classes in which every
// number is a double. True and false are Booleans, never numbers, and a number is never read from a
// text. An integer beyond 2^53 therefore does not survive a read and write unchanged.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace brisko::diagnostics {

class JSONValue {
public:
    enum class Kind { null, boolean, number, string, array, object };

    JSONValue() = default; // null
    // Any Qt JSON value; undefined reads as null.
    explicit JSONValue(QJsonValue value);
    JSONValue(QJsonObject object) : m_value(std::move(object)) {}
    JSONValue(QJsonArray array) : m_value(std::move(array)) {}

    // One JSON value from UTF-8 text (any value, also a bare number or text); none when the text is
    // not exactly one JSON value.
    static std::optional<JSONValue> parse(const QByteArray& text);
    // Compact UTF-8 JSON.
    QByteArray toJson() const;

    Kind kind() const;
    bool isObject() const { return m_value.isObject(); }
    bool isArray() const { return m_value.isArray(); }
    bool isString() const { return m_value.isString(); }

    // The value when it is of that kind, else the empty value of the kind.
    bool boolean() const { return m_value.toBool(); }
    double number() const { return m_value.toDouble(); }
    QString string() const { return m_value.toString(); }
    QJsonArray array() const { return m_value.toArray(); }
    QJsonObject object() const { return m_value.toObject(); }
    const QJsonValue& json() const { return m_value; }

    // Same kind and equal contents; numbers compare as doubles, objects key by key.
    friend bool operator==(const JSONValue& a, const JSONValue& b) { return equal(a.m_value, b.m_value); }

private:
    static bool equal(const QJsonValue& a, const QJsonValue& b);

    QJsonValue m_value = QJsonValue(QJsonValue::Null);
};

} // namespace brisko::diagnostics
