#include "nalto/model/transcription_locale.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace {

// The language code of an identifier; Norwegian, either written form, counts as Bokmål.
QString languageCode(const QString& identifier)
{
    const QString code = Locale(identifier).languageCode();
    return code == u"no" || code == u"nn" ? QStringLiteral("nb") : code;
}

constexpr size_t mostInitialLanguages = 5;

// The variants the speech engines know beyond each language's usual one.
constexpr std::array<std::u16string_view, 15> regionalVariants{
    u"de-AT", u"de-CH", u"de-DE", u"es-CL", u"es-ES", u"es-MX", u"es-US", u"fr-BE",
    u"fr-CA", u"fr-CH", u"fr-FR", u"it-CH", u"it-IT", u"pt-BR", u"pt-PT"};
// Regions whose Spanish is closest to Mexico's, and whose Portuguese is Portugal's.
constexpr std::array<std::u16string_view, 17> latinAmericanSpanish{
    u"AR", u"BO", u"CO", u"CR", u"CU", u"DO", u"EC", u"GT", u"HN",
    u"NI", u"PA", u"PE", u"PR", u"PY", u"SV", u"UY", u"VE"};
constexpr std::array<std::u16string_view, 6> europeanPortuguese{u"AO", u"MZ", u"CV", u"GW", u"ST", u"TL"};

template <size_t N>
bool contains(const std::array<std::u16string_view, N>& list, const QString& text)
{
    return std::find(list.begin(), list.end(), QStringView(text)) != list.end();
}

} // namespace

QString languageName(TranscriptionLocale locale)
{
    switch (locale) {
    case TranscriptionLocale::automatic: return QStringLiteral("Auto");
    case TranscriptionLocale::enUS: return QStringLiteral("English");
    case TranscriptionLocale::deDE: return QStringLiteral("Deutsch");
    case TranscriptionLocale::esES: return QStringLiteral("Español");
    case TranscriptionLocale::frFR: return QStringLiteral("Français");
    case TranscriptionLocale::itIT: return QStringLiteral("Italiano");
    case TranscriptionLocale::nbNO: return QStringLiteral("Norsk");
    case TranscriptionLocale::plPL: return QStringLiteral("Polski");
    case TranscriptionLocale::ptBR: return QStringLiteral("Português");
    }
    return QStringLiteral("Auto");
}

std::optional<Locale> locale(TranscriptionLocale language, const std::optional<QString>& region)
{
    if (language == TranscriptionLocale::automatic)
        return std::nullopt;
    if (language == TranscriptionLocale::enUS || !region)
        return Locale(rawValue(language));
    const QString raw = rawValue(language);
    const QString candidate = raw.section(u'-', 0, 0) + u'-' + *region;
    if (contains(regionalVariants, candidate))
        return Locale(candidate);
    switch (language) {
    case TranscriptionLocale::esES:
        return Locale(contains(latinAmericanSpanish, *region) ? QStringLiteral("es-MX") : raw);
    case TranscriptionLocale::ptBR:
        return Locale(contains(europeanPortuguese, *region) ? QStringLiteral("pt-PT") : raw);
    default:
        return Locale(raw);
    }
}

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
