// The machine description sent with every batch: how each text of the machine is read and kept, the
// bands and rounding, and a reading from files of the test's own.

#include "brisko/diagnostics/computer_info.h"

#include "test_env.h"

#include <QFile>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

using brisko::diagnostics::ComputerInfo;

TEST(ComputerInfo, KeepsOnlyShortPrintableTexts)
{
    const std::pair<QString, std::optional<QString>> cases[] = {
        {QStringLiteral("ThinkPad X1 Carbon Gen 11\n"), QStringLiteral("ThinkPad X1 Carbon Gen 11")},
        {QStringLiteral(""), std::nullopt},
        {QStringLiteral("  \n"), std::nullopt},
        {QString(64, u'x'), QString(64, u'x')},
        {QString(65, u'x'), std::nullopt},
        {QStringLiteral("Caf\u00e9 Book"), std::nullopt},
        {QStringLiteral("tab\there"), std::nullopt},
    };
    for (const auto& [text, kept] : cases)
        EXPECT_EQ(ComputerInfo::printable(text), kept) << qPrintable(text);
}

TEST(ComputerInfo, NamesTheModelByItsMakerAndProduct)
{
    const struct {
        QString vendor;
        QString product;
        std::optional<QString> model;
    } cases[] = {
        {"LENOVO\n", "20HRCTO1WW\n", QStringLiteral("LENOVO 20HRCTO1WW")},
        {"QEMU", "Standard PC (Q35 + ICH9, 2009)", QStringLiteral("QEMU Standard PC (Q35 + ICH9, 2009)")},
        // The product names its maker already.
        {"Dell Inc.", "Dell XPS 13 9310", QStringLiteral("Dell XPS 13 9310")},
        {"HP", "hp EliteBook 840 G8", QStringLiteral("hp EliteBook 840 G8")},
        // Placeholders and unreadable makers leave the product alone; a placeholder product is none.
        {"To be filled by O.E.M.", "B450M DS3H", QStringLiteral("B450M DS3H")},
        {"", "B450M DS3H", QStringLiteral("B450M DS3H")},
        {"System manufacturer", "System Product Name", std::nullopt},
        {"ACME", "Default string", std::nullopt},
        {"ACME", "", std::nullopt},
        // Too long together: the product alone.
        {QString(40, u'v'), QString(30, u'p'), QString(30, u'p')},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ComputerInfo::modelName(c.vendor, c.product), c.model) << qPrintable(c.vendor + " / " + c.product);
}

TEST(ComputerInfo, ReadsTheProcessorsModelName)
{
    EXPECT_EQ(ComputerInfo::cpuModelName("processor\t: 0\nvendor_id\t: GenuineIntel\nmodel\t\t: 186\n"
                                    "model name\t: 13th Gen Intel(R) Core(TM) i7-1365U\nprocessor\t: 1\n"
                                    "model name\t: other\n"),
              QStringLiteral("13th Gen Intel(R) Core(TM) i7-1365U"));
    // Some ARM kernels name no model.
    EXPECT_EQ(ComputerInfo::cpuModelName("processor\t: 0\nBogoMIPS\t: 48.00\nCPU implementer\t: 0x41\n"), std::nullopt);
}

TEST(ComputerInfo, NamesTheDistributionAndTheKernel)
{
    const struct {
        QByteArray osRelease;
        QString kernel;
        QString expected;
    } cases[] = {
        {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\nVERSION_ID=\"12\"\n", "6.1.0-18-amd64",
         "debian 12, 6.1.0"},
        {"ID=fedora\nVERSION_ID=40\n", "6.8.5-301.fc40.x86_64", "fedora 40, 6.8.5"},
        {"ID=arch\n", "6.9", "arch, 6.9.0"},
        {"", "weird", "linux, 0.0.0"},
        {"ID='ubuntu'\nVERSION_ID='24.04'\n", "6.8.0", "ubuntu 24.04, 6.8.0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ComputerInfo::systemVersion(c.osRelease, c.kernel), c.expected);
}

TEST(ComputerInfo, BandsAndRounding)
{
    EXPECT_EQ(ComputerInfo::freeDiskBand(19.9e9), "<20GB");
    EXPECT_EQ(ComputerInfo::freeDiskBand(20e9), "20-100GB");
    EXPECT_EQ(ComputerInfo::freeDiskBand(100e9), "100-500GB");
    EXPECT_EQ(ComputerInfo::freeDiskBand(499.9e9), "100-500GB");
    EXPECT_EQ(ComputerInfo::freeDiskBand(500e9), "500GB+");
    const double gib = 1073741824.0;
    EXPECT_EQ(ComputerInfo::roundedGiB(15.5 * gib), 16);
    EXPECT_EQ(ComputerInfo::roundedGiB(15.49 * gib), 15);
    EXPECT_EQ(ComputerInfo::roundedGiB(7.8 * gib), 8);
    EXPECT_EQ(ComputerInfo::roundedGiB(0.4 * gib), 0);
}

TEST(ComputerInfo, ReadsTheMachineFromItsFiles)
{
    const QString dir = testsupport::freshDir(QStringLiteral("machine"));
    auto write = [&](const char* name, const QByteArray& bytes) {
        QFile file(dir + u'/' + QLatin1String(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    ComputerInfo::Sources sources;
    sources.productNameFile = write("product_name", "20HRCTO1WW\n");
    sources.vendorFile = write("sys_vendor", "LENOVO\n");
    sources.deviceTreeModelFile = dir + QStringLiteral("/no-device-tree");
    sources.cpuInfoFile = write("cpuinfo", "model name\t: AMD Ryzen 7 PRO 7840U w/ Radeon 780M Graphics\n");
    sources.osReleaseFile = write("os-release", "ID=debian\nVERSION_ID=\"12\"\n");
    sources.homeFolder = dir;
    sources.kernelRelease = QStringLiteral("6.1.0-18-amd64");
    const ComputerInfo info = ComputerInfo::current(sources);
    EXPECT_EQ(info.model, "LENOVO 20HRCTO1WW");
    EXPECT_EQ(info.chip, "AMD Ryzen 7 PRO 7840U w/ Radeon 780M Graphics");
    EXPECT_EQ(info.osVersion, "debian 12, 6.1.0");
    EXPECT_GE(info.cores, 1);
    EXPECT_GE(info.ramGB, 0);
    EXPECT_TRUE(QStringList({"<20GB", "20-100GB", "100-500GB", "500GB+"}).contains(info.freeDisk));
    EXPECT_TRUE(info.power == "ac" || info.power == "battery");
    EXPECT_FALSE(info.thermal.isEmpty());
    EXPECT_EQ(QStringList(info.toJson().keys()),
              (QStringList{"chip", "cores", "freeDisk", "macOS", "model", "power", "ramGB", "thermal"}));

    // Without firmware tables the device tree names the board; with neither, and with a processor
    // that gives no fit name, the model says so and the chip is the architecture.
    sources.productNameFile = dir + QStringLiteral("/missing");
    sources.deviceTreeModelFile = write("model", QByteArray("Raspberry Pi 4 Model B Rev 1.4\0", 31));
    sources.cpuInfoFile = write("cpuinfo", "model name\t: " + QByteArray(80, 'x') + "\n");
    sources.machine = QStringLiteral("aarch64");
    ComputerInfo fallback = ComputerInfo::current(sources);
    EXPECT_EQ(fallback.model, "Raspberry Pi 4 Model B Rev 1.4");
    EXPECT_EQ(fallback.chip, "aarch64");
    sources.deviceTreeModelFile = dir + QStringLiteral("/missing");
    sources.machine = QString();
    fallback = ComputerInfo::current(sources);
    EXPECT_EQ(fallback.model, "unknown");
    EXPECT_EQ(fallback.chip, "unknown");
}

} // namespace
