#include "nalto/system/permission_help.h"

#include "base/build_info.h"
#include "base/log.h"

#include <QDesktopServices>
#include <QProcess>

#include <array>

namespace {

struct PermissionEntry {
    PermissionHelp permission;
    const char* raw;
    const char* gnomePanel; // gnome-control-center's panel, or nullptr
    const char* kdeModule;  // systemsettings' module, or nullptr
};

// Calendars and screen recording have no pane of their own on these desktops.
constexpr std::array<PermissionEntry, 6> entries{{
    {PermissionHelp::microphone, "microphone", "microphone", "kcm_pulseaudio"},
    {PermissionHelp::systemAudio, "system-audio", "sound", "kcm_pulseaudio"},
    {PermissionHelp::calendar, "calendar", nullptr, nullptr},
    {PermissionHelp::notifications, "notifications", "notifications", "kcm_notifications"},
    {PermissionHelp::accessibility, "accessibility", "universal-access", "kcm_access"},
    {PermissionHelp::screenRecording, "screen-recording", nullptr, nullptr},
}};

const PermissionEntry& entryOf(PermissionHelp permission)
{
    return entries[static_cast<size_t>(permission)];
}

} // namespace

QString rawValue(PermissionHelp permission)
{
    return QString::fromLatin1(entryOf(permission).raw);
}

std::optional<PermissionHelp> permissionHelp(const QString& raw)
{
    for (const PermissionEntry& entry : entries) {
        if (raw == QLatin1String(entry.raw))
            return entry.permission;
    }
    return std::nullopt;
}

QString webSiteName()
{
    return QString::fromUtf8(BuildInfo::webHost);
}

QString recordingPageURL()
{
    return QStringLiteral("https://") + webSiteName() + QStringLiteral("/recording");
}

QUrl helpURL(PermissionHelp permission)
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(webSiteName());
    url.setPath(QStringLiteral("/permissions"));
    url.setFragment(rawValue(permission));
    return url;
}

QString PermissionWhyLink::toolTip() const
{
    return QStringLiteral("What Nalto does with this permission, on ") + webSiteName();
}

QString PermissionWhyLink::html() const
{
    return QStringLiteral("<a href=\"%1\">%2</a>").arg(url().toString(QUrl::FullyEncoded).toHtmlEscaped(), label());
}

DesktopOpeners systemOpeners()
{
    return {
        [](const QString& program, const QStringList& arguments) {
            return QProcess::startDetached(program, arguments);
        },
        [](const QUrl& url) { return QDesktopServices::openUrl(url); },
    };
}

QString currentDesktop()
{
    return qEnvironmentVariable("XDG_CURRENT_DESKTOP");
}

std::optional<SettingsCommand> settingsCommand(PermissionHelp permission, const QString& desktop)
{
    const PermissionEntry& entry = entryOf(permission);
    const QStringList names = desktop.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& name : names) {
        if (name.compare(QLatin1String("GNOME"), Qt::CaseInsensitive) == 0) {
            if (!entry.gnomePanel)
                return std::nullopt;
            return SettingsCommand{QStringLiteral("gnome-control-center"), {QString::fromLatin1(entry.gnomePanel)}};
        }
        if (name.compare(QLatin1String("KDE"), Qt::CaseInsensitive) == 0) {
            if (!entry.kdeModule)
                return std::nullopt;
            return SettingsCommand{QStringLiteral("systemsettings"), {QString::fromLatin1(entry.kdeModule)}};
        }
    }
    return std::nullopt;
}

void openSettings(PermissionHelp permission, const QString& desktop, const DesktopOpeners& openers)
{
    if (const auto command = settingsCommand(permission, desktop)) {
        if (openers.startDetached(command->program, command->arguments))
            return;
        qCWarning(Log::session(), "Could not start %s; opening the help page instead",
                  qUtf8Printable(command->program));
    }
    openers.openUrl(helpURL(permission));
}

void openURLString(const QString& text, const std::function<bool(const QUrl& url)>& openUrl)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return;
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        return;
    openUrl(url);
}
