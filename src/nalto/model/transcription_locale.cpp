#include "nalto/model/transcription_locale.h"

#include <algorithm>

namespace {

// The language code of an identifier: what stands before its region, script or encoding.
QString languageCode(const QString& identifier)
{
    qsizetype end = 0;
    while (end < identifier.size() && identifier.at(end) != u'-' && identifier.at(end) != u'_'
           && identifier.at(end) != u'.' && identifier.at(end) != u'@')
        ++end;
    const QString code = identifier.first(end).toLower();
    return code == u"no" || code == u"nn" ? QStringLiteral("nb") : code;
}

constexpr size_t mostInitialLanguages = 5;

} // namespace

std::vector<TranscriptionLocale> initialLanguages(const QStringList& preferred)
{
    std::vector<TranscriptionLocale> kept{TranscriptionLocale::enUS};
    for (const QString& identifier : preferred) {
        const QString code = languageCode(identifier);
        for (TranscriptionLocale l : allTranscriptionLocales) {
            if (l != TranscriptionLocale::automatic && rawValue(l).section(u'-', 0, 0) == code) {
                kept.push_back(l);
                break;
            }
        }
    }
    std::vector<TranscriptionLocale> ordered;
    for (TranscriptionLocale l : allTranscriptionLocales) {
        if (ordered.size() < mostInitialLanguages && std::find(kept.begin(), kept.end(), l) != kept.end())
            ordered.push_back(l);
    }
    return ordered;
}
