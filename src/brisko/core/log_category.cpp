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
    // Never destroyed: callers keep the references handed out, and threads still running while the
    // process exits may log through them after static destructors have run.
    static QMutex& lock = *new QMutex;
    static auto& categories = *new QHash<QString, std::shared_ptr<Entry>>;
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
