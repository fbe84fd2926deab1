#include "platform/speech/speech_engine.h"

#include <gtest/gtest.h>

using namespace platform::speech;

namespace {

// Loading refusals are tested with the language-model engine's, in llm_engine_test.
TEST(SpeechEngine, NamesItsVersionAndTheProcessorFeatures)
{
    EXPECT_EQ(engineVersion().rfind("whisper.cpp 1.9.1 (ggml 0.15.", 0), 0u) << engineVersion();
    // Built for an x86-64-v3 baseline: the engine was compiled with AVX2 and FMA.
    EXPECT_NE(systemInfo().find("AVX2 = 1"), std::string::npos) << systemInfo();
    EXPECT_NE(systemInfo().find("FMA = 1"), std::string::npos) << systemInfo();
}

} // namespace
