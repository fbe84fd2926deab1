#pragma once
// The speech engine's arithmetic is built for x86-64-v3 (AVX, AVX2, FMA, F16C, BMI2). Any call into it may run those
// instructions, so a processor without them must be turned away before the engine is touched. This
// file is compiled for the normal baseline and asks the processor itself.

#include "platform/speech/speech_engine.h"

#include <optional>

namespace platform::speech {

struct ProcessorFeatures {
    bool avx = false;
    bool avx2 = false;
    bool fma = false;
    bool f16c = false;
    bool bmi2 = false;

    // What the processor running this process offers.
    NALTO_SPEECH_API static ProcessorFeatures current();
};

// Nothing when the engine can run on a processor with these features; otherwise an error of kind
// unsupportedProcessor that names the first missing instruction set.
NALTO_SPEECH_API std::optional<Error> checkProcessor(const ProcessorFeatures& features = ProcessorFeatures::current());

} // namespace platform::speech
