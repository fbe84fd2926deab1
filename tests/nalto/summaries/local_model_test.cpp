// The catalogue of local models and which of them suit a computer's memory.
#include "nalto/summaries/local_model.h"

#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {


constexpr std::uint64_t gib = std::uint64_t(1) << 30;

TEST(LocalModelCatalogue, EntriesInOrder)
{
    const auto& all = LocalModel::all();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0], (LocalModel{"qwen3.5-9b", "Light", "Qwen3.5 9B", LocalModel::Family::qwen, 16, std::nullopt,
                                  "For computers with less memory, and the fastest. Misses more action items.", "6 GB"}));
    EXPECT_EQ(all[1], (LocalModel{"gemma4-12b", "Balanced", "Gemma 4 12B", LocalModel::Family::gemma, 24, 1120,
                                  "Fewer missed action items. About 8 minutes for a 90-minute meeting.", "7 GB"}));
    EXPECT_EQ(all[2], (LocalModel{"gemma4-26b", "High accuracy", "Gemma 4 26B", LocalModel::Family::gemma, 32,
                                  std::nullopt,
                                  "Best summaries and screen reading, from a mixture of experts (Gemma 4 26B-A4B) that runs about 4B of its 26B parameters per word.", "15 GB"}));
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

// --- The installed memory, over fixture trees of /sys and /proc.

void writeText(const QString& path, const QByteArray& text)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// A memory folder of `online` online and `offline` offline blocks of 128 MiB.
void memoryBlocks(const QString& sysRoot, int online, int offline)
{
    const QString folder = sysRoot + "/devices/system/memory";
    writeText(folder + "/block_size_bytes", "8000000\n");
    for (int i = 0; i < online + offline; ++i)
        writeText(folder + QStringLiteral("/memory%1/state").arg(i), i < online ? "online\n" : "offline\n");
    writeText(folder + "/auto_online_blocks", "online\n");
}

void memTotal(const QString& procRoot, const QByteArray& kilobytes)
{
    writeText(procRoot + "/meminfo", "MemTotal:       " + kilobytes + " kB\nMemFree:         1234567 kB\n");
}

TEST(InstalledMemory, CountsTheOnlineBlocksOnly)
{
    const QString root = testsupport::freshDir("blocks");
    memoryBlocks(root + "/sys", 128, 16);
    // MemTotal would read 24 GiB: the blocks are what count where they are.
    memTotal(root + "/proc", "24682084");
    EXPECT_EQ(LocalModel::installedMemory(root + "/sys", root + "/proc"), 16 * gib);
}

TEST(InstalledMemory, WithoutTheMemoryFolderMemTotalIsRoundedUpToAWholeGiB)
{
    const std::pair<QByteArray, std::uint64_t> cases[] = {
        {"16023456", 16 * gib}, {"24682084", 24 * gib}, {"16777216", 16 * gib}, {"16777217", 17 * gib}};
    for (const auto& [kilobytes, expected] : cases) {
        SCOPED_TRACE(kilobytes.toStdString());
        const QString root = testsupport::freshDir("meminfo");
        memTotal(root + "/proc", kilobytes);
        EXPECT_EQ(LocalModel::installedMemory(root + "/sys", root + "/proc"), expected);
    }
}

// A 16 GB computer is recommended the Light model and fits it; it no longer falls under the line.
TEST(InstalledMemory, ASixteenGigabyteComputerReadsSixteenGiB)
{
    const QString root = testsupport::freshDir("sixteen");
    memTotal(root + "/proc", "16023456");
    const std::uint64_t memory = LocalModel::installedMemory(root + "/sys", root + "/proc");
    EXPECT_GE(memory, std::uint64_t(16642998272));
    EXPECT_TRUE(LocalModel::all()[0].fits(memory));
}

TEST(InstalledMemory, NothingReadableFallsBackToTheKernelsPageCount)
{
    const QString root = testsupport::freshDir("empty");
    EXPECT_GT(LocalModel::installedMemory(root + "/sys", root + "/proc"), 0u);
}

} // namespace
