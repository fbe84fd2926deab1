// The languages detection chooses among, the live transcript's first language and the live lanes.
#include "nalto/live/language_candidates.h"

#include <gtest/gtest.h>

namespace {

using L = TranscriptionLocale;
using Languages = std::vector<L>;

std::string named(const Languages& languages)
{
    std::string out;
    for (L l : languages)
        out += rawValue(l).toStdString() + ' ';
    return out;
}

TEST(LanguageCandidates, TheFirstLanguageMovesToTheFrontWhenEnabled)
{
    const struct {
        Languages languages;
        L first;
        Languages candidates;
    } cases[] = {
        {{L::deDE, L::automatic, L::enUS, L::frFR}, L::enUS, {L::enUS, L::deDE, L::frFR}},
        {{L::deDE, L::automatic, L::enUS, L::frFR}, L::esES, {L::deDE, L::enUS, L::frFR}},
        {{}, L::enUS, {}},
        {{L::automatic}, L::enUS, {}},
        {{L::automatic}, L::automatic, {}},
        {{L::deDE, L::enUS}, L::automatic, {L::deDE, L::enUS}},
        // A language listed twice stays twice, unless it is the first, which comes once.
        {{L::deDE, L::frFR, L::deDE}, L::enUS, {L::deDE, L::frFR, L::deDE}},
        {{L::deDE, L::frFR, L::deDE}, L::deDE, {L::deDE, L::frFR}},
        {{L::enUS, L::deDE, L::esES, L::frFR, L::itIT}, L::itIT, {L::itIT, L::enUS, L::deDE, L::esES, L::frFR}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(candidateLanguages(c.languages, c.first), c.candidates) << named(c.languages) << "first " << named({c.first});
}

TEST(LanguageCandidates, TheLiveTranscriptStartsInAFixedLanguage)
{
    const struct {
        L chosen;
        Languages languages;
        L usual;
        L start;
    } cases[] = {
        {L::itIT, {L::deDE, L::enUS}, L::deDE, L::itIT},
        {L::itIT, {}, L::automatic, L::itIT},
        {L::automatic, {L::deDE, L::enUS}, L::enUS, L::enUS},
        {L::automatic, {L::deDE, L::enUS}, L::frFR, L::deDE},
        {L::automatic, {L::automatic, L::plPL}, L::enUS, L::plPL},
        {L::automatic, {}, L::deDE, L::enUS},
        {L::automatic, {L::automatic}, L::deDE, L::enUS},
    };
    for (const auto& c : cases)
        EXPECT_EQ(startLanguage(c.chosen, c.languages, c.usual), c.start) << named({c.chosen}) << named(c.languages);
}

TEST(LanguageCandidates, AtMostThreeRunLive)
{
    const struct {
        Languages languages;
        L first;
        Languages live;
    } cases[] = {
        {{L::enUS, L::deDE, L::esES, L::frFR}, L::frFR, {L::frFR, L::enUS, L::deDE}},
        {{L::enUS, L::deDE, L::esES}, L::esES, {L::esES, L::enUS, L::deDE}},
        {{L::enUS, L::automatic, L::deDE, L::esES}, L::itIT, {L::enUS, L::deDE, L::esES}},
        {{L::automatic, L::enUS, L::deDE, L::esES, L::frFR, L::itIT}, L::enUS, {L::enUS, L::deDE, L::esES}},
        {{L::deDE}, L::deDE, {L::deDE}},
        {{}, L::enUS, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(liveLanguages(c.languages, c.first), c.live) << named(c.languages) << "first " << named({c.first});
}

} // namespace
