#include "nalto/ui/settings/permission_states.h"

#include "platform/accessibility/a11y.h"
#include "platform/screencapture/portal_screen_cast.h"
#include "platform/screencapture/screen_capture.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <qcoro/qcorotask.h>

namespace nalto::ui {

PermissionProbes PermissionProbes::desktop(CalendarService* calendar)
{
    PermissionProbes probes;
    probes.calendar = calendar;
    probes.accessibilityTrusted = [] { return platform::accessibility::A11y::trusted(); };
    probes.screenCaptureAllowed = [] { return platform::screencapture::ScreenCapture::allowed(); };
    probes.openSettings = [](PermissionHelp permission) { ::openSettings(permission); };
    probes.openNotificationSettings = [] { ::openSettings(PermissionHelp::notifications); };
    probes.requestAccessibilityBus = [] { platform::accessibility::A11y::requestBus(); };
    probes.requestScreenCapture = [](std::function<void()> done) {
        using platform::screencapture::PortalScreenCast;
        // On X11 windows are captured without asking; a Wayland session shares a window through the portal.
        if (!PortalScreenCast::waylandSession()) {
            done();
            return;
        }
        QCoro::connect(PortalScreenCast::keepGrant(), QCoreApplication::instance(),
                       [done = std::move(done)](const auto&) { done(); });
    };
    return probes;
}

PermissionStates::PermissionStates(PermissionProbes probes, QObject* parent) : QObject(parent), m_probes(std::move(probes))
{
    if (m_probes.calendar)
        connect(m_probes.calendar, &CalendarService::accessChanged, this, &PermissionStates::changed);
}

PermissionStates::~PermissionStates() = default;

CalendarAccess PermissionStates::calendar() const
{
    return m_probes.calendar ? m_probes.calendar->access() : CalendarAccess::notDetermined;
}

bool PermissionStates::read(Reading& reading, const std::function<bool()>& probe)
{
    if (!probe || reading.running)
        return reading.value;
    reading.running = true;
    const bool accessibility = &reading == &m_accessibility;
    QThreadPool::globalInstance()->start([self = QPointer(this), probe, accessibility] {
        const bool answer = probe();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, answer, accessibility] {
                if (!self)
                    return;
                Reading& done = accessibility ? self->m_accessibility : self->m_capture;
                done.running = false;
                if (std::exchange(done.value, answer) != answer)
                    emit self->changed();
            },
            Qt::QueuedConnection);
    });
    return reading.value;
}

bool PermissionStates::accessibilityTrusted()
{
    return read(m_accessibility, m_probes.accessibilityTrusted);
}

bool PermissionStates::screenCaptureAllowed()
{
    return read(m_capture, m_probes.screenCaptureAllowed);
}

bool PermissionStates::notificationsDenied() const
{
    return m_probes.notificationsDenied ? m_probes.notificationsDenied() : false;
}

void PermissionStates::askForCalendar()
{
    if (m_probes.calendar)
        m_probes.calendar->askForAccess([](bool) {});
}

void PermissionStates::requestAccessibility()
{
    if (m_probes.requestAccessibilityBus)
        m_probes.requestAccessibilityBus();
    if (m_probes.openSettings)
        m_probes.openSettings(PermissionHelp::accessibility);
    accessibilityTrusted();
}

void PermissionStates::requestScreenCapture()
{
    if (!m_probes.requestScreenCapture)
        return;
    m_probes.requestScreenCapture([self = QPointer(this)] {
        if (self)
            self->screenCaptureAllowed();
    });
}

void PermissionStates::openScreenCaptureSettings()
{
    if (m_probes.openSettings)
        m_probes.openSettings(PermissionHelp::screenRecording);
}

void PermissionStates::openNotificationSettings()
{
    if (m_probes.openNotificationSettings)
        m_probes.openNotificationSettings();
}

} // namespace nalto::ui
