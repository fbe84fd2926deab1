#include "nalto/live/language_candidates.h"

#include <algorithm>

namespace {

constexpr size_t mostLiveLanguages = 3;

} // namespace

std::vector<TranscriptionLocale> candidateLanguages(const std::vector<TranscriptionLocale>& languages,
                                                    TranscriptionLocale first)
{
    std::vector<TranscriptionLocale> fixed;
    std::copy_if(languages.begin(), languages.end(), std::back_inserter(fixed),
                 [](TranscriptionLocale l) { return l != TranscriptionLocale::automatic; });
    if (std::find(fixed.begin(), fixed.end(), first) == fixed.end())
        return fixed;
    std::vector<TranscriptionLocale> ordered{first};
    std::copy_if(fixed.begin(), fixed.end(), std::back_inserter(ordered),
                 [first](TranscriptionLocale l) { return l != first; });
    return ordered;
}

TranscriptionLocale startLanguage(TranscriptionLocale chosen, const std::vector<TranscriptionLocale>& languages,
                                  TranscriptionLocale usual)
{
    if (chosen != TranscriptionLocale::automatic)
        return chosen;
    const std::vector<TranscriptionLocale> candidates = candidateLanguages(languages, usual);
    return candidates.empty() ? TranscriptionLocale::enUS : candidates.front();
}

std::vector<TranscriptionLocale> liveLanguages(const std::vector<TranscriptionLocale>& languages,
                                               TranscriptionLocale first)
{
    std::vector<TranscriptionLocale> candidates = candidateLanguages(languages, first);
    if (candidates.size() > mostLiveLanguages)
        candidates.resize(mostLiveLanguages);
    return candidates;
}
