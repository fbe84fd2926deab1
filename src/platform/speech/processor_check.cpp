#include "platform/speech/processor_check.h"

#include <array>
#include <cpuid.h>
#include <utility>

namespace platform::speech {

ProcessorFeatures ProcessorFeatures::current()
{
    __builtin_cpu_init();
    ProcessorFeatures features;
    features.avx = __builtin_cpu_supports("avx");
    features.avx2 = __builtin_cpu_supports("avx2");
    features.fma = __builtin_cpu_supports("fma");
    // F16C from the processor's own feature bits: not every compiler's __builtin_cpu_supports knows it.
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    features.f16c = __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_F16C) != 0;
    features.bmi2 = __builtin_cpu_supports("bmi2");
    return features;
}

std::optional<Error> checkProcessor(const ProcessorFeatures& features)
{
    const std::array<std::pair<bool, const char*>, 5> needed{{
        {features.avx, "AVX"},
        {features.avx2, "AVX2"},
        {features.fma, "FMA"},
        {features.f16c, "F16C"},
        {features.bmi2, "BMI2"},
    }};
    for (const auto& [present, name] : needed) {
        if (!present) {
            return Error{Error::Kind::unsupportedProcessor,
                         std::string("This computer\u2019s processor lacks ") + name + ", which Nalto\u2019s speech engine needs."};
        }
    }
    return std::nullopt;
}

} // namespace platform::speech
