#include "platform/text/text_pattern.h"

#include "platform/text/unicode_text.h"

#include <unicode/regex.h>

namespace platform::text {
namespace {

// A matcher over `input` with the pattern's time limit; none when ICU cannot make one.
std::unique_ptr<icu::RegexMatcher> matcherFor(const icu::RegexPattern& pattern, const icu::UnicodeString& input,
                                              int timeLimitSteps)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(input, status));
    if (U_FAILURE(status))
        return nullptr;
    if (timeLimitSteps > 0)
        matcher->setTimeLimit(timeLimitSteps, status);
    return U_SUCCESS(status) ? std::move(matcher) : nullptr;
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

void noteTimeOut(UErrorCode status, bool* timedOut)
{
    if (timedOut)
        *timedOut = status == U_REGEX_TIME_OUT;
}

// The match that `step` finds with a fresh matcher over the text, or none.
template <typename Step>
std::optional<TextPattern::Match> matchWith(const icu::RegexPattern* pattern, int timeLimitSteps, QStringView text,
                                            bool* timedOut, Step step)
{
    noteTimeOut(U_ZERO_ERROR, timedOut);
    if (!pattern)
        return std::nullopt;
    const icu::UnicodeString input = icuAlias(text);
    const auto matcher = matcherFor(*pattern, input, timeLimitSteps);
    if (!matcher)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const bool found = step(*matcher, status);
    noteTimeOut(status, timedOut);
    if (!found || U_FAILURE(status))
        return std::nullopt;
    return matchOf(*matcher, text);
}

} // namespace

TextPattern::TextPattern(QStringView pattern, unsigned flags, int timeLimitSteps)
    : m_timeLimitSteps(timeLimitSteps)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parse{};
    const uint32_t icuFlags = (flags & ignoringCase) ? UREGEX_CASE_INSENSITIVE : 0;
    m_pattern.reset(icu::RegexPattern::compile(icuAlias(pattern), icuFlags, parse, status));
    if (U_FAILURE(status))
        m_pattern.reset();
}

TextPattern::~TextPattern() = default;

std::optional<TextPattern::Match> TextPattern::find(QStringView text, qsizetype from, bool* timedOut) const
{
    if (from < 0 || from > text.size())
        return std::nullopt;
    return matchWith(m_pattern.get(), m_timeLimitSteps, text, timedOut,
                     [from](icu::RegexMatcher& m, UErrorCode& status) { return m.find(int64_t(from), status); });
}

std::vector<TextPattern::Match> TextPattern::findAll(QStringView text, bool* timedOut) const
{
    noteTimeOut(U_ZERO_ERROR, timedOut);
    std::vector<Match> out;
    if (!m_pattern)
        return out;
    const icu::UnicodeString input = icuAlias(text);
    const auto matcher = matcherFor(*m_pattern, input, m_timeLimitSteps);
    if (!matcher)
        return out;
    UErrorCode status = U_ZERO_ERROR;
    while (matcher->find(status) && U_SUCCESS(status))
        out.push_back(matchOf(*matcher, text));
    noteTimeOut(status, timedOut);
    return U_SUCCESS(status) ? out : std::vector<Match>{};
}

std::optional<TextPattern::Match> TextPattern::whole(QStringView text, bool* timedOut) const
{
    return matchWith(m_pattern.get(), m_timeLimitSteps, text, timedOut,
                     [](icu::RegexMatcher& m, UErrorCode& status) { return m.matches(status); });
}

QString TextPattern::replaced(QStringView text, QStringView with, bool* timedOut) const
{
    noteTimeOut(U_ZERO_ERROR, timedOut);
    if (!m_pattern)
        return text.toString();
    const icu::UnicodeString input = icuAlias(text);
    const auto matcher = matcherFor(*m_pattern, input, m_timeLimitSteps);
    if (!matcher)
        return text.toString();
    // The loop of find and append rather than replaceAll(), which drops a time-out.
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString replacement = icuAlias(with);
    icu::UnicodeString out;
    while (matcher->find(status) && U_SUCCESS(status))
        matcher->appendReplacement(out, replacement, status);
    if (U_SUCCESS(status))
        matcher->appendTail(out);
    noteTimeOut(status, timedOut);
    return U_SUCCESS(status) ? fromIcu(out) : text.toString();
}

} // namespace platform::text
