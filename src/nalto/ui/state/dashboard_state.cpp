#include "nalto/ui/state/dashboard_state.h"

#include "nalto/ui/state/observed_field.h"
#include "nalto/ui/state/time_zone_watch.h"

#include "base/build_info.h"
#include "nalto/store/meeting_session.h"
#include "nalto/system/app_settings.h"
#include "platform/appearance/taskbar_entry.h"
#include "platform/defaults/user_defaults.h"
#include "platform/power/wake_watch.h"

#include <QMetaObject>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace nalto::ui {

namespace {

const QString dashboardWindowID = QStringLiteral("dashboard");

} // namespace

QString WhatsNewRange::identity() const
{
    return from.value_or(QString()) + QChar(0x2192) + to;
}

QString rawValue(SettingsPage page)
{
    switch (page) {
    case SettingsPage::general: return QStringLiteral("general");
    case SettingsPage::account: return QStringLiteral("account");
    case SettingsPage::transcription: return QStringLiteral("transcription");
    case SettingsPage::summaries: return QStringLiteral("summaries");
    case SettingsPage::mcp: return QStringLiteral("mcp");
    case SettingsPage::info: return QStringLiteral("info");
    }
    return QStringLiteral("general");
}

std::optional<SettingsPage> settingsPageFromRaw(const QString& raw)
{
    for (SettingsPage page : {SettingsPage::general, SettingsPage::account, SettingsPage::transcription,
                              SettingsPage::summaries, SettingsPage::mcp, SettingsPage::info})
        if (rawValue(page) == raw)
            return page;
    return std::nullopt;
}

void applyDockVisibility(bool showInDock, QObject* context, const std::function<void()>& activate, QWidget* window)
{
    if (window && window->windowHandle())
        platform::appearance::setTaskbarEntry(*window->windowHandle(), showInDock);
    if (showInDock || !activate)
        return;
    QMetaObject::invokeMethod(context, activate, Qt::QueuedConnection);
}

DashboardState::DashboardState(Environment environment, QObject* parent)
    : QObject(parent), m_env(std::move(environment)), m_list([this] { return m_today; })
{
    m_showInDock = AppSettings::showInDock(m_env.defaults);
    // Today's selected event belongs to the Today page: leaving the page lets it go.
    connect(&m_navigation, &DashboardNavigation::selectionChanged, this, [this] {
        if (!m_navigation.isShowingToday() && m_todayEvent)
            setTodayEvent(std::nullopt);
    });
    m_today = startOfDay(m_env.clock.now());
    refreshToday();
    if (m_env.zoneFile) {
        m_zoneWatch = std::make_unique<TimeZoneWatch>(*m_env.zoneFile);
        connect(m_zoneWatch.get(), &TimeZoneWatch::changed, this, &DashboardState::timeZoneDidChange);
    }
    if (m_env.wakeBus) {
        m_wakeWatch = std::make_unique<platform::power::WakeWatch>(*m_env.wakeBus);
        connect(m_wakeWatch.get(), &platform::power::WakeWatch::woke, this, &DashboardState::systemDidWake);
    }
}

DashboardState::~DashboardState() = default;

std::optional<QString> DashboardState::buildVersion()
{
    const QString version = QString::fromUtf8(BuildInfo::version);
    if (version.isEmpty())
        return std::nullopt;
    return version;
}

// --- Showing a meeting.

void DashboardState::show(const MeetingSession* session, const OpenWindow& openWindow)
{
    if (session)
        m_navigation.setSelection(Destination::meeting(session->id()));
    if (openWindow)
        openWindow(dashboardWindowID);
    activateApp();
}

void DashboardState::showHistory(const MeetingSession& session)
{
    m_navigation.setSelection(Destination::meeting(session.id()));
    setHistorySessionID(session.id());
}

// --- Plain fields.

void DashboardState::setWindowIsActive(bool active)
{
    assignObserved(*this, m_windowIsActive, active, &DashboardState::windowIsActiveChanged);
}

void DashboardState::setTodayEvent(const std::optional<QString>& id)
{
    assignObserved(*this, m_todayEvent, id, &DashboardState::todayEventChanged);
}

void DashboardState::setSettingsPage(SettingsPage page)
{
    assignObserved(*this, m_settingsPage, page, &DashboardState::settingsPageChanged);
}

void DashboardState::setOpenSettingsWindow(std::function<void()> open)
{
    m_openSettingsWindow = std::move(open);
    emit openSettingsWindowChanged();
}

void DashboardState::setChangelogExpanded(bool expanded)
{
    assignObserved(*this, m_changelogExpanded, expanded, &DashboardState::changelogExpandedChanged);
}

void DashboardState::setWhatsNew(const std::optional<WhatsNewRange>& range)
{
    assignObserved(*this, m_whatsNew, range, &DashboardState::whatsNewChanged);
}

void DashboardState::setHistorySessionID(const std::optional<QUuid>& id)
{
    assignObserved(*this, m_historySessionID, id, &DashboardState::historySessionIDChanged);
}

void DashboardState::setFocusedMeeting(const std::optional<QUuid>& id)
{
    assignObserved(*this, m_focusedMeeting, id, &DashboardState::focusedMeetingChanged);
}

// --- The current day.

void DashboardState::refreshToday()
{
    const QDateTime now = m_env.clock.now();
    // Only another calendar day is a change: the same day's start seen from a new zone is not.
    if (startOfDay(now).date() != m_today.date()) {
        m_today = startOfDay(now);
        emit todayChanged();
    }
    // Timers may fire a little early or late, and wall time can jump: wait again for the next
    // midnight from what the clock says now.
    const qint64 wait = std::max<qint64>(now.msecsTo(startOfDay(now.addDays(1))), 1);
    m_midnight = m_env.clock.after(std::chrono::milliseconds(wait), [this] { refreshToday(); });
}

void DashboardState::systemDidWake()
{
    refreshToday();
}

void DashboardState::timeZoneDidChange()
{
    refreshToday();
}

// --- App-wide duties.

void DashboardState::setShowInDock(bool show)
{
    assignObserved(*this, m_showInDock, show, &DashboardState::showInDockChanged);
    m_env.defaults.set(AppSettings::Key::showInDock, show);
    applyDockVisibility(show, this, m_env.activateApp, m_taskbarWindow);
}

void DashboardState::setTaskbarWindow(QWidget* window)
{
    m_taskbarWindow = window;
}

void DashboardState::showCopied(const QString& text)
{
    assignObserved(*this, m_copied, std::optional<QString>(text), &DashboardState::copiedChanged);
    // Letting the earlier timer go cancels it: it never clears a later text.
    m_copiedClear = m_env.clock.after(copiedDuration, [this] {
        assignObserved(*this, m_copied, std::optional<QString>(), &DashboardState::copiedChanged);
    });
}

void DashboardState::openSettings(SettingsPage page)
{
    setSettingsPage(page);
    if (m_openSettingsWindow)
        m_openSettingsWindow();
    activateApp();
}

void DashboardState::openWhatsNew(const std::optional<QString>& from, const OpenWindow& openWindow)
{
    if (!m_env.runningVersion) {
        setChangelogExpanded(true);
        openSettings(SettingsPage::info);
        return;
    }
    m_env.defaults.remove(AppSettings::Key::whatsNewVersion);
    m_env.defaults.remove(AppSettings::Key::whatsNewFromVersion);
    setWhatsNew(WhatsNewRange{from, *m_env.runningVersion});
    if (openWindow)
        openWindow(dashboardWindowID);
    activateApp();
}

void DashboardState::activateApp()
{
    if (m_env.activateApp)
        m_env.activateApp();
}

} // namespace nalto::ui
