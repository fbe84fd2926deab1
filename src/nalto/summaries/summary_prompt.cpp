#include "nalto/summaries/summary_prompt.h"

#include <openssl/evp.h>

#include <memory>

namespace nalto::summaries::SummaryPrompt {

QString fingerprint(const std::vector<MergedSegment>& segments, const QMap<QString, QString>& speakerNames)
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> digest(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr);
    QMap<QString, int> indexOfName;
    for (const MergedSegment& segment : segments) {
        QString speaker;
        if (segment.track == AudioTrack::Mic) {
            speaker = QStringLiteral("@ME");
        } else {
            const QString name = speakerNames.value(segment.speaker, segment.speaker);
            auto it = indexOfName.constFind(name);
            if (it == indexOfName.constEnd())
                it = indexOfName.insert(name, static_cast<int>(indexOfName.size()));
            speaker = QString::number(*it) + u'|' + segment.speaker;
        }
        const QByteArray record = (speaker + QChar(0x1F) + segment.text + QChar(0x1E)).toUtf8();
        EVP_DigestUpdate(digest.get(), record.constData(), static_cast<std::size_t>(record.size()));
    }
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(digest.get(), bytes, &length);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes), static_cast<int>(length)).toHex());
}

} // namespace nalto::summaries::SummaryPrompt
