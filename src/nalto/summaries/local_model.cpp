#include "nalto/summaries/local_model.h"

#include <unistd.h>

namespace nalto::summaries {

const std::vector<LocalModel>& LocalModel::all()
{
    static const std::vector<LocalModel> catalogue{
        {QStringLiteral("qwen3.5-9b"), QStringLiteral("Light"), QStringLiteral("Qwen3.5 9B"), Family::qwen, 16,
         std::nullopt, QStringLiteral("For computers with less memory, and the fastest. Misses more action items.")},
        {QStringLiteral("gemma4-12b"), QStringLiteral("Balanced"), QStringLiteral("Gemma 4 12B"), Family::gemma, 24, 1120,
         QStringLiteral("Fewer missed action items. About 8 minutes for a 90-minute meeting.")},
        {QStringLiteral("gemma4-26b"), QStringLiteral("High accuracy"), QStringLiteral("Gemma 4 26B"), Family::gemma, 32,
         std::nullopt,
         QStringLiteral("Best summaries and screen reading, from a mixture of experts (Gemma 4 26B-A4B) that runs about 4B of its 26B parameters per word.")},
    };
    return catalogue;
}

std::optional<LocalModel> LocalModel::model(const std::optional<QString>& id)
{
    if (!id)
        return std::nullopt;
    for (const LocalModel& entry : all())
        if (entry.id == *id)
            return entry;
    return std::nullopt;
}

bool LocalModel::fits(std::uint64_t physicalMemory) const
{
    constexpr std::uint64_t gib = std::uint64_t(1) << 30;
    if (id == all().front().id)
        return true;
    return physicalMemory >= std::uint64_t(minimumMemoryGB) * gib - gib / 2;
}

const LocalModel& LocalModel::recommended(std::uint64_t physicalMemory)
{
    const auto& entries = all();
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        if (it->fits(physicalMemory))
            return *it;
    return entries.front();
}

std::uint64_t LocalModel::physicalMemory()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return std::uint64_t(pages) * std::uint64_t(pageSize);
}

} // namespace nalto::summaries
