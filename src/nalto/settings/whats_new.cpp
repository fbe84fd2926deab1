#include "nalto/settings/whats_new.h"

#include "base/app_version.h"
#include "base/build_info.h"
#include "nalto/system/app_settings.h"
#include "platform/defaults/user_defaults.h"

namespace WhatsNew {

void recordLaunch(platform::UserDefaults& defaults, bool returningUser, bool isDevBuild,
                  const std::optional<QString>& shortVersion)
{
    if (isDevBuild || !shortVersion || shortVersion->isEmpty())
        return;
    const std::optional<QString> last = defaults.stringValue(lastLaunchedVersionKey);
    if (last && *last == *shortVersion)
        return;
    if (last || returningUser) {
        // A range still pending keeps its start: the user sees every change since the notes last shown.
        const std::optional<QString> pendingFrom = defaults.contains(AppSettings::Key::whatsNewVersion)
                                                       ? defaults.stringValue(AppSettings::Key::whatsNewFromVersion)
                                                       : std::nullopt;
        const std::optional<QString> from = pendingFrom ? pendingFrom : last;
        defaults.set(AppSettings::Key::whatsNewVersion, *shortVersion);
        if (from)
            defaults.set(AppSettings::Key::whatsNewFromVersion, *from);
        else
            defaults.remove(AppSettings::Key::whatsNewFromVersion);
    }
    defaults.set(lastLaunchedVersionKey, *shortVersion);
}

void recordLaunchForWhatsNew(platform::UserDefaults& defaults, bool returningUser)
{
    const QString version = QString::fromUtf8(BuildInfo::version);
    recordLaunch(defaults, returningUser, isDevBuild(), version.isEmpty() ? std::nullopt : std::optional(version));
}

} // namespace WhatsNew
