#pragma once
// The app's delegate: at launch it applies the taskbar setting and, once launch has finished, starts
// diagnostics; a later launch of the program without arguments (a click on the app's launcher or
// taskbar entry) reopens the dashboard; and the app's meeting links ("nalto://meeting/" and a
// meeting's UUID) go to the dashboard, held until the dashboard's handler is installed. Main thread.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

namespace platform {
class UserDefaults;
}

class AppDelegate : public QObject {
    Q_OBJECT
public:
    struct Launch {
        // Applies the taskbar setting (applyDockVisibility in the app).
        std::function<void(bool showInDock)> applyDockVisibility;
        // Diagnostics' start once launch has finished (CrashReporting::startAtLaunch in the app).
        std::function<void()> startDiagnostics;
    };

    AppDelegate(platform::UserDefaults& defaults, Launch launch, QObject* parent = nullptr);
    ~AppDelegate() override;

    // The process's delegate from will-finish-launching until it goes; none before.
    static AppDelegate* shared();

    // Before the first window: the taskbar setting ("showInDock", absent = off), then this delegate
    // becomes the shared one.
    void willFinishLaunching();
    // At the event loop's first turn: diagnostics start, once.
    void didFinishLaunching();

    // A later launch without links: calls the installed reopen handler (windows shown or not).
    void reopen();
    // Links opened with the app: the last one that names a meeting wins; none naming one is logged
    // ("Ignored a link that names no meeting"). Delivered at once when the dashboard's handler is
    // installed, else held (replacing a held one).
    void openURLs(const QList<QUrl>& urls);

    // Installed by the launch hooks.
    void setReopenDashboard(std::function<void()> reopen) { m_reopenDashboard = std::move(reopen); }
    bool hasReopenDashboard() const { return bool(m_reopenDashboard); }
    // Installing a handler delivers a held meeting to it at once, and only once.
    void setOpenMeeting(std::function<void(const QUuid&)> open);
    bool hasOpenMeeting() const { return bool(m_openMeeting); }
    // Hands the meeting to the dashboard, or holds it until the handler is there.
    void openMeeting(const QUuid& id);

    const std::optional<QUuid>& pendingMeeting() const { return m_pendingMeeting; }
    void setPendingMeeting(const std::optional<QUuid>& id) { m_pendingMeeting = id; }

    // The meeting a link names: scheme "nalto" and host "meeting" in any letter case, exactly one
    // path piece (empty pieces dropped), a UUID in either case; else none.
    static std::optional<QUuid> meetingID(const QUrl& url);

private:
    platform::UserDefaults& m_defaults;
    Launch m_launch;
    bool m_diagnosticsStarted = false;
    std::function<void()> m_reopenDashboard;
    std::function<void(const QUuid&)> m_openMeeting;
    std::optional<QUuid> m_pendingMeeting;
};
