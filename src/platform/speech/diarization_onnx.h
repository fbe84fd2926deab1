#pragma once
// The two diarization networks read from their published ONNX exports: pyannote's segmentation-3.0 as
// torch.onnx.export writes it (the SincNet filters still computed from their learned band edges, the
// LSTM as ONNX LSTM nodes, the linear layers as MatMul and Add) and WeSpeaker's ResNet34 (every batch
// norm fused into its convolution, or still beside it, the embedding layer as a Gemm). The initializers
// are found by walking the graph from its input, not by the exporter's generated names, and come out
// under the names, shapes and layouts the GGUF conversion gives them, with the same hyper-parameters,
// so one set of checks and one graph serve both kinds of file.

#include "platform/speech/speech_engine.h"

#include "base/result.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace platform::speech::diarization::onnx {

struct NamedTensor {
    std::string name;
    std::vector<std::int64_t> shape; // PyTorch order
    std::vector<float> values;
};

struct Network {
    std::map<std::string, std::int64_t> parameters;
    std::vector<std::int64_t> blocks; // the embedding network's blocks per stage
    std::vector<NamedTensor> tensors;
};

// Whether the file starts as a GGUF file does; anything else is read as ONNX.
bool isGguf(const std::string& path);

brisko::Result<Network, Error> readSegmentation(const std::string& path);
brisko::Result<Network, Error> readEmbedding(const std::string& path);

} // namespace platform::speech::diarization::onnx
