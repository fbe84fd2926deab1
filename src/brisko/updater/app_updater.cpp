#include "brisko/updater/app_updater.h"

#include "base/build_info.h"
#include "brisko/updater/archive_check.h"
#include "brisko/updater/update_windows.h"
#include "platform/clock/clock.h"

#include <QCoreApplication>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <algorithm>

namespace brisko {

namespace {

// Waits for this process to end, then starts the new executable with the arguments that follow.
constexpr auto kRelaunchScript =
    QLatin1StringView("while kill -0 \"$1\" 2>/dev/null; do sleep 0.2; done; shift; exec \"$@\"");

void relaunchAfterQuit(const QString& executable)
{
    QStringList arguments{QStringLiteral("-c"), kRelaunchScript, QStringLiteral("relaunch"),
                          QString::number(QCoreApplication::applicationPid()), executable};
    arguments << QCoreApplication::arguments().mid(1);
    if (!QProcess::startDetached(QStringLiteral("/bin/sh"), arguments))
        qCCritical(AppUpdater::logger(), "Relaunching after the update failed: %s", qUtf8Printable(executable));
    QCoreApplication::quit();
}

platform::clock::Clock& clockOf(const UpdaterEnvironment& environment)
{
    return environment.clock ? *environment.clock : platform::clock::systemClock();
}

} // namespace

UpdaterEnvironment UpdaterEnvironment::system(platform::UserDefaults& defaults)
{
    UpdaterEnvironment environment;
    environment.publicKey = QString::fromLatin1(BuildInfo::updatePublicKey);
    environment.runningVersion = QString::fromLatin1(BuildInfo::version);
    environment.install = InstallLayout::ofExecutable(QCoreApplication::applicationFilePath());
    environment.downloadDir = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/Updates");
    environment.clock = &platform::clock::systemClock();
    environment.defaults = &defaults;
    return environment;
}

// ---- Delegate

AppUpdater::Delegate::Delegate(QUrl feedURL, IdleTest isIdle, platform::clock::Clock& clock)
    : feedURL(std::move(feedURL)), isIdle(std::move(isIdle)), m_clock(&clock)
{
}

AppUpdater::Delegate::~Delegate() = default;

QString AppUpdater::Delegate::feedURLString()
{
    return feedURL.toString(QUrl::FullyEncoded);
}

void AppUpdater::Delegate::updateAborted(const UpdateError& error)
{
    if (error.kind == UpdateError::Kind::noUpdateFound)
        return;
    qCCritical(logger(), "Update aborted: %s %ld %s", qUtf8Printable(UpdateError::domain()), error.code(),
               qUtf8Printable(error.message));
}

void AppUpdater::Delegate::updateDownloaded(const QString& version)
{
    qCInfo(logger(), "Downloaded %s", qUtf8Printable(version));
}

bool AppUpdater::Delegate::willInstallUpdateOnQuit(std::function<void()> installNow)
{
    hold(std::move(installNow));
    return true;
}

bool AppUpdater::Delegate::shouldPostponeRelaunch(std::function<void()> relaunch)
{
    if (isIdle())
        return false;
    hold(std::move(relaunch));
    return true;
}

void AppUpdater::Delegate::hold(std::function<void()> action)
{
    pendingInstall = std::move(action);
    onPendingChange(true);
    if (retry)
        retry->stop();
    if (installWhileIdle())
        return;
    qCInfo(logger(), "Holding the update's relaunch until the app is idle");
    if (!retry) {
        retry = m_clock->makeTimer();
        QObject::connect(retry.get(), &platform::clock::Timer::timeout, retry.get(),
                         [this, alive = std::weak_ptr<int>(m_alive)] {
                             if (alive.expired() || installWhileIdle())
                                 return;
                             // Repeats until the install runs.
                             retry->start(retryInterval);
                         });
    }
    retry->start(retryInterval);
}

bool AppUpdater::Delegate::installWhileIdle()
{
    if (!pendingInstall || !isIdle())
        return false;
    qCInfo(logger(), "Installing the downloaded update while idle");
    std::function<void()> action = std::move(pendingInstall);
    pendingInstall = nullptr;
    if (retry) {
        // This may run inside the timer's own signal: it goes once control is back in the event loop.
        retry->stop();
        retry.release()->deleteLater();
    }
    onPendingChange(false);
    action();
    return true;
}

// ---- AppUpdater

AppUpdater::AppUpdater(const QString& productName, bool isDevBuild, std::optional<QUrl> feedURL, IdleTest isIdle,
                       UpdaterEnvironment environment, QObject* parent)
    : QObject(parent),
      m_productName(productName),
      m_feedURL(feedURL.value_or(defaultFeedURL(productName))),
      m_delegate(m_feedURL, std::move(isIdle), clockOf(environment))
{
    const std::optional<QByteArray> key = ed25519PublicKey(environment.publicKey);
    if (isDevBuild) {
        m_availability = Availability::devBuild;
        return;
    }
    if (environment.publicKey.trimmed().isEmpty() || !key || !environment.install) {
        m_availability = Availability::unconfigured;
        return;
    }
    m_availability = Availability::available;

    m_delegate.onPendingChange = [self = QPointer<AppUpdater>(this)](bool pending) {
        if (self)
            self->setPending(pending);
    };
    Q_ASSERT(environment.defaults);
    m_windows = environment.windows ? environment.windows() : std::make_unique<UpdateWindows>(productName);
    UpdateDriverConfig config{
        .runningVersion = environment.runningVersion,
        .publicKey = *key,
        .install = *environment.install,
        .downloadDir = environment.downloadDir,
        .tls = environment.tls,
        .clock = &clockOf(environment),
        .defaults = environment.defaults,
        .defaultsPrefix = QStringLiteral("updates"),
        .relaunch = environment.relaunch ? environment.relaunch : relaunchAfterQuit,
    };
    m_driver = std::make_unique<UpdateDriver>(std::move(config), m_delegate, *m_windows);
    connect(m_driver.get(), &UpdateDriver::canCheckForUpdatesChanged, this, &AppUpdater::setCanCheck);
    m_driver->start();
    setCanCheck(m_driver->canCheckForUpdates());
}

AppUpdater::~AppUpdater()
{
    m_driver.reset();
}

QUrl AppUpdater::defaultFeedURL(const QString& productName)
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(QString::fromUtf8(BuildInfo::webHost));
    url.setPath(QStringLiteral("/updates/") + productName.toLower() + QStringLiteral("/appcast.xml"));
    return url;
}

const QLoggingCategory& AppUpdater::logger()
{
    // "app.nalto.Updates" for an app whose domain is "nalto.app"; made once, when first used.
    static const QByteArray name = [] {
        QStringList parts = QCoreApplication::organizationDomain().split(u'.', Qt::SkipEmptyParts);
        std::reverse(parts.begin(), parts.end());
        const QString subsystem = parts.isEmpty() ? QStringLiteral("BriskoUpdater") : parts.join(u'.');
        return (subsystem + QStringLiteral(".Updates")).toUtf8();
    }();
    static const QLoggingCategory category(name.constData());
    return category;
}

bool AppUpdater::updatesAutomatically() const
{
    return m_driver && m_driver->automaticallyChecks();
}

void AppUpdater::setUpdatesAutomatically(bool on)
{
    if (!m_driver || (on == m_driver->automaticallyChecks() && on == m_driver->automaticallyDownloads()))
        return;
    m_driver->setAutomaticallyChecks(on);
    m_driver->setAutomaticallyDownloads(on);
    emit updatesAutomaticallyChanged(on);
}

void AppUpdater::setUpdateRequired(bool required)
{
    if (required == m_isUpdateRequired)
        return;
    m_isUpdateRequired = required;
    emit isUpdateRequiredChanged(required);
    if (required && m_driver && m_driver->automaticallyChecks())
        checkNow();
}

void AppUpdater::checkNow()
{
    if (m_driver)
        m_driver->checkForUpdates();
}

void AppUpdater::setPending(bool pending)
{
    if (pending == m_isUpdatePending)
        return;
    m_isUpdatePending = pending;
    emit isUpdatePendingChanged(pending);
}

void AppUpdater::setCanCheck(bool canCheck)
{
    if (canCheck == m_canCheckForUpdates)
        return;
    m_canCheckForUpdates = canCheck;
    emit canCheckForUpdatesChanged(canCheck);
}

} // namespace brisko
