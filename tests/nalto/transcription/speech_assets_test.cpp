#include "nalto/transcription/speech_assets.h"

#include "download_bytes.h"
#include "https_server.h"
#include "log_capture.h"
#include "test_env.h"

#include "nalto/files/model_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Waits (without a time limit of its own: ctest's bounds the test) until `done` holds.
template <typename Predicate>
void waitUntil(Predicate done)
{
    while (!done())
        std::this_thread::sleep_for(1ms);
}

// Blocks until its stop token is requested, then until the test lets it end.
struct StubbornWork {
    std::promise<void> stopSeen;
    std::promise<void> mayEnd;

    SpeechAssets::Operation operation(std::shared_ptr<const AsyncGate::Pass> pass = nullptr)
    {
        return [this, pass, ended = mayEnd.get_future().share()](std::stop_token stop) -> SpeechAssets::Status {
            waitUntil([&] { return stop.stop_requested(); });
            stopSeen.set_value();
            ended.wait();
            return brisko::fail(SpeechAssetsError::fromModel(ModelError{platform::download::DownloadError{
                platform::download::DownloadError::Kind::cancelled, QStringLiteral("The download was cancelled.")}}));
        };
    }
};

TEST(AsyncGate, LetsCallersInOneAtATimeInArrivalOrder)
{
    AsyncGate gate;
    auto first = gate.acquire();
    EXPECT_FALSE(gate.isFree());

    std::mutex lock;
    std::vector<int> order;
    std::vector<std::thread> callers;
    for (int caller = 0; caller < 4; ++caller) {
        callers.emplace_back([&, caller] {
            auto pass = gate.acquire();
            std::lock_guard guard(lock);
            order.push_back(caller);
        });
        // The next caller starts only once this one has drawn its ticket.
        waitUntil([&] { return gate.waiting() == std::uint64_t(caller + 1); });
    }
    first.reset();
    for (auto& caller : callers)
        caller.join();

    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_TRUE(gate.isFree());
    EXPECT_EQ(gate.releases(), 5u);
}

TEST(AsyncGate, PassesOnOnlyWhenTheLastCopyOfThePassIsLetGo)
{
    AsyncGate gate;
    auto pass = gate.acquire();
    auto copy = pass;
    pass.reset();
    EXPECT_FALSE(gate.isFree());
    EXPECT_EQ(gate.releases(), 0u);
    copy.reset();
    EXPECT_TRUE(gate.isFree());
    EXPECT_EQ(gate.releases(), 1u);
}

struct FinishedCase {
    const char* name;
    SpeechAssets::Status outcome;
};

class WithLimitFinished : public testing::TestWithParam<FinishedCase> {};

// Work that ends before the limit gives its own outcome, a failure unchanged.
TEST_P(WithLimitFinished, GivesTheOperationsOwnOutcome)
{
    const SpeechAssets::Status expected = GetParam().outcome;
    const SpeechAssets::Status status =
        SpeechAssets::withLimit(1h, [expected](std::stop_token) { return expected; });
    ASSERT_EQ(bool(status), bool(expected));
    if (!expected) {
        EXPECT_EQ(status.error().kase, expected.error().kase);
        EXPECT_EQ(status.error().description(), expected.error().description());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, WithLimitFinished,
    testing::Values(FinishedCase{"success", {}},
                    FinishedCase{"modelError",
                                 brisko::fail(SpeechAssetsError::fromModel(ModelError{platform::download::DownloadError{
                                     platform::download::DownloadError::Kind::httpStatus,
                                     QStringLiteral("The server answered 404."), 404}}))}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WithLimit, TimesOutAndStopsTheWork)
{
    std::atomic<bool> stopped = false;
    const SpeechAssets::Status status = SpeechAssets::withLimit(20ms, [&](std::stop_token stop) -> SpeechAssets::Status {
        waitUntil([&] { return stop.stop_requested(); });
        stopped = true;
        return {};
    });
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().kase, SpeechAssetsError::Case::timedOut);
    EXPECT_EQ(status.error().description(), QStringLiteral("The download took too long."));
    waitUntil([&] { return stopped.load(); });
}

TEST(WithLimit, CancellingTheCallerEndsTheWaitAtOnceAndStopsTheWork)
{
    StubbornWork work;
    std::stop_source caller;
    auto stopSeen = work.stopSeen.get_future();
    auto result = std::async(std::launch::async,
                             [&] { return SpeechAssets::withLimit(24h, work.operation(), caller.get_token()); });
    caller.request_stop();
    // The caller is back although the work has not ended yet.
    const SpeechAssets::Status status = result.get();
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().kase, SpeechAssetsError::Case::cancelled);
    stopSeen.wait();
    work.mayEnd.set_value();
}

// At the limit the caller hears at once, but the gate held by the work passes on only once the work
// has really stopped, so the next asset operation cannot overlap it.
TEST(WithLimit, WorkThatOutlivesItsCallerKeepsTheGateUntilItHasStopped)
{
    AsyncGate gate;
    StubbornWork work;
    auto stopSeen = work.stopSeen.get_future();
    {
        auto pass = gate.acquire();
        const SpeechAssets::Status status = SpeechAssets::withLimit(20ms, work.operation(pass));
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error().kase, SpeechAssetsError::Case::timedOut);
    }
    stopSeen.wait();
    EXPECT_FALSE(gate.isFree());
    EXPECT_EQ(gate.releases(), 0u);

    work.mayEnd.set_value();
    auto next = gate.acquire();
    EXPECT_EQ(gate.releases(), 1u);
}

struct ReleaseCase {
    const char* name;
    QStringList reserved;
    QStringList protectedLocales;
    int maximum;
    QStringList chosen;
};

class LocalesToRelease : public testing::TestWithParam<ReleaseCase> {};

TEST_P(LocalesToRelease, ChoosesTheFirstUnprotectedOnesThatMakeRoomForOneMore)
{
    const ReleaseCase& c = GetParam();
    EXPECT_EQ(SpeechAssets::localesToRelease(c.reserved, c.protectedLocales, c.maximum), c.chosen);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LocalesToRelease,
    testing::Values(
        ReleaseCase{"fullReleasesTheFirst", {"fr-FR", "it-IT", "pl-PL"}, {"de-DE"}, 3, {"fr-FR"}},
        ReleaseCase{"roomLeftReleasesNothing", {"fr-FR", "it-IT"}, {"de-DE"}, 3, {}},
        ReleaseCase{"emptyReleasesNothing", {}, {"de-DE"}, 3, {}},
        ReleaseCase{"protectedAreSkipped", {"fr-FR", "it-IT", "pl-PL"}, {"fr-FR", "it-IT"}, 3, {"pl-PL"}},
        ReleaseCase{"protectionIgnoresCase", {"fr-FR", "it-IT", "pl-PL"}, {"FR-fr"}, 3, {"it-IT"}},
        ReleaseCase{"allProtectedReleasesNothing", {"fr-FR", "it-IT"}, {"fr-FR", "it-IT"}, 2, {}},
        ReleaseCase{"overTheMaximumReleasesEnough", {"fr-FR", "it-IT", "pl-PL", "es-ES"}, {"it-IT"}, 3,
                    {"fr-FR", "pl-PL"}},
        ReleaseCase{"tooFewUnprotectedReleasesThoseThereAre", {"fr-FR", "it-IT", "pl-PL"}, {"fr-FR", "it-IT"}, 2,
                    {"pl-PL"}}),
    [](const auto& info) { return std::string(info.param.name); });

// An inventory that plays a script and notes every question asked of it, in order.
class ScriptedInventory : public SpeechAssetInventory {
public:
    QStringList reserved;
    int maximum = 3;
    std::optional<SpeechAssetsError> reserveError;
    std::optional<SpeechAssetsError> requestError;
    // Whether the model reads installed, by how often the status was asked since (the last repeats).
    void setInstalled(std::vector<bool> answers)
    {
        m_installed = std::move(answers);
        m_statusAsked = 0;
    }
    // The download offered, or none.
    std::optional<SpeechAssets::Operation> download;

    QStringList journal() const
    {
        std::lock_guard guard(m_lock);
        return m_journal;
    }

    brisko::Result<QList<Locale>, SpeechAssetsError> reservedLocales() override
    {
        note(QStringLiteral("reserved"));
        QList<Locale> locales;
        for (const QString& identifier : reserved)
            locales.append(Locale(identifier));
        return locales;
    }
    int maximumReservedLocales() override { return maximum; }
    bool release(const Locale& locale) override
    {
        note(QStringLiteral("release ") + locale.identifier());
        return reserved.removeAll(locale.identifier()) > 0;
    }
    brisko::Result<bool, SpeechAssetsError> reserve(const Locale& locale) override
    {
        note(QStringLiteral("reserve ") + locale.identifier());
        if (reserveError)
            return brisko::fail(*reserveError);
        reserved.append(locale.identifier());
        return true;
    }
    bool isInstalled(const SpeechModule& module) override
    {
        note(QStringLiteral("status ") + module.locale.identifier());
        const std::size_t asked = m_statusAsked++;
        return m_installed[std::min(asked, m_installed.size() - 1)];
    }
    brisko::Result<std::optional<SpeechAssets::Operation>, SpeechAssetsError>
    installationRequest(const SpeechModule&) override
    {
        note(QStringLiteral("request"));
        if (requestError)
            return brisko::fail(*requestError);
        return download;
    }

private:
    void note(const QString& entry)
    {
        std::lock_guard guard(m_lock);
        m_journal.append(entry);
    }

    mutable std::mutex m_lock;
    QStringList m_journal;
    std::vector<bool> m_installed{false};
    std::size_t m_statusAsked = 0;
};

SpeechAssetsError modelError(platform::download::DownloadError::Kind kind, const char* message)
{
    return SpeechAssetsError::fromModel(ModelError{platform::download::DownloadError{kind, QString::fromUtf8(message)}});
}

SpeechAssets::Operation downloadGiving(SpeechAssets::Status status)
{
    return [status](std::stop_token) { return status; };
}

class SpeechAssetsCheck : public testing::Test {
protected:
    SpeechAssets::Check check() { return {inventory, [this] { return enabled; }, gate}; }
    brisko::Result<bool, SpeechAssetsError> ensure(const char* locale,
                                                   std::optional<std::chrono::steady_clock::duration> limit = {},
                                                   std::stop_token stop = {})
    {
        return SpeechAssets::ensure(check(), SpeechModule{Locale(QString::fromUtf8(locale)), std::nullopt}, limit,
                                    stop);
    }
    // Every check lets go of the gate exactly once, whichever way it ends.
    void TearDown() override
    {
        auto last = gate.acquire();
        EXPECT_EQ(gate.releases(), expectedChecks);
    }

    AsyncGate gate;
    ScriptedInventory inventory;
    std::vector<Locale> enabled{Locale(QStringLiteral("en-US")), Locale(QStringLiteral("de-DE"))};
    std::uint64_t expectedChecks = 1;
};

TEST_F(SpeechAssetsCheck, AFullInventoryLetsGoOfTheFirstUnprotectedLocaleBeforeReserving)
{
    LogCapture log;
    inventory.reserved = {"de-DE", "fr-FR", "it-IT"};
    inventory.setInstalled({true});
    const auto installed = ensure("pl-PL");
    ASSERT_TRUE(installed);
    EXPECT_TRUE(installed.value());
    EXPECT_EQ(inventory.journal(), (QStringList{"reserved", "release fr-FR", "reserve pl-PL", "status pl-PL"}));
    EXPECT_EQ(log.count("Released speech locale fr-FR to make room: true"), 1);
    EXPECT_EQ(log.count("Reserved speech locale pl-PL: true (4/3)"), 1);
}

TEST_F(SpeechAssetsCheck, RoomLeftReleasesNothing)
{
    inventory.reserved = {"fr-FR", "it-IT"};
    inventory.setInstalled({true});
    ASSERT_TRUE(ensure("pl-PL"));
    EXPECT_EQ(inventory.journal(), (QStringList{"reserved", "reserve pl-PL", "status pl-PL"}));
}

TEST_F(SpeechAssetsCheck, EnabledLanguagesAreNeverReleasedEvenWithoutRoom)
{
    inventory.reserved = {"de-DE", "en-US"};
    inventory.maximum = 2;
    inventory.setInstalled({true});
    ASSERT_TRUE(ensure("pl-PL"));
    EXPECT_EQ(inventory.journal(), (QStringList{"reserved", "reserve pl-PL", "status pl-PL"}));
}

TEST_F(SpeechAssetsCheck, AnAlreadyReservedLocaleIsNeitherReleasedNorReservedAgain)
{
    inventory.reserved = {"fr-FR", "PL-pl", "it-IT"};
    inventory.setInstalled({true});
    ASSERT_TRUE(ensure("pl-PL"));
    EXPECT_EQ(inventory.journal(), (QStringList{"reserved", "status pl-PL"}));
}

struct OutcomeCase {
    const char* name;
    std::vector<bool> installed;
    std::optional<SpeechAssets::Status> download; // none: no download offered
    std::optional<bool> result;                   // none: the check fails
    QStringList journal;
    const char* logged; // a line logged, or null
};

class SpeechAssetsOutcome : public SpeechAssetsCheck, public testing::WithParamInterface<OutcomeCase> {};

TEST_P(SpeechAssetsOutcome, EndsAsTheModelsStatusSays)
{
    LogCapture log;
    const OutcomeCase& c = GetParam();
    inventory.reserved = {"pl-PL"};
    inventory.setInstalled(c.installed);
    if (c.download)
        inventory.download = downloadGiving(*c.download);
    const auto result = ensure("pl-PL");
    if (c.result) {
        ASSERT_TRUE(result);
        EXPECT_EQ(result.value(), *c.result);
    } else {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().description(), c.download->error().description());
    }
    EXPECT_EQ(inventory.journal(), c.journal);
    if (c.logged) {
        EXPECT_EQ(log.count(QString::fromUtf8(c.logged)), 1) << log.messages().join(u'\n').toStdString();
    }
}

const SpeechAssets::Status failedDownload =
    brisko::fail(modelError(platform::download::DownloadError::Kind::httpStatus, "The server refused the download."));

INSTANTIATE_TEST_SUITE_P(
    Cases, SpeechAssetsOutcome,
    testing::Values(
        OutcomeCase{"installedAtOnce", {true}, SpeechAssets::Status{}, true, {"reserved", "status pl-PL"}, nullptr},
        OutcomeCase{"downloadInstalls",
                    {false, true},
                    SpeechAssets::Status{},
                    true,
                    {"reserved", "status pl-PL", "request", "status pl-PL"},
                    "Downloading speech assets for pl-PL"},
        OutcomeCase{"downloadLeavesItMissing",
                    {false},
                    SpeechAssets::Status{},
                    false,
                    {"reserved", "status pl-PL", "request", "status pl-PL"},
                    "Speech assets for pl-PL not installed after the download finished"},
        OutcomeCase{"noDownloadOffered",
                    {false},
                    std::nullopt,
                    false,
                    {"reserved", "status pl-PL", "request", "status pl-PL"},
                    "Speech assets for pl-PL not installed and no download is offered"},
        OutcomeCase{"failedDownloadButInstalled",
                    {false, true},
                    failedDownload,
                    true,
                    {"reserved", "status pl-PL", "request", "status pl-PL"},
                    "Asset download for pl-PL failed but assets are installed; continuing"},
        OutcomeCase{"failedDownload",
                    {false},
                    failedDownload,
                    std::nullopt,
                    {"reserved", "status pl-PL", "request", "status pl-PL"},
                    nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SpeechAssetsCheck, AFailedReservationOrRequestEndsTheCheckWithItsError)
{
    inventory.reserveError = modelError(platform::download::DownloadError::Kind::file, "The list could not be written.");
    auto result = ensure("pl-PL");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().description(), QStringLiteral("The list could not be written."));
    EXPECT_EQ(inventory.journal(), (QStringList{"reserved", "reserve pl-PL"}));

    expectedChecks = 2;
    inventory.reserveError.reset();
    inventory.requestError = modelError(platform::download::DownloadError::Kind::network, "No connection.");
    result = ensure("it-IT");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().description(), QStringLiteral("No connection."));
}

TEST_F(SpeechAssetsCheck, ACallerCancelledWhileWaitingForTheGateAsksNothing)
{
    std::stop_source stop;
    stop.request_stop();
    const auto result = ensure("pl-PL", std::nullopt, stop.get_token());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kase, SpeechAssetsError::Case::cancelled);
    EXPECT_TRUE(inventory.journal().isEmpty());
}

TEST_F(SpeechAssetsCheck, ADownloadPastTheLimitTimesOutUnlessTheModelReadsInstalledThen)
{
    inventory.reserved = {"pl-PL"};
    inventory.download = [](std::stop_token stop) -> SpeechAssets::Status {
        waitUntil([&] { return stop.stop_requested(); });
        return {};
    };
    auto result = ensure("pl-PL", 20ms);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kase, SpeechAssetsError::Case::timedOut);
    EXPECT_EQ(result.error().description(), QStringLiteral("The download took too long."));

    expectedChecks = 2;
    inventory.setInstalled({false, true});
    result = ensure("pl-PL", 20ms);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result.value());
}

TEST_F(SpeechAssetsCheck, CancellingTheCallerEndsALimitedDownloadAtOnce)
{
    inventory.reserved = {"pl-PL"};
    StubbornWork work;
    auto stopSeen = work.stopSeen.get_future();
    inventory.download = work.operation();
    std::stop_source caller;
    auto result = std::async(std::launch::async, [&] { return ensure("pl-PL", 24h, caller.get_token()); });
    waitUntil([&] { return inventory.journal().contains("request"); });
    caller.request_stop();
    const auto cancelled = result.get();
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().kase, SpeechAssetsError::Case::cancelled);
    stopSeen.wait();
    work.mayEnd.set_value();
}

// At the limit the caller hears at once, but the next check may not start while the download still
// runs: its first question to the inventory comes only after the download has stopped.
TEST_F(SpeechAssetsCheck, TheNextCheckWaitsUntilATimedOutDownloadHasStopped)
{
    inventory.reserved = {"pl-PL", "it-IT"};
    StubbornWork work;
    auto stopSeen = work.stopSeen.get_future();
    inventory.download = work.operation();
    const auto first = ensure("pl-PL", 20ms);
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().kase, SpeechAssetsError::Case::timedOut);
    stopSeen.wait();
    ASSERT_FALSE(gate.isFree());

    expectedChecks = 2;
    inventory.download.reset();
    inventory.setInstalled({true});
    auto second = std::async(std::launch::async, [&] { return ensure("it-IT"); });
    waitUntil([&] { return gate.waiting() == 1; });
    EXPECT_EQ(inventory.journal().count("reserved"), 1);
    work.mayEnd.set_value();
    ASSERT_TRUE(second.get());
    EXPECT_EQ(inventory.journal().count("reserved"), 2);
}

TEST_F(SpeechAssetsCheck, ConcurrentChecksRunOneAfterAnotherInArrivalOrder)
{
    inventory.reserved = {"pl-PL", "it-IT"};
    inventory.setInstalled({false, true});
    std::promise<void> mayEnd;
    std::shared_future<void> ended = mayEnd.get_future().share();
    inventory.download = [ended](std::stop_token) -> SpeechAssets::Status {
        ended.wait();
        return {};
    };
    auto first = std::async(std::launch::async, [&] { return ensure("pl-PL"); });
    waitUntil([&] { return inventory.journal().contains("request"); });
    auto second = std::async(std::launch::async, [&] { return ensure("it-IT"); });
    waitUntil([&] { return gate.waiting() == 1; });
    mayEnd.set_value();
    expectedChecks = 2;
    ASSERT_TRUE(first.get());
    ASSERT_TRUE(second.get());
    EXPECT_EQ(inventory.journal(), (QStringList{"reserved", "status pl-PL", "request", "status pl-PL", "reserved",
                                                "status it-IT"}));
}

// The app's inventory over a real model store, its model on a loopback server.
class ModelInventoryTest : public testing::Test {
protected:
    void SetUp() override
    {
        QString message;
        ASSERT_TRUE(server.start(&message)) << qPrintable(message);
        body = testsupport::randomBytes(64 * 1024, 7);
        testsupport::ServedFile file;
        file.body = body;
        server.serve(QStringLiteral("/models/speech.bin"), file);
        row = ModelRow{QStringLiteral("speech"),
                       {ModelFile{QStringLiteral("speech.bin"), server.url(QStringLiteral("/models/speech.bin")),
                                  std::nullopt, std::nullopt}}};
        folder = testsupport::freshDir(QStringLiteral("Models"));
        platform::download::DownloadOptions options;
        options.tls = server.tlsConfiguration();
        // Every locale but Polish is served by the one model.
        inventory = std::make_unique<ModelInventory>(
            folder,
            [this](const Locale& locale) {
                return locale.languageCode() == QStringLiteral("pl") ? std::nullopt : std::optional<ModelRow>(row);
            },
            3, options);
    }

    // Runs the check on a thread of its own while this one serves the server.
    brisko::Result<bool, SpeechAssetsError> ensure(const char* locale)
    {
        const Locale wanted{QString::fromUtf8(locale)};
        const std::optional<ModelRow> served = wanted.languageCode() == QStringLiteral("pl")
                                                   ? std::nullopt
                                                   : std::optional<ModelRow>(row);
        auto result = std::async(std::launch::async, [&] {
            return SpeechAssets::ensure({*inventory, [] { return std::vector<Locale>{}; }, gate},
                                        SpeechModule{wanted, served});
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.wait_for(0ms) == std::future_status::ready; }, 30000));
        return result.get();
    }

    QStringList reserved()
    {
        QStringList identifiers;
        const auto locales = inventory->reservedLocales();
        EXPECT_TRUE(locales.ok());
        for (const Locale& locale : locales.ok() ? *locales : QList<Locale>())
            identifiers.append(locale.identifier());
        return identifiers;
    }

    testsupport::HttpsServer server;
    QByteArray body;
    ModelRow row;
    QString folder;
    AsyncGate gate;
    std::unique_ptr<ModelInventory> inventory;
};

TEST_F(ModelInventoryTest, InstallsTheModelOnceAndKeepsTheReservedLocalesInTheModelsFolder)
{
    auto installed = ensure("de-DE");
    ASSERT_TRUE(installed) << installed.error().description().toStdString();
    EXPECT_TRUE(installed.value());
    EXPECT_EQ(server.requests().size(), 1);
    QFile model(ModelStore(folder).path(row, row.files.front()));
    ASSERT_TRUE(model.open(QIODevice::ReadOnly));
    EXPECT_EQ(model.readAll(), body);

    installed = ensure("fr-FR");
    ASSERT_TRUE(installed);
    EXPECT_TRUE(installed.value());
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(reserved(), (QStringList{"de-DE", "fr-FR"}));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/speech-locales.partial")));
}

TEST_F(ModelInventoryTest, ALocaleWithoutAModelIsOfferedNoDownload)
{
    LogCapture log;
    const auto installed = ensure("pl-PL");
    ASSERT_TRUE(installed);
    EXPECT_FALSE(installed.value());
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(log.count("Speech assets for pl-PL not installed and no download is offered"), 1);
}

TEST_F(ModelInventoryTest, LettingGoOfALocaleRemovesNoModelThatAReservedLocaleStillUses)
{
    ASSERT_TRUE(ensure("de-DE"));
    ASSERT_TRUE(ensure("fr-FR"));
    ASSERT_TRUE(ensure("pl-PL"));
    const QString modelFolder = ModelStore(folder).folder(row);

    // The list is full: Polish makes room for Italian by letting go of German; French still uses the model.
    ASSERT_TRUE(ensure("it-IT"));
    EXPECT_EQ(reserved(), (QStringList{"fr-FR", "pl-PL", "it-IT"}));
    EXPECT_TRUE(QFile::exists(modelFolder));
    EXPECT_TRUE(inventory->isInstalled(SpeechModule{Locale(QStringLiteral("it-IT")), row}));

    // Once no reserved locale uses the model, letting go of the last one removes it.
    EXPECT_TRUE(inventory->release(Locale(QStringLiteral("fr-FR"))));
    EXPECT_TRUE(QFile::exists(modelFolder));
    EXPECT_TRUE(inventory->release(Locale(QStringLiteral("it-IT"))));
    EXPECT_FALSE(QFile::exists(modelFolder));
    EXPECT_FALSE(inventory->release(Locale(QStringLiteral("it-IT"))));
    EXPECT_EQ(reserved(), (QStringList{"pl-PL"}));
    EXPECT_EQ(server.requests().size(), 1);
}

// A list of reserved locales that cannot be read is the check's error, never an empty list: reading it
// as empty would reserve over it and lose the locales it holds.
TEST_F(ModelInventoryTest, AnUnreadableLocaleListEndsTheCheckWithItsError)
{
    ASSERT_TRUE(QDir(folder).mkpath(QStringLiteral("speech-locales"))); // a folder where the list belongs

    const auto installed = ensure("de-DE");
    ASSERT_FALSE(installed);
    EXPECT_TRUE(installed.error().description().contains(QStringLiteral("speech-locales")))
        << installed.error().description().toStdString();
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/speech-locales")).isDir());
}

} // namespace
