#pragma once
// Regular expressions over Qt strings: ICU patterns (Unicode \d, \s, \b; "." stops at a line break)
// compiled once and matched without copying the text. A const pattern may be used from any thread.

#include <QString>
#include <QStringView>

#include <unicode/uversion.h>

#include <memory>
#include <optional>
#include <vector>

U_NAMESPACE_BEGIN
class RegexPattern;
U_NAMESPACE_END

namespace platform::text {

class TextPattern {
public:
    enum Flag : unsigned { caseSensitive = 0, ignoringCase = 1 };

    // One match: whole match first, then each group (null when the group took no part).
    struct Match {
        qsizetype start = 0;
        qsizetype end = 0;
        std::vector<QString> groups;
        const QString& operator[](std::size_t i) const { return groups[i]; }
    };

    // `timeLimitSteps` bounds the work of each match in the match engine's steps (a few milliseconds
    // each); 0 sets no bound. A match that runs out of time finds nothing and sets `*timedOut`.
    explicit TextPattern(QStringView pattern, unsigned flags = caseSensitive, int timeLimitSteps = 0);
    ~TextPattern();
    TextPattern(const TextPattern&) = delete;
    TextPattern& operator=(const TextPattern&) = delete;

    // False when the pattern could not be built; such a pattern never matches and replaces nothing.
    bool isValid() const { return m_pattern != nullptr; }

    // The leftmost match at or after `from`.
    std::optional<Match> find(QStringView text, qsizetype from = 0, bool* timedOut = nullptr) const;
    // Every match, left to right, without overlaps; none at all when a match runs out of time.
    std::vector<Match> findAll(QStringView text, bool* timedOut = nullptr) const;
    // A match that covers the whole text.
    std::optional<Match> whole(QStringView text, bool* timedOut = nullptr) const;
    bool contains(QStringView text) const { return find(text).has_value(); }
    // The text with every match replaced by `with` ("$1" stands for a group); the text unchanged when
    // a match runs out of time.
    QString replaced(QStringView text, QStringView with, bool* timedOut = nullptr) const;

private:
    std::unique_ptr<icu::RegexPattern> m_pattern;
    int m_timeLimitSteps = 0;
};

} // namespace platform::text
