#pragma once
// The call platforms a meeting can take place on, and their stored texts.

#include <QString>

#include <optional>

enum class Platform { Zoom, Meet, SlackHuddle, Unknown };

QString rawValue(Platform platform);
// Exactly "zoom", "meet", "slackHuddle" or "unknown"; anything else is none.
std::optional<Platform> platformFromRaw(const QString& raw);
// For stored meetings: an unrecognised text reads as unknown.
Platform platformFromStored(const QString& raw);
// The platform's name as the user knows it ("Zoom", "Google Meet", "Slack huddle"); none for unknown.
std::optional<QString> platformName(Platform platform);
