#include "nalto/capture/meeting_app.h"

#include "nalto/capture/audio_process.h"

bool belongsTo(const QString& identity, const QString& prefix)
{
    if (identity.isEmpty() || prefix.isEmpty())
        return false;
    return identity == prefix || (identity.startsWith(prefix) && identity.size() > prefix.size() &&
                                  identity.at(prefix.size()) == u'.');
}

bool MeetingApp::matches(const QString& identity) const
{
    for (const QString& prefix : identityPrefixes)
        if (belongsTo(identity, prefix))
            return true;
    return false;
}

const std::vector<MeetingApp>& MeetingApp::table()
{
    static const std::vector<MeetingApp> rows = {
        {QStringLiteral("Zoom"), Platform::Zoom, {"zoom", "us.zoom.Zoom"}, QStringLiteral("zoom")},
        {QStringLiteral("Google Chrome"),
         Platform::Meet,
         {"chrome", "google-chrome", "chromium", "com.google.Chrome", "org.chromium.Chromium"},
         QStringLiteral("chrome")},
        {QStringLiteral("Firefox"), Platform::Meet, {"firefox", "firefox-esr", "org.mozilla.firefox"},
         QStringLiteral("firefox")},
        {QStringLiteral("Slack"), Platform::SlackHuddle, {"slack", "com.slack.Slack"}, QStringLiteral("slack")},
    };
    return rows;
}

std::optional<MeetingApp> MeetingApp::matching(const QString& identity)
{
    for (const MeetingApp& app : table())
        if (app.matches(identity))
            return app;
    return std::nullopt;
}

namespace {

struct OtherApp {
    const char* label;
    QStringList prefixes;
};

const std::vector<OtherApp>& otherApps()
{
    static const std::vector<OtherApp> rows = {
        {"teams", {"teams", "teams-for-linux", "com.github.IsmaelMartinez.teams_for_linux"}},
        {"webex", {"webex", "CiscoCollabHost", "com.cisco.Webex"}},
        {"facetime", {}},
        {"whatsapp", {"whatsapp-for-linux", "com.github.eneshecan.WhatsAppForLinux"}},
        {"discord", {"discord", "Discord", "com.discordapp.Discord"}},
        {"signal", {"signal-desktop", "org.signal.Signal"}},
        {"telegram", {"telegram-desktop", "org.telegram.desktop"}},
        {"firefox", {"firefox", "org.mozilla.firefox"}},
        {"edge", {"msedge", "microsoft-edge", "com.microsoft.Edge"}},
        {"arc", {}},
        {"brave", {"brave", "brave-browser", "com.brave.Browser"}},
    };
    return rows;
}

} // namespace

QString MeetingApp::sourceLabel(const std::vector<AudioProcess>& processes, int excludingPID)
{
    QStringList candidates;
    for (const AudioProcess& p : processes)
        if (p.isRunningInput && p.pid != excludingPID)
            candidates << p.identity;
    if (candidates.isEmpty())
        return QStringLiteral("none");
    for (const MeetingApp& app : table())
        for (const QString& c : candidates)
            if (app.matches(c))
                return app.diagnosticsName;
    for (const OtherApp& other : otherApps())
        for (const QString& c : candidates)
            for (const QString& prefix : other.prefixes)
                if (belongsTo(c, prefix))
                    return QString::fromUtf8(other.label);
    return QStringLiteral("other");
}
