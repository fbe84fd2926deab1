#pragma once
// An updater against a loopback HTTPS feed: a test certificate authority, a test signing key, a
// temporary install prefix running 0.1.0, a hand-moved clock, a settable idle test, and windows and a
// relaunch that only record what they were asked.

#include "brisko/updater/app_updater.h"

#include "https_server.h"
#include "manual_clock.h"
#include "platform/defaults/user_defaults.h"
#include "release_archive.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace updatertest {

class RecordingWindows : public brisko::UpdateUserDriver {
public:
    QStringList* shown;
    bool* answerInstall;
    explicit RecordingWindows(QStringList& log, bool& install) : shown(&log), answerInstall(&install) {}
    void showChecking(std::function<void()>) override { *shown << QStringLiteral("checking"); }
    void showUpToDate(const QString& version) override { *shown << QStringLiteral("up to date ") + version; }
    void showUpdateFound(const brisko::AppcastItem& item, const QString&, std::function<void(bool)> reply) override
    {
        *shown << QStringLiteral("found ") + item.version;
        reply(*answerInstall);
    }
    void showInstalling() override { *shown << QStringLiteral("installing"); }
    void showError(const brisko::UpdateError& error) override { *shown << QStringLiteral("error: ") + error.message; }
    void dismiss() override { *shown << QStringLiteral("dismiss"); }
};

class UpdaterFixture : public ::testing::Test {
protected:
    static constexpr auto feedPath = "/updates/nalto/appcast.xml";

    void SetUp() override
    {
        QString message;
        ASSERT_TRUE(server.start(&message)) << qPrintable(message);
        const QByteArray running = tarGz(installTree(QStringLiteral("0.1.0")));
        const QString archive = testsupport::freshDir() + QStringLiteral("/running.tar.gz");
        QFile file(archive);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(running);
        file.close();
        ASSERT_TRUE(layout.unpack(archive, QStringLiteral("0.1.0")).ok());
        ASSERT_TRUE(QFile::link(QStringLiteral("versions/0.1.0"), layout.currentLink()));
    }

    brisko::UpdaterEnvironment environment(bool withKey = true, bool withInstall = true)
    {
        brisko::UpdaterEnvironment env;
        env.publicKey = withKey ? key.publicKeyBase64() : QString();
        env.runningVersion = QStringLiteral("0.1.0");
        if (withInstall)
            env.install = layout;
        env.downloadDir = downloads;
        env.tls = server.tlsConfiguration();
        env.clock = &clock;
        env.defaults = &defaults;
        env.relaunch = [this](const QString& executable) { relaunched << executable; };
        env.windows = [this] { return std::make_unique<RecordingWindows>(shown, answerInstall); };
        return env;
    }

    std::unique_ptr<brisko::AppUpdater> makeUpdater(bool devBuild = false, bool withKey = true, bool withInstall = true)
    {
        return std::make_unique<brisko::AppUpdater>(QStringLiteral("Nalto"), devBuild, server.url(QString::fromLatin1(feedPath)),
                                                    [this] { return idle; }, environment(withKey, withInstall));
    }

    // Publishes one version: its archive (signed with the test key unless told otherwise) and a feed
    // that offers it at `url` (the archive's https address when empty).
    struct Offer {
        QString version = QStringLiteral("0.2.0");
        QByteArray signature;     // empty: the test key's signature of the archive
        qint64 servedBytes = -1;  // serve only this many bytes of the archive
        bool plainHttp = false;   // offer the archive at an http address
    };
    template <typename Change>
    static Offer offerWith(Change change)
    {
        Offer offer;
        change(offer);
        return offer;
    }
    static Offer offerOf(const QString& version)
    {
        return offerWith([&](Offer& o) { o.version = version; });
    }
    QByteArray publish(const Offer& offer)
    {
        const QByteArray archive = tarGz(installTree(offer.version));
        const QString path = QStringLiteral("/downloads/nalto-") + offer.version + QStringLiteral(".tar.gz");
        testsupport::ServedFile file;
        file.body = offer.servedBytes >= 0 ? archive.left(offer.servedBytes) : archive;
        server.serve(path, file);
        const QUrl url = offer.plainHttp ? server.plainUrl(path) : server.url(path);
        const QByteArray signature = offer.signature.isEmpty() ? key.sign(archive) : offer.signature;
        testsupport::ServedFile feed;
        feed.body = R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:brisko="urn:brisko:appcast:1"><channel><title>Nalto</title>
<item><title>Nalto )" + offer.version.toUtf8()
                    + R"(</title><enclosure url=")" + url.toEncoded() + R"(" length=")" + QByteArray::number(archive.size())
                    + R"(" type="application/gzip" brisko:version=")" + offer.version.toUtf8() + R"(" brisko:edSignature=")"
                    + signature.toBase64() + R"("/></item></channel></rss>)";
        server.serve(QString::fromLatin1(feedPath), feed);
        return archive;
    }

    int requestsFor(const QString& path) const
    {
        int count = 0;
        for (const testsupport::ServedRequest& request : server.requests())
            count += request.path == path ? 1 : 0;
        return count;
    }

    // Waits until no check runs (the updater can check again).
    static void waitForCheck(brisko::AppUpdater& updater)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return updater.canCheckForUpdates(); }, 20000));
    }

    QStringList installedVersions() const
    {
        return QDir(layout.versionsDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    }

    testsupport::HttpsServer server;
    SigningKey key;
    testsupport::ManualClock clock{QDateTime(QDate(2026, 3, 2), QTime(9, 0), QTimeZone::utc())};
    platform::UserDefaults defaults{testsupport::freshDir() + QStringLiteral("/settings.conf")};
    QString prefix = testsupport::freshDir(QStringLiteral("prefix"));
    brisko::InstallLayout layout{prefix, QStringLiteral("bin/nalto")};
    QString downloads = testsupport::freshDir(QStringLiteral("downloads"));
    bool idle = true;
    bool answerInstall = true;
    QStringList shown;
    QStringList relaunched;
};

} // namespace updatertest
