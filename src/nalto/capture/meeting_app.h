#pragma once
// The meeting apps Nalto recognises and the call platforms they map to. On Linux a process is
// known by its identity: its Flatpak or Snap application id when it runs in one, else the file
// name of its executable ("zoom", "chrome", "us.zoom.Zoom"). The table keeps one row per app;
// Firefox holds the place of the other platform browser.

#include "nalto/model/meeting_platform.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

struct AudioProcess;

struct MeetingApp {
    QString name;
    Platform platform = Platform::Unknown;
    QStringList identityPrefixes; // process identities that belong to the app
    QString diagnosticsName;

    bool operator==(const MeetingApp&) const = default;

    // An identity belongs to the app when it equals one of its prefixes or continues one with ".".
    bool matches(const QString& identity) const;

    static const std::vector<MeetingApp>& table();
    // The first row (in table order) that the identity belongs to.
    static std::optional<MeetingApp> matching(const QString& identity);
    // The performance report's label of the app that holds the microphone: a meeting app's
    // diagnostics name, else a label of the other call-capable apps, "other", or "none".
    static QString sourceLabel(const std::vector<AudioProcess>& processes, int excludingPID);
};

// The membership rule on its own.
bool belongsTo(const QString& identity, const QString& prefix);
