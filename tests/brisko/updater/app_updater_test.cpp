#include "brisko/updater/app_updater.h"
#include "brisko/updater/update_settings_section.h"
#include "brisko/updater/updater_texts.h"

#include "base/build_info.h"
#include "log_capture.h"
#include "queued_work.h"
#include "updater_fixture.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QSslSocket>

using namespace brisko;
using namespace std::chrono_literals;
using updatertest::UpdaterFixture;

namespace {

const QString holding = QStringLiteral("Holding the update's relaunch until the app is idle");
const QString installing = QStringLiteral("Installing the downloaded update while idle");

QStringList abortLines(const LogCapture& log)
{
    return log.messages().filter(QStringLiteral("Update aborted: "));
}

class Updater : public UpdaterFixture {
protected:
    // Records every change of the pending flag.
    void watchPending(AppUpdater& updater)
    {
        QObject::connect(&updater, &AppUpdater::isUpdatePendingChanged, &updater,
                         [this](bool pending) { pendingChanges << pending; });
    }
    // An automatic check, as the daily timer starts it.
    void runScheduledCheck(AppUpdater& updater)
    {
        clock.advance(0ms);
        waitForCheck(updater);
    }
    QList<bool> pendingChanges;
};

// ---- Whether this build can update itself at all

TEST_F(Updater, BuildsThatCannotUpdateNeverContactTheFeed)
{
    publish({});
    struct Row {
        const char* what;
        bool devBuild, withKey, withInstall;
        AppUpdater::Availability availability;
        QString text;
    };
    const Row rows[] = {
        {"development build with a key", true, true, true, AppUpdater::Availability::devBuild, UpdaterTexts::devBuild()},
        {"development build without a key", true, false, true, AppUpdater::Availability::devBuild, UpdaterTexts::devBuild()},
        {"no key built in", false, false, true, AppUpdater::Availability::unconfigured, UpdaterTexts::unconfigured()},
        {"not a self-contained install", false, true, false, AppUpdater::Availability::unconfigured,
         UpdaterTexts::unconfigured()},
    };
    for (const Row& row : rows) {
        const auto updater = makeUpdater(row.devBuild, row.withKey, row.withInstall);
        EXPECT_EQ(updater->availability(), row.availability) << row.what;
        EXPECT_EQ(updater->driver(), nullptr) << row.what;
        UpdateSettingsSection section(*updater);
        ASSERT_NE(section.unavailableLine(), nullptr) << row.what;
        EXPECT_EQ(section.unavailableLine()->text(), row.text) << row.what;
        EXPECT_EQ(section.checkButton(), nullptr) << row.what;

        updater->checkNow();
        updater->setUpdateRequired(true);
        clock.advance(48h);
        ASSERT_TRUE(testsupport::runQueuedWork()) << row.what; // nothing queued by the calls went on
        EXPECT_TRUE(server.requests().isEmpty()) << row.what;
        EXPECT_FALSE(updater->canCheckForUpdates());
        EXPECT_FALSE(updater->isUpdatePending());
        EXPECT_FALSE(updater->updatesAutomatically());
        EXPECT_TRUE(updater->isUpdateRequired()) << "the notice still shows";
        EXPECT_TRUE(section.requiredLabel()->isVisibleTo(&section));
    }
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(installedVersions(), QStringList{QStringLiteral("0.1.0")});
}

TEST_F(Updater, AReleaseBuildWithAKeyInItsOwnInstallIsAvailable)
{
    const auto updater = makeUpdater();
    EXPECT_EQ(updater->availability(), AppUpdater::Availability::available);
    EXPECT_TRUE(updater->canCheckForUpdates());
    EXPECT_TRUE(updater->updatesAutomatically()) << "on until the user turns it off";
    EXPECT_EQ(updater->feedURL(), server.url(QString::fromLatin1(feedPath)));
    EXPECT_EQ(updater->delegate().feedURLString(), server.url(QString::fromLatin1(feedPath)).toString());
}

TEST(UpdaterFeed, TheDefaultFeedIsOnTheWebSiteUnderTheProductsName)
{
    const QUrl feed = AppUpdater::defaultFeedURL(QStringLiteral("Nalto"));
    EXPECT_EQ(feed.scheme(), QStringLiteral("https"));
    EXPECT_EQ(feed.host(), QString::fromUtf8(BuildInfo::webHost));
    EXPECT_EQ(feed.path(), QStringLiteral("/updates/nalto/appcast.xml"));
}

// ---- Holding a ready update until the app is idle

TEST_F(Updater, AnUpdateReadyWhileBusyWaitsForTheFirstRetryAfterTheAppIsIdle)
{
    publish({});
    const auto updater = makeUpdater();
    UpdateSettingsSection section(*updater);
    watchPending(*updater);
    LogCapture log;
    idle = false;

    runScheduledCheck(*updater);
    ASSERT_TRUE(updater->isUpdatePending());
    EXPECT_EQ(pendingChanges, QList<bool>{true});
    EXPECT_EQ(log.count(holding), 1);
    EXPECT_EQ(log.count(QStringLiteral("Downloaded 0.2.0")), 1);
    EXPECT_TRUE(shown.isEmpty()) << "an automatic update shows no window";
    EXPECT_TRUE(section.pendingLine()->isVisibleTo(&section));
    EXPECT_EQ(section.pendingLine()->text(), UpdaterTexts::pendingInstall());
    EXPECT_FALSE(section.checkButton()->isVisibleTo(&section));
    EXPECT_EQ(installedVersions(), (QStringList{QStringLiteral("0.1.0"), QStringLiteral("0.2.0")}));
    EXPECT_EQ(layout.currentVersion(), QStringLiteral("0.1.0"));

    clock.advance(AppUpdater::retryInterval * 3);
    EXPECT_TRUE(updater->isUpdatePending()) << "still busy at every retry";
    EXPECT_TRUE(relaunched.isEmpty());

    idle = true;
    clock.advance(AppUpdater::retryInterval - 1s);
    EXPECT_TRUE(updater->isUpdatePending()) << "nothing happens between retries";
    clock.advance(1s);
    EXPECT_FALSE(updater->isUpdatePending());
    EXPECT_EQ(pendingChanges, (QList<bool>{true, false}));
    EXPECT_EQ(log.count(installing), 1);
    EXPECT_EQ(layout.currentVersion(), QStringLiteral("0.2.0"));
    EXPECT_EQ(relaunched, QStringList{layout.currentExecutable()});
    EXPECT_TRUE(section.checkButton()->isVisibleTo(&section));
    EXPECT_FALSE(section.pendingLine()->isVisibleTo(&section));

    clock.advance(AppUpdater::retryInterval * 2);
    EXPECT_EQ(relaunched.size(), 1) << "the retry stopped with the install";
}

TEST_F(Updater, AnUpdateReadyWhileIdleInstallsAtOnce)
{
    publish({});
    const auto updater = makeUpdater();
    watchPending(*updater);
    LogCapture log;

    runScheduledCheck(*updater);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !relaunched.isEmpty(); }, 20000));
    EXPECT_EQ(pendingChanges, (QList<bool>{true, false})) << "pending for exactly the one step";
    EXPECT_FALSE(updater->isUpdatePending());
    EXPECT_EQ(log.count(installing), 1);
    EXPECT_EQ(log.count(holding), 0);
    EXPECT_EQ(layout.currentVersion(), QStringLiteral("0.2.0"));
    EXPECT_EQ(relaunched, QStringList{layout.currentExecutable()});
    EXPECT_EQ(clock.nextDeadline(), std::optional<std::chrono::milliseconds>(24h)) << "only the daily check waits";
}

TEST_F(Updater, TheUsersInstallAndRelaunchIsHeldWhileBusy)
{
    publish({});
    const auto updater = makeUpdater();
    watchPending(*updater);
    LogCapture log;
    idle = false;

    updater->checkNow();
    waitForCheck(*updater);
    EXPECT_EQ(shown, (QStringList{QStringLiteral("checking"), QStringLiteral("found 0.2.0"), QStringLiteral("installing"),
                                  QStringLiteral("dismiss")}));
    EXPECT_TRUE(updater->isUpdatePending());
    EXPECT_EQ(log.count(holding), 1);
    EXPECT_TRUE(relaunched.isEmpty());

    idle = true;
    clock.advance(AppUpdater::retryInterval);
    EXPECT_FALSE(updater->isUpdatePending());
    EXPECT_EQ(relaunched, QStringList{layout.currentExecutable()});
    EXPECT_EQ(layout.currentVersion(), QStringLiteral("0.2.0"));
}

TEST_F(Updater, TheUsersInstallAndRelaunchRunsAtOnceWhenIdle)
{
    publish({});
    const auto updater = makeUpdater();
    watchPending(*updater);
    LogCapture log;

    updater->checkNow();
    waitForCheck(*updater);
    EXPECT_EQ(relaunched, QStringList{layout.currentExecutable()});
    EXPECT_TRUE(pendingChanges.isEmpty()) << "nothing was held";
    EXPECT_EQ(log.count(holding), 0);
    EXPECT_EQ(layout.currentVersion(), QStringLiteral("0.2.0"));
}

TEST_F(Updater, LaterLeavesEverythingAsItWas)
{
    publish({});
    const auto updater = makeUpdater();
    answerInstall = false;

    updater->checkNow();
    waitForCheck(*updater);
    EXPECT_EQ(shown, (QStringList{QStringLiteral("checking"), QStringLiteral("found 0.2.0"), QStringLiteral("dismiss")}));
    EXPECT_EQ(requestsFor(QStringLiteral("/downloads/nalto-0.2.0.tar.gz")), 0);
    EXPECT_EQ(installedVersions(), QStringList{QStringLiteral("0.1.0")});
}

TEST_F(Updater, AHeldUpdateBecomesCurrentAsTheAppQuits)
{
    publish({});
    const auto updater = makeUpdater();
    idle = false;
    runScheduledCheck(*updater);
    ASSERT_TRUE(updater->isUpdatePending());

    ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
    EXPECT_EQ(layout.currentVersion(), QStringLiteral("0.2.0"));
    EXPECT_TRUE(relaunched.isEmpty()) << "quitting installs without relaunching";
}

// ---- What is never installed

TEST_F(Updater, NothingThatFailsItsChecksIsInstalled)
{
    struct Row {
        const char* what;
        Offer offer;
        UpdateError::Kind kind;
    };
    const Row rows[] = {
        {"bad signature", offerWith([](Offer& o) { o.signature = QByteArray(64, 'x'); }), UpdateError::Kind::badSignature},
        {"truncated archive", offerWith([](Offer& o) { o.servedBytes = 200; }), UpdateError::Kind::badLength},
        {"http address", offerWith([](Offer& o) { o.plainHttp = true; }), UpdateError::Kind::insecureAddress},
        {"older version", offerOf(QStringLiteral("0.0.9")), UpdateError::Kind::notNewer},
    };
    for (const Row& row : rows) {
        for (const bool userAsked : {false, true}) {
            SCOPED_TRACE(std::string(row.what) + (userAsked ? " (asked)" : " (scheduled)"));
            publish(row.offer);
            defaults.remove(QStringLiteral("updates.lastCheckTime"));
            const auto updater = makeUpdater();
            watchPending(*updater);
            LogCapture log;
            shown.clear();
            if (userAsked) {
                updater->checkNow();
                waitForCheck(*updater);
            } else {
                runScheduledCheck(*updater);
            }
            const QString expected = QStringLiteral("Update aborted: BriskoUpdater %1 ").arg(static_cast<int>(row.kind));
            ASSERT_EQ(abortLines(log).size(), 1) << qPrintable(log.messages().join(u'\n'));
            EXPECT_TRUE(abortLines(log).at(0).startsWith(expected)) << qPrintable(abortLines(log).at(0));
            EXPECT_EQ(installedVersions(), QStringList{QStringLiteral("0.1.0")});
            EXPECT_EQ(layout.currentVersion(), QStringLiteral("0.1.0"));
            EXPECT_TRUE(QDir(downloads).isEmpty()) << "no archive or partial left";
            EXPECT_TRUE(pendingChanges.isEmpty());
            EXPECT_FALSE(updater->isUpdatePending());
            EXPECT_TRUE(relaunched.isEmpty());
            EXPECT_TRUE(updater->canCheckForUpdates());
            if (userAsked) {
                EXPECT_TRUE(shown.last().startsWith(QStringLiteral("error: "))) << qPrintable(shown.join(u'|'));
            }
            pendingChanges.clear();
        }
    }
    EXPECT_EQ(requestsFor(QStringLiteral("/downloads/nalto-0.0.9.tar.gz")), 0) << "an older version is never fetched";
}

TEST_F(Updater, TheReportThatNoUpdateWasFoundLogsNothing)
{
    publish(offerOf(QStringLiteral("0.1.0")));
    const auto updater = makeUpdater();
    LogCapture log;

    runScheduledCheck(*updater);
    updater->checkNow();
    waitForCheck(*updater);
    EXPECT_EQ(requestsFor(QString::fromLatin1(feedPath)), 2);
    EXPECT_TRUE(log.messages().isEmpty()) << qPrintable(log.messages().join(u'\n'));
    EXPECT_EQ(shown, (QStringList{QStringLiteral("checking"), QStringLiteral("up to date 0.1.0")}));
}

TEST_F(Updater, AFeedThatCannotBeReachedIsLoggedAndShown)
{
    testsupport::ServedFile missing;
    missing.status = 404;
    server.serve(QString::fromLatin1(feedPath), missing);
    const auto updater = makeUpdater();
    LogCapture log;
    updater->checkNow();
    waitForCheck(*updater);
    EXPECT_EQ(abortLines(log).size(), 1);
    EXPECT_EQ(shown.last(), QStringLiteral("error: The update feed couldn't be reached."));
}

TEST_F(Updater, AServerTheTLSCheckRefusesIsNeverTrustedEvenWithVerificationTurnedOff)
{
    publish({});
    UpdaterEnvironment env = environment();
    env.tls = QSslConfiguration::defaultConfiguration(); // the system's authorities only
    env.tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    AppUpdater updater(QStringLiteral("Nalto"), false, server.url(QString::fromLatin1(feedPath)), [] { return true; },
                       std::move(env));
    LogCapture log;
    updater.checkNow();
    waitForCheck(updater);
    EXPECT_EQ(abortLines(log).size(), 1);
    EXPECT_EQ(shown.last(), QStringLiteral("error: The update feed couldn't be reached."));
    EXPECT_EQ(requestsFor(QString::fromLatin1(feedPath)), 0) << "no request got past the handshake";
    EXPECT_EQ(installedVersions(), QStringList{QStringLiteral("0.1.0")});
}

// ---- The daily schedule and the update-required signal

TEST_F(Updater, ChecksOnceADayWhileAutomaticAndNeverWhenOff)
{
    publish(offerOf(QStringLiteral("0.1.0")));
    const auto updater = makeUpdater();
    runScheduledCheck(*updater);
    EXPECT_EQ(requestsFor(QString::fromLatin1(feedPath)), 1);
    clock.advance(23h);
    EXPECT_EQ(requestsFor(QString::fromLatin1(feedPath)), 1);
    clock.advance(1h);
    waitForCheck(*updater);
    EXPECT_EQ(requestsFor(QString::fromLatin1(feedPath)), 2);

    updater->setUpdatesAutomatically(false);
    EXPECT_FALSE(defaults.boolValue(QStringLiteral("updates.automaticallyChecks"), true));
    EXPECT_FALSE(defaults.boolValue(QStringLiteral("updates.automaticallyDownloads"), true));
    clock.advance(72h);
    EXPECT_EQ(requestsFor(QString::fromLatin1(feedPath)), 2);

    // A new updater (the next start) keeps the choice, and turning it on resumes from the last check.
    const auto next = makeUpdater();
    EXPECT_FALSE(next->updatesAutomatically());
    next->setUpdatesAutomatically(true);
    EXPECT_TRUE(defaults.boolValue(QStringLiteral("updates.automaticallyDownloads")));
    clock.advance(0ms);
    waitForCheck(*next);
    EXPECT_EQ(requestsFor(QString::fromLatin1(feedPath)), 3) << "a day had passed since the last check";
}

TEST_F(Updater, UpdateRequiredStartsOneCheckOnlyWhenCheckingAutomatically)
{
    publish(offerOf(QStringLiteral("0.1.0")));
    const auto updater = makeUpdater();
    UpdateSettingsSection section(*updater);
    EXPECT_FALSE(section.requiredLabel()->isVisibleTo(&section));

    updater->setUpdatesAutomatically(false);
    updater->setUpdateRequired(true);
    ASSERT_TRUE(testsupport::runQueuedWork());
    EXPECT_TRUE(updater->canCheckForUpdates()) << "no check under way";
    EXPECT_TRUE(updater->isUpdateRequired());
    EXPECT_TRUE(section.requiredLabel()->isVisibleTo(&section));
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(shown.isEmpty());

    updater->setUpdateRequired(false);
    EXPECT_FALSE(section.requiredLabel()->isVisibleTo(&section));
    updater->setUpdatesAutomatically(true);
    updater->setUpdateRequired(true);
    updater->setUpdateRequired(true);
    waitForCheck(*updater);
    EXPECT_EQ(requestsFor(QString::fromLatin1(feedPath)), 1);
    EXPECT_EQ(shown.first(), QStringLiteral("checking")) << "the user sees the check";
}

TEST_F(Updater, TheSectionFollowsTheToggleAndTheCheck)
{
    publish(offerOf(QStringLiteral("0.1.0")));
    const auto updater = makeUpdater();
    UpdateSettingsSection section(*updater);
    ASSERT_NE(section.automaticToggle(), nullptr);
    EXPECT_EQ(section.automaticToggle()->text(), UpdaterTexts::updateAutomatically());
    EXPECT_TRUE(section.automaticToggle()->isChecked());
    EXPECT_EQ(section.checkButton()->text(), UpdaterTexts::checkButton());
    EXPECT_TRUE(section.checkButton()->isEnabled());

    section.automaticToggle()->click();
    EXPECT_FALSE(updater->updatesAutomatically());
    updater->setUpdatesAutomatically(true);
    EXPECT_TRUE(section.automaticToggle()->isChecked());

    section.checkButton()->click();
    EXPECT_FALSE(section.checkButton()->isEnabled()) << "no second check while one runs";
    waitForCheck(*updater);
    EXPECT_TRUE(section.checkButton()->isEnabled());
    EXPECT_EQ(requestsFor(QString::fromLatin1(feedPath)), 1);
}

} // namespace
