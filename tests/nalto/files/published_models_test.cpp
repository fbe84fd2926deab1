#include "nalto/files/published_models.h"

#include "download_bytes.h"
#include "file_test_util.h"
#include "https_server.h"
#include "test_env.h"

#include <QDir>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

using testsupport::HttpsServer;
using testsupport::randomBytes;
using testsupport::ServedFile;
using testsupport::sha256Hex;
using Kind = platform::download::DownloadError::Kind;

namespace {

// Every file of the table with the row it belongs to.
struct Listed {
    QString id;
    bool projector = false;
    PublishedModels::File file;
};

QList<Listed> listed()
{
    QList<Listed> files;
    for (const PublishedModels::Model& model : PublishedModels::all()) {
        files.append({model.id, false, model.model});
        if (model.projector)
            files.append({model.id, true, *model.projector});
    }
    return files;
}

} // namespace

// Every address is the hub's shape at an immutable revision with its size and hash, save the ones the
// table says are not: the Gemma 4 26B-A4B projector (hash only, at "main") and the WeSpeaker network,
// a GitHub release asset (its tag is a name that could be moved, so its size and hash hold it).
TEST(PublishedModels, EveryAddressIsPinnedToARevisionWithItsSizeAndHashSaveTheNamedExceptions)
{
    static const QRegularExpression hash(QStringLiteral("^[0-9a-f]{64}$"));
    static const QRegularExpression release(
        QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]*/[A-Za-z0-9][A-Za-z0-9._-]*/releases/download/[^/]+/[^/.][^/]*$"));
    QSet<QString> ids;
    QSet<QString> unpinned;
    QSet<QString> unsized;
    QSet<QString> unhashed;
    QSet<QString> released;
    for (const PublishedModels::Model& model : PublishedModels::all()) {
        EXPECT_FALSE(ids.contains(model.id)) << qPrintable(model.id);
        ids.insert(model.id);
    }
    for (const Listed& entry : listed()) {
        const QString what = entry.id + (entry.projector ? QStringLiteral(" projector") : QString());
        SCOPED_TRACE(what.toStdString());
        if (!entry.file.size)
            unsized.insert(what);
        else
            EXPECT_GT(*entry.file.size, 0);
        if (!entry.file.sha256)
            unhashed.insert(what);
        else
            EXPECT_TRUE(hash.match(QString::fromLatin1(*entry.file.sha256)).hasMatch()) << entry.file.sha256->constData();
        if (entry.file.publicBase.isValid()) {
            released.insert(what);
            EXPECT_EQ(entry.file.publicBase, QUrl(QStringLiteral("https://github.com")));
            EXPECT_TRUE(release.match(entry.file.path).hasMatch()) << qPrintable(entry.file.path);
            continue;
        }
        const auto parts = PublishedModels::hubPath(entry.file.path);
        ASSERT_TRUE(parts) << qPrintable(entry.file.path);
        EXPECT_FALSE(parts->file.contains(u'/'));
        EXPECT_FALSE(parts->file.startsWith(u'.'));
        if (!PublishedModels::isPinnedRevision(parts->revision))
            unpinned.insert(what);
    }
    const QString projector26 = QStringLiteral("gemma4-26b projector");
    EXPECT_EQ(unhashed, QSet<QString>{});
    EXPECT_EQ(unpinned, QSet<QString>{projector26});
    EXPECT_EQ(unsized, QSet<QString>{projector26});
    EXPECT_EQ(released, QSet<QString>{QStringLiteral("wespeaker-voxceleb-resnet34-LM")});

    // A projector comes from its model's repository.
    for (const PublishedModels::Model& model : PublishedModels::all()) {
        if (model.projector) {
            EXPECT_EQ(PublishedModels::hubPath(model.projector->path)->repository,
                      PublishedModels::hubPath(model.model.path)->repository) << qPrintable(model.id);
        }
    }
}

TEST(PublishedModels, AHubPathSplitsAtResolveAndRefusesOtherShapes)
{
    const auto parts = PublishedModels::hubPath(QStringLiteral("ggml-org/whisper-vad/resolve/main/ggml-silero-v6.2.0.bin"));
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->repository, QStringLiteral("ggml-org/whisper-vad"));
    EXPECT_EQ(parts->revision, QStringLiteral("main"));
    EXPECT_EQ(parts->file, QStringLiteral("ggml-silero-v6.2.0.bin"));
    for (const char* path : {"whisper-vad/resolve/main/a.bin", "ggml-org/whisper-vad/blob/main/a.bin",
                             "ggml-org/whisper-vad/resolve/main/", "ggml-org/whisper-vad/resolve/main//a.bin"})
        EXPECT_FALSE(PublishedModels::hubPath(QString::fromLatin1(path))) << path;
    EXPECT_TRUE(PublishedModels::isPinnedRevision(QStringLiteral("5359861c739e955e79d9a303bcbc70fb988958b1")));
    for (const char* revision : {"main", "5359861C739E955E79D9A303BCBC70FB988958B1", "5359861c739e955e79d9a303bcbc70fb988958b"})
        EXPECT_FALSE(PublishedModels::isPinnedRevision(QString::fromLatin1(revision))) << revision;
}

TEST(PublishedModels, ARowIsTheModelThenItsProjectorBelowTheBaseAddress)
{
    const auto gemma = PublishedModels::find(QStringLiteral("gemma4-12b"));
    ASSERT_TRUE(gemma);
    for (const char* base : {"https://mirror.example.org/models", "https://mirror.example.org/models/"}) {
        const ModelRow row = PublishedModels::row(QUrl(QString::fromLatin1(base)), *gemma);
        EXPECT_EQ(row.id, QStringLiteral("gemma4-12b"));
        ASSERT_EQ(row.files.size(), 2);
        EXPECT_EQ(row.files[0].name, QStringLiteral("gemma-4-12b-it-Q4_K_M.gguf"));
        EXPECT_EQ(row.files[0].url.toString(),
                  QStringLiteral("https://mirror.example.org/models/unsloth/gemma-4-12b-it-GGUF/resolve/"
                                 "d997c805aafe035a8024f961c6e1afd6b30d79a5/gemma-4-12b-it-Q4_K_M.gguf"));
        EXPECT_EQ(row.files[0].size, 7121860000);
        EXPECT_EQ(row.files[1].name, QStringLiteral("mmproj-F16.gguf"));
        EXPECT_EQ(row.files[1].sha256, QByteArray("91f086971e56d7a7d8d39e271873fccdb49541bd259d6e02c401a4f1cb7a219e"));
    }
    EXPECT_FALSE(PublishedModels::find(QStringLiteral("whisper-tiny")));
}

// A file published outside the hub comes from its own address while the base is the hub (the
// settings' default), and from below any other base at the same path, as a mirror or a test serves it.
TEST(PublishedModels, AReleaseAssetComesFromItsOwnAddressUnlessAnotherBaseIsGiven)
{
    const QString asset = QStringLiteral("k2-fsa/sherpa-onnx/releases/download/speaker-recongition-models/"
                                         "wespeaker_en_voxceleb_resnet34_LM.onnx");
    for (const char* hub : {"https://huggingface.co", "https://huggingface.co/"}) {
        const ModelRow row = PublishedModels::row(QUrl(QString::fromLatin1(hub)), QStringLiteral("wespeaker-voxceleb-resnet34-LM"));
        ASSERT_EQ(row.files.size(), 1);
        EXPECT_EQ(row.files[0].name, QStringLiteral("wespeaker_en_voxceleb_resnet34_LM.onnx"));
        EXPECT_EQ(row.files[0].url.toString(), QStringLiteral("https://github.com/") + asset);
        EXPECT_EQ(row.files[0].size, 26530550);
        const ModelRow segmentation = PublishedModels::row(QUrl(QString::fromLatin1(hub)), QStringLiteral("pyannote-segmentation-3.0"));
        EXPECT_EQ(segmentation.files[0].url.host(), QStringLiteral("huggingface.co"));
        EXPECT_EQ(segmentation.files[0].name, QStringLiteral("model.onnx"));
    }
    const ModelRow mirrored =
        PublishedModels::row(QUrl(QStringLiteral("https://127.0.0.1:8443/models")), QStringLiteral("wespeaker-voxceleb-resnet34-LM"));
    EXPECT_EQ(mirrored.files[0].url.toString(), QStringLiteral("https://127.0.0.1:8443/models/") + asset);
}

namespace {

// A table row's model file served from loopback in place of the real one: the download goes through
// the model store as the app's does.
class PublishedDownloadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString message;
        ASSERT_TRUE(server.start(&message)) << qPrintable(message);
        body = randomBytes(192 * 1024, 7);
    }

    std::optional<ModelError> download(const ModelRow& row)
    {
        platform::download::DownloadOptions options;
        options.tls = server.tlsConfiguration();
        ModelStore store(models, options);
        std::optional<ModelError> error;
        bool done = false;
        store.download(row, {}, {}, [&](ModelStore::Status status) {
            if (!status)
                error = status.error();
            done = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
        return error;
    }

    HttpsServer server;
    QByteArray body;
    QString models;
};

} // namespace

// The row's size and hash decide: the right bytes land; anything else ends with the sentence of a bad
// file or of the server, and leaves neither the file, nor a partial, nor a ready marker. A cut transfer
// keeps its partial, and the next download resumes it into the right file.
TEST_F(PublishedDownloadTest, OnlyTheRowsBytesLandAndNothingIsLeftHalfWritten)
{
    QByteArray sameSize = body;
    sameSize[body.size() / 2] = static_cast<char>(sameSize[body.size() / 2] ^ 0x40);
    struct Case {
        const char* name;
        QByteArray served;              // what the server sends
        std::optional<qint64> size;     // the row's
        std::optional<QByteArray> hash; // the row's
        int status = 200;
        bool cut = false;               // the first answer is cut halfway; a second download follows
        std::optional<Kind> failure;    // how the (last) download ends; none for a success
    };
    const Case cases[] = {
        {"the row's bytes", body, body.size(), sha256Hex(body), 200, false, std::nullopt},
        {"a wrong hash, no size to check", body, std::nullopt, sha256Hex("another release"), 200, false, Kind::badFile},
        {"a short file", body.left(body.size() - 4096), body.size(), sha256Hex(body), 200, false, Kind::badFile},
        {"a longer file", body + QByteArray(4096, 'x'), body.size(), sha256Hex(body), 200, false, Kind::badFile},
        {"the right size, another hash", sameSize, body.size(), sha256Hex(body), 200, false, Kind::badFile},
        {"a 403", body, body.size(), sha256Hex(body), 403, false, Kind::httpStatus},
        {"a resumed download", body, body.size(), sha256Hex(body), 200, true, std::nullopt},
    };
    const auto model = PublishedModels::find(QStringLiteral("silero-vad-v6.2.0"));
    ASSERT_TRUE(model);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        models = testsupport::freshDir(QStringLiteral("Models"));
        ModelRow row = PublishedModels::row(server.url(QStringLiteral("/hub")), *model);
        row.files.front().size = c.size;
        row.files.front().sha256 = c.hash;
        const QString path = ModelStore(models).path(row, row.files.front());
        ServedFile served;
        served.body = c.served;
        served.status = c.status;
        if (c.cut)
            served.cutAfter = c.served.size() / 2;
        server.serve(row.files.front().url.path(), served);
        const qsizetype before = server.requests().size();

        if (c.cut) {
            const auto cut = download(row);
            ASSERT_TRUE(cut);
            EXPECT_FALSE(QFile::exists(path));
            EXPECT_EQ(QFileInfo(path + QStringLiteral(".partial")).size(), c.served.size() / 2);
            EXPECT_FALSE(ModelStore(models).isReady(row));
        }
        const auto error = download(row);

        if (c.failure) {
            ASSERT_TRUE(error);
            const auto* cause = std::get_if<platform::download::DownloadError>(&error->cause);
            ASSERT_TRUE(cause);
            EXPECT_EQ(cause->kind, *c.failure) << qPrintable(error->description());
            EXPECT_FALSE(error->description().isEmpty());
            EXPECT_FALSE(QFile::exists(path));
            EXPECT_FALSE(ModelStore(models).isReady(row));
            EXPECT_FALSE(QFile::exists(ModelStore(models).folder(row) + QStringLiteral("/.ready")));
        } else {
            ASSERT_FALSE(error) << qPrintable(error->description());
            EXPECT_EQ(filetest::readFile(path), body);
            EXPECT_TRUE(ModelStore(models).isReady(row));
        }
        EXPECT_FALSE(QFile::exists(path + QStringLiteral(".partial")));
        if (c.cut) {
            ASSERT_EQ(server.requests().size(), before + 2);
            EXPECT_EQ(server.requests().last().range, QByteArray("bytes=") + QByteArray::number(c.served.size() / 2) + '-');
        }
    }
}
