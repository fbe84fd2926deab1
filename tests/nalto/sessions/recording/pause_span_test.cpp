// The pauses of a meeting from its stored offsets.
#include "nalto/sessions/recording/pause_span.h"

#include <gtest/gtest.h>

#include <ostream>

// Readable values in test failures; beside the type, where the test framework looks for it.
inline void PrintTo(const PauseSpan& span, std::ostream* out)
{
    *out << "(" << span.start << ", " << span.end << ")";
}

namespace {

TEST(PauseSpan, OffsetsInPairsWithAnOpenPauseRunningToTheEnd)
{
    struct Case {
        const char* name;
        QList<double> offsets;
        std::optional<double> duration;
        std::vector<PauseSpan> spans;
    };
    const std::vector<Case> cases{
        {"an open pause runs to the end", {12.0, 30.5, 61.0}, 90.0, {{12.0, 30.5}, {61.0, 90.0}}},
        {"without an end the open pause is left out", {12.0, 30.5, 61.0}, std::nullopt, {{12.0, 30.5}}},
        {"an end before its start is the start", {40.0, 35.0}, std::nullopt, {{40.0, 40.0}}},
        {"an open pause past the duration ends where it began", {95.0}, 90.0, {{95.0, 95.0}}},
        {"no offsets", {}, 90.0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PauseSpan::spans(c.offsets, c.duration), c.spans);
    }
}

} // namespace
