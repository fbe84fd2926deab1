#pragma once
// Keeps the app up to date: decides once whether this build can update itself, runs the update
// framework (UpdateDriver) when it can, mirrors its state for the settings window, and holds a
// downloaded update back until the app is idle, so that an update never restarts the app while it is
// busy. It knows nothing of what keeps the app busy: the app hands it an idle test, and tells it when
// the maker's service no longer accepts this version. Main thread only.

#include "brisko/updater/install_layout.h"
#include "brisko/updater/update_driver.h"

#include <QLoggingCategory>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

// platform::UserDefaults, platform::clock::Clock and Timer are declared by update_driver.h.
namespace brisko {

// Everything the updater takes from the running system; system() gives the real values, tests their own.
struct UpdaterEnvironment {
    QString publicKey;      // base64 of the Ed25519 key that signs the archives; empty: none built in
    QString runningVersion; // the version of this build
    // The self-contained install the running executable belongs to; none for a system package or a
    // build tree.
    std::optional<InstallLayout> install;
    QString downloadDir; // where archives are downloaded
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration(); // extra authorities only; verification stays on
    platform::clock::Clock* clock = nullptr;
    platform::UserDefaults* defaults = nullptr; // the app's settings, where the "updates." keys live; required
    // Starts the new executable once this process has ended and quits the app; none: the real one.
    std::function<void(const QString& executable)> relaunch;
    // The windows of a check the user asked for; none: the app's dialogs.
    std::function<std::unique_ptr<UpdateUserDriver>()> windows;

    // The key built into the app, its version, the install of the running executable, the user's
    // cache folder, the system's authorities and clock, and the app's settings `defaults`.
    static UpdaterEnvironment system(platform::UserDefaults& defaults);
};

class AppUpdater : public QObject {
    Q_OBJECT
    Q_PROPERTY(Availability availability READ availability CONSTANT)
    Q_PROPERTY(QUrl feedURL READ feedURL CONSTANT)
    Q_PROPERTY(bool isUpdateRequired READ isUpdateRequired NOTIFY isUpdateRequiredChanged)
    Q_PROPERTY(bool isUpdatePending READ isUpdatePending NOTIFY isUpdatePendingChanged)
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
    Q_PROPERTY(bool updatesAutomatically READ updatesAutomatically WRITE setUpdatesAutomatically NOTIFY
                   updatesAutomaticallyChanged)
public:
    enum class Availability { devBuild, unconfigured, available };
    Q_ENUM(Availability)

    using IdleTest = std::function<bool()>;

    // Answers the framework for the app and holds a ready update until the app is idle.
    class Delegate : public UpdateDriverDelegate {
    public:
        Delegate(QUrl feedURL, IdleTest isIdle, platform::clock::Clock& clock);
        ~Delegate() override;

        QUrl feedURL;
        IdleTest isIdle;
        std::function<void(bool)> onPendingChange = [](bool) {};
        std::function<void()> pendingInstall;
        std::unique_ptr<platform::clock::Timer> retry;

        QString feedURLString() override;
        void updateAborted(const UpdateError& error) override;
        void updateDownloaded(const QString& version) override;
        bool willInstallUpdateOnQuit(std::function<void()> installNow) override;
        bool shouldPostponeRelaunch(std::function<void()> relaunch) override;

        // Runs the held action when the app is idle; false when there is none or the app is busy.
        bool installWhileIdle();

    private:
        void hold(std::function<void()> action);
        platform::clock::Clock* m_clock;
        std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    };

    // The retry of a held update while the app is busy.
    static constexpr std::chrono::seconds retryInterval{60};

    // `feedURL` none: the default feed for the product on the app's web site.
    AppUpdater(const QString& productName, bool isDevBuild, std::optional<QUrl> feedURL, IdleTest isIdle,
               UpdaterEnvironment environment, QObject* parent = nullptr);
    ~AppUpdater() override;

    // "https://<web site>/updates/<product in lower case>/appcast.xml".
    static QUrl defaultFeedURL(const QString& productName);
    // The category of the updater's log lines: "<app identifier>.Updates".
    static const QLoggingCategory& logger();

    Availability availability() const { return m_availability; }
    QUrl feedURL() const { return m_feedURL; }
    bool isUpdateRequired() const { return m_isUpdateRequired; }
    bool isUpdatePending() const { return m_isUpdatePending; }
    bool canCheckForUpdates() const { return m_canCheckForUpdates; }
    QString productName() const { return m_productName; }

    // Whether the framework checks on its own (false without it); setting it turns automatic checks and
    // downloads on or off together.
    bool updatesAutomatically() const;
    void setUpdatesAutomatically(bool on);

    // The maker's service refuses (true) or accepts again (false) this version. Becoming true while the
    // framework checks automatically starts a check at once.
    void setUpdateRequired(bool required);
    // A check the user asked for, with its windows; nothing without the framework.
    void checkNow();

    // The framework, when updates are available (tests drive it).
    UpdateDriver* driver() const { return m_driver.get(); }
    Delegate& delegate() { return m_delegate; }

signals:
    void isUpdateRequiredChanged(bool required);
    void isUpdatePendingChanged(bool pending);
    void canCheckForUpdatesChanged(bool canCheck);
    void updatesAutomaticallyChanged(bool on);

private:
    void setPending(bool pending);
    void setCanCheck(bool canCheck);

    QString m_productName;
    Availability m_availability = Availability::unconfigured;
    QUrl m_feedURL;
    bool m_isUpdateRequired = false;
    bool m_isUpdatePending = false;
    bool m_canCheckForUpdates = false;
    std::unique_ptr<UpdateUserDriver> m_windows;
    Delegate m_delegate;
    std::unique_ptr<UpdateDriver> m_driver;
};

} // namespace brisko
