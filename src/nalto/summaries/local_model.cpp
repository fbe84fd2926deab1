#include "nalto/summaries/local_model.h"

#include "platform/host/computer.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

const std::vector<LocalModel>& LocalModel::all()
{
    static const std::vector<LocalModel> catalogue{
        {QStringLiteral("qwen3.5-9b"), QStringLiteral("Light"), QStringLiteral("Qwen3.5 9B"), Family::qwen, 16,
         std::nullopt, QStringLiteral("For computers with less memory, and the fastest. Misses more action items."), QStringLiteral("6 GB")},
        {QStringLiteral("gemma4-12b"), QStringLiteral("Balanced"), QStringLiteral("Gemma 4 12B"), Family::gemma, 24, 1120,
         QStringLiteral("Fewer missed action items. About 8 minutes for a 90-minute meeting."), QStringLiteral("7 GB")},
        {QStringLiteral("gemma4-26b"), QStringLiteral("High accuracy"), QStringLiteral("Gemma 4 26B"), Family::gemma, 32,
         std::nullopt,
         QStringLiteral("Best summaries and screen reading, from a mixture of experts (Gemma 4 26B-A4B) that runs about 4B of its 26B parameters per word."),
         QStringLiteral("15 GB")},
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

namespace {

constexpr std::uint64_t gib = std::uint64_t(1) << 30;

std::optional<QByteArray> fileText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll().trimmed();
}

// The online memory blocks times the block size; none without the folder or a readable block size.
std::optional<std::uint64_t> onlineBlocks(const QString& sysRoot)
{
    const QString folder = sysRoot + QStringLiteral("/devices/system/memory");
    const std::optional<QByteArray> sizeText = fileText(folder + QStringLiteral("/block_size_bytes"));
    if (!sizeText)
        return std::nullopt;
    bool ok = false;
    const std::uint64_t blockSize = sizeText->toULongLong(&ok, 16);
    if (!ok || blockSize == 0)
        return std::nullopt;
    static const QRegularExpression blockName(QStringLiteral("^memory[0-9]+$"));
    std::uint64_t online = 0;
    for (const QString& name : QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (blockName.match(name).hasMatch() && fileText(folder + u'/' + name + QStringLiteral("/state")) == "online")
            ++online;
    if (online == 0)
        return std::nullopt;
    return online * blockSize;
}

// MemTotal rounded up to the next GiB; none when the file has no readable MemTotal.
std::optional<std::uint64_t> roundedMemTotal(const QString& procRoot)
{
    const std::optional<QByteArray> text = fileText(procRoot + QStringLiteral("/meminfo"));
    if (!text)
        return std::nullopt;
    for (const QByteArray& line : text->split('\n')) {
        if (!line.startsWith("MemTotal:"))
            continue;
        const QList<QByteArray> fields = line.mid(9).simplified().split(' ');
        bool ok = false;
        const std::uint64_t kilobytes = fields.value(0).toULongLong(&ok);
        if (!ok || kilobytes == 0 || fields.value(1) != "kB")
            return std::nullopt;
        return (kilobytes * 1024 + gib - 1) / gib * gib;
    }
    return std::nullopt;
}

} // namespace

std::uint64_t LocalModel::installedMemory(const QString& sysRoot, const QString& procRoot)
{
    if (const auto blocks = onlineBlocks(sysRoot))
        return *blocks;
    if (const auto total = roundedMemTotal(procRoot))
        return *total;
    return platform::host::physicalMemoryBytes();
}

std::uint64_t LocalModel::physicalMemory()
{
    return installedMemory(QStringLiteral("/sys"), QStringLiteral("/proc"));
}
