#include "platform/objectstore/value_codec.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QStringList>
#include <QUuid>
#include <algorithm>
#include <cstring>

namespace objectstore::codec {

namespace {

QString jsonText(const QJsonDocument& document)
{
    return QString::fromUtf8(document.toJson(QJsonDocument::Compact));
}

QJsonDocument parseJson(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8());
}

QString columnText(const platform::sqlite::Statement& statement, int column)
{
    return statement.text(column).value_or(QString());
}

// Whether a list or map column holds the empty list or map ("[]" or "{}"), as most stored ones do:
// they read as the empty value of their kind without a trip through the JSON reader.
bool holdsEmptyJson(const platform::sqlite::Statement& statement, int column)
{
    if (statement.byteCount(column) != 2)
        return false;
    const QByteArray bytes = statement.bytes(column);
    return bytes == "[]" || bytes == "{}";
}

} // namespace

QVariant toStorage(FieldType type, const QVariant& value)
{
    if (value.isNull() && type != FieldType::Text && type != FieldType::TextList && type != FieldType::TextMap
        && type != FieldType::TextListMap && type != FieldType::RealList)
        return QVariant();
    switch (type) {
    case FieldType::Text:
    case FieldType::OptionalText:
        return QVariant(value.toString());
    case FieldType::Real:
    case FieldType::OptionalReal:
        return QVariant(value.toDouble());
    case FieldType::Integer:
    case FieldType::OptionalInteger:
    case FieldType::ToOne:
        return QVariant(value.toLongLong());
    case FieldType::Boolean:
        return QVariant(qint64(value.toBool() ? 1 : 0));
    case FieldType::Date:
    case FieldType::OptionalDate:
        return QVariant(value.toDateTime().toMSecsSinceEpoch());
    case FieldType::Uuid:
        return QVariant(value.value<QUuid>().toString(QUuid::WithoutBraces).toUpper());
    case FieldType::OptionalBytes:
        return QVariant(value.toByteArray());
    case FieldType::TextList:
        return QVariant(jsonText(QJsonDocument(QJsonArray::fromStringList(value.toStringList()))));
    case FieldType::RealList: {
        QJsonArray array;
        for (double d : value.value<QList<double>>())
            array.append(d);
        return QVariant(jsonText(QJsonDocument(array)));
    }
    case FieldType::TextMap: {
        QJsonObject object;
        const auto map = value.value<QMap<QString, QString>>();
        for (auto it = map.begin(); it != map.end(); ++it)
            object.insert(it.key(), it.value());
        return QVariant(jsonText(QJsonDocument(object)));
    }
    case FieldType::TextListMap: {
        QJsonObject object;
        const auto map = value.value<QMap<QString, QStringList>>();
        for (auto it = map.begin(); it != map.end(); ++it)
            object.insert(it.key(), QJsonArray::fromStringList(it.value()));
        return QVariant(jsonText(QJsonDocument(object)));
    }
    case FieldType::ToMany:
        return QVariant();
    }
    return QVariant();
}

bool bindsNull(const QVariant& storage)
{
    if (storage.isNull() && storage.typeId() != QMetaType::QString)
        return true;
    switch (storage.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Double:
    case QMetaType::QString:
    case QMetaType::QByteArray:
        return false;
    default:
        return true;
    }
}

brisko::Status<platform::sqlite::Error> bind(platform::sqlite::Statement& statement, int index, const QVariant& storage)
{
    if (bindsNull(storage))
        return statement.bindNull(index);
    switch (storage.typeId()) {
    case QMetaType::LongLong:
        return statement.bindInteger(index, storage.toLongLong());
    case QMetaType::Double:
        return statement.bindReal(index, storage.toDouble());
    case QMetaType::QString:
        return statement.bindText(index, storage.toString());
    case QMetaType::QByteArray:
        return statement.bindBytes(index, storage.toByteArray());
    default:
        return statement.bindNull(index);
    }
}

QVariant readColumn(const platform::sqlite::Statement& statement, int column, FieldType type)
{
    if (statement.isNull(column))
        return emptyValue(type);
    const bool json = type == FieldType::TextList || type == FieldType::RealList || type == FieldType::TextMap ||
                      type == FieldType::TextListMap;
    if (json && holdsEmptyJson(statement, column))
        return emptyValue(type);
    switch (type) {
    case FieldType::Text:
    case FieldType::OptionalText:
        return QVariant(columnText(statement, column));
    case FieldType::Real:
    case FieldType::OptionalReal:
        return QVariant(statement.real(column));
    case FieldType::Integer:
    case FieldType::OptionalInteger:
    case FieldType::ToOne:
        return QVariant(static_cast<qint64>(statement.integer(column)));
    case FieldType::Boolean:
        return QVariant(statement.integer(column) != 0);
    case FieldType::Date:
    case FieldType::OptionalDate:
        return QVariant(QDateTime::fromMSecsSinceEpoch(statement.integer(column), Qt::UTC));
    case FieldType::Uuid:
        return QVariant::fromValue(QUuid::fromString(columnText(statement, column)));
    case FieldType::OptionalBytes:
        return QVariant(statement.bytes(column));
    case FieldType::TextList: {
        QStringList list;
        for (const QJsonValue& v : parseJson(columnText(statement, column)).array())
            list.append(v.toString());
        return QVariant(list);
    }
    case FieldType::RealList: {
        QList<double> list;
        for (const QJsonValue& v : parseJson(columnText(statement, column)).array())
            list.append(v.toDouble());
        return QVariant::fromValue(list);
    }
    case FieldType::TextMap: {
        QMap<QString, QString> map;
        const QJsonObject object = parseJson(columnText(statement, column)).object();
        for (auto it = object.begin(); it != object.end(); ++it)
            map.insert(it.key(), it.value().toString());
        return QVariant::fromValue(map);
    }
    case FieldType::TextListMap: {
        QMap<QString, QStringList> map;
        const QJsonObject object = parseJson(columnText(statement, column)).object();
        for (auto it = object.begin(); it != object.end(); ++it) {
            QStringList list;
            for (const QJsonValue& v : it.value().toArray())
                list.append(v.toString());
            map.insert(it.key(), list);
        }
        return QVariant::fromValue(map);
    }
    case FieldType::ToMany:
        return QVariant();
    }
    return QVariant();
}

int compare(FieldType type, const QVariant& a, const QVariant& b)
{
    const QVariant x = toStorage(type, a);
    const QVariant y = toStorage(type, b);
    const bool xNull = x.isNull() && x.typeId() != QMetaType::QString;
    const bool yNull = y.isNull() && y.typeId() != QMetaType::QString;
    if (xNull || yNull)
        return xNull == yNull ? 0 : (xNull ? -1 : 1);
    switch (x.typeId()) {
    case QMetaType::LongLong: {
        const qint64 p = x.toLongLong(), q = y.toLongLong();
        return p < q ? -1 : (p > q ? 1 : 0);
    }
    case QMetaType::Double: {
        const double p = x.toDouble(), q = y.toDouble();
        return p < q ? -1 : (p > q ? 1 : 0);
    }
    case QMetaType::QString: {
        // UTF-8 byte order is code point order, which is how the file compares texts.
        const QByteArray p = x.toString().toUtf8(), q = y.toString().toUtf8();
        const int c = std::memcmp(p.constData(), q.constData(), static_cast<std::size_t>(std::min(p.size(), q.size())));
        if (c != 0)
            return c < 0 ? -1 : 1;
        return p.size() < q.size() ? -1 : (p.size() > q.size() ? 1 : 0);
    }
    case QMetaType::QByteArray: {
        const QByteArray p = x.toByteArray(), q = y.toByteArray();
        return p < q ? -1 : (p > q ? 1 : 0);
    }
    default:
        return 0;
    }
}

const char* columnType(FieldType type)
{
    switch (type) {
    case FieldType::Real:
    case FieldType::OptionalReal:
        return "REAL";
    case FieldType::Integer:
    case FieldType::OptionalInteger:
    case FieldType::Boolean:
    case FieldType::Date:
    case FieldType::OptionalDate:
    case FieldType::ToOne:
        return "INTEGER";
    case FieldType::OptionalBytes:
        return "BLOB";
    default:
        return "TEXT";
    }
}

} // namespace objectstore::codec
