#include "nalto/ui/settings/whats_new.h"

#include "base/app_version.h"
#include "base/build_info.h"
#include "nalto/system/app_settings.h"
#include "platform/defaults/user_defaults.h"

#include <algorithm>
#include <limits>

namespace AppInfo {
namespace {

// A whole base-10 integer with an optional sign; ASCII digits only, no spaces, no overflow.
std::optional<std::int64_t> integerPiece(QStringView piece)
{
    bool negative = false;
    if (!piece.isEmpty() && (piece.front() == u'+' || piece.front() == u'-')) {
        negative = piece.front() == u'-';
        piece = piece.sliced(1);
    }
    if (piece.isEmpty())
        return std::nullopt;
    // Accumulated as a negative number, which reaches the lowest value too.
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    std::int64_t value = 0;
    for (QChar c : piece) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c.unicode() - u'0';
        if (value < (lowest + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == lowest)
            return std::nullopt;
        value = -value;
    }
    return value;
}

} // namespace

std::optional<std::vector<std::int64_t>> versionParts(const QString& text)
{
    std::vector<std::int64_t> parts;
    for (QStringView piece : QStringView(text).split(u'.', Qt::SkipEmptyParts)) {
        const std::optional<std::int64_t> part = integerPiece(piece);
        if (!part)
            return std::nullopt;
        parts.push_back(*part);
    }
    if (parts.empty())
        return std::nullopt;
    return parts;
}

int compareVersions(const std::vector<std::int64_t>& a, const std::vector<std::int64_t>& b)
{
    const size_t count = std::max(a.size(), b.size());
    for (size_t i = 0; i < count; ++i) {
        const std::int64_t left = i < a.size() ? a[i] : 0;
        const std::int64_t right = i < b.size() ? b[i] : 0;
        if (left != right)
            return left < right ? -1 : 1;
    }
    return 0;
}

std::optional<QString> versionJustBelow(const std::vector<std::int64_t>& parts)
{
    const auto last = std::find_if(parts.rbegin(), parts.rend(), [](std::int64_t part) { return part > 0; });
    if (last == parts.rend())
        return std::nullopt;
    std::vector<std::int64_t> lowered = parts;
    const size_t index = size_t(parts.rend() - last) - 1;
    lowered[index] -= 1;
    for (size_t i = index + 1; i < lowered.size(); ++i)
        lowered[i] = placeholderPart;
    QStringList pieces;
    for (std::int64_t part : lowered)
        pieces << QString::number(part);
    return pieces.join(u'.');
}

bool isPlainVersion(const QString& text)
{
    const auto parts = versionParts(text);
    return parts && std::find(parts->begin(), parts->end(), placeholderPart) == parts->end();
}

} // namespace AppInfo

namespace WhatsNew {

void recordLaunch(platform::UserDefaults& defaults, bool returningUser, bool isDevBuild,
                  const std::optional<QString>& shortVersion)
{
    if (!shortVersion || shortVersion->isEmpty())
        return;
    const std::optional<QString> last = AppSettings::lastLaunchedVersion(defaults);
    if (isDevBuild || (last && *last == *shortVersion))
        return;
    if (!last && !returningUser) {
        // A new user is shown no notes.
        defaults.set(lastLaunchedVersionKey, *shortVersion);
        return;
    }
    std::optional<QString> from = last;
    if (const std::optional<QString> pendingTo = AppSettings::whatsNewVersion(defaults)) {
        // Notes not yet opened keep their start; without one they start at their own upper end.
        from = AppSettings::whatsNewFromVersion(defaults);
        if (!from) {
            const auto parts = AppInfo::versionParts(*pendingTo);
            from = parts ? AppInfo::versionJustBelow(*parts) : std::nullopt;
        }
    }
    if (from)
        defaults.set(AppSettings::Key::whatsNewFromVersion, *from);
    else
        defaults.remove(AppSettings::Key::whatsNewFromVersion);
    defaults.set(AppSettings::Key::whatsNewVersion, *shortVersion);
    defaults.set(lastLaunchedVersionKey, *shortVersion);
}

void recordLaunchForWhatsNew(platform::UserDefaults& defaults, bool returningUser)
{
    const QString version = QString::fromUtf8(BuildInfo::version);
    recordLaunch(defaults, returningUser, isDevBuild(), version.isEmpty() ? std::nullopt : std::optional(version));
}

std::vector<nalto::ui::ChangelogSection> sections(const std::vector<nalto::ui::ChangelogSection>& all,
                                                         const std::optional<QString>& from, const QString& to,
                                                         bool includeUnreleased)
{
    const auto upper = AppInfo::versionParts(to);
    std::vector<nalto::ui::ChangelogSection> kept;
    for (const auto& section : all) {
        const auto parts = AppInfo::versionParts(section.version);
        if ((parts && upper && AppInfo::compareVersions(*parts, *upper) <= 0)
            || (includeUnreleased && section.version == u"Unreleased"))
            kept.push_back(section);
    }
    if (const auto lower = from ? AppInfo::versionParts(*from) : std::nullopt) {
        std::vector<nalto::ui::ChangelogSection> above;
        for (const auto& section : kept) {
            const auto parts = AppInfo::versionParts(section.version);
            if (!parts || AppInfo::compareVersions(*parts, *lower) > 0)
                above.push_back(section);
        }
        if (!above.empty())
            return above;
    }
    if (kept.empty())
        return {};
    return {kept.front()};
}

QString subtitle(const nalto::ui::WhatsNewRange& range, const std::optional<QString>& versionLabel)
{
    const QString shown = versionLabel.value_or(range.to);
    if (range.from && AppInfo::isPlainVersion(*range.from))
        return QStringLiteral("Updated from ") + *range.from + QStringLiteral(" to ") + shown;
    return QStringLiteral("Version ") + shown;
}

} // namespace WhatsNew
