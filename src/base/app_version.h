#pragma once
// The app's version as people and peers read it, from the project version and the build label.

#include <QString>

#include <optional>

// A development build: one whose build label is not empty. Developer self-tests and their flags, and
// forcing the setup window, are there only.
bool isDevBuild();
// "Nalto 0.1.0 (dev)", or "Nalto 0.1.0" in release builds.
QString versionText();
// The short version, followed by "+" and the build label when one is set ("0.1.0+dev"); none
// when the build carries no version.
std::optional<QString> versionLabel();
