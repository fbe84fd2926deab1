#pragma once
// The call platform of a meeting, stored by its raw text.

#include <QString>
#include <optional>

enum class Platform { zoom, meet, slackHuddle, unknown };

inline QString rawValue(Platform platform)
{
    switch (platform) {
    case Platform::zoom:
        return QStringLiteral("zoom");
    case Platform::meet:
        return QStringLiteral("meet");
    case Platform::slackHuddle:
        return QStringLiteral("slackHuddle");
    case Platform::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

// Any text but the four raw texts gives no platform.
inline std::optional<Platform> platformFromRaw(const QString& raw)
{
    for (Platform p : {Platform::zoom, Platform::meet, Platform::slackHuddle, Platform::unknown}) {
        if (raw == rawValue(p))
            return p;
    }
    return std::nullopt;
}
