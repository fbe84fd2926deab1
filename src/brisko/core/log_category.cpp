#include "brisko/core/log_category.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>

#include <memory>

namespace brisko {

const QLoggingCategory& loggingCategory(const QString& name, QtMsgType severity)
{
    struct Entry {
        QByteArray name;
        std::unique_ptr<QLoggingCategory> category;
    };
    static QMutex lock;
    static QHash<QString, std::shared_ptr<Entry>> categories;
    QMutexLocker guard(&lock);
    std::shared_ptr<Entry>& entry = categories[name];
    if (!entry) {
        entry = std::make_shared<Entry>();
        entry->name = name.toUtf8();
        entry->category = std::make_unique<QLoggingCategory>(entry->name.constData(), severity);
    }
    return *entry->category;
}

} // namespace brisko
