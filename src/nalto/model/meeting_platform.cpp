#include "nalto/model/meeting_platform.h"

#include "base/raw_value.h"

QString rawValue(Platform platform)
{
    switch (platform) {
    case Platform::Zoom:
        return QStringLiteral("zoom");
    case Platform::Meet:
        return QStringLiteral("meet");
    case Platform::SlackHuddle:
        return QStringLiteral("slackHuddle");
    case Platform::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

std::optional<Platform> platformFromRaw(const QString& raw)
{
    return brisko::fromRawValue(raw, {Platform::Zoom, Platform::Meet, Platform::SlackHuddle, Platform::Unknown},
                                rawValue);
}

Platform platformFromStored(const QString& raw)
{
    return platformFromRaw(raw).value_or(Platform::Unknown);
}

std::optional<QString> platformName(Platform platform)
{
    switch (platform) {
    case Platform::Zoom:
        return QStringLiteral("Zoom");
    case Platform::Meet:
        return QStringLiteral("Google Meet");
    case Platform::SlackHuddle:
        return QStringLiteral("Slack huddle");
    case Platform::Unknown:
        break;
    }
    return std::nullopt;
}
