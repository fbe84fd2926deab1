#include "nalto/onscreen/on_screen_pattern.h"

#include "platform/text/unicode_text.h"

namespace OnScreenText {

namespace {

Pattern::Match matchOf(icu::RegexMatcher& matcher, UErrorCode& status)
{
    Pattern::Match match;
    match.start = matcher.start(status);
    match.end = matcher.end(status);
    for (int group = 0; group <= matcher.groupCount(); ++group)
        match.groups.push_back(matcher.start(group, status) < 0 ? QString()
                                                                : platform::text::fromIcu(matcher.group(group, status)));
    return match;
}

} // namespace

Pattern::Pattern(QStringView pattern, unsigned flags)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    m_pattern.reset(icu::RegexPattern::compile(platform::text::icuAlias(pattern),
                                               (flags & ignoringCase) ? uint32_t(UREGEX_CASE_INSENSITIVE) : 0u, parseError, status));
    if (U_FAILURE(status))
        m_pattern.reset();
}

std::vector<Pattern::Match> Pattern::findAll(QStringView text) const
{
    std::vector<Match> out;
    if (!m_pattern)
        return out;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input = platform::text::icuAlias(text);
    std::unique_ptr<icu::RegexMatcher> matcher(m_pattern->matcher(input, status));
    if (U_FAILURE(status) || !matcher)
        return out;
    while (matcher->find(status) && U_SUCCESS(status))
        out.push_back(matchOf(*matcher, status));
    return U_SUCCESS(status) ? out : std::vector<Match>{};
}

std::optional<Pattern::Match> Pattern::whole(QStringView text) const
{
    if (!m_pattern)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input = platform::text::icuAlias(text);
    std::unique_ptr<icu::RegexMatcher> matcher(m_pattern->matcher(input, status));
    if (U_FAILURE(status) || !matcher || !matcher->matches(status) || U_FAILURE(status))
        return std::nullopt;
    Match match = matchOf(*matcher, status);
    if (U_FAILURE(status))
        return std::nullopt;
    return match;
}

std::optional<Pattern::Match> Pattern::find(QStringView text) const
{
    if (!m_pattern)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input = platform::text::icuAlias(text);
    std::unique_ptr<icu::RegexMatcher> matcher(m_pattern->matcher(input, status));
    if (U_FAILURE(status) || !matcher || !matcher->find(status) || U_FAILURE(status))
        return std::nullopt;
    Match match = matchOf(*matcher, status);
    if (U_FAILURE(status))
        return std::nullopt;
    return match;
}

QString Pattern::replaced(QStringView text, QStringView with) const
{
    if (!m_pattern)
        return text.toString();
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input = platform::text::icuAlias(text);
    std::unique_ptr<icu::RegexMatcher> matcher(m_pattern->matcher(input, status));
    if (U_FAILURE(status) || !matcher)
        return text.toString();
    const icu::UnicodeString out = matcher->replaceAll(platform::text::icuAlias(with), status);
    return U_SUCCESS(status) ? platform::text::fromIcu(out) : text.toString();
}

} // namespace OnScreenText
