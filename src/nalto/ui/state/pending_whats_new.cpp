#include "nalto/ui/state/pending_whats_new.h"

#include "nalto/system/app_settings.h"
#include "platform/defaults/user_defaults.h"

namespace nalto::ui {

PendingWhatsNew::PendingWhatsNew(platform::UserDefaults& defaults, QObject* parent)
    : QObject(parent), m_defaults(defaults)
{
    connect(&m_defaults, &platform::UserDefaults::changed, this, [this](const QString& key) {
        if (key == AppSettings::Key::whatsNewVersion || key == AppSettings::Key::whatsNewFromVersion)
            emit changed();
    });
}

std::optional<QString> PendingWhatsNew::version() const
{
    return AppSettings::whatsNewVersion(m_defaults);
}

std::optional<QString> PendingWhatsNew::fromVersion() const
{
    return AppSettings::whatsNewFromVersion(m_defaults);
}

void PendingWhatsNew::open(DashboardState& dashboard, const OpenWindow& openWindow) const
{
    dashboard.openWhatsNew(fromVersion(), openWindow);
}

void PendingWhatsNew::dismiss()
{
    m_defaults.remove(AppSettings::Key::whatsNewVersion);
    m_defaults.remove(AppSettings::Key::whatsNewFromVersion);
}

} // namespace nalto::ui
