#include "platform/speech/diarization_onnx.h"

#include <onnx/onnx_pb.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <optional>
#include <set>

namespace platform::speech::diarization::onnx {

namespace {

using Shape = std::vector<std::int64_t>;

constexpr int sampleRate = 16000;
// The published models are a few tens of megabytes; a file far larger is not one of them.
constexpr std::uintmax_t largestFile = 512ULL << 20;
// asteroid's ParamSincFB, as SincNet uses it: the lowest cut-off and the narrowest band.
constexpr double minLowHz = 50.0;
constexpr double minBandHz = 50.0;
constexpr float instanceNormEps = 1e-5F;
constexpr float leakyReluSlope = 0.01F;

// A refusal on the way: the reason, completed into a sentence by the caller.
struct Refusal {
    std::string why;
};

// An operation's name as a sentence may quote it: ONNX names are short words; anything else the file
// holds there is not repeated.
std::string opName(const std::string& op)
{
    const bool word = !op.empty() && op.size() <= 64 && std::all_of(op.begin(), op.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
    return word ? op : std::string("of no known name");
}

std::string fileName(const std::string& path)
{
    return std::filesystem::path(path).filename().string();
}

Error refused(const std::string& path, const std::string& why)
{
    return Error{Error::Kind::unreadable, "The diarization model " + fileName(path) + " cannot be used: " + why + "."};
}

struct Constant {
    Shape shape;
    std::vector<float> values;
    std::size_t count() const { return values.size(); }
};

// The graph as read: its initializers, which node gives each value, which nodes read it, and which
// values depend on the audio (the data path), as opposed to weights and shapes.
class Graph {
public:
    explicit Graph(const ::onnx::GraphProto& graph) : m_graph(graph)
    {
        for (const auto& tensor : graph.initializer()) {
            m_initializers.emplace(tensor.name(), &tensor);
        }
        if (graph.input_size() > 0) {
            m_data.insert(graph.input(0).name());
        }
        for (const auto& node : graph.node()) {
            for (const std::string& output : node.output()) {
                m_producers.emplace(output, &node);
            }
            for (const std::string& input : node.input()) {
                m_consumers[input].push_back(&node);
            }
            // Shape gives sizes, not audio: what is computed from it belongs with the weights.
            const bool data = node.op_type() != "Shape" &&
                              std::any_of(node.input().begin(), node.input().end(),
                                          [&](const std::string& input) { return m_data.contains(input); });
            if (data) {
                m_dataNodes.push_back(&node);
                for (const std::string& output : node.output()) {
                    m_data.insert(output);
                }
            }
        }
    }

    // The nodes that compute on the audio, in the file's order; each gives at least one value.
    const std::vector<const ::onnx::NodeProto*>& dataNodes() const
    {
        for (const ::onnx::NodeProto* node : m_dataNodes) {
            if (node->output_size() == 0) {
                throw Refusal{"its operation " + opName(node->op_type()) + " gives no result"};
            }
        }
        return m_dataNodes;
    }
    const ::onnx::GraphProto& proto() const { return m_graph; }

    const ::onnx::NodeProto* producer(const std::string& value) const
    {
        const auto found = m_producers.find(value);
        return found == m_producers.end() ? nullptr : found->second;
    }
    std::vector<const ::onnx::NodeProto*> consumers(const std::string& value) const
    {
        const auto found = m_consumers.find(value);
        return found == m_consumers.end() ? std::vector<const ::onnx::NodeProto*>{} : found->second;
    }

    // The value of a weight: an initializer, a Constant node's value, or either through Identity nodes.
    std::optional<Constant> constant(const std::string& name, int depth = 0) const
    {
        if (name.empty() || depth > 16) {
            return std::nullopt;
        }
        if (const auto found = m_initializers.find(name); found != m_initializers.end()) {
            return floats(*found->second);
        }
        const ::onnx::NodeProto* node = producer(name);
        if (node == nullptr) {
            return std::nullopt;
        }
        if (node->op_type() == "Identity" && node->input_size() == 1) {
            return constant(node->input(0), depth + 1);
        }
        if (node->op_type() == "Constant") {
            for (const auto& attribute : node->attribute()) {
                if (attribute.name() == "value" && attribute.has_t()) {
                    return floats(attribute.t());
                }
            }
        }
        return std::nullopt;
    }

    // The initializers that a computed weight is made from, found by walking back from it.
    std::map<std::string, const ::onnx::TensorProto*> sources(const std::string& name) const
    {
        std::map<std::string, const ::onnx::TensorProto*> found;
        std::set<std::string> seen;
        std::vector<std::string> pending{name};
        while (!pending.empty() && seen.size() < 4096) {
            const std::string value = pending.back();
            pending.pop_back();
            if (!seen.insert(value).second) {
                continue;
            }
            if (const auto initializer = m_initializers.find(value); initializer != m_initializers.end()) {
                found.emplace(value, initializer->second);
            } else if (const ::onnx::NodeProto* node = producer(value)) {
                pending.insert(pending.end(), node->input().begin(), node->input().end());
            }
        }
        return found;
    }

    // 32-bit floats only, with every value inside the file.
    static std::optional<Constant> floats(const ::onnx::TensorProto& tensor)
    {
        if (tensor.data_type() != ::onnx::TensorProto::FLOAT ||
            tensor.data_location() == ::onnx::TensorProto::EXTERNAL || tensor.dims_size() > 4) {
            return std::nullopt;
        }
        Constant constant;
        std::uint64_t count = 1;
        for (const std::int64_t dim : tensor.dims()) {
            if (dim < 0 || dim > (1LL << 30)) {
                return std::nullopt;
            }
            count *= static_cast<std::uint64_t>(dim);
            if (count > (1ULL << 30)) {
                return std::nullopt;
            }
            constant.shape.push_back(dim);
        }
        if (tensor.has_raw_data()) {
            if (tensor.raw_data().size() != count * sizeof(float)) {
                return std::nullopt;
            }
            constant.values.resize(count);
            if (count > 0) {
                std::memcpy(constant.values.data(), tensor.raw_data().data(), tensor.raw_data().size());
            }
        } else {
            if (static_cast<std::uint64_t>(tensor.float_data_size()) != count) {
                return std::nullopt;
            }
            constant.values.assign(tensor.float_data().begin(), tensor.float_data().end());
        }
        return constant;
    }

private:
    const ::onnx::GraphProto& m_graph;
    std::map<std::string, const ::onnx::TensorProto*> m_initializers;
    std::map<std::string, const ::onnx::NodeProto*> m_producers;
    std::map<std::string, std::vector<const ::onnx::NodeProto*>> m_consumers;
    std::set<std::string> m_data;
    std::vector<const ::onnx::NodeProto*> m_dataNodes;
};

const ::onnx::AttributeProto* attribute(const ::onnx::NodeProto& node, const char* name)
{
    for (const auto& a : node.attribute()) {
        if (a.name() == name) {
            return &a;
        }
    }
    return nullptr;
}

std::int64_t intAttribute(const ::onnx::NodeProto& node, const char* name, std::int64_t fallback)
{
    const auto* a = attribute(node, name);
    return a == nullptr ? fallback : a->i();
}

float floatAttribute(const ::onnx::NodeProto& node, const char* name, float fallback)
{
    const auto* a = attribute(node, name);
    return a == nullptr ? fallback : a->f();
}

std::vector<std::int64_t> intsAttribute(const ::onnx::NodeProto& node, const char* name)
{
    const auto* a = attribute(node, name);
    return a == nullptr ? std::vector<std::int64_t>{} : std::vector<std::int64_t>(a->ints().begin(), a->ints().end());
}

std::string stringAttribute(const ::onnx::NodeProto& node, const char* name)
{
    const auto* a = attribute(node, name);
    return a == nullptr ? std::string() : a->s();
}

bool allEqual(const std::vector<std::int64_t>& values, std::int64_t wanted)
{
    return std::all_of(values.begin(), values.end(), [&](std::int64_t v) { return v == wanted; });
}

bool near(float value, float wanted)
{
    return std::abs(value - wanted) <= 1e-6F * std::max(1.0F, std::abs(wanted));
}

std::string shapeText(const Shape& shape)
{
    std::string text = "(";
    for (std::size_t i = 0; i < shape.size(); ++i) {
        text += (i ? ", " : "") + std::to_string(shape[i]);
    }
    return text + ")";
}

// The weight input `index` of `node`, which must be a constant of `rank` axes.
Constant weight(const Graph& graph, const ::onnx::NodeProto& node, int index, std::size_t rank, const char* what)
{
    const std::optional<Constant> value =
        index < node.input_size() ? graph.constant(node.input(index)) : std::nullopt;
    if (!value) {
        throw Refusal{std::string("the weights of its ") + what + " are not 32-bit floats stored in the file"};
    }
    if (value->shape.size() != rank) {
        throw Refusal{std::string("the weights of its ") + what + " have the shape " + shapeText(value->shape)};
    }
    return *value;
}

// A node's optional bias: zeros of `size` when the node has none.
Constant bias(const Graph& graph, const ::onnx::NodeProto& node, int index, std::int64_t size, const char* what)
{
    if (index >= node.input_size() || node.input(index).empty()) {
        return Constant{{size}, std::vector<float>(static_cast<std::size_t>(size), 0.0F)};
    }
    Constant value = weight(graph, node, index, 1, what);
    if (value.shape[0] != size) {
        throw Refusal{std::string("the bias of its ") + what + " has the shape " + shapeText(value.shape)};
    }
    return value;
}

// Reads and parses the file; refusals are whole sentences already.
brisko::Result<::onnx::ModelProto, Error> parse(const std::string& path)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        return brisko::fail(Error{Error::Kind::missingFile, "There is no diarization model at " + path + "."});
    }
    const Error notAModel{Error::Kind::notAModel,
                          "The file " + fileName(path) + " is not a diarization model, or it is damaged."};
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size == 0 || size > largestFile) {
        return brisko::fail(notAModel);
    }
    std::string bytes(static_cast<std::size_t>(size), '\0');
    std::ifstream in(path, std::ios::binary);
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
        return brisko::fail(notAModel);
    }
    ::onnx::ModelProto model;
    if (!model.ParseFromString(bytes) || !model.has_graph() || model.graph().node_size() == 0 ||
        model.graph().input_size() == 0) {
        return brisko::fail(notAModel);
    }
    return model;
}

std::optional<std::int64_t> metadata(const ::onnx::ModelProto& model, const std::string& key)
{
    for (const auto& entry : model.metadata_props()) {
        if (entry.key() == key) {
            try {
                std::size_t used = 0;
                const long long value = std::stoll(entry.value(), &used);
                return used == entry.value().size() ? std::optional<std::int64_t>(value) : std::nullopt;
            } catch (const std::exception&) {
                return std::nullopt;
            }
        }
    }
    return std::nullopt;
}

// The operations a network's data path may hold beyond those the reading below looks at: moving axes
// and the like, which change no value.
bool plumbing(const std::string& op)
{
    static const std::set<std::string> ops = {"Transpose", "Reshape", "Squeeze", "Unsqueeze", "Identity", "Flatten"};
    return ops.contains(op);
}

// --- Segmentation ---

// The SincNet filter bank from its learned band edges, with the time axis `n` (2π·k / rate for k from
// −(taps − 1)/2 up to just below 0) and the window half that the file holds: for each band a cosine
// (even) filter, then for each band a sine (odd) one, as asteroid's ParamSincFB makes them (and
// tools/convert-diarization).
std::vector<float> sincFilters(const Constant& low, const Constant& band, const Constant& n, const Constant& window)
{
    const std::size_t bands = low.count();
    const std::size_t half = n.count();
    const std::size_t taps = 2 * half + 1;
    std::vector<float> filters(2 * bands * taps);
    for (std::size_t b = 0; b < bands; ++b) {
        const double lowHz = minLowHz + std::abs(double(low.values[b]));
        const double highHz = std::clamp(lowHz + minBandHz + std::abs(double(band.values[b])), minLowHz, sampleRate / 2.0);
        const double width = highHz - lowHz;
        float* even = &filters[b * taps];
        float* odd = &filters[(bands + b) * taps];
        for (std::size_t k = 0; k < half; ++k) {
            const double t = n.values[k];
            const double cosine = (std::sin(highHz * t) - std::sin(lowHz * t)) / (t / 2) * window.values[k] / (2 * width);
            const double sine = (std::cos(lowHz * t) - std::cos(highHz * t)) / (t / 2) * window.values[k] / (2 * width);
            even[k] = even[taps - 1 - k] = static_cast<float>(cosine);
            odd[k] = static_cast<float>(sine);
            odd[taps - 1 - k] = static_cast<float>(-sine);
        }
        even[half] = 1.0F;
        odd[half] = 0.0F;
    }
    return filters;
}

// The first convolution's filters: stored as they are, or computed in the graph from the band edges
// ("low_hz_", "band_hz_") and the time axis ("n_", which also gives the taps and the sample rate).
Constant sincWeights(const Graph& graph, const ::onnx::NodeProto& conv)
{
    if (conv.input_size() > 1) {
        if (std::optional<Constant> stored = graph.constant(conv.input(1))) {
            if (stored->shape.size() != 3 || stored->shape[1] != 1) {
                throw Refusal{"its first convolution's filters have the shape " + shapeText(stored->shape)};
            }
            return *stored;
        }
    }
    const auto sources = conv.input_size() > 1 ? graph.sources(conv.input(1))
                                               : std::map<std::string, const ::onnx::TensorProto*>{};
    std::optional<Constant> low, band, n, window;
    for (const auto& [key, tensor] : sources) {
        const std::string& name = key;
        const auto ends = [&](const std::string& suffix) {
            return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
        };
        if (ends("low_hz_")) {
            low = Graph::floats(*tensor);
        } else if (ends("band_hz_")) {
            band = Graph::floats(*tensor);
        } else if (ends(".n_") || name == "n_") {
            n = Graph::floats(*tensor);
        } else if (ends("window_")) {
            window = Graph::floats(*tensor);
        }
    }
    if (!low || !band || !n || !window) {
        throw Refusal{"its first convolution is neither stored filters nor SincNet's band edges"};
    }
    if (low->shape != band->shape || low->shape.size() != 2 || low->shape[1] != 1 || low->count() == 0 ||
        n->count() < 2 || window->count() != n->count() || low->count() > 4096 || n->count() > 4096) {
        throw Refusal{"its SincNet band edges have the shapes " + shapeText(low->shape) + " and " + shapeText(band->shape)};
    }
    // n_ holds 2π·k / rate for k from −(taps − 1)/2 up to just below 0.
    const auto taps = static_cast<std::int64_t>(2 * n->count() + 1);
    for (std::size_t k = 0; k < n->count(); ++k) {
        const double wanted = 2 * std::numbers::pi * (-(double(taps) - 1) / 2.0 + double(k)) / sampleRate;
        if (!(std::abs(n->values[k] - wanted) <= 1e-5 * std::abs(wanted))) {
            throw Refusal{"its SincNet filters are made for another sample rate than 16 kHz"};
        }
    }
    return Constant{{2 * low->shape[0], 1, taps}, sincFilters(*low, *band, *n, *window)};
}

void addLstm(const Graph& graph, const ::onnx::NodeProto& node, int layer, Network& network, std::int64_t& hidden)
{
    if (stringAttribute(node, "direction") != "bidirectional" || intAttribute(node, "layout", 0) != 0 ||
        intAttribute(node, "input_forget", 0) != 0 || attribute(node, "clip") != nullptr) {
        throw Refusal{"its LSTM layers are not bidirectional LSTMs as PyTorch's"};
    }
    if (const auto* activations = attribute(node, "activations")) {
        const std::vector<std::string> standard = {"Sigmoid", "Tanh", "Tanh", "Sigmoid", "Tanh", "Tanh"};
        if (!std::equal(activations->strings().begin(), activations->strings().end(), standard.begin(), standard.end())) {
            throw Refusal{"its LSTM layers use other activations than PyTorch's"};
        }
    }
    const Constant w = weight(graph, node, 1, 3, "LSTM layers");
    const Constant r = weight(graph, node, 2, 3, "LSTM layers");
    const std::int64_t h = r.shape[2];
    if (h < 1 || intAttribute(node, "hidden_size", h) != h || w.shape[0] != 2 || w.shape[1] != 4 * h ||
        r.shape[0] != 2 || r.shape[1] != 4 * h || (layer > 0 && h != hidden)) {
        throw Refusal{"its LSTM layer " + std::to_string(layer) + " has the weights " + shapeText(w.shape) + " and " +
                      shapeText(r.shape)};
    }
    hidden = h;
    Constant b{{2, 8 * h}, std::vector<float>(static_cast<std::size_t>(16 * h), 0.0F)};
    if (node.input_size() > 3 && !node.input(3).empty()) {
        b = weight(graph, node, 3, 2, "LSTM layers");
        if (b.shape != Shape{2, 8 * h}) {
            throw Refusal{"the bias of its LSTM layer " + std::to_string(layer) + " has the shape " + shapeText(b.shape)};
        }
    }
    for (int state = 5; state <= 6; ++state) {
        if (state < node.input_size()) {
            if (const std::optional<Constant> initial = graph.constant(node.input(state))) {
                if (std::any_of(initial->values.begin(), initial->values.end(), [](float v) { return v != 0.0F; })) {
                    throw Refusal{"its LSTM layers start from a state other than zero"};
                }
            }
        }
    }
    // ONNX orders the gates input, output, forget, cell; PyTorch input, forget, cell, output.
    constexpr std::int64_t fromOnnx[4] = {0, 2, 3, 1};
    const std::int64_t in = w.shape[2];
    const auto reorder = [&](const float* source, std::int64_t columns) {
        std::vector<float> out(static_cast<std::size_t>(4 * h * columns));
        for (int gate = 0; gate < 4 && !out.empty(); ++gate) {
            std::memcpy(&out[static_cast<std::size_t>(gate * h * columns)], source + fromOnnx[gate] * h * columns,
                        static_cast<std::size_t>(h * columns) * sizeof(float));
        }
        return out;
    };
    for (int direction = 0; direction < 2; ++direction) {
        const std::string suffix = std::to_string(layer) + (direction == 0 ? "" : "_reverse");
        const float* bd = &b.values[static_cast<std::size_t>(direction * 8 * h)];
        network.tensors.push_back({"lstm.weight_ih_l" + suffix, {4 * h, in},
                                   reorder(&w.values[static_cast<std::size_t>(direction * 4 * h * in)], in)});
        network.tensors.push_back({"lstm.weight_hh_l" + suffix, {4 * h, h},
                                   reorder(&r.values[static_cast<std::size_t>(direction * 4 * h * h)], h)});
        network.tensors.push_back({"lstm.bias_ih_l" + suffix, {4 * h}, reorder(bd, 1)});
        network.tensors.push_back({"lstm.bias_hh_l" + suffix, {4 * h}, reorder(bd + 4 * h, 1)});
    }
}

// A fully connected layer as PyTorch keeps it: weight (out, in) and bias (out). The exporter writes a
// Linear over frames as MatMul by the transposed weight and Add of the bias, or as one Gemm.
std::pair<Constant, Constant> dense(const Graph& graph, const ::onnx::NodeProto& node)
{
    Constant w = weight(graph, node, 1, 2, "linear layers");
    bool transposed = true; // whether `w` is (in, out)
    if (node.op_type() == "Gemm") {
        if (intAttribute(node, "transA", 0) != 0 || !near(floatAttribute(node, "alpha", 1), 1) ||
            !near(floatAttribute(node, "beta", 1), 1)) {
            throw Refusal{"its linear layers scale what they compute"};
        }
        transposed = intAttribute(node, "transB", 0) == 0;
    }
    const std::int64_t out = transposed ? w.shape[1] : w.shape[0];
    const std::int64_t in = transposed ? w.shape[0] : w.shape[1];
    if (transposed) {
        Constant t{{out, in}, std::vector<float>(w.count())};
        for (std::int64_t i = 0; i < in; ++i) {
            for (std::int64_t o = 0; o < out; ++o) {
                t.values[static_cast<std::size_t>(o * in + i)] = w.values[static_cast<std::size_t>(i * out + o)];
            }
        }
        w = std::move(t);
    }
    Constant b = Constant{{out}, std::vector<float>(static_cast<std::size_t>(out), 0.0F)};
    if (node.op_type() == "Gemm") {
        b = bias(graph, node, 2, out, "linear layers");
    } else {
        for (const ::onnx::NodeProto* next : graph.consumers(node.output(0))) {
            if (next->op_type() == "Add" && next->input_size() == 2) {
                const std::string& other = next->input(0) == node.output(0) ? next->input(1) : next->input(0);
                if (std::optional<Constant> added = graph.constant(other)) {
                    if (added->shape != Shape{out}) {
                        throw Refusal{"the bias of its linear layers has the shape " + shapeText(added->shape)};
                    }
                    b = std::move(*added);
                }
            }
        }
    }
    return {std::move(w), std::move(b)};
}

Network segmentation(const ::onnx::ModelProto& model)
{
    const Graph graph(model.graph());
    std::vector<const ::onnx::NodeProto*> norms, convs, pools, lstms, denses;
    int softmaxes = 0;
    for (const ::onnx::NodeProto* node : graph.dataNodes()) {
        const std::string& op = node->op_type();
        if (op == "InstanceNormalization") {
            norms.push_back(node);
        } else if (op == "Conv") {
            convs.push_back(node);
        } else if (op == "MaxPool") {
            pools.push_back(node);
        } else if (op == "LSTM") {
            lstms.push_back(node);
        } else if (op == "MatMul" || op == "Gemm") {
            denses.push_back(node);
        } else if (op == "LeakyRelu") {
            if (!near(floatAttribute(*node, "alpha", 0.01F), leakyReluSlope)) {
                throw Refusal{"its leaky ReLUs have another slope than 0.01"};
            }
        } else if (op == "LogSoftmax") {
            ++softmaxes;
        } else if (op != "Abs" && op != "Add" && !plumbing(op)) {
            throw Refusal{"it computes with the operation " + opName(op) + ", which the segmentation network does not use"};
        }
    }
    if (norms.size() != 4 || convs.size() != 3 || pools.size() != 3 || lstms.empty() || denses.size() < 2 ||
        softmaxes != 1) {
        throw Refusal{"its layers are not those of pyannote's segmentation network"};
    }
    Network network;
    const auto put = [&](const std::string& name, Constant value) {
        network.tensors.push_back({name, std::move(value.shape), std::move(value.values)});
    };
    const char* normNames[] = {"sincnet.wav_norm1d", "sincnet.norm1d.0", "sincnet.norm1d.1", "sincnet.norm1d.2"};
    for (std::size_t i = 0; i < norms.size(); ++i) {
        if (!near(floatAttribute(*norms[i], "epsilon", instanceNormEps), instanceNormEps)) {
            throw Refusal{"its instance norms use another epsilon than 1e-5"};
        }
        const Constant scale = weight(graph, *norms[i], 1, 1, "instance norms");
        put(std::string(normNames[i]) + ".weight", scale);
        put(std::string(normNames[i]) + ".bias", bias(graph, *norms[i], 2, scale.shape[0], "instance norms"));
    }
    for (std::size_t i = 0; i < convs.size(); ++i) {
        const auto& conv = *convs[i];
        if (!allEqual(intsAttribute(conv, "pads"), 0) || !allEqual(intsAttribute(conv, "dilations"), 1) ||
            intAttribute(conv, "group", 1) != 1 || (i > 0 && !allEqual(intsAttribute(conv, "strides"), 1))) {
            throw Refusal{"its convolutions are not laid out as SincNet's"};
        }
    }
    const std::vector<std::int64_t> strides = intsAttribute(*convs[0], "strides");
    const std::int64_t sincStride = strides.empty() ? 1 : strides[0];
    const Constant filters = sincWeights(graph, *convs[0]);
    network.parameters["sinc_filters"] = filters.shape[0];
    network.parameters["sinc_taps"] = filters.shape[2];
    network.parameters["sinc_stride"] = sincStride;
    put("sincnet.conv1d.0.weight", filters);
    for (std::size_t i = 1; i < 3; ++i) {
        const Constant w = weight(graph, *convs[i], 1, 3, "convolutions");
        put("sincnet.conv1d." + std::to_string(i) + ".weight", w);
        put("sincnet.conv1d." + std::to_string(i) + ".bias", bias(graph, *convs[i], 2, w.shape[0], "convolutions"));
        if (i == 1) {
            network.parameters["conv_channels"] = w.shape[0];
            network.parameters["conv_taps"] = w.shape[2];
        }
    }
    std::int64_t pool = 0;
    for (const ::onnx::NodeProto* node : pools) {
        const std::vector<std::int64_t> kernel = intsAttribute(*node, "kernel_shape");
        const std::vector<std::int64_t> step = intsAttribute(*node, "strides");
        if (kernel.size() != 1 || step != kernel || (pool != 0 && kernel[0] != pool) ||
            !allEqual(intsAttribute(*node, "pads"), 0) || intAttribute(*node, "ceil_mode", 0) != 0) {
            throw Refusal{"its max pooling is not SincNet's"};
        }
        pool = kernel[0];
    }
    network.parameters["pool"] = pool;
    std::int64_t hidden = 0;
    for (std::size_t layer = 0; layer < lstms.size(); ++layer) {
        addLstm(graph, *lstms[layer], static_cast<int>(layer), network, hidden);
    }
    network.parameters["lstm_layers"] = static_cast<std::int64_t>(lstms.size());
    network.parameters["lstm_hidden"] = hidden;
    for (std::size_t i = 0; i < denses.size(); ++i) {
        auto [w, b] = dense(graph, *denses[i]);
        const bool classifier = i + 1 == denses.size();
        const std::string name = classifier ? "classifier" : "linear." + std::to_string(i);
        if (i == 0) {
            network.parameters["linear_width"] = w.shape[0];
        }
        if (classifier) {
            network.parameters["classes"] = w.shape[0];
        }
        put(name + ".weight", std::move(w));
        put(name + ".bias", std::move(b));
    }
    network.parameters["linear_layers"] = static_cast<std::int64_t>(denses.size() - 1);
    network.parameters["sample_rate"] = metadata(model, "sample_rate").value_or(sampleRate);
    network.parameters["window_samples"] = metadata(model, "window_size").value_or(10 * sampleRate);
    return network;
}

// --- Embeddings ---

struct NormalizedConv {
    Constant weight, scale, shift;
    std::int64_t stride = 1;
    std::string input;
};

// A convolution with the batch norm after it, if the file still has one, folded into a scale and a
// shift per channel; a convolution whose norm the exporter fused into it keeps its bias as the shift.
NormalizedConv normalizedConv(const Graph& graph, const ::onnx::NodeProto& conv)
{
    NormalizedConv result;
    result.weight = weight(graph, conv, 1, 4, "convolutions");
    const std::int64_t out = result.weight.shape[0];
    const std::int64_t kernel = result.weight.shape[2];
    const std::vector<std::int64_t> strides = intsAttribute(conv, "strides");
    result.stride = strides.empty() ? 1 : strides[0];
    if (result.weight.shape[3] != kernel || (kernel != 1 && kernel != 3) || (strides.size() == 2 && strides[1] != result.stride) ||
        !allEqual(intsAttribute(conv, "pads"), kernel / 2) || !allEqual(intsAttribute(conv, "dilations"), 1) ||
        intAttribute(conv, "group", 1) != 1 || (result.stride != 1 && result.stride != 2)) {
        throw Refusal{"its convolutions are not laid out as the ResNet's"};
    }
    result.input = conv.input(0);
    result.scale = Constant{{out}, std::vector<float>(static_cast<std::size_t>(out), 1.0F)};
    result.shift = bias(graph, conv, 2, out, "convolutions");
    const auto next = graph.consumers(conv.output(0));
    if (next.size() == 1 && next[0]->op_type() == "BatchNormalization") {
        const ::onnx::NodeProto& norm = *next[0];
        const float eps = floatAttribute(norm, "epsilon", 1e-5F);
        Constant gamma = weight(graph, norm, 1, 1, "batch norms");
        const Constant beta = weight(graph, norm, 2, 1, "batch norms");
        const Constant mean = weight(graph, norm, 3, 1, "batch norms");
        const Constant variance = weight(graph, norm, 4, 1, "batch norms");
        if (gamma.shape != Shape{out} || beta.shape != gamma.shape || mean.shape != gamma.shape ||
            variance.shape != gamma.shape) {
            throw Refusal{"its batch norms do not fit their convolutions"};
        }
        for (std::size_t c = 0; c < static_cast<std::size_t>(out); ++c) {
            const double scale = double(gamma.values[c]) / std::sqrt(double(variance.values[c]) + eps);
            // The convolution's own bias goes through the norm too.
            result.shift.values[c] =
                static_cast<float>(beta.values[c] + (double(result.shift.values[c]) - mean.values[c]) * scale);
            result.scale.values[c] = static_cast<float>(scale);
        }
    }
    return result;
}

Network embedding(const ::onnx::ModelProto& model)
{
    static const std::set<std::string> allowed = {
        // the ResNet
        "Conv", "BatchNormalization", "Relu", "Add",
        // its statistics pooling (the diarizer pools with weights of its own) and the embedding layer
        "ReduceMean", "ReduceSum", "ReduceSumSquare", "Sub", "Mul", "Div", "Pow", "Sqrt", "Concat", "Cast", "Gemm",
        "MatMul"};
    const Graph graph(model.graph());
    std::vector<const ::onnx::NodeProto*> convs, denses;
    for (const ::onnx::NodeProto* node : graph.dataNodes()) {
        const std::string& op = node->op_type();
        if (!allowed.contains(op) && !plumbing(op)) {
            throw Refusal{"it computes with the operation " + opName(op) +
                          ", which the speaker-embedding network does not use"};
        }
        if (op == "Conv") {
            convs.push_back(node);
        } else if (op == "Gemm" || op == "MatMul") {
            denses.push_back(node);
        }
    }
    if (convs.size() < 9 || denses.size() != 1) {
        throw Refusal{"its layers are not those of WeSpeaker's ResNet"};
    }
    Network network;
    const auto put = [&](const std::string& prefix, const std::string& norm, NormalizedConv conv) {
        network.tensors.push_back({prefix + ".weight", std::move(conv.weight.shape), std::move(conv.weight.values)});
        network.tensors.push_back({norm + ".scale", std::move(conv.scale.shape), std::move(conv.scale.values)});
        network.tensors.push_back({norm + ".shift", std::move(conv.shift.shape), std::move(conv.shift.values)});
    };
    NormalizedConv stem = normalizedConv(graph, *convs[0]);
    if (stem.weight.shape[1] != 1 || stem.stride != 1) {
        throw Refusal{"its first convolution does not read the filter banks as one channel"};
    }
    network.parameters["base_channels"] = stem.weight.shape[0];
    put("resnet.conv1", "resnet.bn1", std::move(stem));
    // Each block: two 3×3 convolutions, and a 1×1 one on the shortcut where the block changes the
    // channels or the resolution, reading the block's input as the first does. A block that halves
    // the resolution starts a stage.
    std::vector<NormalizedConv> mains;
    std::map<std::string, NormalizedConv> shortcuts; // by the value they read
    for (std::size_t i = 1; i < convs.size(); ++i) {
        NormalizedConv conv = normalizedConv(graph, *convs[i]);
        if (conv.weight.shape[2] == 1) {
            const std::string input = conv.input;
            if (!shortcuts.emplace(input, std::move(conv)).second) {
                throw Refusal{"its residual blocks are not laid out as the ResNet's"};
            }
        } else {
            mains.push_back(std::move(conv));
        }
    }
    if (mains.size() % 2 != 0) {
        throw Refusal{"its residual blocks are not laid out as the ResNet's"};
    }
    int stage = -1;
    std::int64_t block = 0;
    std::size_t shortcutsUsed = 0;
    for (std::size_t i = 0; i < mains.size(); i += 2) {
        NormalizedConv& first = mains[i];
        NormalizedConv& second = mains[i + 1];
        const auto shortcut = shortcuts.find(first.input);
        if (second.stride != 1 || (shortcut != shortcuts.end() && shortcut->second.stride != first.stride)) {
            throw Refusal{"its residual blocks are not laid out as the ResNet's"};
        }
        if (stage < 0 || first.stride == 2) {
            ++stage;
            block = 0;
            network.blocks.push_back(0);
        }
        if (stage >= 4 || (first.stride == 2) != (block == 0 && stage > 0)) {
            throw Refusal{"its stages are not the ResNet's four"};
        }
        const std::string prefix = "resnet.layer" + std::to_string(stage + 1) + "." + std::to_string(block) + ".";
        put(prefix + "conv1", prefix + "bn1", std::move(first));
        put(prefix + "conv2", prefix + "bn2", std::move(second));
        if (shortcut != shortcuts.end()) {
            put(prefix + "shortcut.0", prefix + "shortcut.1", std::move(shortcut->second));
            ++shortcutsUsed;
        }
        ++block;
        ++network.blocks.back();
    }
    if (shortcutsUsed != shortcuts.size()) {
        throw Refusal{"its residual blocks are not laid out as the ResNet's"};
    }
    if (network.blocks.size() != 4) {
        throw Refusal{"its stages are not the ResNet's four"};
    }
    auto [w, b] = dense(graph, *denses[0]);
    // The export may take a mean embedding away at the end: that goes into the bias.
    for (const ::onnx::NodeProto* after : graph.consumers(denses[0]->output(0))) {
        if (after->op_type() == "Sub" && after->input_size() == 2 && after->input(0) == denses[0]->output(0)) {
            if (std::optional<Constant> mean = graph.constant(after->input(1))) {
                if (mean->shape != b.shape) {
                    throw Refusal{"the mean it takes from the embeddings has the shape " + shapeText(mean->shape)};
                }
                for (std::size_t d = 0; d < b.count(); ++d) {
                    b.values[d] -= mean->values[d];
                }
            }
        }
    }
    network.parameters["dimension"] = w.shape[0];
    // The filter banks the network reads: the last axis of its input (batch, frames, bins), else what
    // the embedding layer's width implies.
    std::int64_t bins = 0;
    const auto& input = model.graph().input(0);
    if (input.type().has_tensor_type() && input.type().tensor_type().shape().dim_size() == 3) {
        bins = input.type().tensor_type().shape().dim(2).dim_value();
    }
    if (bins <= 0) {
        const std::int64_t last = network.parameters["base_channels"] << 3;
        bins = w.shape[1] / std::max<std::int64_t>(1, 2 * last) * 8;
    }
    network.parameters["filter_banks"] = bins;
    network.tensors.push_back({"resnet.seg_1.weight", std::move(w.shape), std::move(w.values)});
    network.tensors.push_back({"resnet.seg_1.bias", std::move(b.shape), std::move(b.values)});
    network.parameters["sample_rate"] = metadata(model, "sample_rate").value_or(sampleRate);
    return network;
}

brisko::Result<Network, Error> read(const std::string& path, Network (*reader)(const ::onnx::ModelProto&))
{
    auto model = parse(path);
    if (!model) {
        return brisko::fail(model.error());
    }
    try {
        return reader(*model);
    } catch (const Refusal& refusal) {
        return brisko::fail(refused(path, refusal.why));
    } catch (const std::bad_alloc&) {
        return brisko::fail(refused(path, "it is larger than the memory at hand"));
    }
}

} // namespace

bool isGguf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    char magic[4] = {};
    return in.read(magic, sizeof magic) && std::memcmp(magic, "GGUF", sizeof magic) == 0;
}

brisko::Result<Network, Error> readSegmentation(const std::string& path)
{
    return read(path, segmentation);
}

brisko::Result<Network, Error> readEmbedding(const std::string& path)
{
    return read(path, embedding);
}

} // namespace platform::speech::diarization::onnx
