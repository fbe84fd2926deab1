#include "nalto/summaries/summary_pattern.h"

#include "platform/text/unicode_text.h"

#include <unicode/regex.h>

namespace nalto::summaries {
namespace {

// In the match engine's steps, a few milliseconds each: far more than any line a model writes needs.
constexpr int32_t timeLimitSteps = 200;

std::unique_ptr<icu::RegexMatcher> matcherFor(const icu::RegexPattern& pattern, const icu::UnicodeString& input)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(input, status));
    if (U_FAILURE(status))
        return nullptr;
    matcher->setTimeLimit(timeLimitSteps, status);
    return matcher;
}

TextPattern::Match matchOf(const icu::RegexMatcher& matcher, QStringView text)
{
    UErrorCode status = U_ZERO_ERROR;
    TextPattern::Match m;
    m.start = matcher.start(status);
    m.end = matcher.end(status);
    const int32_t count = matcher.groupCount();
    m.groups.reserve(std::size_t(count) + 1);
    for (int32_t g = 0; g <= count; ++g) {
        status = U_ZERO_ERROR;
        const int32_t start = matcher.start(g, status);
        const int32_t end = matcher.end(g, status);
        if (U_FAILURE(status) || start < 0)
            m.groups.emplace_back();
        else
            m.groups.push_back(text.sliced(start, end - start).toString());
    }
    return m;
}

void throwOnTimeOut(UErrorCode status)
{
    if (status == U_REGEX_TIME_OUT)
        throw PatternTimedOut{};
}

// The match that `step` finds with a fresh matcher over the text, or none.
template <typename Step>
std::optional<TextPattern::Match> matchWith(const icu::RegexPattern* pattern, QStringView text, Step step)
{
    if (!pattern)
        return std::nullopt;
    const icu::UnicodeString input = platform::text::icuAlias(text);
    const auto matcher = matcherFor(*pattern, input);
    if (!matcher)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const bool found = step(*matcher, status);
    throwOnTimeOut(status);
    if (!found || U_FAILURE(status))
        return std::nullopt;
    return matchOf(*matcher, text);
}

} // namespace

TextPattern::TextPattern(QStringView pattern, unsigned flags)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parse{};
    const uint32_t icuFlags = (flags & ignoringCase) ? UREGEX_CASE_INSENSITIVE : 0;
    m_pattern.reset(icu::RegexPattern::compile(platform::text::icuAlias(pattern), icuFlags, parse, status));
    if (U_FAILURE(status))
        m_pattern.reset();
}

TextPattern::~TextPattern() = default;

std::optional<TextPattern::Match> TextPattern::find(QStringView text, qsizetype from) const
{
    return matchWith(m_pattern.get(), text,
                     [from](icu::RegexMatcher& m, UErrorCode& status) { return m.find(int64_t(from), status); });
}

std::vector<TextPattern::Match> TextPattern::findAll(QStringView text) const
{
    std::vector<Match> out;
    if (!m_pattern)
        return out;
    const icu::UnicodeString input = platform::text::icuAlias(text);
    const auto matcher = matcherFor(*m_pattern, input);
    if (!matcher)
        return out;
    UErrorCode status = U_ZERO_ERROR;
    while (matcher->find(status) && U_SUCCESS(status))
        out.push_back(matchOf(*matcher, text));
    throwOnTimeOut(status);
    return out;
}

std::optional<TextPattern::Match> TextPattern::whole(QStringView text) const
{
    return matchWith(m_pattern.get(), text, [](icu::RegexMatcher& m, UErrorCode& status) { return m.matches(status); });
}

} // namespace nalto::summaries
