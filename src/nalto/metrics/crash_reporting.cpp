#include "nalto/metrics/crash_reporting.h"

#include "base/app_version.h"
#include "base/build_info.h"
#include "nalto/files/data_directory.h"
#include "nalto/system/app_settings.h"
#include "platform/defaults/user_defaults.h"

#include <QCoreApplication>
#include <QTimer>

using brisko::diagnostics::Diagnostics;
using brisko::diagnostics::DiagnosticsConsent;

CrashNotice::CrashNotice(Diagnostics& hub, Asker asker) : m_hub(hub), m_asker(std::move(asker)) {}

void CrashNotice::scheduleAsk(int count)
{
    QTimer::singleShot(delay, Qt::PreciseTimer, &m_hub, [this, count] { askToSend(count); });
}

void CrashNotice::askToSend(int count)
{
    if (m_asking || m_hub.consent() != DiagnosticsConsent::unasked || m_hub.pendingCount() < 1
        || m_hub.blocksDevBuildUpload())
        return;
    m_asking = true;
    qCInfo(m_hub.identity().logger(), "Asking what to do with the %d crash or hang reports left by the last runs",
           count);
    const Answer answer = m_asker(count);
    switch (answer) {
    case Answer::send:
        // Runs after the notice has gone; nothing waits for it.
        QMetaObject::invokeMethod(&m_hub, [hub = &m_hub] { hub->sendNow(); }, Qt::QueuedConnection);
        break;
    case Answer::alwaysSend: m_hub.setConsent(true); break;
    case Answer::dontSend: m_hub.discardQueued(); break;
    }
    m_asking = false;
}

QString CrashNotice::messageText(int count)
{
    if (count == 1)
        return QStringLiteral("Nalto quit unexpectedly or stopped responding");
    return QStringLiteral("Nalto had %1 problems since it last ran").arg(count);
}

QString CrashNotice::informativeText()
{
    return QStringLiteral(
        "Send the report to Nalto's developer? It holds where in Nalto's code the problem happened and which "
        "computer and operating system it ran on. Meeting content, names and files are never included. Always "
        "Send also shares a daily performance report: how long each meeting took to process and how much of the "
        "computer it used. \"Don't Send\" deletes this report and asks again after the next crash. You can change "
        "this later in Settings \u2192 General.");
}

namespace CrashReporting {

Diagnostics& shared()
{
    // Made once and kept for the whole process: parts of the app reach it until the very end.
    static platform::UserDefaults* const defaults = new platform::UserDefaults;
    static Diagnostics* const hub = new Diagnostics(
        brisko::diagnostics::DiagnosticsIdentity{
            AppSettings::diagnosticsBaseURL(*defaults),
            DataDirectory::url(QStringLiteral("Diagnostics")),
            QStringLiteral("diagnostics"),
            QString::fromLatin1(BuildInfo::version).isEmpty() ? QStringLiteral("0.0.0")
                                                              : QString::fromLatin1(BuildInfo::version),
            isDevBuild(),
            QStringLiteral("app.nalto"),
        },
        *defaults);
    return *hub;
}

namespace {

// The window that asks, given by the app at launch; nothing asks before then.
CrashNotice::Asker& launchAsker()
{
    static CrashNotice::Asker asker;
    return asker;
}

} // namespace

CrashNotice& notice()
{
    static CrashNotice made(shared(), [](int count) { return launchAsker()(count); });
    return made;
}

void scheduleAsk(int count)
{
    notice().scheduleAsk(count);
}

bool isSharing()
{
    return shared().consent() == DiagnosticsConsent::granted && !shared().isDisabledByPolicy();
}

void startAtLaunch(CrashNotice::Asker asker)
{
    launchAsker() = std::move(asker);
    shared().onReportsWhileUnasked = &scheduleAsk;
    shared().start(true);
    // The watchdog and the schedule end before the event loop does.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &shared(), [] { shared().stop(); });
}

} // namespace CrashReporting
