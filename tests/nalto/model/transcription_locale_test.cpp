#include "nalto/model/transcription_locale.h"

#include <gtest/gtest.h>

using L = TranscriptionLocale;

TEST(TranscriptionLocale, InitialLanguagesFromThePreferredLanguages)
{
    const struct {
        QStringList preferred;
        std::vector<L> languages;
    } cases[] = {
        {{}, {L::enUS}},
        {{"pt-BR", "en-GB"}, {L::enUS, L::ptBR}},
        // The order of preference does not matter: the result follows the order of the eight.
        {{"fr-CA", "de-CH"}, {L::enUS, L::deDE, L::frFR}},
        {{"ja"}, {L::enUS}},
        {{"ja-JP", "es-MX", "it"}, {L::enUS, L::esES, L::itIT}},
        {{"pt-PT"}, {L::enUS, L::ptBR}},
        {{"de", "de-AT", "DE_ch"}, {L::enUS, L::deDE}},
        {{"fr_FR.UTF-8", "it_IT@euro"}, {L::enUS, L::frFR, L::itIT}},
        // Norwegian: either written form, or the macrolanguage, is Bokmål.
        {{"no"}, {L::enUS, L::nbNO}},
        {{"nn-NO"}, {L::enUS, L::nbNO}},
        {{"nb"}, {L::enUS, L::nbNO}},
        {{"zh-Hans-CN", "sv", "C", ""}, {L::enUS}},
        // At most five, the first of the eight's order, whatever the preference order.
        {{"pt-BR", "pl-PL", "nb-NO", "it-IT", "fr-FR", "es-ES", "de-DE"}, {L::enUS, L::deDE, L::esES, L::frFR, L::itIT}},
        {{"pt-BR", "pl-PL", "nb-NO", "it-IT", "fr-FR", "es-ES", "de-DE", "en-US"},
         {L::enUS, L::deDE, L::esES, L::frFR, L::itIT}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(initialLanguages(c.preferred), c.languages) << c.preferred.join(' ').toStdString();
}

TEST(TranscriptionLocale, RawTextsRoundTripAndNothingElseIsALocale)
{
    for (L l : allTranscriptionLocales)
        EXPECT_EQ(transcriptionLocaleFromRaw(rawValue(l)), l);
    EXPECT_EQ(transcriptionLocaleFromRaw("en-us"), std::nullopt);
    EXPECT_EQ(transcriptionLocaleFromRaw(""), std::nullopt);
}

TEST(TranscriptionLocale, TheEngineLocaleOfALanguageInTheUsersRegion)
{
    const std::optional<QString> none;
    const struct {
        L language;
        std::optional<QString> region;
        const char* identifier; // nullptr: no locale
    } cases[] = {
        {L::deDE, "AT", "de-AT"},
        {L::deDE, "CH", "de-CH"},
        {L::deDE, "LI", "de-DE"},
        {L::deDE, none, "de-DE"},
        {L::deDE, "at", "de-DE"}, // the region is taken as given
        {L::frFR, "CA", "fr-CA"},
        {L::frFR, "BE", "fr-BE"},
        {L::frFR, "LU", "fr-FR"},
        {L::itIT, "CH", "it-CH"},
        {L::nbNO, "NO", "nb-NO"},
        {L::nbNO, "SE", "nb-NO"},
        {L::plPL, "DE", "pl-PL"},
        // Spanish: the four variants of the engines first, then Latin America as Mexico.
        {L::esES, "MX", "es-MX"},
        {L::esES, "CL", "es-CL"},
        {L::esES, "US", "es-US"},
        {L::esES, "AR", "es-MX"},
        {L::esES, "VE", "es-MX"},
        {L::esES, "FR", "es-ES"},
        {L::esES, none, "es-ES"},
        {L::ptBR, "BR", "pt-BR"},
        {L::ptBR, "PT", "pt-PT"},
        {L::ptBR, "AO", "pt-PT"},
        {L::ptBR, "TL", "pt-PT"},
        {L::ptBR, "US", "pt-BR"},
        {L::enUS, "GB", "en-US"},
        {L::enUS, "US", "en-US"},
        {L::enUS, none, "en-US"},
        {L::automatic, "DE", nullptr},
        {L::automatic, none, nullptr},
    };
    for (const auto& c : cases) {
        const std::optional<Locale> made = locale(c.language, c.region);
        const std::string what = rawValue(c.language).toStdString() + " in " + c.region.value_or("none").toStdString();
        if (!c.identifier) {
            EXPECT_EQ(made, std::nullopt) << what;
            continue;
        }
        ASSERT_TRUE(made) << what;
        EXPECT_EQ(made->identifier(), QString::fromUtf8(c.identifier)) << what;
    }
}

TEST(TranscriptionLocale, RawTextsAreCaseSensitiveAndNamesAreNoRawTexts)
{
    for (const char* raw : {"EN-US", "pt-br", "pt_BR", "de_DE", "Deutsch", "German", "Auto", " auto", "auto "})
        EXPECT_EQ(transcriptionLocaleFromRaw(QString::fromUtf8(raw)), std::nullopt) << raw;
    EXPECT_EQ(transcriptionLocaleFromRaw("pt-BR"), L::ptBR);
    EXPECT_EQ(transcriptionLocaleFromRaw("auto"), L::automatic);
}

TEST(TranscriptionLocale, EachLanguageIsShownByItsOwnName)
{
    const QStringList names{"Auto", "English", "Deutsch", "Español", "Français", "Italiano", "Norsk", "Polski", "Português"};
    for (size_t i = 0; i < allTranscriptionLocales.size(); ++i)
        EXPECT_EQ(languageName(allTranscriptionLocales[i]), names.at(qsizetype(i)));
}

TEST(Locale, ReadsLanguageAndRegionFromTheIdentifier)
{
    const struct {
        const char* given;
        const char* identifier;
        const char* language;
        const char* region;
    } cases[] = {
        {"de-AT", "de-AT", "de", "AT"},
        {"de_AT.UTF-8@euro", "de-AT", "de", "AT"},
        {"fr_CA.utf8", "fr-CA", "fr", "CA"},
        {"zh-Hans-CN", "zh-Hans-CN", "zh", "CN"},
        {"es-419", "es-419", "es", "419"},
        {"sr-Latn", "sr-Latn", "sr", ""},
        {"nn", "nn", "nn", ""},
        {"EN-gb", "EN-gb", "en", "GB"},
        {"en-US-u-ca-gregory", "en-US-u-ca-gregory", "en", "US"},
        {"de-1996", "de-1996", "de", ""}, // a variant, not a region
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        const Locale l{QString::fromUtf8(c.given)};
        EXPECT_EQ(l.identifier(), QString::fromUtf8(c.identifier)) << c.given;
        EXPECT_EQ(l.languageCode(), QString::fromUtf8(c.language)) << c.given;
        EXPECT_EQ(l.regionCode(), QString::fromUtf8(c.region)) << c.given;
    }
}
