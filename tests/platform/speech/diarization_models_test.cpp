// The diarization networks as the converter writes them and as the published ONNX exports hold them:
// tiny random networks of the published layout, built in PyTorch, converted or exported, and run here
// on the same audio; the loader's refusals; and a whole diarization of two espeak-ng voices taking turns.
#include "platform/speech/diarization_models.h"
#include "platform/speech/diarizer.h"

#include "services.h"
#include "test_env.h"

#include <QDir>
#include <QFile>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

#include <gtest/gtest.h>

using namespace platform::speech;
using namespace platform::speech::diarization;

namespace {

constexpr double tolerance = 1e-3;
constexpr int threads = 2;

std::vector<float> readFloats(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(path);
    const QByteArray bytes = file.readAll();
    std::vector<float> values(static_cast<std::size_t>(bytes.size()) / sizeof(float));
    std::memcpy(values.data(), bytes.constData(), values.size() * sizeof(float));
    return values;
}

// The reference files of diarization_reference.py, made once for all the tests here.
class DiarizationModels : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QString(testsupport::freshDir("diarization-reference"));
        qputenv("NALTO_GGUF_PY", NALTO_GGUF_PY);
        QString output;
        s_made = testsupport::runCommand(NALTO_DIARIZATION_REFERENCE, {NALTO_CONVERTER, *s_dir}, &output, 300000) == 0;
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(s_made) << "the reference networks could not be made"; }

    static std::string file(const char* name) { return QDir(*s_dir).filePath(name).toStdString(); }

    static SegmentationModel segmentation()
    {
        auto model = SegmentationModel::load(file("segmentation.gguf"));
        EXPECT_TRUE(model.ok()) << (model.ok() ? "" : model.error().message);
        return std::move(model).value();
    }
    static EmbeddingModel embedding()
    {
        auto model = EmbeddingModel::load(file("embedding.gguf"));
        EXPECT_TRUE(model.ok()) << (model.ok() ? "" : model.error().message);
        return std::move(model).value();
    }

    static inline QString* s_dir = nullptr;
    static inline bool s_made = false;
};

void expectClose(const std::vector<float>& actual, const std::vector<float>& expected, const char* what)
{
    ASSERT_EQ(actual.size(), expected.size()) << what;
    double worst = 0;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        worst = std::max(worst, std::abs(double(actual[i]) - expected[i]));
    }
    EXPECT_LE(worst, tolerance) << what;
}

TEST_F(DiarizationModels, ConvertedSegmentationMatchesPyTorch)
{
    const SegmentationModel model = segmentation();
    EXPECT_EQ(model.windowSamples(), 160000);
    EXPECT_EQ(model.framesPerWindow(), 589);
    EXPECT_EQ(model.frameStep(), 270);
    EXPECT_EQ(model.receptiveField(), 991);
    const std::vector<float> windows = readFloats(QDir(*s_dir).filePath("windows.f32"));
    const auto scores = model.scores(windows, threads);
    ASSERT_TRUE(scores.ok()) << scores.error().message;
    EXPECT_EQ(scores->shape, (std::vector<std::int64_t>{2, 589, 7}));
    expectClose(scores->values, readFloats(QDir(*s_dir).filePath("scores.f32")), "segmentation scores");
}

TEST_F(DiarizationModels, ConvertedEmbeddingMatchesPyTorch)
{
    const EmbeddingModel model = embedding();
    EXPECT_EQ(model.dimension(), 16);
    const std::vector<float> windows = readFloats(QDir(*s_dir).filePath("windows.f32"));
    const std::vector<float> flat = readFloats(QDir(*s_dir).filePath("weights.f32"));
    std::vector<std::vector<float>> weightings;
    for (std::size_t i = 0; i < 3; ++i) {
        weightings.emplace_back(flat.begin() + long(i * 589), flat.begin() + long((i + 1) * 589));
    }
    const auto embeddings = model.embeddings(std::span(windows).first(160000), weightings, threads);
    ASSERT_TRUE(embeddings.ok()) << embeddings.error().message;
    EXPECT_EQ(embeddings->shape, (std::vector<std::int64_t>{3, 16}));
    expectClose(embeddings->values, readFloats(QDir(*s_dir).filePath("embeddings.f32")), "embeddings");
}

// Windows go through the ResNet a few per graph, padded to the most voices among them: each window's
// embeddings are those it gets alone, whatever shares its graph, and a window without voices gets none.
TEST_F(DiarizationModels, BatchedWindowsGiveEachWindowItsOwnEmbeddings)
{
    const EmbeddingModel model = embedding();
    const std::vector<float> windows = readFloats(QDir(*s_dir).filePath("windows.f32"));
    const std::vector<float> flat = readFloats(QDir(*s_dir).filePath("weights.f32"));
    std::vector<std::vector<float>> weightings;
    for (std::size_t i = 0; i < 3; ++i) {
        weightings.emplace_back(flat.begin() + long(i * 589), flat.begin() + long((i + 1) * 589));
    }
    const auto first = std::span(windows).first(160000);
    const auto second = std::span(windows).subspan(160000, 160000);
    // More windows than one graph takes, with 3, 1, 0 and 2 voices.
    const std::vector<EmbeddingWindow> requests = {
        {first, weightings},     {second, {weightings[1]}}, {first, {}},
        {second, {weightings[2], weightings[0]}}, {second, weightings}, {first, {weightings[0]}},
    };
    const auto batched = model.embeddings(requests, threads);
    ASSERT_TRUE(batched.ok()) << batched.error().message;
    ASSERT_EQ(batched->size(), requests.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const auto alone = model.embeddings(requests[i].audio, requests[i].weightings, threads);
        ASSERT_TRUE(alone.ok()) << alone.error().message;
        EXPECT_EQ((*batched)[i].shape, (std::vector<std::int64_t>{std::int64_t(requests[i].weightings.size()), 16})) << i;
        expectClose((*batched)[i].values, alone->values, "a batched window");
    }
    expectClose((*batched)[0].values, readFloats(QDir(*s_dir).filePath("embeddings.f32")), "batched embeddings");
}

TEST_F(DiarizationModels, RefusesFilesThatAreNotItsNetwork)
{
    const QString text = QDir(*s_dir).filePath("notes.txt");
    QFile notes(text);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("not a model\n");
    notes.close();
    const std::string cut = file("cut.gguf");
    {
        std::ifstream in(file("segmentation.gguf"), std::ios::binary);
        std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::ofstream(cut, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size() - 100));
    }
    // A header whose "general.alignment" is text: ggml ends the process on reading one.
    const std::string misaligned = file("misaligned.gguf");
    {
        std::ofstream out(misaligned, std::ios::binary);
        const auto put = [&out](auto value) { out.write(reinterpret_cast<const char*>(&value), sizeof value); };
        out.write("GGUF", 4);
        put(std::uint32_t{3});
        put(std::uint64_t{0});
        put(std::uint64_t{1});
        const std::string key = "general.alignment";
        put(std::uint64_t{key.size()});
        out.write(key.data(), static_cast<std::streamsize>(key.size()));
        put(std::uint32_t{8}); // a string
        put(std::uint64_t{2});
        out.write("32", 2);
    }
    struct Case {
        const char* name;
        std::string path;
        Error::Kind kind;
        std::string says;
    } cases[] = {
        {"missing", file("absent.gguf"), Error::Kind::missingFile, "There is no diarization model at"},
        {"text", text.toStdString(), Error::Kind::notAModel, "is not a diarization model"},
        {"cut short", cut, Error::Kind::notAModel, "is not a diarization model"},
        {"an alignment that is not a number", misaligned, Error::Kind::notAModel, "is not a diarization model"},
        {"the other network", file("embedding.gguf"), Error::Kind::notAModel, "is not a pyannote-segmentation model"},
        {"a layer that does not fit", file("mismatch.gguf"), Error::Kind::unreadable,
         "the tensor linear.1.weight has the shape (8, 9) where (8, 8) belongs"},
    };
    for (const Case& c : cases) {
        const auto model = SegmentationModel::load(c.path);
        ASSERT_FALSE(model.ok()) << c.name;
        EXPECT_EQ(model.error().kind, c.kind) << c.name;
        EXPECT_NE(model.error().message.find(c.says), std::string::npos) << c.name << ": " << model.error().message;
    }
    for (const std::string& path : {file("segmentation.gguf"), misaligned}) {
        const auto embedding = EmbeddingModel::load(path);
        ASSERT_FALSE(embedding.ok()) << path;
        EXPECT_EQ(embedding.error().kind, Error::Kind::notAModel) << path;
    }
}

// The published networks' layout as torch.onnx.export writes it: the same tiny networks exported, and
// read without any conversion.
TEST_F(DiarizationModels, OnnxSegmentationMatchesPyTorch)
{
    const std::vector<float> windows = readFloats(QDir(*s_dir).filePath("windows.f32"));
    const std::vector<float> expected = readFloats(QDir(*s_dir).filePath("scores.f32"));
    for (const char* name : {"segmentation.onnx", "segmentation-stored-filters.onnx"}) {
        auto model = SegmentationModel::load(file(name));
        ASSERT_TRUE(model.ok()) << name << ": " << model.error().message;
        EXPECT_EQ(model->windowSamples(), 160000) << name;
        EXPECT_EQ(model->framesPerWindow(), 589) << name;
        EXPECT_EQ(model->frameStep(), 270) << name;
        EXPECT_EQ(model->receptiveField(), 991) << name;
        const auto scores = model->scores(windows, threads);
        ASSERT_TRUE(scores.ok()) << scores.error().message;
        EXPECT_EQ(scores->shape, (std::vector<std::int64_t>{2, 589, 7}));
        expectClose(scores->values, expected, name);
    }
}

TEST_F(DiarizationModels, OnnxEmbeddingMatchesPyTorchWithItsNormsFusedOrNot)
{
    const std::vector<float> windows = readFloats(QDir(*s_dir).filePath("windows.f32"));
    const std::vector<float> flat = readFloats(QDir(*s_dir).filePath("weights.f32"));
    std::vector<std::vector<float>> weightings;
    for (std::size_t i = 0; i < 3; ++i) {
        weightings.emplace_back(flat.begin() + long(i * 589), flat.begin() + long((i + 1) * 589));
    }
    // The export takes a mean embedding away at its end; the expected values do too.
    const std::vector<float> expected = readFloats(QDir(*s_dir).filePath("embeddings-onnx.f32"));
    for (const char* name : {"embedding.onnx", "embedding-unfused.onnx"}) {
        auto model = EmbeddingModel::load(file(name));
        ASSERT_TRUE(model.ok()) << name << ": " << model.error().message;
        EXPECT_EQ(model->dimension(), 16);
        const auto embeddings = model->embeddings(std::span(windows).first(160000), weightings, threads);
        ASSERT_TRUE(embeddings.ok()) << embeddings.error().message;
        EXPECT_EQ(embeddings->shape, (std::vector<std::int64_t>{3, 16}));
        expectClose(embeddings->values, expected, name);
    }
}

TEST_F(DiarizationModels, RefusesOnnxFilesOfAnotherLayoutWithASentence)
{
    const std::string cut = file("cut.onnx");
    {
        std::ifstream in(file("segmentation.onnx"), std::ios::binary);
        std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::ofstream(cut, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size() / 2));
    }
    struct Case {
        const char* name;
        std::string path;
        bool segmentation;
        Error::Kind kind;
        std::string says;
    } cases[] = {
        {"cut in half", cut, true, Error::Kind::notAModel, "is not a diarization model, or it is damaged"},
        {"a weight of another shape", file("wrong-shape.onnx"), true, Error::Kind::unreadable,
         "the tensor linear.1.weight has the shape (8, 9) where (8, 8) belongs"},
        {"another operation", file("wrong-op.onnx"), true, Error::Kind::unreadable,
         "it computes with the operation Relu, which the segmentation network does not use"},
        {"band edges under other names", file("wrong-name.onnx"), true, Error::Kind::unreadable,
         "its first convolution is neither stored filters nor SincNet's band edges"},
        {"a one-way LSTM", file("one-way-lstm.onnx"), true, Error::Kind::unreadable,
         "its LSTM layers are not bidirectional LSTMs as PyTorch's"},
        {"the other network", file("embedding.onnx"), true, Error::Kind::unreadable,
         "which the segmentation network does not use"},
        {"a stage that does not halve", file("wrong-stride.onnx"), false, Error::Kind::unreadable,
         "its stages are not the ResNet's four"},
        {"the segmentation network", file("segmentation.onnx"), false, Error::Kind::unreadable,
         "which the speaker-embedding network does not use"},
    };
    for (const Case& c : cases) {
        const auto refusal = [](const auto& loaded) {
            return loaded.ok() ? Error{Error::Kind::failed, "loaded"} : loaded.error();
        };
        const Error error = c.segmentation ? refusal(SegmentationModel::load(c.path)) : refusal(EmbeddingModel::load(c.path));
        EXPECT_EQ(error.kind, c.kind) << c.name;
        EXPECT_NE(error.message.find(c.says), std::string::npos) << c.name << ": " << error.message;
        EXPECT_EQ(error.message.back(), '.') << c.name;
    }
}

// Two espeak-ng voices taking turns, as 16 kHz mono floats; `starts` gets where each turn begins.
std::vector<float> twoVoices(std::vector<double>* starts)
{
    const QDir dir(testsupport::freshDir("two-voices"));
    const struct {
        const char* voice;
        const char* text;
    } turns[] = {
        {"en-us+m3", "Good morning everyone, thanks for joining the call about the budget."},
        {"en-us+f4", "Thanks. I looked at the numbers yesterday and they look better than expected."},
        {"en-us+m3", "Great, then let us move on to the hiring plan for next quarter."},
        {"en-us+f4", "Sure. We want two more engineers and one designer before the summer."},
    };
    std::vector<float> samples;
    int index = 0;
    for (const auto& turn : turns) {
        const QString wav = dir.filePath(QStringLiteral("turn%1.wav").arg(index));
        const QString raw = dir.filePath(QStringLiteral("turn%1.f32").arg(index++));
        EXPECT_EQ(testsupport::runCommand("espeak-ng", {"-v", turn.voice, "-w", wav, turn.text}, nullptr, 30000), 0);
        EXPECT_EQ(testsupport::runCommand("sox", {wav, "-r", "16000", "-c", "1", "-e", "floating-point", "-b", "32",
                                                  "-t", "raw", raw},
                                          nullptr, 30000),
                  0);
        starts->push_back(double(samples.size()) / 16000);
        const std::vector<float> spoken = readFloats(raw);
        samples.insert(samples.end(), spoken.begin(), spoken.end());
        samples.insert(samples.end(), 8000, 0.0F); // half a second between turns
    }
    return samples;
}

TEST_F(DiarizationModels, DiarizesTwoVoicesIntoOrderedSegmentsWithinTheFile)
{
    const SegmentationModel segmenter = segmentation();
    const EmbeddingModel embedder = embedding();
    std::vector<double> starts;
    const std::vector<float> samples = twoVoices(&starts);
    const double seconds = double(samples.size()) / 16000;
    ASSERT_GT(seconds, 12.0); // more than one window

    const auto segments = diarize(segmenter, embedder, samples, threads);
    ASSERT_TRUE(segments.ok()) << segments.error().message;
    // Random weights tell nothing of who speaks, but the shape of the answer holds: segments in start
    // order, inside the file, never empty, voices numbered from 0 without gaps.
    std::set<int> voices;
    for (std::size_t i = 0; i < segments->size(); ++i) {
        const SpeakerSegment& s = (*segments)[i];
        EXPECT_GE(s.start, 0.0);
        EXPECT_LT(s.start, s.end);
        EXPECT_LE(s.end, seconds);
        if (i > 0) {
            EXPECT_LE((*segments)[i - 1].start, s.start);
        }
        voices.insert(s.speaker);
    }
    if (!voices.empty()) {
        EXPECT_EQ(*voices.begin(), 0);
        EXPECT_EQ(*voices.rbegin(), static_cast<int>(voices.size()) - 1);
    }
    // The same audio gives the same answer.
    const auto again = diarize(segmenter, embedder, samples, 1);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *segments);

    EXPECT_TRUE(diarize(segmenter, embedder, {}, threads)->empty());
    std::stop_source stop;
    stop.request_stop();
    const auto stopped = diarize(segmenter, embedder, samples, threads, stop.get_token());
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error().kind, Error::Kind::cancelled);
}

} // namespace
