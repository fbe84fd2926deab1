// The fetching of speech models between meetings over a scripted model inventory: the pending list and
// the readiness check, one preparation at a time, cancelling and putting back, and the log lines of
// installations that leave the model missing; then over the app's inventory and a model server on
// loopback: both Whisper models fetched with their progress, a failure told by what the model is, and
// "Try Again".
#include "nalto/live/live_models.h"

#include "live_fixture.h"
#include "log_capture.h"
#include "queued_work.h"
#include "speech_model_server.h"

#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <map>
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
        LiveModels::Target target{modules, inventory};
        target.limit = limit;
        installer.targets = {target};
        installer.enabledLocales = [] { return std::vector<Locale>(); };
        installer.gate = &gate;
        installer.region = [] { return std::optional<QString>(QStringLiteral("US")); };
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

TEST_F(LiveModelsTest, TheRunningListAskedForAgainAtOnceIsNotRepeated)
{
    inventory->downloads = {{QStringLiteral("en-US"), Download::waitsForTheTest}};
    auto models = make();
    QSignalSpy ended(models.get(), &LiveModels::preparationEnded);
    models->prepare({enUS, deDE}, readiness());
    ASSERT_TRUE(QTest::qWaitFor([&] { return inventory->requested() == QStringList{"en-US"}; }, 10000));
    models->prepare({enUS, deDE}, readiness());
    EXPECT_EQ(models->pending(), std::nullopt) << "the list is under way";
    // With the live models switched, the same languages are a new list.
    models->prepare({enUS, deDE}, readiness(), false);
    EXPECT_EQ(models->pending(), (std::vector{enUS, deDE}));
    models->prepare({enUS, deDE}, readiness(), true);
    EXPECT_EQ(models->pending(), (std::vector{enUS, deDE})) << "what waits is not dropped";

    inventory->letGo(QStringLiteral("en-US"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.count() == 2; }, 10000));
    EXPECT_EQ(inventory->requested(), (QStringList{"en-US", "de-DE"}));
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

// --- The speech models from a model server on loopback ---------------------------------------------------

class SpeechModelDownloads : public ::testing::Test {
protected:
    using Kind = LiveModels::Progress::Kind;

    void SetUp() override { ASSERT_TRUE(models.start()); }

    std::unique_ptr<LiveModels> make()
    {
        auto made = models.make(gate);
        QObject::connect(made.get(), &LiveModels::progressChanged, made.get(), [this, m = made.get()] {
            for (std::size_t i = 0; i < 2; ++i)
                seen[i].push_back(m->progress(i));
        });
        return made;
    }
    std::function<bool()> readiness()
    {
        return [this] { return ready; };
    }
    static bool waitFor(LiveModels& preparation, Kind post, Kind live)
    {
        return QTest::qWaitFor(
            [&] { return preparation.progress(0).kind == post && preparation.progress(1).kind == live; }, 60000);
    }
    bool sawDownloading(std::size_t target) const
    {
        return std::ranges::any_of(seen[target],
                                   [](const LiveModels::Progress& p) { return p.kind == Kind::downloading; });
    }
    testsupport::ServedFile& servedFile(const ModelRow& row) { return models.file(row); }
    int requestsFor(const ModelRow& row) { return models.requestsFor(row); }

    livetest::SpeechModelServer models;
    ModelRow& postCallRow = models.postCallRow;
    ModelRow& liveRow = models.liveRow;
    AsyncGate gate;
    bool ready = true;
    std::vector<LiveModels::Progress> seen[2];
};

TEST_F(SpeechModelDownloads, BothModelsComeOnceForEveryLanguageWithTheirProgressButNotDuringARecording)
{
    auto preparation = make();
    ready = false; // a recording runs
    preparation->prepare({enUS, deDE}, readiness(), true);
    ASSERT_TRUE(testsupport::runQueuedWork());
    EXPECT_FALSE(preparation->isPreparing());
    EXPECT_TRUE(models.server.requests().isEmpty()) << "nothing is fetched during a recording";
    EXPECT_EQ(preparation->progress(0).kind, Kind::missing);
    EXPECT_EQ(preparation->progress(1).kind, Kind::missing);

    ready = true; // it ended
    preparation->resume();
    ASSERT_TRUE(waitFor(*preparation, Kind::ready, Kind::ready));
    EXPECT_EQ(requestsFor(postCallRow), 1);
    EXPECT_EQ(requestsFor(liveRow), 1) << "one model serves every language";
    EXPECT_TRUE(ModelStore(models.folder).isReady(postCallRow));
    EXPECT_TRUE(ModelStore(models.folder).isReady(liveRow));
    for (std::size_t i : {0u, 1u}) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(sawDownloading(i));
        double last = 0;
        for (const LiveModels::Progress& p : seen[i]) {
            if (p.kind != Kind::downloading)
                continue;
            EXPECT_GE(p.fraction, last);
            last = p.fraction;
        }
        EXPECT_EQ(last, 1.0);
        EXPECT_EQ(seen[i].back().kind, Kind::ready);
    }
    EXPECT_EQ(preparation->liveFailure(), std::nullopt);
}

TEST_F(SpeechModelDownloads, WithTheLivePreviewOffOnlyThePostCallModelComes)
{
    auto preparation = make();
    preparation->prepare({enUS}, readiness(), false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return preparation->progress(0).kind == Kind::ready; }, 60000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !preparation->isPreparing(); }, 10000));
    EXPECT_FALSE(preparation->wanted(1));
    EXPECT_EQ(preparation->progress(1).kind, Kind::missing);
    EXPECT_EQ(requestsFor(liveRow), 0);
}

TEST_F(SpeechModelDownloads, AFailureIsToldByWhatTheModelIsAndTriedAgainOnlyWhenAsked)
{
    servedFile(postCallRow).status = 503;
    servedFile(liveRow).status = 503;
    auto preparation = make();
    QSignalSpy ended(preparation.get(), &LiveModels::preparationEnded);
    preparation->prepare({enUS, frFR}, readiness(), true);
    ASSERT_TRUE(waitFor(*preparation, Kind::failed, Kind::failed));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.count() == 1; }, 10000));

    const QString postCall = PublishedModels::title(*PublishedModels::find(postCallRow.id));
    const QString live = PublishedModels::title(*PublishedModels::find(liveRow.id));
    EXPECT_EQ(preparation->progress(0).failure,
              QStringLiteral("The server answered 503 (Service Unavailable) for %1.").arg(postCall));
    EXPECT_EQ(preparation->progress(1).failure,
              QStringLiteral("The server answered 503 (Service Unavailable) for %1.").arg(live));
    for (std::size_t i : {0u, 1u})
        EXPECT_FALSE(preparation->progress(i).failure.contains(QStringLiteral("ggml-"))) << i;
    EXPECT_EQ(preparation->liveFailure(), preparation->progress(1).failure);
    // One attempt per language, and then none until asked: the failure waits for the user, also
    // through the preparation after a call.
    EXPECT_EQ(requestsFor(postCallRow), 2);
    EXPECT_EQ(requestsFor(liveRow), 2);
    ASSERT_TRUE(testsupport::runQueuedWork());
    EXPECT_FALSE(preparation->isPreparing());
    preparation->prepare({enUS, frFR}, readiness(), true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.count() == 2; }, 10000));
    EXPECT_EQ(requestsFor(postCallRow), 2);
    EXPECT_EQ(requestsFor(liveRow), 2);
    EXPECT_EQ(preparation->progress(0).kind, Kind::failed);

    // "Try Again" during a recording: it waits, no longer failed, for the recording's end.
    ready = false;
    preparation->retry();
    EXPECT_EQ(preparation->progress(0).kind, Kind::missing);
    EXPECT_EQ(preparation->progress(1).kind, Kind::missing);
    EXPECT_EQ(preparation->liveFailure(), std::nullopt);
    ASSERT_TRUE(testsupport::runQueuedWork());
    EXPECT_EQ(requestsFor(postCallRow), 2);

    servedFile(postCallRow).status = 200;
    servedFile(liveRow).status = 200;
    ready = true;
    preparation->resume();
    ASSERT_TRUE(waitFor(*preparation, Kind::ready, Kind::ready));
    EXPECT_EQ(requestsFor(postCallRow), 3);
}

TEST_F(SpeechModelDownloads, OfflineTheFailureSaysTheServerCantBeReached)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QUrl offline(QStringLiteral("https://127.0.0.1:%1/").arg(closed.serverPort()));
    closed.close();
    postCallRow = WhisperModels::modelRow(offline);
    liveRow = WhisperModels::modelRow(offline, QStringLiteral("base"));
    auto preparation = make();
    preparation->prepare({enUS}, readiness(), true);
    ASSERT_TRUE(waitFor(*preparation, Kind::failed, Kind::failed));
    const QString live = PublishedModels::title(*PublishedModels::find(liveRow.id));
    const QString expected = QStringLiteral("%1 could not be downloaded because its server can't be reached. Check that "
                                            "this computer is connected to the internet.")
                                 .arg(live.left(1).toUpper() + live.mid(1));
    EXPECT_EQ(preparation->liveFailure(), expected);
    EXPECT_EQ(LiveTranscriber::notInstalledNote(preparation->liveFailure()),
              QStringLiteral("The live preview is off for this call. ") + expected
                  + QStringLiteral(" You can try again in Settings → Transcription."));
}

} // namespace
