#pragma once
// The six permissions the app depends on, with what every view that asks for one shares: the
// section of the web site's help page that explains it, the "Why?" link to that section, the
// desktop's settings pane for it, and the opener of web links.

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

// Declared in this order; the raw value names the section of the help page.
enum class PermissionHelp {
    microphone,      // "microphone"
    systemAudio,     // "system-audio"
    calendar,        // "calendar"
    notifications,   // "notifications"
    accessibility,   // "accessibility"
    screenRecording, // "screen-recording"
};

QString rawValue(PermissionHelp permission);
// The case of a raw value; any other text gives none.
std::optional<PermissionHelp> permissionHelp(const QString& rawValue);
// https://<web host>/permissions#<raw value>
QUrl helpURL(PermissionHelp permission);
// The web site's name as texts show it (its host).
QString webSiteName();
// https://<web host>/recording: the page that explains how the recording works, which the chat
// message and the reminder's explanation name.
QString recordingPageURL();

// The "Why?" link that stands beside a permission's settings button: a view shows `label()` as a
// link to `url()` with `toolTip()` as its hover text (`html()` is the same as a rich-text anchor).
struct PermissionWhyLink {
    PermissionHelp permission;

    QString label() const { return QStringLiteral("Why?"); }
    QUrl url() const { return helpURL(permission); }
    QString toolTip() const;
    QString html() const;
};

// How a settings pane or a link is opened; tests pass their own to see what would be started.
struct DesktopOpeners {
    // Starts a program without a shell and without waiting; false when it could not be started.
    std::function<bool(const QString& program, const QStringList& arguments)> startDetached;
    std::function<bool(const QUrl& url)> openUrl;
};
// QProcess::startDetached and QDesktopServices::openUrl.
DesktopOpeners systemOpeners();

// The program and arguments that open a permission's pane on a desktop (XDG_CURRENT_DESKTOP's
// value, a colon-separated list); none when that desktop has no such pane or is not known.
struct SettingsCommand {
    QString program;
    QStringList arguments;
    bool operator==(const SettingsCommand&) const = default;
};
std::optional<SettingsCommand> settingsCommand(PermissionHelp permission, const QString& desktop);
QString currentDesktop();

// Opens the desktop's settings pane for the permission; where there is no pane or its program does
// not start, the permission's section of the help page opens instead.
void openSettings(PermissionHelp permission, const QString& desktop = currentDesktop(),
                  const DesktopOpeners& openers = systemOpeners());

// Opens a web link (http or https, with a host) in the user's browser; any other text does nothing.
void openURLString(const QString& text, const std::function<bool(const QUrl& url)>& openUrl = systemOpeners().openUrl);
