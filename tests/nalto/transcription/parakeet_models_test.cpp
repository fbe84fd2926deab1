#include "nalto/transcription/parakeet_models.h"

#include "download_bytes.h"
#include "https_server.h"
#include "log_capture.h"
#include "served_models.h"
#include "speech_model_files.h"
#include "test_env.h"

#include "nalto/files/data_directory.h"
#include "nalto/system/app_settings.h"
#include "platform/defaults/user_defaults.h"

#include <QDir>
#include <QSslConfiguration>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <future>

using testsupport::HttpsServer;
using testsupport::randomBytes;
using testsupport::ServedFile;
using testsupport::sha256Hex;
using testsupport::touchLater;

namespace {

const QString downloaded = QStringLiteral("Parakeet models downloaded; English meetings use them from now on");
const QString failedPrefix = QStringLiteral("Parakeet download failed, English stays on Whisper: ");

void writeFile(const QString& path, const QByteArray& bytes)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The lines of this part of the app: those of the downloader's end.
QStringList parakeetLines(const LogCapture& log)
{
    QStringList lines;
    for (const QString& line : log.messages()) {
        if (line.startsWith(QLatin1String("Parakeet ")))
            lines.append(line);
    }
    return lines;
}

// The same, one a line, as a test failure shows them.
std::string parakeetText(const LogCapture& log)
{
    return parakeetLines(log).join(u'\n').toStdString();
}

// Runs `work` on a thread of its own while this thread serves the test server's connections.
template <typename Work>
auto offTheMainThread(Work work)
{
    auto future = std::async(std::launch::async, std::move(work));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 30000));
    return future.get();
}

// A recogniser as the speech layer makes them: move-only, loaded from a path.
struct FakeRecogniser {
    FakeRecogniser(std::string from, int number) : path(std::move(from)), serial(number) {}
    FakeRecogniser(FakeRecogniser&&) = default;
    FakeRecogniser& operator=(FakeRecogniser&&) = default;
    FakeRecogniser(const FakeRecogniser&) = delete;
    FakeRecogniser& operator=(const FakeRecogniser&) = delete;

    std::string path;
    int serial;
};

using FakeLoader = ParakeetModels::BasicLoader<FakeRecogniser>;

// Counts its loads; refuses while `refuse` is set, as the engine refuses a file it cannot read.
struct FakeEngine {
    FakeLoader::LoadFunction function()
    {
        return [this](const std::string& path) -> brisko::Result<FakeRecogniser, platform::speech::Error> {
            ++calls;
            if (refuse)
                return brisko::fail(platform::speech::Error{platform::speech::Error::Kind::notAModel,
                                                            "The file is not a Parakeet model."});
            return FakeRecogniser(path, ++loads);
        };
    }

    std::atomic<int> calls = 0; // every time it was asked
    std::atomic<int> loads = 0; // the recognisers it made
    std::atomic<bool> refuse = false;
};

// The model as a small file on a loopback server, its base address in the app's settings, and the
// server's certificate trusted by this test process alone; the app's Models folder starts empty.
class ParakeetModelsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString message;
        ASSERT_TRUE(server.start(&message)) << qPrintable(message);
        base = server.url(QString());
        const ModelRow row = ParakeetModels::modelRow(base);
        modelUrlPath = row.files.front().url.path();
        body = randomBytes(256 * 1024, 3);
        servedModels.use(QStringLiteral("parakeet-tdt-0.6b-v3"), body);
        ServedFile file;
        file.body = body;
        server.serve(modelUrlPath, file);

        QSslConfiguration::setDefaultConfiguration(server.tlsConfiguration());
        defaults.set(AppSettings::Key::parakeetModelsBaseURL, base.toString());
        ASSERT_TRUE(QDir(DataDirectory::modelsURL()).removeRecursively());
    }

    // A source of the test's own, in a fresh folder.
    ParakeetModels::Source ownSource() const
    {
        ParakeetModels::Source source{testsupport::freshDir(QStringLiteral("Models")), ParakeetModels::modelRow(base), {}};
        source.options.tls = server.tlsConfiguration();
        return source;
    }

    QString appModelPath() const { return ParakeetModels::modelPath(ParakeetModels::appSource(defaults)); }

    // Waits (serving the server) until one of the downloader's end lines is logged and no download
    // runs. The downloader's state is read on its own queue, so a second read comes after whatever the
    // end posted there: a download it started again would show.
    static void waitForTheEnd(const LogCapture& log, const std::function<bool()>& downloading = &ParakeetModels::isDownloading)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !parakeetLines(log).isEmpty() && !downloading(); }, 30000));
        EXPECT_FALSE(downloading());
    }

    testsupport::ServedModels servedModels;
    platform::UserDefaults defaults{testsupport::freshDir(QStringLiteral("settings")) + QStringLiteral("/Nalto.ini")};
    HttpsServer server;
    QUrl base;
    QString modelUrlPath;
    QByteArray body;
};

} // namespace

TEST(ParakeetModelsRow, IsOneFileOfThePublishedSizeAndHashAtAPinnedRevisionBelowTheBaseAddress)
{
    const char* const path =
        "ggml-org/parakeet-GGUF/resolve/35156454d1a39de06863303dd209fd2bed6ee079/ggml-parakeet-tdt-0.6b-v3-f16.bin";
    const struct {
        const char* base;
        const char* prefix;
    } cases[] = {
        {"https://huggingface.co", "https://huggingface.co/"},
        {"https://mirror.example.org/models/", "https://mirror.example.org/models/"},
        {"https://127.0.0.1:8443", "https://127.0.0.1:8443/"},
    };
    for (const auto& c : cases) {
        const ModelRow row = ParakeetModels::modelRow(QUrl(QString::fromLatin1(c.base)));
        EXPECT_EQ(row.id, QStringLiteral("parakeet-tdt-0.6b-v3"));
        ASSERT_EQ(row.files.size(), 1);
        EXPECT_EQ(row.files.front().name, QStringLiteral("ggml-parakeet-tdt-0.6b-v3-f16.bin"));
        EXPECT_EQ(row.files.front().url.toString(), QString::fromLatin1(c.prefix) + QString::fromLatin1(path));
        EXPECT_EQ(row.files.front().size, 1255897319);
        EXPECT_EQ(row.files.front().sha256, QByteArray("833bffc9513b2cae867ee9e51633cfd11e4d51aaa5597c8ac02159385a2b426f"));
    }
}

TEST_F(ParakeetModelsTest, TwoQuickRequestsDownloadOnceAndTheSecondLogsNothing)
{
    LogCapture log;
    EXPECT_FALSE(ParakeetModels::isReady(defaults));

    ParakeetModels::downloadIfNeeded(defaults);
    ParakeetModels::downloadIfNeeded(defaults);
    waitForTheEnd(log);

    EXPECT_FALSE(ParakeetModels::isDownloading());
    EXPECT_EQ(parakeetText(log), downloaded.toStdString());
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(ParakeetModels::isReady(defaults));
    QFile model(appModelPath());
    ASSERT_TRUE(model.open(QIODevice::ReadOnly));
    EXPECT_EQ(model.readAll(), body);
}

// Downloads run one at a time; a caller asked to stop while another's download holds the turn leaves
// the line at once with a cancelled download, and the download under way goes on to its end.
TEST_F(ParakeetModelsTest, ACallerWaitingForItsTurnLeavesWhenAskedToStop)
{
    ServedFile stalling;
    stalling.body = body;
    stalling.stallAfter = body.size() / 2;
    server.serve(modelUrlPath, stalling);
    const ParakeetModels::Source first = ownSource();
    std::atomic<bool> firstRunning = false;
    auto holding = std::async(std::launch::async, [&] {
        return ParakeetModels::makeAvailable(first, {}, [&](double) { firstRunning = true; });
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstRunning.load(); }, 30000)) << "the first download never began";

    std::stop_source stop;
    auto waiting = std::async(std::launch::async, [source = ownSource(), token = stop.get_token()] {
        return ParakeetModels::makeAvailable(source, token);
    });
    // Still in line behind the stalled download: it has no answer yet.
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    stop.request_stop();
    const bool leftInTime = QTest::qWaitFor(
        [&] { return waiting.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }, 10000);
    // The stalled download goes on either way, so that neither caller is left blocked.
    server.resumeStalled();
    ASSERT_TRUE(QTest::qWaitFor([&] { return holding.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; },
                                30000));
    EXPECT_TRUE(holding.get()) << "the download under way went on to its end";
    ASSERT_TRUE(QTest::qWaitFor([&] { return waiting.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; },
                                30000));
    EXPECT_TRUE(leftInTime) << "the caller kept waiting for its turn";
    const ModelStore::Status left = waiting.get();
    ASSERT_FALSE(left);
    const auto* cause = std::get_if<platform::download::DownloadError>(&left.error().cause);
    ASSERT_NE(cause, nullptr);
    EXPECT_EQ(cause->kind, platform::download::DownloadError::Kind::cancelled);
}

// Readiness is the checked download, never a file that is merely there: a ready model makes no request
// and logs nothing, a file placed without a download is fetched.
TEST_F(ParakeetModelsTest, OnlyAReadyModelIsLeftAloneWithoutARequestOrALine)
{
    const struct {
        const char* name;
        bool downloadFirst;
        bool fetches;
    } cases[] = {
        {"ready model", true, false},
        {"the file alone", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir(DataDirectory::modelsURL()).removeRecursively());
        if (c.downloadFirst) {
            LogCapture first;
            ParakeetModels::downloadIfNeeded(defaults);
            waitForTheEnd(first);
        } else {
            writeFile(appModelPath(), body);
        }
        EXPECT_EQ(ParakeetModels::isReady(defaults), c.downloadFirst);
        const qsizetype before = server.requests().size();
        LogCapture log;

        ParakeetModels::downloadIfNeeded(defaults);
        if (c.fetches) {
            waitForTheEnd(log);
        } else {
            EXPECT_FALSE(ParakeetModels::isDownloading()); // read after the request above was handled
        }

        EXPECT_EQ(server.requests().size(), before + (c.fetches ? 1 : 0));
        EXPECT_EQ(parakeetText(log), c.fetches ? downloaded.toStdString() : std::string());
        EXPECT_TRUE(ParakeetModels::isReady(defaults));
    }
}

// The row's checksum holds the download: a file altered afterwards is not ready, and the next request
// fetches it again.
TEST_F(ParakeetModelsTest, TheRowsHashHoldsTheFileAndAnAlteredFileIsNotReady)
{
    LogCapture log;
    ParakeetModels::downloadIfNeeded(defaults);
    waitForTheEnd(log);
    ASSERT_TRUE(ParakeetModels::isReady(defaults));
    EXPECT_TRUE(log.messages().filter(QStringLiteral("is not published")).isEmpty()) << qPrintable(log.messages().join(u'\n'));

    QByteArray altered = body;
    altered[100] = static_cast<char>(altered[100] ^ 0x21);
    writeFile(appModelPath(), altered);
    ASSERT_TRUE(touchLater(appModelPath()));
    EXPECT_FALSE(ParakeetModels::isReady(defaults));

    LogCapture again;
    ParakeetModels::downloadIfNeeded(defaults);
    waitForTheEnd(again);
    EXPECT_EQ(parakeetText(again), downloaded.toStdString());
    EXPECT_EQ(server.requests().size(), 2);
    EXPECT_TRUE(ParakeetModels::isReady(defaults));
}

// A failed download logs its sentence and clears the mark, so the next request downloads.
TEST_F(ParakeetModelsTest, AFailedDownloadClearsTheMarkAndTheNextRequestDownloads)
{
    const struct {
        const char* name;
        bool notFound;                // the server answers 404
        std::optional<QByteArray> hash; // a published checksum for the row
        const char* says;
    } cases[] = {
        {"not found", true, std::nullopt, "The server answered 404 (Not Found)"},
        {"wrong checksum", false, sha256Hex("another file"), "is not the expected one"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ParakeetModels::Source source = ownSource();
        source.row.files.front().sha256 = c.hash;
        server.file(modelUrlPath).status = c.notFound ? 404 : 200;
        ParakeetModels::Downloader downloader;
        LogCapture log;

        downloader.download(source);
        waitForTheEnd(log, [&] { return downloader.downloading(); });

        EXPECT_FALSE(downloader.downloading());
        const QStringList lines = parakeetLines(log);
        ASSERT_EQ(lines.size(), 1) << parakeetText(log);
        EXPECT_TRUE(lines.front().startsWith(failedPrefix)) << qPrintable(lines.front());
        EXPECT_TRUE(lines.front().contains(QLatin1String(c.says))) << qPrintable(lines.front());
        EXPECT_FALSE(ModelStore(source.modelsFolder).isReady(source.row));

        server.file(modelUrlPath).status = 200;
        source.row.files.front().sha256 = sha256Hex(body);
        const qsizetype before = server.requests().size();
        LogCapture next;
        downloader.download(source);
        waitForTheEnd(next, [&] { return downloader.downloading(); });

        EXPECT_EQ(parakeetText(next), downloaded.toStdString());
        EXPECT_EQ(server.requests().size(), before + 1);
        EXPECT_FALSE(downloader.downloading());
        EXPECT_TRUE(ModelStore(source.modelsFolder).isReady(source.row));
    }
}

TEST_F(ParakeetModelsTest, OneLoaderLoadsOnceAndANewLoaderLoadsAgain)
{
    const ParakeetModels::Source source = ownSource();
    FakeEngine engine;
    FakeLoader loader(source, engine.function());

    const auto first = offTheMainThread([&] { return loader.load(); });
    ASSERT_TRUE(first) << qPrintable(first.error().description());
    EXPECT_EQ(engine.loads, 1);
    EXPECT_EQ((*first)->path, QFile::encodeName(ParakeetModels::modelPath(source)).toStdString());
    EXPECT_EQ(server.requests().size(), 1); // the missing model was downloaded first
    EXPECT_TRUE(ModelStore(source.modelsFolder).isReady(source.row));

    const auto second = offTheMainThread([&] { return loader.load(); });
    ASSERT_TRUE(second);
    EXPECT_EQ(second->get(), first->get());
    EXPECT_EQ(engine.loads, 1);

    FakeLoader nextRun(source, engine.function());
    const auto third = offTheMainThread([&] { return nextRun.load(); });
    ASSERT_TRUE(third);
    EXPECT_NE(third->get(), first->get());
    EXPECT_EQ((*third)->serial, 2);
    EXPECT_EQ(engine.loads, 2);
    EXPECT_EQ(server.requests().size(), 1); // ready: nothing fetched again
}

// An error of either step stores nothing: the next call downloads or loads again and keeps what it got.
TEST_F(ParakeetModelsTest, ALoadErrorStoresNothingAndTheNextCallStartsAgain)
{
    const struct {
        const char* name;
        bool notFound;     // the download inside the load fails
        bool refused;      // the engine refuses the file
        bool modelError;   // the error is the download's
        const char* says;
    } cases[] = {
        {"download fails", true, false, true, "The server answered 404 (Not Found)"},
        {"engine refuses", false, true, false, "The file is not a Parakeet model."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ParakeetModels::Source source = ownSource();
        FakeEngine engine;
        engine.refuse = c.refused;
        server.file(modelUrlPath).status = c.notFound ? 404 : 200;
        FakeLoader loader(source, engine.function());

        const auto failed = offTheMainThread([&] { return loader.load(); });
        ASSERT_FALSE(failed);
        EXPECT_EQ(std::holds_alternative<ModelError>(failed.error().cause), c.modelError);
        EXPECT_TRUE(failed.error().description().contains(QLatin1String(c.says)))
            << qPrintable(failed.error().description());
        EXPECT_EQ(engine.loads, 0);
        EXPECT_EQ(engine.calls, c.refused ? 1 : 0); // a failed download asks the engine nothing

        engine.refuse = false;
        server.file(modelUrlPath).status = 200;
        const auto loaded = offTheMainThread([&] { return loader.load(); });
        ASSERT_TRUE(loaded) << qPrintable(loaded.error().description());
        EXPECT_EQ(engine.loads, 1);
        const auto again = offTheMainThread([&] { return loader.load(); });
        ASSERT_TRUE(again);
        EXPECT_EQ(again->get(), loaded->get());
        EXPECT_EQ(engine.loads, 1);
    }
}

// The app's loader with the real engine: a small Parakeet model of the real format is fetched from the
// server into the app's Models folder, loaded once, and transcribes.
TEST_F(ParakeetModelsTest, TheAppsLoaderFetchesAndLoadsARealParakeetModel)
{
    const std::string written = (testsupport::freshDir() + QStringLiteral("/parakeet.bin")).toStdString();
    testsupport::writeParakeetModel(written);
    QFile model(QString::fromStdString(written));
    ASSERT_TRUE(model.open(QIODevice::ReadOnly));
    ServedFile file;
    file.body = model.readAll();
    server.serve(modelUrlPath, file);
    servedModels.use(QStringLiteral("parakeet-tdt-0.6b-v3"), file.body);

    ParakeetModels::Loader loader = ParakeetModels::makeLoader(defaults);
    const auto loaded = offTheMainThread([&] { return loader.load(); });
    ASSERT_TRUE(loaded) << qPrintable(loaded.error().description());
    EXPECT_TRUE(ParakeetModels::isReady(defaults));
    const auto again = offTheMainThread([&] { return loader.load(); });
    ASSERT_TRUE(again);
    EXPECT_EQ(again->get(), loaded->get());
    EXPECT_EQ(server.requests().size(), 1);

    std::vector<float> second(16000);
    for (std::size_t i = 0; i < second.size(); ++i)
        second[i] = 0.3f * float(std::sin(2.0 * M_PI * 220.0 * double(i) / 16000.0));
    const auto tokens = (*loaded)->transcribe(second, 1, {});
    ASSERT_TRUE(tokens) << tokens.error().message;
    for (const platform::speech::ParakeetToken& token : *tokens) {
        EXPECT_LE(token.start, token.end);
        EXPECT_LE(token.end, 1.0);
    }
}
