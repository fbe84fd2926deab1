#pragma once
// Logging categories whose names are made at run time ("<app id>.MCP", "<subsystem>.Diagnostics"):
// a category keeps a pointer to its name, so each is made once per name and kept for the process.

#include <QLoggingCategory>
#include <QString>

namespace brisko {

// The category of that name, made on first use with messages from `severity` up enabled; any thread.
const QLoggingCategory& loggingCategory(const QString& name, QtMsgType severity = QtDebugMsg);

} // namespace brisko
