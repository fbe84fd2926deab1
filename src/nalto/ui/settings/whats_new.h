#pragma once
// What's New: the version rules, the launch bookkeeping and what the sheet lists.
//
// The state lives in the user defaults: "lastLaunchedVersion" (the version of the last launch), and,
// while notes are due, "whatsNewVersion" (the version to show notes up to) and "whatsNewFromVersion"
// (the exclusive lower end of the versions to list; absent when there is none). The menu bar and the
// dashboard offer the pending notes; opening or dismissing that offer removes both pending keys.
// Qt Core only; main thread.

#include "nalto/ui/kit/changelog_section.h"
#include "nalto/ui/state/dashboard_state.h"
#include "nalto/system/app_settings.h"

#include <QLatin1StringView>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace platform {
class UserDefaults;
}

// How version texts ("1.4.2") are read and compared.
namespace AppInfo {

// The part versionJustBelow() writes after the lowered one; a version holding it is a placeholder.
inline constexpr std::int64_t placeholderPart = 999999;

// The text split at ".", empty pieces dropped; each piece a whole base-10 integer with an optional
// sign that fits in 64 bits. No piece, or any piece that does not read: none.
std::optional<std::vector<std::int64_t>> versionParts(const QString& text);
// Position by position, a missing position counting as 0 (1.4 equals 1.4.0): negative, zero or
// positive as `a` is below, equal to or above `b`.
int compareVersions(const std::vector<std::int64_t>& a, const std::vector<std::int64_t>& b);
// The last part above 0 lowered by one and every part after it set to 999999 (1.4.0 gives
// 1.3.999999); none when no part is above 0.
std::optional<QString> versionJustBelow(const std::vector<std::int64_t>& parts);
// Reads as a version and holds no 999999 part.
bool isPlainVersion(const QString& text);

} // namespace AppInfo

namespace WhatsNew {

inline constexpr QLatin1StringView lastLaunchedVersionKey = AppSettings::Key::lastLaunchedVersion;

// Does nothing without a running version. With a last launched version: nothing in a development
// build or for the same text; any other text (a downgrade too) records notes due with the last
// version as the lower end. Without one: nothing in a development build; a returning user gets notes
// due without a lower end; a first run only records the version. Notes still pending keep their lower
// end, or, when they have none, start just below their upper end, so updates add up into one range.
void recordLaunch(platform::UserDefaults& defaults, bool returningUser, bool isDevBuild,
                  const std::optional<QString>& shortVersion);

// The same with this build's own flag and version.
void recordLaunchForWhatsNew(platform::UserDefaults& defaults, bool returningUser);

// The sections to list for a range, in the changelog's order: those that read as a version not above
// `to` (none when `to` does not read), plus "Unreleased" when `includeUnreleased`. Of those, the ones
// above a readable `from` and the unnumbered ones; when there is no such lower end or nothing lies
// above it, the first kept section alone.
std::vector<nalto::ui::ChangelogSection> sections(const std::vector<nalto::ui::ChangelogSection>& all,
                                                         const std::optional<QString>& from, const QString& to,
                                                         bool includeUnreleased);

// "Updated from <from> to <shown>" for a plain lower end, else "Version <shown>"; the shown version
// is the version label, or the range's upper end without one.
QString subtitle(const nalto::ui::WhatsNewRange& range, const std::optional<QString>& versionLabel);

} // namespace WhatsNew
