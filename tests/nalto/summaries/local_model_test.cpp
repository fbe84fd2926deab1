// The catalogue of local models and which of them suit a computer's memory.
#include "nalto/summaries/local_model.h"

#include <gtest/gtest.h>

namespace {

using nalto::summaries::LocalModel;

constexpr std::uint64_t gib = std::uint64_t(1) << 30;

TEST(LocalModelCatalogue, EntriesInOrder)
{
    const auto& all = LocalModel::all();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0], (LocalModel{"qwen3.5-9b", "Light", "Qwen3.5 9B", LocalModel::Family::qwen, 16, std::nullopt,
                                  "For computers with less memory, and the fastest. Misses more action items."}));
    EXPECT_EQ(all[1], (LocalModel{"gemma4-12b", "Balanced", "Gemma 4 12B", LocalModel::Family::gemma, 24, 1120,
                                  "Fewer missed action items. About 8 minutes for a 90-minute meeting."}));
    EXPECT_EQ(all[2], (LocalModel{"gemma4-26b", "High accuracy", "Gemma 4 26B", LocalModel::Family::gemma, 32,
                                  std::nullopt,
                                  "Best summaries and screen reading, from a mixture of experts (Gemma 4 26B-A4B) that runs about 4B of its 26B parameters per word."}));
}

TEST(LocalModelCatalogue, RecommendationAndFitByMemory)
{
    const struct {
        std::uint64_t memory;
        const char* recommended;
        bool fits[3];
    } cases[] = {
        {33'822'867'456, "gemma4-26b", {true, true, true}},
        {33'822'867'455, "gemma4-12b", {true, true, false}},
        {25'232'932'864, "gemma4-12b", {true, true, false}},
        {25'232'932'863, "qwen3.5-9b", {true, false, false}},
        {16'642'998'272, "qwen3.5-9b", {true, false, false}},
        {16'642'998'271, "qwen3.5-9b", {true, false, false}},
        {8 * gib, "qwen3.5-9b", {true, false, false}},
        {24 * gib, "gemma4-12b", {true, true, false}},
        {32 * gib, "gemma4-26b", {true, true, true}},
        {0, "qwen3.5-9b", {true, false, false}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LocalModel::recommended(c.memory).id, QString::fromUtf8(c.recommended)) << c.memory;
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(LocalModel::all()[i].fits(c.memory), c.fits[i]) << c.memory << " " << i;
    }
}

TEST(LocalModelCatalogue, LooksUpExactIdsOnly)
{
    EXPECT_EQ(LocalModel::model(QStringLiteral("gemma4-26b")), LocalModel::all()[2]);
    EXPECT_EQ(LocalModel::model(QStringLiteral("Gemma4-26b")), std::nullopt);
    EXPECT_EQ(LocalModel::model(QString()), std::nullopt);
    EXPECT_EQ(LocalModel::model(std::nullopt), std::nullopt);
}

TEST(LocalModelCatalogue, AbsentImageTokensDifferFromZero)
{
    LocalModel absent = LocalModel::all()[0];
    LocalModel zero = absent;
    zero.imageTokens = 0;
    EXPECT_NE(absent, zero);
}

TEST(LocalModelCatalogue, ReadsThisComputersMemory)
{
    EXPECT_GT(LocalModel::physicalMemory(), 0u);
}

} // namespace
