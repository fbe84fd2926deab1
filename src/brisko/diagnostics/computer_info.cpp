#include "brisko/diagnostics/computer_info.h"

#include "brisko/diagnostics/step_conditions.h"
#include "platform/host/computer.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cmath>

namespace brisko::diagnostics {

namespace {

std::optional<QByteArray> readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Files of /proc and /sys report no size: read to the end.
    return file.readAll();
}

// What makers leave in the firmware tables when they name nothing.
bool isPlaceholder(const QString& text)
{
    static const QStringList placeholders{
        QStringLiteral("to be filled by o.e.m."), QStringLiteral("o.e.m."), QStringLiteral("oem"),
        QStringLiteral("system product name"), QStringLiteral("system manufacturer"),
        QStringLiteral("default string"), QStringLiteral("not specified"), QStringLiteral("not applicable"),
        QStringLiteral("none"), QStringLiteral("unknown")};
    return placeholders.contains(text.trimmed().toLower());
}

// A text of the device tree ends with a zero byte.
QString treeText(const QByteArray& bytes)
{
    const qsizetype end = bytes.indexOf('\0');
    return QString::fromUtf8(end < 0 ? bytes : bytes.first(end));
}

QString unquoted(QString value)
{
    value = value.trimmed();
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
        value = value.sliced(1, value.size() - 2);
    return value;
}

} // namespace

QJsonObject ComputerInfo::toJson() const
{
    return QJsonObject{
        {QStringLiteral("model"), model},
        {QStringLiteral("chip"), chip},
        {QStringLiteral("cores"), qint64(cores)},
        {QStringLiteral("ramGB"), qint64(ramGB)},
        {QStringLiteral("macOS"), osVersion},
        {QStringLiteral("freeDisk"), freeDisk},
        {QStringLiteral("power"), power},
        {QStringLiteral("thermal"), thermal},
    };
}

std::optional<QString> ComputerInfo::printable(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.size() > 64)
        return std::nullopt;
    for (const QChar c : trimmed)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return std::nullopt;
    return trimmed;
}

std::optional<QString> ComputerInfo::modelName(const QString& vendor, const QString& product)
{
    const std::optional<QString> name = printable(product);
    if (!name || isPlaceholder(*name))
        return std::nullopt;
    const std::optional<QString> maker = printable(vendor);
    // "Dell Inc." and "Dell XPS 13 9310": the product names its maker already.
    if (!maker || isPlaceholder(*maker) || name->startsWith(maker->section(u' ', 0, 0), Qt::CaseInsensitive))
        return name;
    return printable(*maker + u' ' + *name).value_or(*name);
}

std::optional<QString> ComputerInfo::cpuModelName(const QByteArray& cpuInfo)
{
    for (const QByteArray& line : cpuInfo.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed() == "model name")
            return QString::fromUtf8(line.mid(colon + 1)).trimmed();
    }
    return std::nullopt;
}

QString ComputerInfo::systemVersion(const QByteArray& osRelease, const QString& kernelRelease)
{
    QString id;
    QString versionId;
    for (const QByteArray& line : osRelease.split('\n')) {
        const QString text = QString::fromUtf8(line).trimmed();
        if (text.startsWith(u"ID="))
            id = unquoted(text.sliced(3));
        else if (text.startsWith(u"VERSION_ID="))
            versionId = unquoted(text.sliced(11));
    }
    QStringList distribution;
    distribution << (id.isEmpty() ? QStringLiteral("linux") : id);
    if (!versionId.isEmpty())
        distribution << versionId;

    static const QRegularExpression numbers(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"));
    const QRegularExpressionMatch match = numbers.match(kernelRelease);
    QStringList kernel;
    for (int group = 1; group <= 3; ++group) {
        const QString number = match.hasMatch() ? match.captured(group) : QString();
        kernel << (number.isEmpty() ? QStringLiteral("0") : QString::number(number.toLongLong()));
    }
    return distribution.join(u' ') + QStringLiteral(", ") + kernel.join(u'.');
}

std::int64_t ComputerInfo::roundedGiB(double bytes)
{
    return std::int64_t(std::round(bytes / 1073741824.0));
}

QString ComputerInfo::freeDiskBand(double bytes)
{
    const double gigabytes = bytes / 1e9;
    if (!(gigabytes >= 20))
        return QStringLiteral("<20GB");
    if (gigabytes < 100)
        return QStringLiteral("20-100GB");
    if (gigabytes < 500)
        return QStringLiteral("100-500GB");
    return QStringLiteral("500GB+");
}

ComputerInfo ComputerInfo::current()
{
    return current(Sources{});
}

ComputerInfo ComputerInfo::current(const Sources& sources)
{
    ComputerInfo info;
    const platform::host::KernelName kernel = platform::host::runningKernel();
    const auto text = [](const QString& path) { return QString::fromUtf8(readFile(path).value_or(QByteArray())); };
    std::optional<QString> model = modelName(text(sources.vendorFile), text(sources.productNameFile));
    if (!model) {
        const QString tree = treeText(readFile(sources.deviceTreeModelFile).value_or(QByteArray()));
        model = printable(tree);
    }
    info.model = model.value_or(QString::fromLatin1(unknown));

    const std::optional<QByteArray> cpuInfo = readFile(sources.cpuInfoFile);
    const std::optional<QString> cpuName = cpuInfo ? cpuModelName(*cpuInfo) : std::nullopt;
    // Without a model name (some ARM kernels give none) the processor's architecture tells the most.
    const QString machine = sources.machine.value_or(kernel.machine);
    info.chip = (cpuName ? printable(*cpuName) : std::nullopt)
                    .value_or(printable(machine).value_or(QString::fromLatin1(unknown)));

    info.cores = platform::host::onlineProcessors();
    info.ramGB = roundedGiB(double(platform::host::physicalMemoryBytes()));
    info.osVersion = systemVersion(readFile(sources.osReleaseFile).value_or(QByteArray()),
                               sources.kernelRelease.value_or(kernel.release));

    const QString home = sources.homeFolder.isEmpty() ? QDir::homePath() : sources.homeFolder;
    const std::optional<double> free = platform::host::freeBytes(home);
    info.freeDisk = free ? freeDiskBand(*free) : QStringLiteral("<20GB");

    const StepConditions conditions = StepConditions::current(sources.power);
    info.power = conditions.power;
    info.thermal = conditions.thermal;
    return info;
}

} // namespace brisko::diagnostics
