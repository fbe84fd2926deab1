#include "brisko/diagnostics/diagnostics_policy.h"

#include "platform/defaults/user_defaults.h"

#include <QFileInfo>
#include <QStringList>

#include <cstdlib>

namespace brisko::diagnostics {

QString systemSettingsFile()
{
    const char* dirs = std::getenv("XDG_CONFIG_DIRS");
    QStringList folders = QString::fromLocal8Bit(dirs ? dirs : "").split(u':', Qt::SkipEmptyParts);
    if (folders.isEmpty())
        folders << QStringLiteral("/etc/xdg");
    // The first folder listed is the most important one.
    for (const QString& folder : folders) {
        const QString path = folder + QStringLiteral("/app.nalto/Nalto.conf");
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}

bool diagnosticsDisabledByPolicy()
{
    const QString path = systemSettingsFile();
    return !path.isEmpty() && platform::UserDefaults(path).boolValue(QStringLiteral("DiagnosticsDisabled"));
}

} // namespace brisko::diagnostics
