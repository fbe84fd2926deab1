#pragma once
// The transcription language a meeting asks for: "auto" or one of the eight languages, stored by
// its raw text.

#include "nalto/model/locale.h"

#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <vector>

enum class TranscriptionLocale { automatic, enUS, deDE, esES, frFR, itIT, nbNO, plPL, ptBR };

inline constexpr std::array<TranscriptionLocale, 9> allTranscriptionLocales{
    TranscriptionLocale::automatic, TranscriptionLocale::enUS, TranscriptionLocale::deDE,
    TranscriptionLocale::esES,      TranscriptionLocale::frFR, TranscriptionLocale::itIT,
    TranscriptionLocale::nbNO,      TranscriptionLocale::plPL, TranscriptionLocale::ptBR};

inline QString rawValue(TranscriptionLocale locale)
{
    switch (locale) {
    case TranscriptionLocale::automatic:
        return QStringLiteral("auto");
    case TranscriptionLocale::enUS:
        return QStringLiteral("en-US");
    case TranscriptionLocale::deDE:
        return QStringLiteral("de-DE");
    case TranscriptionLocale::esES:
        return QStringLiteral("es-ES");
    case TranscriptionLocale::frFR:
        return QStringLiteral("fr-FR");
    case TranscriptionLocale::itIT:
        return QStringLiteral("it-IT");
    case TranscriptionLocale::nbNO:
        return QStringLiteral("nb-NO");
    case TranscriptionLocale::plPL:
        return QStringLiteral("pl-PL");
    case TranscriptionLocale::ptBR:
        return QStringLiteral("pt-BR");
    }
    return QStringLiteral("auto");
}

// Any text but the nine raw texts gives no locale.
inline std::optional<TranscriptionLocale> transcriptionLocaleFromRaw(const QString& raw)
{
    for (TranscriptionLocale l : allTranscriptionLocales) {
        if (raw == rawValue(l))
            return l;
    }
    return std::nullopt;
}

// The language's own name for itself, as the views and exports show it: "Auto", "English", "Deutsch",
// "Español", "Français", "Italiano", "Norsk", "Polski", "Português".
QString languageName(TranscriptionLocale locale);

// The locale the speech engines transcribe the language in, given the region of the user's locale
// (none when that has no region): the language in the user's region where the engines know that
// variant ("de-AT", "fr-CA", "es-US", "pt-PT", …), else the language's usual variant (Spanish of
// Latin America is "es-MX", Portuguese of Africa and Timor "pt-PT"). English is always "en-US";
// automatic has no locale.
std::optional<Locale> locale(TranscriptionLocale language, const std::optional<QString>& region);

// The languages a new user starts with, from the system's preferred language identifiers ("de-DE",
// "pt_BR", "nn"; see Locale::preferredLanguages()): English always, plus the first of the eight languages whose language code each
// identifier names ("no" and "nn" name Norwegian Bokmål), in the order of the eight, at most five.
// Never automatic.
std::vector<TranscriptionLocale> initialLanguages(const QStringList& preferred);
