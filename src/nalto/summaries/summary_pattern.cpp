#include "nalto/summaries/summary_pattern.h"

namespace {

// In the match engine's steps, a few milliseconds each: far more than any line a model writes needs.
constexpr int timeLimitSteps = 200;

template <typename Found>
Found orThrow(Found found, bool timedOut)
{
    if (timedOut)
        throw PatternTimedOut{};
    return found;
}

} // namespace

SummaryPattern::SummaryPattern(QStringView pattern, unsigned flags)
    : m_pattern(pattern, flags, timeLimitSteps)
{
}

std::optional<SummaryPattern::Match> SummaryPattern::find(QStringView text, qsizetype from) const
{
    bool timedOut = false;
    auto found = m_pattern.find(text, from, &timedOut);
    return orThrow(std::move(found), timedOut);
}

std::vector<SummaryPattern::Match> SummaryPattern::findAll(QStringView text) const
{
    bool timedOut = false;
    auto found = m_pattern.findAll(text, &timedOut);
    return orThrow(std::move(found), timedOut);
}

std::optional<SummaryPattern::Match> SummaryPattern::whole(QStringView text) const
{
    bool timedOut = false;
    auto found = m_pattern.whole(text, &timedOut);
    return orThrow(std::move(found), timedOut);
}
