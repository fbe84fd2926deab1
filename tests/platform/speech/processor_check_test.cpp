#include "platform/speech/processor_check.h"

#include <gtest/gtest.h>

using namespace platform::speech;

namespace {

TEST(ProcessorCheck, NamesTheFirstMissingInstructionSet)
{
    struct Case {
        ProcessorFeatures features;
        const char* missing; // nullptr: the engine can run
    };
    const Case cases[] = {
        {{true, true, true, true, true}, nullptr},
        {{false, true, true, true, true}, "AVX"},
        {{true, false, true, true, true}, "AVX2"},
        {{true, true, false, true, true}, "FMA"},
        {{true, true, true, false, true}, "F16C"},
        {{true, true, true, true, false}, "BMI2"},
        {{true, false, false, false, false}, "AVX2"},
    };
    for (const auto& c : cases) {
        const auto error = checkProcessor(c.features);
        if (c.missing == nullptr) {
            EXPECT_FALSE(error.has_value());
            continue;
        }
        ASSERT_TRUE(error.has_value()) << c.missing;
        EXPECT_EQ(error->kind, Error::Kind::unsupportedProcessor);
        EXPECT_NE(error->message.find(c.missing), std::string::npos) << error->message;
    }
}

} // namespace
