#include "nalto/shell/app_delegate.h"

#include "base/log.h"
#include "nalto/search/meeting_links.h"
#include "nalto/system/app_settings.h"
#include "platform/defaults/user_defaults.h"

namespace {

QPointer<AppDelegate> sharedDelegate;

} // namespace

AppDelegate::AppDelegate(platform::UserDefaults& defaults, Launch launch, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_launch(std::move(launch))
{
}

AppDelegate::~AppDelegate() = default;

AppDelegate* AppDelegate::shared()
{
    return sharedDelegate.data();
}

void AppDelegate::willFinishLaunching()
{
    if (m_launch.applyDockVisibility)
        m_launch.applyDockVisibility(AppSettings::showInDock(m_defaults));
    sharedDelegate = this;
}

void AppDelegate::didFinishLaunching()
{
    if (std::exchange(m_diagnosticsStarted, true))
        return;
    if (m_launch.startDiagnostics)
        m_launch.startDiagnostics();
}

void AppDelegate::reopen()
{
    if (m_reopenDashboard)
        m_reopenDashboard();
}

void AppDelegate::openURLs(const QList<QUrl>& urls)
{
    std::optional<QUuid> chosen;
    for (const QUrl& url : urls)
        if (const std::optional<QUuid> id = meetingID(url))
            chosen = id;
    if (!chosen) {
        qCInfo(Log::session(), "Ignored a link that names no meeting");
        return;
    }
    openMeeting(*chosen);
}

void AppDelegate::openMeeting(const QUuid& id)
{
    if (m_openMeeting)
        m_openMeeting(id);
    else
        m_pendingMeeting = id;
}

void AppDelegate::setOpenMeeting(std::function<void(const QUuid&)> open)
{
    m_openMeeting = std::move(open);
    if (m_openMeeting && m_pendingMeeting) {
        const QUuid id = *std::exchange(m_pendingMeeting, std::nullopt);
        m_openMeeting(id);
    }
}

std::optional<QUuid> AppDelegate::meetingID(const QUrl& url)
{
    // The links arrive as text; QUrl keeps that text, percent-encoding and all.
    return ::meetingID(url.toString(QUrl::FullyEncoded));
}
