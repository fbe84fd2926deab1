#include "nalto/calendar/desktop_calendars.h"

#include "nalto/files/data_directory.h"
#include "nalto/system/app_settings.h"
#include "platform/calendar/eds_calendars.h"
#include "platform/calendar/ics_calendars.h"
#include "platform/defaults/user_defaults.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

DesktopCalendars::DesktopCalendars(platform::UserDefaults& defaults, QObject* parent)
    : QObject(parent), m_defaults(defaults)
{
    const QStringList addresses = AppSettings::calendarAddresses(defaults);
    platform::calendar::IcsOptions options;
    options.filesFolder = filesFolder();
    options.cacheFolder = cacheFolder();
    options.userAddresses = addresses;
    m_desktop = std::make_unique<platform::calendar::EdsCalendars>(addresses);
    m_files = std::make_unique<platform::calendar::IcsCalendars>(options, AppSettings::icsCalendars(defaults));
    m_merged = std::make_unique<platform::calendar::MergedCalendarStore>(
        QList<platform::calendar::CalendarStore*>{m_desktop.get(), m_files.get()});
    connect(&m_defaults, &platform::UserDefaults::changed, this, [this](const QString& key) {
        if (key == icsCalendarsKey) {
            m_files->setSources(AppSettings::icsCalendars(m_defaults));
            m_files->refresh();
            emit m_merged->changed();
        } else if (key == calendarAddressesKey) {
            const QStringList addresses = AppSettings::calendarAddresses(m_defaults);
            m_desktop->setUserAddresses(addresses);
            m_files->setUserAddresses(addresses);
            emit m_merged->changed();
        }
    });
}

DesktopCalendars::~DesktopCalendars() = default;

platform::calendar::CalendarStore& DesktopCalendars::store()
{
    return *m_merged;
}

void DesktopCalendars::whenDesktopSettled(std::function<void()> ready)
{
    if (m_desktop->settled()) {
        QMetaObject::invokeMethod(this, std::move(ready), Qt::QueuedConnection);
        return;
    }
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = connect(m_desktop.get(), &platform::calendar::EdsCalendars::settledNow, this, [once, ready] {
        QObject::disconnect(*once);
        ready();
    });
}

QString DesktopCalendars::filesFolder()
{
    const QString folder = QFileInfo(DataDirectory::root()).dir().filePath(QStringLiteral("Calendars"));
    QDir().mkpath(folder);
    return folder;
}

QString DesktopCalendars::cacheFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/app.nalto/Calendars");
}
