// The fetching of live models between meetings over a scripted model inventory: the pending list and
// the readiness check, one preparation at a time, cancelling and putting back, and the log lines of
// installations that leave the model missing.
#include "nalto/live/live_models.h"

#include "live_fixture.h"
#include "log_capture.h"
#include "queued_work.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <condition_variable>
#include <set>

using namespace std::chrono_literals;

namespace {

using enum TranscriptionLocale;

// English, German and French have a live module; nothing is ever transcribed.
class ScriptedModules : public livetest::ScriptedLocales {
public:
    ScriptedModules() { speech = {QStringLiteral("en-US"), QStringLiteral("de-DE"), QStringLiteral("fr-FR")}; }

    brisko::Result<std::unique_ptr<SpeechAnalyzer>, TranscriptionError> makeAnalyzer(const AnalyzerModule& module,
                                                                                       SpeechAnalyzer::ResultHandler) override
    {
        return brisko::fail(TranscriptionError(TranscriberError::unsupportedLocale(module.locale)));
    }
};

// What a download of a locale's model does.
enum class Download { installs, leavesItMissing, waitsForTheTest, hangs };

// An inventory whose downloads follow a script; a download that waits holds until the test lets it go
// or its caller stops it.
class ScriptedInventory : public SpeechAssetInventory {
public:
    std::map<QString, Download> downloads; // by locale; installs when not listed

    brisko::Result<QList<Locale>, SpeechAssetsError> reservedLocales() override
    {
        std::lock_guard guard(m_lock);
        return m_reserved;
    }
    int maximumReservedLocales() override { return 6; }
    bool release(const Locale& locale) override
    {
        std::lock_guard guard(m_lock);
        return m_reserved.removeAll(locale) > 0;
    }
    brisko::Result<bool, SpeechAssetsError> reserve(const Locale& locale) override
    {
        std::lock_guard guard(m_lock);
        if (m_reserved.contains(locale))
            return false;
        m_reserved.append(locale);
        return true;
    }
    bool isInstalled(const SpeechModule& module) override
    {
        std::lock_guard guard(m_lock);
        return m_installed.contains(module.locale.identifier());
    }
    brisko::Result<std::optional<SpeechAssets::Operation>, SpeechAssetsError>
    installationRequest(const SpeechModule& module) override
    {
        const QString id = module.locale.identifier();
        const Download download = downloads.contains(id) ? downloads.at(id) : Download::installs;
        return std::optional<SpeechAssets::Operation>([this, id, download](std::stop_token stop) -> SpeechAssets::Status {
            std::unique_lock guard(m_lock);
            m_requested.push_back(id);
            m_changed.notify_all();
            switch (download) {
            case Download::installs:
                m_installed.insert(id);
                return {};
            case Download::leavesItMissing:
                return {};
            case Download::waitsForTheTest:
                if (!m_changed.wait(guard, stop, [this, &id] { return m_letGo.contains(id); }))
                    return brisko::fail(SpeechAssetsError::cancelled());
                m_installed.insert(id);
                return {};
            case Download::hangs:
                m_changed.wait(guard, stop, [] { return false; });
                return brisko::fail(SpeechAssetsError::cancelled());
            }
            return {};
        });
    }

    QStringList requested() const
    {
        std::lock_guard guard(m_lock);
        return m_requested;
    }
    void letGo(const QString& id)
    {
        std::lock_guard guard(m_lock);
        m_letGo.insert(id);
        m_changed.notify_all();
    }

private:
    mutable std::mutex m_lock;
    std::condition_variable_any m_changed;
    QList<Locale> m_reserved;
    std::set<QString> m_installed;
    std::set<QString> m_letGo;
    QStringList m_requested;
};

class LiveModelsTest : public ::testing::Test {
protected:
    std::unique_ptr<LiveModels> make(std::chrono::steady_clock::duration limit = 900s)
    {
        LiveModels::Installer installer;
        installer.modules = modules;
        installer.inventory = inventory;
        installer.enabledLocales = [] { return std::vector<Locale>(); };
        installer.gate = &gate;
        installer.region = [] { return std::optional<QString>(QStringLiteral("US")); };
        installer.limit = limit;
        return std::make_unique<LiveModels>(installer);
    }
    std::function<bool()> readiness()
    {
        return [this] { return ready.load(); };
    }
    static void waitUntilIdle(LiveModels& models)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !models.isPreparing(); }, 10000));
    }

    std::shared_ptr<ScriptedModules> modules = std::make_shared<ScriptedModules>();
    std::shared_ptr<ScriptedInventory> inventory = std::make_shared<ScriptedInventory>();
    AsyncGate gate;
    std::atomic<bool> ready = true;
};

TEST_F(LiveModelsTest, AFalseReadinessKeepsTheListPendingUntilAResumeFindsItTrue)
{
    auto models = make();
    ready = false;
    models->prepare({enUS, deDE}, readiness());
    ASSERT_TRUE(testsupport::runQueuedWork()); // a preparation's first step would have run
    EXPECT_FALSE(models->isPreparing());
    EXPECT_EQ(models->pending(), (std::vector{enUS, deDE}));
    models->resume();
    EXPECT_FALSE(models->isPreparing());

    ready = true;
    models->resume();
    EXPECT_TRUE(models->isPreparing());
    EXPECT_EQ(models->pending(), std::nullopt);
    waitUntilIdle(*models);
    EXPECT_EQ(inventory->requested(), (QStringList{"en-US", "de-DE"}));
    EXPECT_EQ(models->pending(), std::nullopt);
}

TEST_F(LiveModelsTest, AListGivenWhileOneRunsStartsOnceItEnds)
{
    inventory->downloads = {{QStringLiteral("en-US"), Download::waitsForTheTest}};
    auto models = make();
    QSignalSpy ended(models.get(), &LiveModels::preparationEnded);
    models->prepare({enUS, deDE}, readiness());
    ASSERT_TRUE(QTest::qWaitFor([&] { return inventory->requested() == QStringList{"en-US"}; }, 10000));
    models->prepare({frFR}, readiness());
    EXPECT_EQ(models->pending(), std::vector{frFR});
    ASSERT_TRUE(testsupport::runQueuedWork()); // a second preparation would have taken the list and stepped
    EXPECT_EQ(models->pending(), std::vector{frFR});
    EXPECT_EQ(inventory->requested(), QStringList{"en-US"});

    inventory->letGo(QStringLiteral("en-US"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.count() == 2; }, 10000));
    EXPECT_FALSE(models->isPreparing());
    EXPECT_EQ(inventory->requested(), (QStringList{"en-US", "de-DE", "fr-FR"}));
    EXPECT_EQ(models->pending(), std::nullopt);
}

TEST_F(LiveModelsTest, AnEmptyListEndsAtOnceAndSkipsWhatHasNoLiveModule)
{
    auto models = make();
    QSignalSpy ended(models.get(), &LiveModels::preparationEnded);
    models->prepare({}, readiness());
    EXPECT_TRUE(models->isPreparing());
    waitUntilIdle(*models);
    EXPECT_EQ(ended.count(), 1);
    EXPECT_EQ(models->pending(), std::nullopt);

    LogCapture log;
    models->prepare({automatic, itIT, deDE}, readiness());
    waitUntilIdle(*models);
    EXPECT_EQ(inventory->requested(), QStringList{"de-DE"});
    for (const QString& line : log.messages())
        EXPECT_FALSE(line.startsWith(QStringLiteral("Live model for"))) << line.toStdString();
}

TEST_F(LiveModelsTest, WhatACancellationOrAFalseCheckLeavesUndoneWaitsAgainUnlessANewerListWaits)
{
    struct Case {
        const char* what;
        bool cancel;
        std::optional<std::vector<TranscriptionLocale>> newer;
        std::vector<TranscriptionLocale> pending;
    };
    const Case cases[] = {
        {"cancelled during the second of three", true, std::nullopt, {deDE, frFR}},
        {"cancelled after a newer list came", true, std::vector{itIT}, {itIT}},
        {"the check turns false during the second", false, std::nullopt, {frFR}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        inventory = std::make_shared<ScriptedInventory>();
        inventory->downloads = {{QStringLiteral("de-DE"), Download::waitsForTheTest}};
        ready = true;
        LogCapture log;
        auto models = make();
        models->prepare({enUS, deDE, frFR}, readiness());
        ASSERT_TRUE(QTest::qWaitFor([&] { return inventory->requested().size() == 2; }, 10000));
        if (c.newer)
            models->prepare(*c.newer, readiness());
        ready = false; // a recording starts
        if (c.cancel)
            models->cancel();
        else
            inventory->letGo(QStringLiteral("de-DE"));
        waitUntilIdle(*models);
        EXPECT_EQ(inventory->requested(), (QStringList{"en-US", "de-DE"}));
        EXPECT_EQ(models->pending(), c.pending);
        for (const QString& line : log.messages())
            EXPECT_FALSE(line.startsWith(QStringLiteral("Live model for"))) << line.toStdString();
    }
}

TEST_F(LiveModelsTest, AnInstallationThatLeavesTheModelMissingLogsOneLine)
{
    struct Case {
        Download download;
        std::chrono::milliseconds limit;
        QString line;
    };
    for (const Case& c :
         {Case{Download::leavesItMissing, 900s, "Live model for de-DE not installed: The model isn't installed"},
          Case{Download::hangs, 100ms, "Live model for de-DE not installed: The download took too long."}}) {
        inventory = std::make_shared<ScriptedInventory>();
        inventory->downloads = {{QStringLiteral("de-DE"), c.download}};
        LogCapture log;
        auto models = make(c.limit);
        models->prepare({deDE, frFR}, readiness());
        waitUntilIdle(*models);
        EXPECT_EQ(log.count(c.line), 1) << log.messages().join('\n').toStdString();
        int lines = 0;
        for (const QString& line : log.messages())
            lines += line.startsWith(QStringLiteral("Live model for"));
        EXPECT_EQ(lines, 1);
        EXPECT_EQ(inventory->requested(), (QStringList{"de-DE", "fr-FR"})) << "the next language still installs";
    }
}

TEST_F(LiveModelsTest, TheLiveEngineFollowsTheModuleChoice)
{
    struct Case {
        std::set<QString> speech, dictation;
        std::optional<QString> engine;
    };
    for (const Case& c : {Case{{"en-US"}, {"en-US"}, QStringLiteral("speech")},
                          Case{{}, {"en-US"}, QStringLiteral("dictation")}, Case{{"de-DE"}, {"de-DE"}, std::nullopt}}) {
        ScriptedModules scripted;
        scripted.speech = c.speech;
        scripted.dictation = c.dictation;
        EXPECT_EQ(LiveModels::liveEngine(scripted, Locale(QStringLiteral("en-US"))), c.engine);
    }
}

} // namespace
