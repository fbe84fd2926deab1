#pragma once
// Showing a file in the desktop's file manager (org.freedesktop.FileManager1).

#include "platform/bus/bus.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>

namespace platform::bus {

// The file manager's ShowItems on `bus` with the file's URL and the activation token; when no file
// manager answers, the file's folder is opened with `openUrl`. Returns at once; main thread.
void revealInFileManager(const Bus& bus, const QString& path, const QByteArray& activationToken,
                         std::function<bool(const QUrl&)> openUrl);

} // namespace platform::bus
