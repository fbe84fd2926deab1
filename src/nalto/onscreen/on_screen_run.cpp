#include "nalto/onscreen/on_screen_run.h"

#include "base/uuid_text.h"

#include <QStringList>
#include <openssl/evp.h>

#include <algorithm>

namespace OnScreenRun {

QString fingerprint(const QList<QUuid>& attachments)
{
    QStringList texts;
    texts.reserve(attachments.size());
    for (const QUuid& id : attachments)
        texts.append(brisko::uuidText(id));
    std::sort(texts.begin(), texts.end());
    const QByteArray joined = texts.join(QLatin1Char(',')).toUtf8();

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(joined.constData(), size_t(joined.size()), digest, &length, EVP_sha256(), nullptr) != 1)
        return {};
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), 8).toHex());
}

} // namespace OnScreenRun
