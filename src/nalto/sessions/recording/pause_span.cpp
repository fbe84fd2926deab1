#include "nalto/sessions/recording/pause_span.h"

#include <QHashFunctions>

#include <algorithm>

std::vector<PauseSpan> PauseSpan::spans(const QList<double>& offsets, std::optional<double> duration)
{
    std::vector<PauseSpan> result;
    qsizetype i = 0;
    for (; i + 1 < offsets.size(); i += 2)
        result.push_back({offsets[i], std::max(offsets[i], offsets[i + 1])});
    if (i < offsets.size() && duration)
        result.push_back({offsets[i], std::max(offsets[i], *duration)});
    return result;
}

size_t qHash(const PauseSpan& span, size_t seed)
{
    return qHashMulti(seed, span.start, span.end);
}
