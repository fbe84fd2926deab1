#include "platform/objectstore/schema.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QStringList>
#include <QUuid>

namespace objectstore {

int EntityDescription::fieldIndex(const QString& fieldName) const
{
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].name == fieldName)
            return static_cast<int>(i);
    }
    return -1;
}

void Schema::finish()
{
    for (std::size_t i = 0; i < entities.size(); ++i) {
        entities[i].index = static_cast<int>(i);
        entities[i].initialValues.clear();
        for (const FieldDescription& field : entities[i].fields)
            entities[i].initialValues.push_back(initialValue(field));
    }
}

QVariant initialValue(const FieldDescription& field)
{
    return field.defaultValue.isNull() ? emptyValue(field.type) : field.defaultValue;
}

QVariant emptyValue(FieldType type)
{
    switch (type) {
    case FieldType::Text:
        return QVariant(QString());
    case FieldType::Real:
        return QVariant(0.0);
    case FieldType::Integer:
        return QVariant(qint64(0));
    case FieldType::Boolean:
        return QVariant(false);
    case FieldType::Date:
        return QVariant(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
    case FieldType::Uuid:
        return QVariant::fromValue(QUuid());
    case FieldType::TextList:
        return QVariant(QStringList());
    case FieldType::RealList:
        return QVariant::fromValue(QList<double>());
    case FieldType::TextMap:
        return QVariant::fromValue(QMap<QString, QString>());
    case FieldType::TextListMap:
        return QVariant::fromValue(QMap<QString, QStringList>());
    case FieldType::OptionalText:
    case FieldType::OptionalReal:
    case FieldType::OptionalInteger:
    case FieldType::OptionalDate:
    case FieldType::OptionalBytes:
    case FieldType::ToOne:
    case FieldType::ToMany:
        return QVariant();
    }
    return QVariant();
}

} // namespace objectstore
