#include "nalto/files/model_store.h"

#include "download_bytes.h"
#include "file_test_util.h"
#include "https_server.h"
#include "log_capture.h"
#include "test_env.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using testsupport::HttpsServer;
using testsupport::randomBytes;
using testsupport::ServedFile;
using testsupport::sha256Hex;
using testsupport::touchLater;
using Kind = platform::download::DownloadError::Kind;

namespace {

ServedFile served(const QByteArray& body)
{
    ServedFile file;
    file.body = body;
    return file;
}

class ModelStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString message;
        ASSERT_TRUE(server.start(&message)) << qPrintable(message);
        weights = randomBytes(256 * 1024, 1);
        vocab = randomBytes(64 * 1024, 2);
        server.serve(QStringLiteral("/weights.bin"), served(weights));
        server.serve(QStringLiteral("/vocab.bin"), served(vocab));
        row.id = QStringLiteral("tiny-model");
        row.files = {{QStringLiteral("weights.bin"), server.url(QStringLiteral("/weights.bin")), weights.size(), sha256Hex(weights)},
                     {QStringLiteral("vocab.bin"), server.url(QStringLiteral("/vocab.bin")), vocab.size(), sha256Hex(vocab)}};
        models = testsupport::freshDir(QStringLiteral("Models"));
        platform::download::DownloadOptions options;
        options.tls = server.tlsConfiguration();
        store.emplace(models, options);
    }

    // Downloads and waits for the end; the error when it failed.
    std::optional<ModelError> download(const ModelRow& model)
    {
        std::optional<ModelError> error;
        bool done = false;
        std::stop_source stop;
        store->download(model, stop.get_token(), [](double) {}, [&](ModelStore::Status status) {
            if (!status)
                error = status.error();
            done = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
        return error;
    }

    QString pathOf(const QString& name) const { return models + u'/' + row.id + u'/' + name; }

    HttpsServer server;
    QByteArray weights;
    QByteArray vocab;
    ModelRow row;
    QString models;
    std::optional<ModelStore> store;
};

} // namespace

TEST_F(ModelStoreTest, DownloadMakesTheModelReadyAndAReadyModelMakesNoRequest)
{
    EXPECT_FALSE(store->isReady(row));

    const auto error = download(row);

    ASSERT_FALSE(error) << qPrintable(error->description());
    EXPECT_TRUE(store->isReady(row));
    EXPECT_EQ(filetest::readFile(pathOf(QStringLiteral("weights.bin"))), weights);
    EXPECT_EQ(filetest::readFile(pathOf(QStringLiteral("vocab.bin"))), vocab);
    const qsizetype requests = server.requests().size();
    EXPECT_EQ(requests, 2);

    const auto again = download(row);

    ASSERT_FALSE(again) << qPrintable(again->description());
    EXPECT_TRUE(store->isReady(row));
    EXPECT_EQ(server.requests().size(), requests);
}

// Files that are there are not enough: each change after the checked download makes the model not
// ready, and the next download fetches it again.
TEST_F(ModelStoreTest, AChangedOrMissingFileOrMarkerIsNotReadyAndTheNextDownloadFetchesAgain)
{
    const QString weightsPath = pathOf(QStringLiteral("weights.bin"));
    const struct {
        const char* name;
        std::function<void()> damage;
    } cases[] = {
        {"bytes altered, same size, later time",
         [&] {
             QByteArray altered = weights;
             altered[1000] = static_cast<char>(altered[1000] ^ 0x5a);
             filetest::writeFile(weightsPath, altered);
             ASSERT_TRUE(touchLater(weightsPath));
         }},
        {"truncated", [&] { filetest::writeFile(weightsPath, weights.left(weights.size() / 2)); }},
        {"file deleted", [&] { QFile::remove(weightsPath); }},
        {"marker deleted", [&] { QFile::remove(pathOf(QStringLiteral(".ready"))); }},
    };
    for (const auto& kase : cases) {
        SCOPED_TRACE(kase.name);
        ASSERT_FALSE(download(row));
        ASSERT_TRUE(store->isReady(row));

        kase.damage();

        EXPECT_FALSE(store->isReady(row));
        const qsizetype before = server.requests().size();
        const auto error = download(row);
        ASSERT_FALSE(error) << qPrintable(error->description());
        EXPECT_GT(server.requests().size(), before);
        EXPECT_TRUE(store->isReady(row));
        EXPECT_EQ(filetest::readFile(weightsPath), weights);
    }
}

TEST_F(ModelStoreTest, AFailedDownloadLeavesTheModelNotReadyAndTheNextTryDownloads)
{
    ModelRow wrong = row;
    wrong.files[0].sha256 = sha256Hex("something else");

    const auto error = download(wrong);

    ASSERT_TRUE(error);
    const auto* cause = std::get_if<platform::download::DownloadError>(&error->cause);
    ASSERT_TRUE(cause);
    EXPECT_EQ(cause->kind, Kind::badFile) << qPrintable(error->description());
    EXPECT_FALSE(error->description().isEmpty());
    EXPECT_FALSE(store->isReady(wrong));
    EXPECT_FALSE(store->isReady(row));
    EXPECT_FALSE(QFile::exists(pathOf(QStringLiteral(".ready"))));

    const qsizetype before = server.requests().size();
    const auto retried = download(row);

    ASSERT_FALSE(retried) << qPrintable(retried->description());
    EXPECT_GT(server.requests().size(), before);
    EXPECT_TRUE(store->isReady(row));
}

TEST_F(ModelStoreTest, RemoveDeletesTheModelsFolder)
{
    ASSERT_FALSE(download(row));

    ASSERT_TRUE(store->remove(row));

    EXPECT_FALSE(store->isReady(row));
    EXPECT_FALSE(QFile::exists(store->folder(row)));
    EXPECT_TRUE(store->remove(row)); // nothing there is no error
}

// A file whose publisher gives no size or checksum: its first whole download's SHA-256 is pinned in
// the marker, and readiness holds the file to it as to a published one.
TEST_F(ModelStoreTest, AnUnpublishedChecksumIsPinnedAtDownloadAndHeldLikeAPublishedOne)
{
    ModelRow unpublished = row;
    for (ModelFile& file : unpublished.files) {
        file.size.reset();
        file.sha256.reset();
    }
    LogCapture log;

    ASSERT_FALSE(download(unpublished));

    EXPECT_TRUE(store->isReady(unpublished));
    const QJsonArray recorded =
        QJsonDocument::fromJson(filetest::readFile(pathOf(QStringLiteral(".ready")))).object().value(u"files").toArray();
    ASSERT_EQ(recorded.size(), 2);
    EXPECT_EQ(recorded[0].toObject().value(u"sha256").toString().toLatin1(), sha256Hex(weights));
    EXPECT_EQ(recorded[1].toObject().value(u"sha256").toString().toLatin1(), sha256Hex(vocab));
    for (const char* name : {"weights.bin", "vocab.bin"})
        EXPECT_EQ(log.messages().filter(QStringLiteral("The checksum of tiny-model/%1 is not published").arg(QLatin1String(name))).size(), 1)
            << qPrintable(log.messages().join(u'\n'));

    // Once published, the checksum must be the pinned one.
    EXPECT_TRUE(store->isReady(row));
    ModelRow otherHash = row;
    otherHash.files[0].sha256 = sha256Hex("another release");
    EXPECT_FALSE(store->isReady(otherHash));

    // An altered file no longer matches what was pinned; the next download fetches it again.
    QByteArray altered = weights;
    altered[10] = static_cast<char>(altered[10] ^ 0x33);
    filetest::writeFile(pathOf(QStringLiteral("weights.bin")), altered);
    ASSERT_TRUE(touchLater(pathOf(QStringLiteral("weights.bin"))));
    EXPECT_FALSE(store->isReady(unpublished));
    const qsizetype before = server.requests().size();
    ASSERT_FALSE(download(unpublished));
    EXPECT_GT(server.requests().size(), before);
    EXPECT_TRUE(store->isReady(unpublished));
    EXPECT_EQ(filetest::readFile(pathOf(QStringLiteral("weights.bin"))), weights);
}
