#pragma once
// The On screen rules' regular expressions: ICU patterns (Unicode \d, \s, \b; "." stops at a line
// break) compiled once and matched on Qt strings without copies. Used inside this folder only.

#include <QString>
#include <QStringView>

#include <unicode/regex.h>

#include <memory>
#include <optional>
#include <vector>

namespace OnScreenText {

class Pattern {
public:
    enum Flag : unsigned { caseSensitive = 0, ignoringCase = 1 };

    // One match: whole match first, then each group (null when the group took no part).
    struct Match {
        qsizetype start = 0;
        qsizetype end = 0;
        std::vector<QString> groups;
    };

    explicit Pattern(QStringView pattern, unsigned flags = caseSensitive);

    // Every match, left to right, without overlaps.
    std::vector<Match> findAll(QStringView text) const;
    // The leftmost match.
    std::optional<Match> find(QStringView text) const;
    // A match that covers the whole text.
    std::optional<Match> whole(QStringView text) const;
    bool contains(QStringView text) const { return find(text).has_value(); }
    // The text with every match replaced by `with` (ICU's "$1" stands for a group).
    QString replaced(QStringView text, QStringView with) const;

private:
    std::unique_ptr<icu::RegexPattern> m_pattern;
};

} // namespace OnScreenText
