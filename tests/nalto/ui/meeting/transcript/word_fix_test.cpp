// The word fix's text operations: a selection trimmed in UTF-16 units, the dictionary line a fix
// adds (with or without the words as heard) and a replacement put in place.

#include "nalto/ui/meeting/transcript/word_fix.h"

#include <gtest/gtest.h>

#include <optional>

using namespace nalto::ui;
using WordFix::Range;

namespace nalto::ui::WordFix {
void PrintTo(const DictionaryLine& line, std::ostream* out)
{
    *out << '"' << line.line.toStdString() << '"' << (line.namesHeard ? " naming the heard form" : " alone");
}
void PrintTo(const Range& range, std::ostream* out)
{
    *out << '{' << range.location << ", " << range.length << '}';
}
} // namespace nalto::ui::WordFix

namespace {

struct TrimCase {
    const char* name;
    QString text;
    Range range;
    std::optional<Range> trimmed;
};

TEST(WordFixTrimmedRange, Cases)
{
    const QString emoji = QStringLiteral("\U0001F600"); // two UTF-16 units
    const std::vector<TrimCase> cases{
        {"no location", "ack me", {Range::notFound, 3}, std::nullopt},
        {"a location at the length", "ack me", {6, 0}, std::nullopt},
        {"a location past the length", "ack me", {7, 1}, std::nullopt},
        {"spaces and line breaks only", "a  \n\u2028\t b", {1, 6}, std::nullopt},
        {"an empty range", "ack me", {2, 0}, std::nullopt},
        {"a range past the end is cut first", "say ack me  ", {4, 40}, Range{4, 6}},
        {"the two-spaces word", "so  ack \nmore", {2, 7}, Range{4, 3}},
        {"no-break and ideographic spaces", QStringLiteral("\u00A0ack\u3000"), {0, 5}, Range{1, 3}},
        {"already trimmed", "ack me", {0, 6}, Range{0, 6}},
        {"an emoji at the start", " " + emoji + " ok", {1, 5}, Range{1, 5}},
        {"an emoji at the end", "ok " + emoji + " ", {0, 6}, Range{0, 5}},
        // A selection that splits a pair keeps the half it ends on: it is no white space.
        {"half an emoji at the end", "ok " + emoji, {0, 4}, Range{0, 4}},
        {"half an emoji at the start", emoji + " ok", {1, 4}, Range{1, 4}},
    };
    for (const TrimCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WordFix::trimmedRange(c.range, c.text), c.trimmed);
    }
}

struct LineCase {
    const char* name;
    QString selected;
    QString replacement;
    std::optional<WordFix::DictionaryLine> line;
};

TEST(WordFixDictionaryLine, Cases)
{
    using Line = WordFix::DictionaryLine;
    const std::vector<LineCase> cases{
        {"separators only", "ack me", " = |, ; ", std::nullopt},
        {"empty", "ack me", "", std::nullopt},
        {"a comma between two words", "sequel light", "SQL, Lite", Line{"SQL Lite = sequel light", true}},
        {"separators taken out, spaces and tabs trimmed", "sequel light", "\t SQ|Li=te; ", Line{"SQLite = sequel light", true}},
        {"five words", "sequel light is my friend", "SQLite", Line{"SQLite", false}},
        {"four words", "the worst ear shire", "Worcestershire", Line{"Worcestershire = the worst ear shire", true}},
        {"common words only", "what about", "Whatabout", Line{"Whatabout", false}},
        {"equal folds", "Kube-ctl", "kubectl", Line{"kubectl", false}},
        {"equal folds with accents", "Zoe ann", "Zoë-Ann", Line{"Zoë-Ann", false}},
        {"similarity under 0.3", "zebra", "Acme", Line{"Acme", false}},
        {"the probe not repaired", "worst ear", "Worcester", Line{"Worcester = worst ear", true}},
        {"the probe repaired", "ack me", "Acme", Line{"Acme", false}},
        {"punctuation at the words' ends", "(worst ear).", "Worcester", Line{"Worcester = worst ear", true}},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WordFix::dictionaryLine(c.selected, c.replacement), c.line);
    }
}

TEST(WordFixReplacingRange, TrimsTheReplacementAndLeavesAnOverlongRangeAlone)
{
    const QString text = QStringLiteral("we use ack me daily");
    EXPECT_EQ(WordFix::replacingRange({7, 6}, QStringLiteral("  Acme \n"), text), "we use Acme daily");
    // The comma stays in the turn: only the dictionary's term loses it.
    EXPECT_EQ(WordFix::replacingRange({7, 6}, QStringLiteral("SQL, Lite"), text), "we use SQL, Lite daily");
    EXPECT_EQ(WordFix::replacingRange({0, 19}, QStringLiteral("x"), text), "x");
    EXPECT_EQ(WordFix::replacingRange({7, 13}, QStringLiteral("x"), text), text);
    EXPECT_EQ(WordFix::replacingRange({20, 0}, QStringLiteral("x"), text), text);
    EXPECT_EQ(WordFix::replacingRange({Range::notFound, 1}, QStringLiteral("x"), text), text);
    // Units, not characters: an emoji before the words counts two.
    const QString emoji = QStringLiteral("\U0001F600 ack");
    EXPECT_EQ(WordFix::replacingRange({3, 3}, QStringLiteral("Acme"), emoji), QStringLiteral("\U0001F600 Acme"));
}

} // namespace
