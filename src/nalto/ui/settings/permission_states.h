#pragma once
// What the permission rows of the settings and the setup show, read from the objects and the desktop
// that hold each grant, and the requests their buttons make. Nothing polls: a state is read when its
// rows are built. The calendar grant is the app's own (the calendar service's) and is read on the main
// thread; the accessibility bus and the display may keep a caller waiting, so those two are read on a
// worker and the last answer is served meanwhile (`changed` tells when an answer differs); the
// notification service is asked on the main thread when the caller wants it.
//
// A main-thread QObject; every page that shows permissions may hold one of its own.

#include "nalto/calendar/calendar_service.h"
#include "nalto/system/permission_help.h"

#include <QObject>

#include <functional>

namespace nalto::ui {

// Where the states come from and how the requests are made; tests hand in their own parts.
struct PermissionProbes {
    // The app's calendar grant; none reads as not asked yet and asks nothing.
    CalendarService* calendar = nullptr;
    // Blocking reads, run on a worker: whether the accessibility bus answers, whether windows can be
    // captured. Empty: granted.
    std::function<bool()> accessibilityTrusted;
    std::function<bool()> screenCaptureAllowed;
    // Whether the user sees no notifications (no notification service); read on the main thread.
    // Empty: notifications work.
    std::function<bool()> notificationsDenied;
    // Opens the desktop's notification settings.
    std::function<void()> openNotificationSettings;
    // Opens the desktop's pane for a permission (or its help section where there is no pane).
    std::function<void(PermissionHelp)> openSettings;
    // Asks the session bus for the accessibility bus, which starts its launcher where one is installed.
    std::function<void()> requestAccessibilityBus;
    // Asks the desktop to let windows be captured, then calls `done` (at once where nothing is asked).
    std::function<void(std::function<void()> done)> requestScreenCapture;

    // The desktop's own: the accessibility bus, the display (a window kept through the portal counts),
    // the panes of permission_help.h, the portal's window question in a Wayland session. Notifications
    // are left to the caller, whose notification service knows them.
    static PermissionProbes desktop(CalendarService* calendar);
};

class PermissionStates : public QObject {
    Q_OBJECT
public:
    explicit PermissionStates(PermissionProbes probes, QObject* parent = nullptr);
    ~PermissionStates() override;

    CalendarAccess calendar() const;
    // The last answer (granted until the first comes), and a fresh read started unless one runs.
    bool accessibilityTrusted();
    bool screenCaptureAllowed();
    // Asked now.
    bool notificationsDenied() const;
    // No read of the accessibility bus or the display is under way.
    bool readsSettled() const { return !m_accessibility.running && !m_capture.running; }

    // The calendar question, also after an earlier No; the answer is kept by the calendar service.
    void askForCalendar();
    // Asks for the accessibility bus, then opens the accessibility pane; the state is read again.
    void requestAccessibility();
    // Asks the desktop to let windows be captured; the state is read again once it answered.
    void requestScreenCapture();
    void openScreenCaptureSettings();
    void openNotificationSettings();

signals:
    // An answer differs from the one served before, or the calendar grant changed.
    void changed();

private:
    struct Reading {
        bool value = true;
        bool running = false;
    };
    bool read(Reading& reading, const std::function<bool()>& probe);

    PermissionProbes m_probes;
    Reading m_accessibility;
    Reading m_capture;
};

} // namespace nalto::ui
