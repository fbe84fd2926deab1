#pragma once
// The description of the computer that every upload batch carries. The service reads eight keys of
// fixed names and types; on this system they hold the machine's own values: "model" the maker and
// the product name of its firmware tables ("LENOVO 20HRCTO1WW"), "chip" the processor's model name,
// "macOS" the distribution and kernel ("debian 12, 6.1.0"). What cannot be read says so plainly
// ("unknown"), never a value of another kind of computer.
// Nothing is cached: each reading looks at the machine anew.

#include "platform/power/power_service.h"

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <optional>

namespace brisko::diagnostics {

struct ComputerInfo {
    QString model;
    QString chip;
    std::int64_t cores = 0;
    std::int64_t ramGB = 0;
    QString osVersion; // sent under "macOS", the key the service reads
    QString freeDisk;
    QString power;
    QString thermal;

    bool operator==(const ComputerInfo&) const = default;

    // Keys in field order.
    QJsonObject toJson() const;

    // Where a reading looks; tests give files of their own.
    struct Sources {
        QString productNameFile = QStringLiteral("/sys/class/dmi/id/product_name");
        QString vendorFile = QStringLiteral("/sys/class/dmi/id/sys_vendor");
        // Boards without firmware tables (many ARM computers) name themselves here.
        QString deviceTreeModelFile = QStringLiteral("/sys/firmware/devicetree/base/model");
        QString cpuInfoFile = QStringLiteral("/proc/cpuinfo");
        QString osReleaseFile = QStringLiteral("/etc/os-release");
        QString homeFolder;                 // empty: the user's home
        std::optional<QString> kernelRelease; // none: the running kernel's
        std::optional<QString> machine;       // none: the running kernel's ("x86_64", "aarch64")
        // Where the power conditions are read.
        platform::power::PowerService power = platform::power::PowerService::system();
    };
    static ComputerInfo current();
    static ComputerInfo current(const Sources& sources);

    static constexpr const char* unknown = "unknown";

    // The maker and the product as the firmware tables give them, the maker left out when the product
    // already names it (its first word) or the two do not fit; makers' placeholders ("To be filled by O.E.M.") count
    // as nothing. None when there is no product.
    static std::optional<QString> modelName(const QString& vendor, const QString& product);

    // A machine text as the service takes it: trimmed, printable ASCII, 1 to 64 characters; none
    // otherwise.
    static std::optional<QString> printable(const QString& text);
    // The first "model name" of /proc/cpuinfo, trimmed; none when there is none.
    static std::optional<QString> cpuModelName(const QByteArray& cpuInfo);
    // "ID VERSION_ID, x.y.z" from the text of os-release and the kernel's release ("6.1.0-18-amd64"
    // gives "6.1.0"; missing numbers are 0).
    static QString systemVersion(const QByteArray& osRelease, const QString& kernelRelease);
    // Bytes in GiB, rounded to the nearest whole number, halves away from zero.
    static std::int64_t roundedGiB(double bytes);
    // Free bytes in bands of 10^9 bytes: "<20GB", "20-100GB", "100-500GB", "500GB+".
    static QString freeDiskBand(double bytes);
};

} // namespace brisko::diagnostics
