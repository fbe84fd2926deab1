#include "platform/bus/file_manager.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>

namespace platform::bus {

void revealInFileManager(const Bus& bus, const QString& path, const QByteArray& activationToken,
                         std::function<bool(const QUrl&)> openUrl)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString::fromUtf8(activationToken);
    auto* watcher = new QDBusPendingCallWatcher(bus.connection().asyncCall(call), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [watcher, path, openUrl = std::move(openUrl)] {
                         if (watcher->isError())
                             openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
                         watcher->deleteLater();
                     });
}

} // namespace platform::bus
