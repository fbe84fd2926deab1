#include "brisko/updater/update_driver.h"

#include "brisko/updater/archive_check.h"
#include "platform/clock/clock.h"
#include "platform/defaults/user_defaults.h"
#include "platform/download/downloader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFutureWatcher>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslSocket>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <chrono>

namespace brisko {

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kCheckInterval = 24h;
constexpr qint64 kMaximumFeedBytes = 1024 * 1024;
constexpr std::chrono::milliseconds kFeedTimeout = 30s;

UpdateError insecure()
{
    return {UpdateError::Kind::insecureAddress, QStringLiteral("The update isn't offered at a secure address.")};
}

UpdateError unreachable()
{
    return {UpdateError::Kind::feedUnreadable, QStringLiteral("The update feed couldn't be reached.")};
}

// What the worker thread does with a downloaded archive: check it, unpack it, and drop the archive
// whatever the outcome.
Result<QString, UpdateError> checkAndUnpack(const QString& archive, const AppcastItem& item, const QByteArray& key,
                                            const InstallLayout& install)
{
    Result<QString, UpdateError> outcome = [&]() -> Result<QString, UpdateError> {
        if (Status<UpdateError> checked = checkArchive(archive, item.length, item.signature, key); !checked)
            return fail(checked.error());
        return install.unpack(archive, item.version);
    }();
    QFile::remove(archive);
    return outcome;
}

// A caller may add authorities to the TLS configuration but never turn the server's check off.
UpdateDriverConfig withPeerVerification(UpdateDriverConfig config)
{
    config.tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    return config;
}

} // namespace

UpdateDriver::UpdateDriver(UpdateDriverConfig config, UpdateDriverDelegate& delegate, UpdateUserDriver& windows,
                           QObject* parent)
    : QObject(parent),
      m_config(withPeerVerification(std::move(config))),
      m_delegate(&delegate),
      m_windows(&windows),
      m_network(std::make_unique<QNetworkAccessManager>()),
      m_downloader(std::make_unique<platform::download::Downloader>(
          platform::download::DownloadOptions{.parallel = 1, .tls = m_config.tls})),
      m_daily(m_config.clock->makeTimer())
{
    connect(m_daily.get(), &platform::clock::Timer::timeout, this, &UpdateDriver::checkInBackground);
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &UpdateDriver::installOnQuit);
}

UpdateDriver::~UpdateDriver()
{
    m_stop.request_stop();
    if (m_feedReply)
        m_feedReply->abort();
}

QString UpdateDriver::key(const char* name) const
{
    return m_config.defaultsPrefix + u'.' + QLatin1StringView(name);
}

void UpdateDriver::start()
{
    if (m_started)
        return;
    m_started = true;
    m_config.install.removeOldVersions();
    setCanCheck(true);
    schedule();
}

bool UpdateDriver::automaticallyChecks() const
{
    return m_config.defaults->typedBoolValue(key("automaticallyChecks")).value_or(true);
}

void UpdateDriver::setAutomaticallyChecks(bool on)
{
    m_config.defaults->set(key("automaticallyChecks"), on);
    schedule();
}

bool UpdateDriver::automaticallyDownloads() const
{
    return m_config.defaults->typedBoolValue(key("automaticallyDownloads")).value_or(true);
}

void UpdateDriver::setAutomaticallyDownloads(bool on)
{
    m_config.defaults->set(key("automaticallyDownloads"), on);
}

void UpdateDriver::schedule()
{
    if (!m_started)
        return;
    if (!automaticallyChecks()) {
        m_daily->stop();
        return;
    }
    const QDateTime now = m_config.clock->now();
    const QDateTime last = QDateTime::fromString(m_config.defaults->stringValue(key("lastCheckTime")).value_or(QString()),
                                                 Qt::ISODateWithMs);
    // A last check in the future (the clock was set back) counts as now.
    const qint64 sinceLast = last.isValid() ? std::max<qint64>(0, last.msecsTo(now)) : kCheckInterval.count();
    const qint64 wait = std::clamp<qint64>(kCheckInterval.count() - sinceLast, 0, kCheckInterval.count());
    m_daily->start(std::chrono::milliseconds(wait));
}

void UpdateDriver::setCanCheck(bool value)
{
    if (m_canCheck == value)
        return;
    m_canCheck = value;
    emit canCheckForUpdatesChanged(value);
}

void UpdateDriver::checkForUpdates() { beginCheck(Mode::user); }

void UpdateDriver::checkInBackground() { beginCheck(Mode::background); }

void UpdateDriver::beginCheck(Mode mode)
{
    if (!m_canCheck)
        return;
    setCanCheck(false);
    m_mode = mode;
    if (mode == Mode::user) {
        m_windows->showChecking([this, alive = std::weak_ptr<int>(m_alive)] {
            if (alive.expired() || !m_feedReply)
                return;
            // A cancelled check ends quietly.
            m_mode = Mode::background;
            m_cancelled = true;
            m_feedReply->abort();
            m_windows->dismiss();
        });
    }
    const QUrl feed(m_delegate->feedURLString());
    if (feed.scheme() != u"https" || feed.host().isEmpty()) {
        finish(insecure());
        return;
    }
    QNetworkRequest request(feed);
    request.setSslConfiguration(m_config.tls);
    // Redirects may only lead to https addresses.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(static_cast<int>(kFeedTimeout.count()));
    QNetworkReply* reply = m_network->get(request);
    m_feedReply = reply;
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaximumFeedBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { feedArrived(reply); });
}

void UpdateDriver::feedArrived(QNetworkReply* reply)
{
    reply->deleteLater();
    m_feedReply.clear();
    if (m_cancelled) {
        m_cancelled = false;
        finish(std::nullopt);
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        finish(unreachable());
        return;
    }
    if (reply->url().scheme() != u"https") {
        finish(insecure());
        return;
    }
    const auto items = Appcast::parse(reply->readAll());
    if (!items) {
        finish(items.error());
        return;
    }
    const std::optional<AppcastItem> newest = Appcast::newest(*items);
    const int order = newest ? Appcast::compareVersions(newest->version, m_config.runningVersion) : 0;
    if (order == 0) {
        finish(UpdateError{UpdateError::Kind::noUpdateFound, QStringLiteral("You're running the newest version.")});
        return;
    }
    if (order < 0) {
        // Never a downgrade: a feed whose newest version is older than the running one is stale or forged.
        finish(UpdateError{UpdateError::Kind::notNewer,
                           QStringLiteral("The update feed offers only versions older than the one running.")});
        return;
    }
    if (m_mode == Mode::background && automaticallyDownloads()) {
        prepare(*newest);
        return;
    }
    // A found update the user must decide on: the windows ask.
    m_mode = Mode::user;
    m_windows->showUpdateFound(*newest, m_config.runningVersion,
                               [this, item = *newest, alive = std::weak_ptr<int>(m_alive)](bool install) {
                                   if (alive.expired() || m_mode != Mode::user)
                                       return;
                                   if (!install) {
                                       m_windows->dismiss();
                                       finish(std::nullopt);
                                       return;
                                   }
                                   m_windows->showInstalling();
                                   prepare(item);
                               });
}

void UpdateDriver::prepare(const AppcastItem& item)
{
    if (m_prepared == item.version && !m_installed) {
        prepared(item.version);
        return;
    }
    if (item.url.scheme() != u"https") {
        finish(insecure());
        return;
    }
    if (!QDir().mkpath(m_config.downloadDir)) {
        finish(UpdateError{UpdateError::Kind::download, QStringLiteral("The update couldn't be stored.")});
        return;
    }
    const QString archive = QDir(m_config.downloadDir).filePath(item.version + QStringLiteral(".tar.gz"));
    platform::download::DownloadFile file{.url = item.url, .size = item.length, .sha256 = std::nullopt, .destination = archive};
    m_downloader->start({file}, m_stop.get_token(), {},
                        [this, item, archive, alive = std::weak_ptr<int>(m_alive)](
                            platform::download::Downloader::Outcome outcome) {
                            if (alive.expired())
                                return;
                            if (!outcome) {
                                const auto& error = outcome.error();
                                if (error.kind == platform::download::DownloadError::Kind::badFile)
                                    finish(UpdateError{UpdateError::Kind::badLength,
                                                       QStringLiteral("The downloaded update isn't the size the update "
                                                                      "feed gives.")});
                                else
                                    finish(UpdateError{UpdateError::Kind::download, error.message});
                                return;
                            }
                            auto* watcher = new QFutureWatcher<Result<QString, UpdateError>>(this);
                            connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, item] {
                                watcher->deleteLater();
                                const Result<QString, UpdateError> unpacked = watcher->result();
                                if (!unpacked)
                                    finish(unpacked.error());
                                else
                                    prepared(item.version);
                            });
                            watcher->setFuture(QtConcurrent::run(checkAndUnpack, archive, item, m_config.publicKey,
                                                                 m_config.install));
                        });
}

void UpdateDriver::prepared(const QString& version)
{
    m_prepared = version;
    m_installed = false;
    const Mode mode = m_mode.value_or(Mode::background);
    m_delegate->updateDownloaded(version);
    if (mode == Mode::user)
        m_windows->dismiss();
    finish(std::nullopt);
    auto install = [this, alive = std::weak_ptr<int>(m_alive)] {
        if (!alive.expired())
            installAndRelaunch();
    };
    if (mode == Mode::user) {
        if (!m_delegate->shouldPostponeRelaunch(install))
            install();
    } else {
        // Either way the update becomes current as the app quits at the latest.
        m_delegate->willInstallUpdateOnQuit(install);
    }
}

void UpdateDriver::finish(std::optional<UpdateError> error)
{
    const Mode mode = m_mode.value_or(Mode::background);
    m_mode.reset();
    m_config.defaults->set(key("lastCheckTime"), m_config.clock->now().toString(Qt::ISODateWithMs));
    if (error) {
        if (mode == Mode::user) {
            if (error->kind == UpdateError::Kind::noUpdateFound)
                m_windows->showUpToDate(m_config.runningVersion);
            else
                m_windows->showError(*error);
        }
        m_delegate->updateAborted(*error);
    }
    setCanCheck(true);
    schedule();
}

bool UpdateDriver::makeCurrent()
{
    if (!m_prepared || m_installed)
        return false;
    if (Status<UpdateError> activated = m_config.install.activate(*m_prepared); !activated) {
        m_prepared.reset();
        m_delegate->updateAborted(activated.error());
        return false;
    }
    m_installed = true;
    return true;
}

void UpdateDriver::installAndRelaunch()
{
    if (makeCurrent() && m_config.relaunch)
        m_config.relaunch(m_config.install.currentExecutable());
}

void UpdateDriver::installOnQuit()
{
    makeCurrent();
}

} // namespace brisko
