#include "platform/power/power_supply_folder.h"

#include <QDir>
#include <QFile>

namespace platform::power {

namespace {

QString readLine(const QDir& folder, const QString& name)
{
    QFile file(folder.filePath(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readLine(256)).trimmed();
}

} // namespace

std::vector<PowerSupplyEntry> readPowerSupplies(const QString& root)
{
    std::vector<PowerSupplyEntry> entries;
    const QDir rootDir(root);
    // The kernel's entries are symbolic links to the devices' folders.
    const QStringList names = rootDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        const QDir folder(rootDir.filePath(name));
        PowerSupplyEntry entry;
        entry.name = name;
        entry.type = readLine(folder, QStringLiteral("type"));
        const QString online = readLine(folder, QStringLiteral("online"));
        if (!online.isEmpty())
            entry.online = online != QLatin1String("0");
        entry.status = readLine(folder, QStringLiteral("status"));
        entry.scope = readLine(folder, QStringLiteral("scope"));
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace platform::power
