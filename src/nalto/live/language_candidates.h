#pragma once
// Which languages a meeting's language is looked for among, from the user's enabled languages and
// usual language: detection after the call chooses among candidateLanguages(), and the live preview
// starts in startLanguage() and runs liveLanguages() side by side while it detects. Pure functions,
// safe on any thread.

#include "nalto/model/transcription_locale.h"

#include <vector>

// `languages` without automatic, in their order (a language listed twice stays twice), with `first`
// moved to the front (every other occurrence of it dropped) when it is among them; `first` is never
// added.
std::vector<TranscriptionLocale> candidateLanguages(const std::vector<TranscriptionLocale>& languages,
                                                    TranscriptionLocale first);

// The language the live transcript starts in: the chosen language unless it is automatic; otherwise
// the first candidate with the usual language first, or English when there is none. Never automatic.
TranscriptionLocale startLanguage(TranscriptionLocale chosen, const std::vector<TranscriptionLocale>& languages,
                                  TranscriptionLocale usual);

// The candidates the live preview runs side by side: at most the first three.
std::vector<TranscriptionLocale> liveLanguages(const std::vector<TranscriptionLocale>& languages,
                                               TranscriptionLocale first);
