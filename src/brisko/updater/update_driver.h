#pragma once
// The update framework of a self-contained install: it reads the HTTPS update feed, picks the newest
// version, downloads its archive (under ".partial" until whole), checks the archive's length and
// Ed25519 signature against the built-in key, unpacks it beside the running version on a worker
// thread and hands the app the action that makes it current and relaunches. Nothing that failed a
// check is ever unpacked; a version older than the running one is refused. An update that is ready
// but not yet installed is made current as the app quits.
//
// Automatic checks run once a day on a boot-clock timer (it counts through suspend); the flags and the
// time of the last check live in the user defaults under "<prefix>.automaticallyChecks",
// "<prefix>.automaticallyDownloads" and "<prefix>.lastCheckTime". Everything runs on the main thread
// but the check of the archive and its unpacking.

#include "base/result.h"
#include "brisko/updater/appcast.h"
#include "brisko/updater/install_layout.h"
#include "brisko/updater/update_error.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

class QNetworkAccessManager;
class QNetworkReply;

namespace platform {
class UserDefaults;
}
namespace platform::clock {
class Clock;
class Timer;
} // namespace platform::clock
namespace platform::download {
class Downloader;
}

namespace brisko {

// What the app answers the framework; every call on the main thread.
class UpdateDriverDelegate {
public:
    virtual ~UpdateDriverDelegate() = default;
    // The feed's address, as absolute text.
    virtual QString feedURLString() = 0;
    // A check or an update stopped; `noUpdateFound` when the feed holds nothing newer.
    virtual void updateAborted(const UpdateError& error) = 0;
    // The archive passed its checks and is unpacked beside the running version.
    virtual void updateDownloaded(const QString& version) = 0;
    // An automatically downloaded update is ready; `installNow` makes it current and relaunches.
    // True: the app runs it when it suits (the update is still made current as the app quits).
    virtual bool willInstallUpdateOnQuit(std::function<void()> installNow) = 0;
    // The user chose to install and relaunch; true postpones the relaunch until the app runs `relaunch`.
    virtual bool shouldPostponeRelaunch(std::function<void()> relaunch) = 0;
};

// The small windows of a check the user asked for.
class UpdateUserDriver {
public:
    virtual ~UpdateUserDriver() = default;
    virtual void showChecking(std::function<void()> cancel) = 0;
    virtual void showUpToDate(const QString& runningVersion) = 0;
    // `reply(true)` installs and relaunches, `reply(false)` leaves it for later.
    virtual void showUpdateFound(const AppcastItem& item, const QString& runningVersion,
                                 std::function<void(bool install)> reply) = 0;
    virtual void showInstalling() = 0;
    virtual void showError(const UpdateError& error) = 0;
    virtual void dismiss() = 0;
};

struct UpdateDriverConfig {
    QString runningVersion;
    QByteArray publicKey; // the 32 raw bytes of the Ed25519 key that signs every archive
    InstallLayout install;
    QString downloadDir; // where archives are downloaded; created when needed
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration(); // peer verification stays on
    platform::clock::Clock* clock = nullptr;
    platform::UserDefaults* defaults = nullptr;
    QString defaultsPrefix;
    // Starts the given executable once this process has ended, and quits the app in order.
    std::function<void(const QString& executable)> relaunch;
};

class UpdateDriver : public QObject {
    Q_OBJECT
public:
    // `delegate` and `windows` must outlive the driver; nothing happens before start().
    UpdateDriver(UpdateDriverConfig config, UpdateDriverDelegate& delegate, UpdateUserDriver& windows,
                 QObject* parent = nullptr);
    ~UpdateDriver() override;

    // Removes the versions the last start left behind and starts the daily schedule.
    void start();

    bool canCheckForUpdates() const { return m_canCheck; }
    bool automaticallyChecks() const;
    void setAutomaticallyChecks(bool on);
    bool automaticallyDownloads() const;
    void setAutomaticallyDownloads(bool on);

    // A check the user asked for, with windows; ignored while a check runs.
    void checkForUpdates();
    // A check of the schedule, without windows unless a found update cannot be downloaded on its own.
    void checkInBackground();

    // The version ready to become current, if any.
    std::optional<QString> preparedVersion() const { return m_prepared; }

signals:
    void canCheckForUpdatesChanged(bool canCheck);

private:
    enum class Mode { user, background };
    void beginCheck(Mode mode);
    void feedArrived(QNetworkReply* reply);
    void prepare(const AppcastItem& item);
    void prepared(const QString& version);
    void finish(std::optional<UpdateError> error);
    bool makeCurrent();
    void installAndRelaunch();
    void installOnQuit();
    void schedule();
    void setCanCheck(bool value);
    QString key(const char* name) const;

    UpdateDriverConfig m_config;
    UpdateDriverDelegate* m_delegate;
    UpdateUserDriver* m_windows;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<platform::download::Downloader> m_downloader;
    std::unique_ptr<platform::clock::Timer> m_daily;
    QPointer<QNetworkReply> m_feedReply;
    std::stop_source m_stop;
    std::optional<Mode> m_mode;
    std::optional<QString> m_prepared;
    bool m_installed = false;
    bool m_cancelled = false;
    bool m_started = false;
    bool m_canCheck = false;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace brisko
