#include "platform/speech/diarization_models.h"

#include "base/gguf_header.h"
#include "platform/speech/diarization_graph.h"
#include "platform/speech/diarization_onnx.h"
#include "platform/speech/engine_log.h"
#include "platform/speech/processor_check.h"

#include <gguf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <new>
#include <optional>

namespace platform::speech::diarization {

// The file's hyper-parameters and tensors; the tensors' values live in `context`. `file` is the GGUF
// file's own header, and null for an ONNX file.
struct LoadedWeights {
    gguf_context* file = nullptr;
    ggml_context* context = nullptr;
    std::map<std::string, std::int64_t> parameters;
    std::vector<std::int64_t> blocks; // the embedding network's blocks per stage
    std::int64_t tensorCount = 0;

    ~LoadedWeights()
    {
        gguf_free(file);
        ggml_free(context);
    }
    ggml_tensor* tensor(const std::string& name) const { return ggml_get_tensor(context, name.c_str()); }
    int parameter(const std::string& key) const { return static_cast<int>(parameters.at(key)); }
};

namespace {

constexpr const char* segmentationKind = "pyannote-segmentation";
constexpr const char* embeddingKind = "wespeaker-resnet";

using Shape = std::vector<std::int64_t>; // PyTorch order

Error refused(const std::string& path, const std::string& why)
{
    return Error{Error::Kind::unreadable, "The diarization model " + std::filesystem::path(path).filename().string() +
                                              " cannot be used: " + why + "."};
}

std::string shapeText(const Shape& shape)
{
    std::string text = "(";
    for (std::size_t i = 0; i < shape.size(); ++i) {
        text += (i ? ", " : "") + std::to_string(shape[i]);
    }
    return text + ")";
}

// Whether the file is a GGUF file as long as its header says: its tensors' data all inside it.
bool holdsAllItsTensors(const std::string& path)
{
    gguf_context* header = gguf_init_from_file(path.c_str(), {true, nullptr});
    if (header == nullptr) {
        return false;
    }
    std::uintmax_t end = gguf_get_data_offset(header);
    for (std::int64_t i = 0; i < gguf_get_n_tensors(header); ++i) {
        end = std::max<std::uintmax_t>(end, gguf_get_data_offset(header) + gguf_get_tensor_offset(header, i) +
                                                gguf_get_tensor_size(header, i));
    }
    gguf_free(header);
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    return !error && size >= end;
}

// Opens the file, checks its kind and reads the unsigned hyper-parameters `keys` (under "<kind>.").
brisko::Result<std::unique_ptr<LoadedWeights>, Error> open(const std::string& path, const char* kind,
                                                           const std::vector<std::string>& keys)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        return brisko::fail(Error{Error::Kind::missingFile, "There is no diarization model at " + path + "."});
    }
    routeEngineLogs();
    const Error notAModel{Error::Kind::notAModel, "The file " + std::filesystem::path(path).filename().string() +
                                                      " is not a diarization model, or it is damaged."};
    // ggml takes the memory for every tensor the header declares before it reads one, and ends the
    // process when it cannot: the header alone is read first, and the file must hold what it declares.
    if (!gguf::alignmentIsReadable(path) || !holdsAllItsTensors(path)) {
        return brisko::fail(notAModel);
    }
    auto weights = std::make_unique<LoadedWeights>();
    gguf_init_params params{false, &weights->context};
    weights->file = gguf_init_from_file(path.c_str(), params);
    if (weights->file == nullptr) {
        return brisko::fail(notAModel);
    }
    const std::int64_t architecture = gguf_find_key(weights->file, "general.architecture");
    if (architecture < 0 || gguf_get_kv_type(weights->file, architecture) != GGUF_TYPE_STRING ||
        std::string(gguf_get_val_str(weights->file, architecture)) != kind) {
        return brisko::fail(Error{Error::Kind::notAModel, "The file " + std::filesystem::path(path).filename().string() +
                                                              " is not a " + kind + " model."});
    }
    for (const std::string& key : keys) {
        const std::string name = std::string(kind) + "." + key;
        const std::int64_t id = gguf_find_key(weights->file, name.c_str());
        if (id < 0 || gguf_get_kv_type(weights->file, id) != GGUF_TYPE_UINT32) {
            return brisko::fail(refused(path, "it lacks the setting " + name));
        }
        const std::uint32_t value = gguf_get_val_u32(weights->file, id);
        if (value == 0 || value > (1U << 24)) {
            return brisko::fail(refused(path, "its setting " + name + " is out of range"));
        }
        weights->parameters.emplace(key, std::int64_t{value});
    }
    weights->tensorCount = gguf_get_n_tensors(weights->file);
    return weights;
}

// An ONNX file's network read into the same tensors and hyper-parameters as a GGUF file's, with the
// same bounds on the hyper-parameters `keys`.
brisko::Result<std::unique_ptr<LoadedWeights>, Error> fromOnnx(const std::string& path,
                                                                brisko::Result<onnx::Network, Error> network,
                                                                const std::vector<std::string>& keys)
{
    if (!network) {
        return brisko::fail(network.error());
    }
    for (const std::string& key : keys) {
        const auto found = network->parameters.find(key);
        if (found == network->parameters.end() || found->second <= 0 || found->second > (1 << 24)) {
            return brisko::fail(refused(path, "its " + key + " is out of range"));
        }
    }
    auto weights = std::make_unique<LoadedWeights>();
    weights->parameters = network->parameters;
    weights->blocks = network->blocks;
    weights->tensorCount = static_cast<std::int64_t>(network->tensors.size());
    std::size_t bytes = 0;
    for (const onnx::NamedTensor& tensor : network->tensors) {
        bytes += tensor.values.size() * sizeof(float) + ggml_tensor_overhead() + GGML_MEM_ALIGN;
    }
    weights->context = ggml_init({bytes + ggml_tensor_overhead(), nullptr, false});
    if (weights->context == nullptr) {
        return brisko::fail(Error{Error::Kind::failed, "The diarization networks ran out of memory."});
    }
    for (const onnx::NamedTensor& tensor : network->tensors) {
        std::int64_t ne[4] = {1, 1, 1, 1};
        const auto dims = static_cast<int>(std::min<std::size_t>(tensor.shape.size(), 4));
        for (int axis = 0; axis < dims; ++axis) {
            ne[axis] = tensor.shape[static_cast<std::size_t>(dims - 1 - axis)];
        }
        if (ggml_get_tensor(weights->context, tensor.name.c_str()) != nullptr) {
            return brisko::fail(refused(path, "it holds the tensor " + tensor.name + " twice"));
        }
        ggml_tensor* t = ggml_new_tensor(weights->context, GGML_TYPE_F32, std::max(dims, 1), ne);
        ggml_set_name(t, tensor.name.c_str());
        if (!tensor.values.empty()) {
            std::memcpy(t->data, tensor.values.data(), tensor.values.size() * sizeof(float));
        }
    }
    return weights;
}

// Checks that the file holds exactly these tensors, each of 32-bit floats in its shape.
std::optional<Error> checkTensors(const std::string& path, const LoadedWeights& weights,
                                  const std::vector<std::pair<std::string, Shape>>& expected)
{
    for (const auto& [name, shape] : expected) {
        const ggml_tensor* tensor = weights.tensor(name);
        if (tensor == nullptr) {
            return refused(path, "it lacks the tensor " + name);
        }
        if (tensor->type != GGML_TYPE_F32) {
            return refused(path, "the tensor " + name + " is not stored as 32-bit floats");
        }
        Shape actual;
        for (int axis = ggml_n_dims(tensor) - 1; axis >= 0; --axis) {
            actual.push_back(tensor->ne[axis]);
        }
        Shape wanted = shape;
        while (wanted.size() > 1 && wanted.front() == 1 && actual.size() < wanted.size()) {
            wanted.erase(wanted.begin()); // ggml drops leading axes of size 1
        }
        if (actual != wanted) {
            return refused(path, "the tensor " + name + " has the shape " + shapeText(actual) + " where " +
                                     shapeText(shape) + " belongs");
        }
    }
    if (weights.tensorCount != static_cast<std::int64_t>(expected.size())) {
        return refused(path, "it holds tensors the network does not use");
    }
    return std::nullopt;
}

template <typename Body>
brisko::Result<Tensor, Error> guarded(Body body)
{
    try {
        return body();
    } catch (const graph::Cancelled&) {
        return brisko::fail(Error{Error::Kind::cancelled, "Diarization was cancelled."});
    } catch (const std::bad_alloc&) {
        return brisko::fail(Error{Error::Kind::failed, "The diarization networks ran out of memory."});
    } catch (const std::exception&) {
        return brisko::fail(Error{Error::Kind::failed, "The diarization networks could not process the audio."});
    }
}

// --- Segmentation ---

const std::vector<std::string> segmentationKeys = {"sample_rate", "window_samples", "sinc_filters", "sinc_taps",
                                                   "sinc_stride", "conv_channels", "conv_taps", "pool",
                                                   "lstm_layers", "lstm_hidden", "linear_layers", "linear_width",
                                                   "classes"};

std::vector<std::pair<std::string, Shape>> segmentationTensors(const LoadedWeights& w)
{
    const std::int64_t filters = w.parameter("sinc_filters"), channels = w.parameter("conv_channels"),
                       taps = w.parameter("conv_taps"), hidden = w.parameter("lstm_hidden"),
                       width = w.parameter("linear_width");
    std::vector<std::pair<std::string, Shape>> tensors = {
        {"sincnet.wav_norm1d.weight", {1}},
        {"sincnet.wav_norm1d.bias", {1}},
        {"sincnet.conv1d.0.weight", {filters, 1, w.parameter("sinc_taps")}},
        {"sincnet.conv1d.1.weight", {channels, filters, taps}},
        {"sincnet.conv1d.1.bias", {channels}},
        {"sincnet.conv1d.2.weight", {channels, channels, taps}},
        {"sincnet.conv1d.2.bias", {channels}},
        {"sincnet.norm1d.0.weight", {filters}},
        {"sincnet.norm1d.0.bias", {filters}},
        {"sincnet.norm1d.1.weight", {channels}},
        {"sincnet.norm1d.1.bias", {channels}},
        {"sincnet.norm1d.2.weight", {channels}},
        {"sincnet.norm1d.2.bias", {channels}},
    };
    for (int layer = 0; layer < w.parameter("lstm_layers"); ++layer) {
        for (const std::string suffix : {"", "_reverse"}) {
            const std::string l = std::to_string(layer) + suffix;
            tensors.push_back({"lstm.weight_ih_l" + l, {4 * hidden, layer == 0 ? channels : 2 * hidden}});
            tensors.push_back({"lstm.weight_hh_l" + l, {4 * hidden, hidden}});
            tensors.push_back({"lstm.bias_ih_l" + l, {4 * hidden}});
            tensors.push_back({"lstm.bias_hh_l" + l, {4 * hidden}});
        }
    }
    for (int layer = 0; layer < w.parameter("linear_layers"); ++layer) {
        const std::string l = std::to_string(layer);
        tensors.push_back({"linear." + l + ".weight", {width, layer == 0 ? 2 * hidden : width}});
        tensors.push_back({"linear." + l + ".bias", {width}});
    }
    tensors.push_back({"classifier.weight", {powersetClasses, width}});
    tensors.push_back({"classifier.bias", {powersetClasses}});
    return tensors;
}

// The frames of a window: the sinc filters' valid positions, then each convolution and pooling.
int segmentationFrames(const LoadedWeights& w)
{
    const int pool = w.parameter("pool");
    int frames = (w.parameter("window_samples") - w.parameter("sinc_taps")) / w.parameter("sinc_stride") + 1;
    frames /= pool;
    for (int layer = 0; layer < 2; ++layer) {
        frames = (frames - w.parameter("conv_taps") + 1) / pool;
    }
    return frames;
}

graph::LstmTensors lstmDirection(const LoadedWeights& w, const std::string& suffix)
{
    return {w.tensor("lstm.weight_ih_l" + suffix), w.tensor("lstm.weight_hh_l" + suffix),
            w.tensor("lstm.bias_ih_l" + suffix), w.tensor("lstm.bias_hh_l" + suffix)};
}

// --- Embeddings ---

const std::vector<std::string> embeddingKeys = {"sample_rate", "filter_banks", "base_channels", "dimension"};
constexpr int stages = 4;

std::vector<std::pair<std::string, Shape>> normalizedConv(const std::string& conv, const std::string& norm,
                                                          std::int64_t out, std::int64_t in, std::int64_t kernel)
{
    return {{conv + ".weight", {out, in, kernel, kernel}}, {norm + ".scale", {out}}, {norm + ".shift", {out}}};
}

std::int64_t stageChannels(const LoadedWeights& w, int stage)
{
    return std::int64_t{w.parameter("base_channels")} << stage;
}

std::int64_t pooledFeatures(const LoadedWeights& w)
{
    std::int64_t bins = w.parameter("filter_banks");
    for (int stage = 1; stage < stages; ++stage) {
        bins = (bins + 1) / 2;
    }
    return 2 * stageChannels(w, stages - 1) * bins;
}

std::vector<std::pair<std::string, Shape>> embeddingTensors(const LoadedWeights& w)
{
    std::vector<std::pair<std::string, Shape>> tensors =
        normalizedConv("resnet.conv1", "resnet.bn1", stageChannels(w, 0), 1, 3);
    std::int64_t in = stageChannels(w, 0);
    for (int stage = 0; stage < stages; ++stage) {
        const std::int64_t out = stageChannels(w, stage);
        for (std::int64_t block = 0; block < w.blocks[static_cast<std::size_t>(stage)]; ++block) {
            const std::string prefix = "resnet.layer" + std::to_string(stage + 1) + "." + std::to_string(block) + ".";
            for (auto& t : normalizedConv(prefix + "conv1", prefix + "bn1", out, in, 3))
                tensors.push_back(t);
            for (auto& t : normalizedConv(prefix + "conv2", prefix + "bn2", out, out, 3))
                tensors.push_back(t);
            if (block == 0 && (stage > 0 || in != out)) {
                for (auto& t : normalizedConv(prefix + "shortcut.0", prefix + "shortcut.1", out, in, 1))
                    tensors.push_back(t);
            }
            in = out;
        }
    }
    tensors.push_back({"resnet.seg_1.weight", {w.parameter("dimension"), pooledFeatures(w)}});
    tensors.push_back({"resnet.seg_1.bias", {w.parameter("dimension")}});
    return tensors;
}

graph::ConvTensors convTensors(const LoadedWeights& w, const std::string& conv, const std::string& norm)
{
    return {w.tensor(conv + ".weight"), w.tensor(norm + ".scale"), w.tensor(norm + ".shift")};
}

} // namespace

// --- SegmentationModel ---

SegmentationModel::SegmentationModel(std::unique_ptr<LoadedWeights> weights) : m_weights(std::move(weights)) {}
SegmentationModel::SegmentationModel(SegmentationModel&&) noexcept = default;
SegmentationModel& SegmentationModel::operator=(SegmentationModel&&) noexcept = default;
SegmentationModel::~SegmentationModel() = default;

brisko::Result<SegmentationModel, Error> SegmentationModel::load(const std::string& path)
{
    auto weights = onnx::isGguf(path) ? open(path, segmentationKind, segmentationKeys)
                                      : fromOnnx(path, onnx::readSegmentation(path), segmentationKeys);
    if (!weights) {
        return brisko::fail(weights.error());
    }
    const LoadedWeights& w = **weights;
    if (w.parameter("sample_rate") != 16000) {
        return brisko::fail(refused(path, "it is made for another sample rate than 16 kHz"));
    }
    if (w.parameter("classes") != powersetClasses) {
        return brisko::fail(refused(path, "its classes are not the powerset of three speakers"));
    }
    if (w.parameter("window_samples") < w.parameter("sinc_taps") || segmentationFrames(w) < 1) {
        return brisko::fail(refused(path, "its window is too short for its filters"));
    }
    // Each LSTM layer holds 8 tensors and each linear layer 2: layer counts the file's tensors cannot
    // cover are refused before the list of what it must hold is made.
    if (8 * std::int64_t{w.parameter("lstm_layers")} + 2 * std::int64_t{w.parameter("linear_layers")} > w.tensorCount) {
        return brisko::fail(refused(path, "it holds fewer tensors than its layers need"));
    }
    if (auto problem = checkTensors(path, w, segmentationTensors(w))) {
        return brisko::fail(std::move(*problem));
    }
    return SegmentationModel(std::move(weights).value());
}

int SegmentationModel::windowSamples() const
{
    return m_weights->parameter("window_samples");
}

int SegmentationModel::framesPerWindow() const
{
    return segmentationFrames(*m_weights);
}

int SegmentationModel::frameStep() const
{
    const int pool = m_weights->parameter("pool");
    return m_weights->parameter("sinc_stride") * pool * pool * pool;
}

int SegmentationModel::receptiveField() const
{
    const LoadedWeights& w = *m_weights;
    const int pool = w.parameter("pool");
    int field = w.parameter("sinc_taps");
    int jump = w.parameter("sinc_stride");
    for (int stage = 0; stage < 3; ++stage) {
        if (stage > 0) {
            field += (w.parameter("conv_taps") - 1) * jump;
        }
        field += (pool - 1) * jump;
        jump *= pool;
    }
    return field;
}

brisko::Result<Tensor, Error> SegmentationModel::scores(std::span<const float> windows, int threads,
                                                        std::stop_token stop) const
{
    // Windows computed in one graph: enough to give every thread LSTM sequences of its own, few enough to
    // hold the graph's memory to about a hundred megabytes at the real network's size.
    constexpr std::int64_t windowsPerGraph = 8;
    const LoadedWeights& w = *m_weights;
    const std::int64_t samples = windowSamples();
    const std::int64_t count = static_cast<std::int64_t>(windows.size()) / samples;
    if (stop.stop_requested()) {
        return brisko::fail(Error{Error::Kind::cancelled, "Diarization was cancelled."});
    }
    return guarded([&] {
        Tensor result{{count, framesPerWindow(), powersetClasses}, {}};
        result.values.reserve(static_cast<std::size_t>(count * framesPerWindow() * powersetClasses));
        graph::Workspace workspace;
        for (std::int64_t first = 0; first < count; first += windowsPerGraph) {
            const std::int64_t batch = std::min(windowsPerGraph, count - first);
            const auto part = windows.subspan(static_cast<std::size_t>(first * samples), static_cast<std::size_t>(batch * samples));
            graph::Runner runner(1, part.size_bytes(), 16384);
            ggml_context* ctx = runner.context();
            const std::int64_t shape[] = {samples, 1, batch};
            ggml_tensor* x = runner.constant(part, shape);
            x = graph::instanceNorm(ctx, x, w.tensor("sincnet.wav_norm1d.weight"), w.tensor("sincnet.wav_norm1d.bias"));
            for (int stage = 0; stage < 3; ++stage) {
                const std::string conv = "sincnet.conv1d." + std::to_string(stage);
                const std::string norm = "sincnet.norm1d." + std::to_string(stage);
                if (stage == 0) {
                    x = ggml_abs(ctx, graph::conv1d(ctx, x, w.tensor(conv + ".weight"), w.parameter("sinc_stride")));
                } else {
                    x = graph::conv1d(ctx, x, w.tensor(conv + ".weight"), 1, w.tensor(conv + ".bias"));
                }
                x = graph::maxPool(ctx, x, w.parameter("pool"));
                x = graph::leakyRelu(ctx, graph::instanceNorm(ctx, x, w.tensor(norm + ".weight"), w.tensor(norm + ".bias")));
            }
            x = ggml_cont(ctx, ggml_permute(ctx, x, 1, 0, 2, 3)); // {C, T, N}
            for (int layer = 0; layer < w.parameter("lstm_layers"); ++layer) {
                const std::string l = std::to_string(layer);
                x = graph::biLstm(ctx, x, lstmDirection(w, l), lstmDirection(w, l + "_reverse"));
            }
            for (int layer = 0; layer < w.parameter("linear_layers"); ++layer) {
                const std::string l = "linear." + std::to_string(layer);
                x = graph::leakyRelu(ctx, graph::linear(ctx, x, w.tensor(l + ".weight"), w.tensor(l + ".bias")));
            }
            x = graph::logSoftmax(ctx, graph::linear(ctx, x, w.tensor("classifier.weight"), w.tensor("classifier.bias")));
            const Tensor scores = runner.compute(x, 3, threads, &stop, &workspace);
            result.values.insert(result.values.end(), scores.values.begin(), scores.values.end());
        }
        return result;
    });
}

// --- EmbeddingModel ---

EmbeddingModel::EmbeddingModel(std::unique_ptr<LoadedWeights> weights) : m_weights(std::move(weights)) {}
EmbeddingModel::EmbeddingModel(EmbeddingModel&&) noexcept = default;
EmbeddingModel& EmbeddingModel::operator=(EmbeddingModel&&) noexcept = default;
EmbeddingModel::~EmbeddingModel() = default;

brisko::Result<EmbeddingModel, Error> EmbeddingModel::load(const std::string& path)
{
    const bool gguf = onnx::isGguf(path);
    auto weights = gguf ? open(path, embeddingKind, embeddingKeys)
                        : fromOnnx(path, onnx::readEmbedding(path), embeddingKeys);
    if (!weights) {
        return brisko::fail(weights.error());
    }
    LoadedWeights& w = **weights;
    if (w.parameter("sample_rate") != 16000) {
        return brisko::fail(refused(path, "it is made for another sample rate than 16 kHz"));
    }
    if (!gguf) {
        if (auto problem = checkTensors(path, w, embeddingTensors(w))) {
            return brisko::fail(std::move(*problem));
        }
        return EmbeddingModel(std::move(weights).value());
    }
    const std::int64_t blocks = gguf_find_key(w.file, "wespeaker-resnet.blocks");
    if (blocks < 0 || gguf_get_kv_type(w.file, blocks) != GGUF_TYPE_ARRAY ||
        gguf_get_arr_type(w.file, blocks) != GGUF_TYPE_UINT32 || gguf_get_arr_n(w.file, blocks) != stages) {
        return brisko::fail(refused(path, "it lacks the blocks of its four stages"));
    }
    const auto* counts = static_cast<const std::uint32_t*>(gguf_get_arr_data(w.file, blocks));
    for (int stage = 0; stage < stages; ++stage) {
        if (counts[stage] == 0 || counts[stage] > 64) {
            return brisko::fail(refused(path, "a stage's block count is out of range"));
        }
        w.blocks.push_back(counts[stage]);
    }
    if (auto problem = checkTensors(path, w, embeddingTensors(w))) {
        return brisko::fail(std::move(*problem));
    }
    return EmbeddingModel(std::move(weights).value());
}

int EmbeddingModel::dimension() const
{
    return m_weights->parameter("dimension");
}

brisko::Result<Tensor, Error> EmbeddingModel::embeddings(std::span<const float> window,
                                                         const std::vector<std::vector<float>>& weightings, int threads,
                                                         std::stop_token stop) const
{
    const EmbeddingWindow one{window, weightings};
    auto result = embeddings(std::span(&one, 1), threads, stop);
    if (!result) {
        return brisko::fail(result.error());
    }
    return std::move(result->front());
}

brisko::Result<std::vector<Tensor>, Error> EmbeddingModel::embeddings(std::span<const EmbeddingWindow> windows,
                                                                      int threads, std::stop_token stop) const
{
    // Windows through the ResNet in one graph: enough to share every layer's work evenly among the
    // threads, few enough to hold the graph's memory to about 200 megabytes at the real network's size.
    constexpr std::size_t windowsPerGraph = 4;
    const LoadedWeights& w = *m_weights;
    const int bins = w.parameter("filter_banks");
    const auto dimension = static_cast<std::int64_t>(this->dimension());
    std::vector<Tensor> results;
    std::vector<std::size_t> pending; // the windows with voices
    for (std::size_t i = 0; i < windows.size(); ++i) {
        results.push_back(Tensor{{static_cast<std::int64_t>(windows[i].weightings.size()), dimension}, {}});
        if (!windows[i].weightings.empty()) {
            pending.push_back(i);
        }
    }
    if (pending.empty()) {
        return results;
    }
    if (stop.stop_requested()) {
        return brisko::fail(Error{Error::Kind::cancelled, "Diarization was cancelled."});
    }
    if (auto processor = checkProcessor()) {
        return brisko::fail(std::move(*processor));
    }
    const std::size_t samples = windows[pending.front()].audio.size();
    for (std::size_t i : pending) {
        if (windows[i].audio.size() != samples) {
            return brisko::fail(Error{Error::Kind::failed, "The diarization networks could not process the audio."});
        }
    }
    const auto frames = static_cast<std::int64_t>(graph::FilterBank::frames(samples));
    if (frames == 0) {
        return brisko::fail(Error{Error::Kind::failed, "The audio is too short to tell voices apart."});
    }
    // The ResNet's frames: each later stage halves them (rounding up).
    std::int64_t outFrames = frames;
    for (int stage = 1; stage < stages; ++stage) {
        outFrames = (outFrames + 1) / 2;
    }
    auto done = guarded([&] {
        graph::Workspace workspace;
        for (std::size_t first = 0; first < pending.size(); first += windowsPerGraph) {
            const std::size_t batch = std::min(windowsPerGraph, pending.size() - first);
            std::size_t voices = 0;
            for (std::size_t i = first; i < first + batch; ++i) {
                voices = std::max(voices, windows[pending[i]].weightings.size());
            }
            // The audio, and each weighting stretched to the ResNet's frames by the nearest frame
            // (floor(j × source / output)); windows with fewer voices are padded with empty weightings.
            std::vector<float> audio;
            audio.reserve(batch * samples);
            std::vector<float> weights(batch * voices * static_cast<std::size_t>(outFrames), 0.0F);
            for (std::size_t i = 0; i < batch; ++i) {
                const EmbeddingWindow& window = windows[pending[first + i]];
                audio.insert(audio.end(), window.audio.begin(), window.audio.end());
                for (std::size_t v = 0; v < window.weightings.size(); ++v) {
                    const std::vector<float>& weighting = window.weightings[v];
                    float* row = &weights[(i * voices + v) * static_cast<std::size_t>(outFrames)];
                    for (std::size_t j = 0; j < static_cast<std::size_t>(outFrames) && !weighting.empty(); ++j) {
                        row[j] = weighting[std::min(weighting.size() - 1, j * weighting.size() / std::size_t(outFrames))];
                    }
                }
            }
            graph::Runner runner(2, (audio.size() + weights.size()) * sizeof(float), 4096);
            ggml_context* ctx = runner.context();
            const std::int64_t audioShape[] = {static_cast<std::int64_t>(samples), static_cast<std::int64_t>(batch)};
            const std::int64_t weightShape[] = {outFrames, static_cast<std::int64_t>(voices), static_cast<std::int64_t>(batch)};
            ggml_tensor* x = graph::centredFilterBanks(ctx, runner.constant(audio, audioShape), bins);
            x = graph::normalizedConv2d(ctx, x, convTensors(w, "resnet.conv1", "resnet.bn1"), 1, nullptr, true);
            for (int stage = 0; stage < stages; ++stage) {
                for (std::int64_t block = 0; block < w.blocks[static_cast<std::size_t>(stage)]; ++block) {
                    const std::string prefix = "resnet.layer" + std::to_string(stage + 1) + "." + std::to_string(block) + ".";
                    graph::BlockTensors tensors{convTensors(w, prefix + "conv1", prefix + "bn1"),
                                                convTensors(w, prefix + "conv2", prefix + "bn2"), std::nullopt,
                                                block == 0 && stage > 0 ? 2 : 1};
                    if (w.tensor(prefix + "shortcut.0.weight") != nullptr) {
                        tensors.shortcut = convTensors(w, prefix + "shortcut.0", prefix + "shortcut.1");
                    }
                    x = graph::residualBlock(ctx, x, tensors);
                }
            }
            x = graph::weightedStatistics(ctx, x, runner.constant(weights, weightShape));
            x = graph::linear(ctx, x, w.tensor("resnet.seg_1.weight"), w.tensor("resnet.seg_1.bias"));
            const Tensor out = runner.compute(x, 3, threads, &stop, &workspace); // (batch, voices, dimension)
            for (std::size_t i = 0; i < batch; ++i) {
                Tensor& result = results[pending[first + i]];
                const auto begin = out.values.begin() + static_cast<std::ptrdiff_t>(i * voices * std::size_t(dimension));
                result.values.assign(begin, begin + static_cast<std::ptrdiff_t>(result.size(0) * dimension));
            }
        }
        return Tensor{};
    });
    if (!done) {
        return brisko::fail(done.error());
    }
    return results;
}

} // namespace platform::speech::diarization
