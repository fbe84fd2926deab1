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
