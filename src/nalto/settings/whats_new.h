#pragma once
// What's New at launch: whether this launch runs a version the user has not launched before, and so
// has notes to show. The state lives in the user defaults: "lastLaunchedVersion" (the version of the
// last launch), and, while notes are due, "whatsNewVersion" (the version to show notes up to) and
// "whatsNewFromVersion" (the version to list changes from). Main thread.

#include "nalto/system/app_settings.h"

#include <QLatin1StringView>
#include <QString>

#include <optional>

namespace platform {
class UserDefaults;
}

namespace WhatsNew {

inline constexpr QLatin1StringView lastLaunchedVersionKey = AppSettings::Key::lastLaunchedVersion;

// Does nothing in a development build or without a short version. The same version as last time
// changes nothing. Another version, or none recorded at a returning user's launch, marks the notes as
// due: "whatsNewVersion" becomes this version and "whatsNewFromVersion" the start of a range still
// pending, else the last launched version (removed when there is none). Last, "lastLaunchedVersion"
// becomes this version; at a first run (not a returning user, no version recorded) that is all.
void recordLaunch(platform::UserDefaults& defaults, bool returningUser, bool isDevBuild,
                  const std::optional<QString>& shortVersion);

// The same with this build's own flag and version.
void recordLaunchForWhatsNew(platform::UserDefaults& defaults, bool returningUser);

} // namespace WhatsNew
