#include "nalto/files/published_models.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace PublishedModels {
namespace {

File pinned(const char* path, qint64 size, const char* sha256)
{
    return {QString::fromLatin1(path), size, QByteArray(sha256)};
}

const QList<Model>* g_replacement = nullptr;

const QList<Model>& published()
{
    // Sizes and hashes as public manifests of these files give them (the README names the rows that
    // rest on one manifest only). Licences: Whisper and whisper.cpp's conversions MIT, Silero MIT,
    // Parakeet CC-BY-4.0, pyannote's segmentation-3.0 MIT, WeSpeaker's ResNet34-LM (trained by
    // wenet-e2e's WeSpeaker on VoxCeleb, exported to ONNX by k2-fsa's sherpa-onnx) CC-BY-4.0, Qwen3.5
    // and Gemma 4 Apache-2.0.
    // Never destroyed: a models downloader's thread may still read it while the process exits.
    static const QList<Model>* const table = new QList<Model>{
        // Speech: Whisper in whisper.cpp's ggml format. The live preview's model, and the one that
        // transcribes recorded meetings.
        {QStringLiteral("whisper-base"),
         pinned("ggerganov/whisper.cpp/resolve/5359861c739e955e79d9a303bcbc70fb988958b1/ggml-base.bin", 147951465,
                "60ed5bc3dd14eea856493d334349b405782ddcaf0028d4b5df4088345fba2efe"),
         std::nullopt, QStringLiteral("the live speech model")},
        {QStringLiteral("whisper-large-v3-turbo"),
         pinned("ggerganov/whisper.cpp/resolve/5359861c739e955e79d9a303bcbc70fb988958b1/ggml-large-v3-turbo.bin",
                1624555275, "1fc70f774d38eb169993ac391eea357ef47c88757ef72ee5943879b7e8e2bc69"),
         std::nullopt, QStringLiteral("the speech model")},
        // Silero voice activity v6.2.0 for the voice gate. v5.1.2 has the very same size: only the hash
        // tells them apart.
        {QStringLiteral("silero-vad-v6.2.0"),
         pinned("ggml-org/whisper-vad/resolve/9ffd54a1e1ee413ddf265af9913beaf518d1639b/ggml-silero-v6.2.0.bin", 885098,
                "2aa269b785eeb53a82983a20501ddf7c1d9c48e33ab63a41391ac6c9f7fb6987"),
         std::nullopt, QStringLiteral("the voice detector")},
        // Parakeet TDT 0.6B v3 in the speech engine's ggml format (a .bin, not a GGUF, despite the
        // repository's name).
        {QStringLiteral("parakeet-tdt-0.6b-v3"),
         pinned("ggml-org/parakeet-GGUF/resolve/35156454d1a39de06863303dd209fd2bed6ee079/ggml-parakeet-tdt-0.6b-v3-f16.bin",
                1255897319, "833bffc9513b2cae867ee9e51633cfd11e4d51aaa5597c8ac02159385a2b426f"),
         std::nullopt, QStringLiteral("the English speech model")},
        // Diarization: sherpa-onnx's ONNX exports of pyannote's segmentation-3.0 (on the hub) and of
        // WeSpeaker's ResNet34-LM (a release asset on GitHub, under the tag as upstream spells it), read
        // as they are by the speech library.
        {QStringLiteral("pyannote-segmentation-3.0"),
         pinned("csukuangfj/sherpa-onnx-pyannote-segmentation-3-0/resolve/9403a6902bb58e3d5ae8c7e77c3422de279db2e0/model.onnx",
                5992913, "220ad67ca923bef2fa91f2390c786097bf305bceb5e261d4af67b38e938e1079"),
         std::nullopt, QStringLiteral("the speaker segmentation model")},
        {QStringLiteral("wespeaker-voxceleb-resnet34-LM"),
         File{QStringLiteral("k2-fsa/sherpa-onnx/releases/download/speaker-recongition-models/"
                             "wespeaker_en_voxceleb_resnet34_LM.onnx"),
              26530550, QByteArray("e9848563da86f263117134dfd7ad63c92355b37de492b55e325400c9d9c39012"),
              QUrl(QStringLiteral("https://github.com"))},
         std::nullopt, QStringLiteral("the speaker voice model")},
        // Summaries and on-screen reading (llama.cpp GGUF), by the summary catalogue's ids; each family
        // has a vision projector of its own.
        {QStringLiteral("qwen3.5-9b"),
         pinned("unsloth/Qwen3.5-9B-GGUF/resolve/3885219b6810b007914f3a7950a8d1b469d598a5/Qwen3.5-9B-Q4_K_M.gguf",
                5680522464, "03b74727a860a56338e042c4420bb3f04b2fec5734175f4cb9fa853daf52b7e8"),
         pinned("unsloth/Qwen3.5-9B-GGUF/resolve/3885219b6810b007914f3a7950a8d1b469d598a5/mmproj-F16.gguf", 918166080,
                "f70dc3509053962b0d0d3ee8a7eacebf5d60aa560cad78254ae8698516ae029f")},
        // The file behind this repository's "main" changed after this revision: the revision and the
        // hash go together.
        {QStringLiteral("gemma4-12b"),
         pinned("unsloth/gemma-4-12b-it-GGUF/resolve/d997c805aafe035a8024f961c6e1afd6b30d79a5/gemma-4-12b-it-Q4_K_M.gguf",
                7121860000, "43fec98c5102b1c446b4ddd0a9439f1db3a2e1f2e0b8cd143ce1ea619a9403d6"),
         pinned("unsloth/gemma-4-12b-it-GGUF/resolve/d997c805aafe035a8024f961c6e1afd6b30d79a5/mmproj-F16.gguf", 175115840,
                "91f086971e56d7a7d8d39e271873fccdb49541bd259d6e02c401a4f1cb7a219e")},
        // The catalogue's "Gemma 4 26B" is the mixture-of-experts gemma-4-26B-A4B (26B in all, about 4B
        // active per token); no dense 26B is published. Its projector is known only at "main", with no
        // size: the one address here that names no revision, held to its hash alone.
        {QStringLiteral("gemma4-26b"),
         pinned("ggml-org/gemma-4-26B-A4B-it-GGUF/resolve/ae4d537a6345467d1c86bb5cc0d4505ff3ebe0f3/gemma-4-26B-A4B-it-Q4_K_M.gguf",
                16796015136, "88f4a13b0bb95f031a7fad973e10854122fb67ebc34d214d39a2f65053046abc"),
         File{QStringLiteral("ggml-org/gemma-4-26B-A4B-it-GGUF/resolve/main/mmproj-gemma-4-26B-A4B-it-bf16.gguf"),
              std::nullopt, QByteArray("2aa99ffb47033ead4a3f1584fec5283905302c1c16fed59c99e0eec131c6dc53")}},
    };
    return *table;
}

} // namespace

const QList<Model>& all()
{
    return g_replacement ? *g_replacement : published();
}

Replacement::Replacement(const QList<Model>* table) : m_previous(g_replacement)
{
    g_replacement = table;
}

Replacement::~Replacement()
{
    g_replacement = m_previous;
}

std::optional<Model> find(const QString& id)
{
    for (const Model& model : all())
        if (model.id == id)
            return model;
    return std::nullopt;
}

std::optional<HubPath> hubPath(const QString& path)
{
    static const QRegularExpression pattern(
        QStringLiteral("^([A-Za-z0-9][A-Za-z0-9._-]*/[A-Za-z0-9][A-Za-z0-9._-]*)/resolve/([A-Za-z0-9._-]+)/([^/].*)$"));
    const auto match = pattern.match(path);
    if (!match.hasMatch())
        return std::nullopt;
    return HubPath{match.captured(1), match.captured(2), match.captured(3)};
}

bool isPinnedRevision(const QString& revision)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{40}$"));
    return pattern.match(revision).hasMatch();
}

QUrl hubAddress()
{
    return QUrl(QStringLiteral("https://huggingface.co"));
}

QUrl address(const QUrl& base, const File& file)
{
    const bool hub = address(base, QString()) == address(hubAddress(), QString());
    return address(hub && file.publicBase.isValid() ? file.publicBase : base, file.path);
}

QUrl address(const QUrl& base, const QString& path)
{
    QUrl url = base;
    QString folder = base.path();
    while (folder.endsWith(u'/'))
        folder.chop(1);
    url.setPath(folder + u'/' + path);
    return url;
}

QString sizeText(qint64 bytes)
{
    // Two figures are enough to tell downloads apart: a tenth of a GB below 10 GB, whole units otherwise.
    constexpr qint64 gigabyte = 1000 * 1000 * 1000;
    const int precision = bytes >= gigabyte && bytes < 10 * gigabyte ? 1 : 0;
    return QLocale().formattedDataSize(bytes, precision, QLocale::DataSizeSIFormat);
}

QString progressText(double fraction, const QString& downloadSize)
{
    const int percent = int(std::floor(std::clamp(fraction, 0.0, 1.0) * 100));
    return QString::number(percent) + QStringLiteral(" % of ") + downloadSize;
}

qint64 size(const Model& model)
{
    qint64 bytes = model.model.size.value_or(0);
    if (model.projector)
        bytes += model.projector->size.value_or(0);
    return bytes;
}

QString title(const Model& model)
{
    if (model.name.isEmpty())
        return {};
    return QStringLiteral("%1 (%2)").arg(model.name, sizeText(size(model)));
}

ModelRow row(const QUrl& base, const Model& model)
{
    ModelRow row{model.id, {}};
    const QString named = title(model);
    for (const File* file : {&model.model, model.projector ? &*model.projector : nullptr})
        if (file)
            row.files.append(
                ModelFile{file->path.section(u'/', -1), address(base, *file), file->size, file->sha256, named});
    return row;
}

ModelRow row(const QUrl& base, const QString& id)
{
    const std::optional<Model> published = find(id);
    Q_ASSERT(published);
    return published ? row(base, *published) : ModelRow{id, {}};
}

} // namespace PublishedModels
