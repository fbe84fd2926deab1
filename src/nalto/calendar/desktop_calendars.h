#pragma once
// The calendars the app reads, as one store: the desktop's own (evolution-data-server), then the
// iCalendar files and addresses: every ".ics" file in the folder "Calendars" beside the data root, and
// the files, folders and https:// or webcal:// addresses of the setting "icsCalendars". The user's own
// addresses are those of the setting "calendarAddresses", beside each calendar's own and those of the
// mail identities. Changes to either setting take effect at once (on the reads asked after them). Made
// and used on the main thread; each store reads on a worker thread of its own.

#include "nalto/system/app_settings.h"
#include "platform/calendar/calendar_store.h"

#include <QLatin1StringView>
#include <QObject>

#include <functional>
#include <memory>

namespace platform {
class UserDefaults;
}
namespace platform::calendar {
class EdsCalendars;
class IcsCalendars;
}

class DesktopCalendars : public QObject {
    Q_OBJECT
public:
    static constexpr QLatin1StringView icsCalendarsKey = AppSettings::Key::icsCalendars;
    static constexpr QLatin1StringView calendarAddressesKey = AppSettings::Key::calendarAddresses;

    explicit DesktopCalendars(platform::UserDefaults& defaults, QObject* parent = nullptr);
    ~DesktopCalendars() override;

    platform::calendar::CalendarStore& store();
    // Calls `ready` on the main thread once the desktop's calendars are connected or turned out not to
    // be there (soon, when that has already happened); until then reads leave them out.
    void whenDesktopSettled(std::function<void()> ready);

    // The folder "Calendars" beside the data root, made when missing so that the user finds it.
    static QString filesFolder();
    // Where fetched addresses are kept.
    static QString cacheFolder();

private:
    platform::UserDefaults& m_defaults;
    std::unique_ptr<platform::calendar::EdsCalendars> m_desktop;
    std::unique_ptr<platform::calendar::IcsCalendars> m_files;
    std::unique_ptr<platform::calendar::MergedCalendarStore> m_merged;
};
