#include "platform/host/machine_id.h"

#include <QFile>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>

namespace platform {

namespace {

std::optional<QUuid> readID(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // One more byte than a valid file holds, so that anything longer is seen.
    QByteArray text = file.read(34);
    if (text.endsWith('\n'))
        text.chop(1);
    if (text.size() != 32)
        return std::nullopt;
    for (char c : std::as_const(text)) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex)
            return std::nullopt;
    }
    const QUuid id = QUuid::fromRfc4122(QByteArray::fromHex(text));
    // An all-zero id is what an unset one reads as; systemd refuses it too.
    if (id.isNull())
        return std::nullopt;
    return id;
}

} // namespace

QStringList machineIDFiles()
{
    return {QStringLiteral("/etc/machine-id"), QStringLiteral("/var/lib/dbus/machine-id")};
}

std::optional<QUuid> machineID(const QStringList& files)
{
    for (const QString& path : files) {
        if (std::optional<QUuid> id = readID(path))
            return id;
    }
    return std::nullopt;
}

std::optional<QUuid> appSpecificMachineID(const QUuid& appID, const QStringList& files)
{
    const std::optional<QUuid> machine = machineID(files);
    if (!machine)
        return std::nullopt;
    const QByteArray key = machine->toRfc4122();
    const QByteArray message = appID.toRfc4122();
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), key.constData(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(message.constData()), static_cast<size_t>(message.size()),
              digest.data(), &length)
        || length < 16)
        return std::nullopt;
    // Version 4, variant 1, as systemd marks the ids it derives.
    digest[6] = static_cast<unsigned char>((digest[6] & 0x0F) | 0x40);
    digest[8] = static_cast<unsigned char>((digest[8] & 0x3F) | 0x80);
    return QUuid::fromRfc4122(QByteArrayView(digest.data(), 16));
}

} // namespace platform
