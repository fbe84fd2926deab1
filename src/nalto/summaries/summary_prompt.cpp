#include "nalto/summaries/summary_prompt.h"

#include "nalto/speakers/speaker_renames.h"

#include <QRegularExpression>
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

Transcript transcript(const std::vector<MergedSegment>& segments, const QMap<QString, QString>& speakerNames,
                      const QString& userName)
{
    static const QRegularExpression genericLabel(QStringLiteral("\\ASpeaker [0-9]+\\z"));
    Transcript out;
    QMap<QString, QString> tokenOfName;
    QStringList header;
    std::vector<MergedSegment> tokenTurns;
    tokenTurns.reserve(segments.size());
    for (const MergedSegment& segment : segments) {
        QString token;
        if (segment.track == AudioTrack::Mic) {
            token = QStringLiteral("@ME");
        } else {
            const QString name = speakerNames.value(segment.speaker, segment.speaker);
            token = tokenOfName.value(name);
            if (token.isEmpty()) {
                token = QStringLiteral("@S%1").arg(tokenOfName.size() + 1);
                tokenOfName.insert(name, token);
                // Placeholder labels name nobody; the model only learns real names.
                if (name != QStringLiteral("Them") && !genericLabel.match(name).hasMatch())
                    header << token + QStringLiteral(" is ") + name + QLatin1Char('.');
            }
            QStringList& labels = out.tokens[token];
            if (!labels.contains(segment.speaker))
                labels << segment.speaker;
        }
        MergedSegment turn = segment;
        turn.speaker = token;
        tokenTurns.push_back(std::move(turn));
    }
    const QString user = userName.trimmed();
    if (!user.isEmpty() && user != QStringLiteral("Me"))
        header.prepend(QStringLiteral("@ME is ") + user + QStringLiteral(", the user."));

    QStringList lines;
    for (const MergedSegment& turn : SpeakerRenames::merged(tokenTurns, 1.0)) {
        const long long s = turn.start > 0 ? static_cast<long long>(turn.start) : 0;
        lines << QString::asprintf("[%02lld:%02lld] ", s / 60, s % 60) + turn.speaker + QStringLiteral(": ") + turn.text;
    }
    out.text = lines.join(QLatin1Char('\n'));
    out.header = header;
    out.fingerprint = fingerprint(segments, speakerNames);
    return out;
}

} // namespace nalto::summaries::SummaryPrompt
