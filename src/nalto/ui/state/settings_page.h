#pragma once
// The settings window's pages, in the order of its sidebar.

#include <QString>
#include <optional>

namespace nalto::ui {

enum class SettingsPage { general, account, transcription, summaries, mcp, info };

// The page's case name ("general", …, "info").
QString rawValue(SettingsPage page);
std::optional<SettingsPage> settingsPageFromRaw(const QString& raw);

} // namespace nalto::ui
