// write_whisper_model OUT [SIZE] [SEED]: writes a random-weight Whisper model, for trying the engine's
// own tools by hand. SIZE is "test" (the default, the small size the tests use) or a published size
// such as "base" or "small.en".

#include "whisper_model_writer.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: %s OUT [test|tiny|base|small|medium|large-v2|large-v3, or SIZE.en] [SEED]\n", argv[0]);
        return 2;
    }
    testsupport::WhisperModelSize size;
    if (argc > 2 && std::string(argv[2]) != "test") {
        const auto named = testsupport::WhisperModelSize::named(argv[2]);
        if (!named) {
            std::fprintf(stderr, "unknown model size \u201c%s\u201d\n", argv[2]);
            return 2;
        }
        size = *named;
    }
    const std::uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1;
    const auto written = testsupport::writeWhisperModel(argv[1], size, seed);
    if (!written) {
        std::fprintf(stderr, "%s\n", written.error().c_str());
        return 1;
    }
    return 0;
}
