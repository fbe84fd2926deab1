#pragma once
// The first line of a small kernel attribute file, trimmed; empty when the file cannot be read.

#include <QDir>
#include <QString>

namespace platform::power {

QString readSysfsLine(const QDir& folder, const QString& name);

} // namespace platform::power
