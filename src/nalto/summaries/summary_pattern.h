#pragma once
// The summaries' regular expressions: ICU patterns compiled once, each match run with a time limit.
// What they read is model output, so a pattern that backtracks too long on one line gives up, and
// the reader drops that line as it drops any line it cannot read. Used inside this folder only.

#include "platform/text/text_pattern.h"

// Thrown by a match that ran out of time; caught by the reader of the line it was matching.
struct PatternTimedOut {};

class SummaryPattern {
public:
    using Match = platform::text::TextPattern::Match;
    static constexpr unsigned caseSensitive = platform::text::TextPattern::caseSensitive;
    static constexpr unsigned ignoringCase = platform::text::TextPattern::ignoringCase;

    explicit SummaryPattern(QStringView pattern, unsigned flags = caseSensitive);

    // False when the pattern could not be built; such a pattern never matches.
    bool isValid() const { return m_pattern.isValid(); }

    // The leftmost match at or after `from`.
    std::optional<Match> find(QStringView text, qsizetype from = 0) const;
    // Every match, left to right, without overlaps.
    std::vector<Match> findAll(QStringView text) const;
    // A match that covers the whole text.
    std::optional<Match> whole(QStringView text) const;
    bool contains(QStringView text) const { return find(text).has_value(); }

private:
    platform::text::TextPattern m_pattern;
};

// A speaker token as every reader of tokens finds it: "@ME", "@S" and digits, or "@?", not followed
// by a letter, digit or "_". Patterns that find tokens embed this text.
inline constexpr char16_t speakerTokenPattern[] = u"@(?:ME|S\\d+|\\?)(?![\\p{L}\\p{N}_])";
