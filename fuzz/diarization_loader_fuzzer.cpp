// Fuzzes the diarization networks' loaders with whole files: the first byte picks the network (even:
// segmentation, odd: speaker embeddings), the rest is the file. A GGUF file is read by whisper.cpp's
// ggml (built here with the fuzz flags), anything else as an ONNX export (parsed by protobuf, its
// graph walked by our reader); either is checked by our loader. Any file comes back as a model or as
// a refusal of the kinds a load gives, with a sentence; nothing crashes, reads out of bounds or leaks.
#include "model_file.h"
#include "platform/speech/diarization_models.h"

using namespace platform::speech::diarization;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static fuzzing::RemoveModel remove{".model"};
    if (size == 0) {
        return 0;
    }
    const auto& path = fuzzing::writeModel({reinterpret_cast<const char*>(data) + 1, size - 1}, ".model");
    if (data[0] % 2 == 0) {
        fuzzing::requireModelOrRefusal(SegmentationModel::load(path));
    } else {
        fuzzing::requireModelOrRefusal(EmbeddingModel::load(path));
    }
    return 0;
}
