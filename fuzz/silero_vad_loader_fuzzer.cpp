// Fuzzes VoiceActivityModel::load with whole files: our walk of the file and then whisper.cpp's voice
// activity loader (built here with the fuzz flags). Any file comes back as a model or as a refusal of
// the kinds a load gives, with a sentence; nothing crashes, reads out of bounds or leaks.
#include "model_file.h"
#include "platform/speech/voice_activity_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static fuzzing::RemoveModel remove{".bin"};
    const auto& path = fuzzing::writeModel({reinterpret_cast<const char*>(data), size});
    auto model = platform::speech::VoiceActivityModel::load(path);
    fuzzing::requireModelOrRefusal(model);
    return 0;
}
