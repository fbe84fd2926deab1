#include "brisko/account/hardware_hash.h"

#include "base/uuid_text.h"
#include "platform/host/machine_id.h"

#include <QCryptographicHash>

namespace brisko::HardwareHash {

std::optional<QString> platformUUID()
{
    return platformUUID(platform::machineIDFiles());
}

std::optional<QString> platformUUID(const QStringList& files)
{
    const std::optional<QUuid> id = platform::appSpecificMachineID(appID, files);
    if (!id)
        return std::nullopt;
    return uuidText(*id);
}

std::optional<QString> hash(const QString& salt, const std::optional<QString>& uuid)
{
    if (!uuid || uuid->isEmpty())
        return std::nullopt;
    const QByteArray text = (salt + u':' + uuid->toUpper()).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
}

} // namespace brisko::HardwareHash
