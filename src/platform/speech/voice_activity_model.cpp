#include "platform/speech/voice_activity_model.h"

#include "platform/speech/engine_log.h"
#include "platform/speech/model_file_check.h"

#include <whisper.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

namespace platform::speech {

namespace {

// The engine's detector offers no stop hook of its own: a call runs over blocks of this many windows,
// carrying the detector's state from one block to the next, and looks at the stop token between blocks.
constexpr std::size_t windowsPerBlock = 128;

// Feeds the engine's loader from the bytes in memory.
struct MemorySource {
    const std::vector<char>* bytes;
    std::size_t offset = 0;

    static std::size_t read(void* context, void* output, std::size_t size)
    {
        auto* source = static_cast<MemorySource*>(context);
        const std::size_t available = std::min(size, source->bytes->size() - source->offset);
        std::memcpy(output, source->bytes->data() + source->offset, available);
        std::memset(static_cast<char*>(output) + available, 0, size - available);
        source->offset += available;
        return size;
    }
    static bool eof(void* context)
    {
        auto* source = static_cast<MemorySource*>(context);
        return source->offset >= source->bytes->size();
    }
    static void close(void*) {}
};

struct ContextFree {
    void operator()(whisper_vad_context* context) const { whisper_vad_free(context); }
};
using Context = std::unique_ptr<whisper_vad_context, ContextFree>;

Context makeContext(const std::vector<char>& bytes, int threads)
{
    MemorySource source{&bytes};
    whisper_model_loader loader{&source, &MemorySource::read, &MemorySource::eof, &MemorySource::close};
    whisper_vad_context_params params = whisper_vad_default_context_params();
    params.n_threads = std::max(1, threads);
    params.use_gpu = false;
    return Context(whisper_vad_init_with_params(&loader, params));
}

Error cancelled()
{
    return Error{Error::Kind::cancelled, "Voice activity detection was cancelled."};
}

} // namespace

brisko::Result<VoiceActivityModel, Error> VoiceActivityModel::load(const std::string& path)
{
    if (auto refused = checkBeforeLoading(path, ModelFormat::sileroVad)) {
        return brisko::fail(std::move(*refused));
    }
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad() || bytes.empty()) {
        return brisko::fail(engineRefused(path));
    }
    routeEngineLogs();
    // Built once here so that a file the engine refuses fails now rather than on the first call.
    if (!makeContext(bytes, 1)) {
        return brisko::fail(engineRefused(path));
    }
    return VoiceActivityModel(std::move(bytes));
}

brisko::Result<std::vector<float>, Error> VoiceActivityModel::probabilities(std::span<const float> samples16kMono, int threads,
                                                                            std::stop_token stop) const
{
    if (stop.stop_requested()) {
        return brisko::fail(cancelled());
    }
    std::vector<float> result;
    if (samples16kMono.empty()) {
        return result;
    }
    if (samples16kMono.size() > static_cast<std::size_t>(INT_MAX)) {
        return brisko::fail(Error{Error::Kind::failed, "The recording is too long for voice activity detection in one piece."});
    }
    Context context = makeContext(m_file, threads);
    if (!context) {
        return brisko::fail(Error{Error::Kind::failed,
                                  "The voice activity detector could not start; the computer may be short of memory."});
    }
    result.reserve((samples16kMono.size() + windowSamples - 1) / windowSamples);
    whisper_vad_reset_state(context.get());
    constexpr std::size_t blockSamples = windowsPerBlock * windowSamples;
    for (std::size_t offset = 0; offset < samples16kMono.size(); offset += blockSamples) {
        if (stop.stop_requested()) {
            return brisko::fail(cancelled());
        }
        const std::size_t count = std::min(blockSamples, samples16kMono.size() - offset);
        if (!whisper_vad_detect_speech_no_reset(context.get(), samples16kMono.data() + offset, static_cast<int>(count))) {
            return brisko::fail(Error{Error::Kind::failed, "The voice activity detector could not process the audio."});
        }
        const float* probabilities = whisper_vad_probs(context.get());
        result.insert(result.end(), probabilities, probabilities + whisper_vad_n_probs(context.get()));
    }
    return result;
}

} // namespace platform::speech
