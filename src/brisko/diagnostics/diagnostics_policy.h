#pragma once
// The organisation's policy on diagnostics: "DiagnosticsDisabled" in the app's system-wide settings
// file, app.nalto/Nalto.conf in the first folder of XDG_CONFIG_DIRS that holds one (/etc/xdg when the
// variable is unset). It is never read from the user's own settings, so a user cannot lift it. When
// it is on nothing is collected, queued or sent.

#include <QString>

namespace brisko::diagnostics {

// The system-wide settings file in force; empty when there is none.
QString systemSettingsFile();
// Read anew on every call (any thread).
bool diagnosticsDisabledByPolicy();

} // namespace brisko::diagnostics
