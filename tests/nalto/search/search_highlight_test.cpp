#include "nalto/search/search_highlight.h"

#include <gtest/gtest.h>

using SearchHighlight::Highlight;

namespace {

QStringList pieces(QStringView text, const std::vector<TextRange>& ranges)
{
    QStringList out;
    for (const auto& r : ranges)
        out << text.sliced(r.start, r.end - r.start).toString();
    return out;
}

} // namespace

TEST(SearchHighlightFold, RemovesCaseMarksAndTheFiveLetters)
{
    const struct {
        const char16_t* text;
        const char16_t* folded;
    } cases[] = {
        {u"Łódź", u"lodz"},   {u"ŁÓDŹ", u"lodz"},     {u"Øystein", u"oystein"}, {u"Đakovo", u"dakovo"},
        {u"Ħamrun", u"hamrun"}, {u"Dİyarbakır", u"diyarbakir"}, {u"Straße", u"strasse"},
        {u"Crème Brûlée", u"creme brulee"}, {u"plain ascii TEXT", u"plain ascii text"},
        {u"e\u0301", u"e"},   {u"", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SearchHighlight::fold(c.text), QString::fromUtf16(c.folded)) << QString::fromUtf16(c.text).toStdString();
}

// The search in place answers as folding the text and searching it does, ASCII or not.
TEST(SearchHighlightFold, ContainsFoldedAnswersAsTheFoldedTextDoes)
{
    const struct {
        const char16_t* text;
        const char16_t* query;
    } cases[] = {
        {u"The Quarterly Review", u"quarterly"}, {u"The Quarterly Review", u"QUARTERLY rev"},
        {u"The Quarterly Review", u"quarterlies"}, {u"[Q3] budget_v2.pdf", u"_V2."},
        {u"Łódź office", u"lodz"},               {u"Lodz office", u"Łódź"},
        {u"STRASSE", u"straße"},                  {u"Straße", u"strasse"},
        {u"café", u"cafe"},                       {u"cafe", u"café"},
        {u"KELVIN", u"Kelvin"},              {u"", u"a"},
    };
    for (const auto& c : cases) {
        const QString folded = SearchHighlight::fold(QString::fromUtf16(c.query));
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(SearchHighlight::containsFolded(text, folded), SearchHighlight::fold(text).contains(folded))
            << text.toStdString() << " / " << QString::fromUtf16(c.query).toStdString();
    }
}

TEST(SearchHighlightRanges, MapsMatchesBackToWholeCharacters)
{
    const QString text = "Meeting in Łódź";
    EXPECT_EQ(pieces(text, SearchHighlight::ranges(u"lodz", text)), QStringList{"Łódź"});
    // Non-overlapping, left to right.
    EXPECT_EQ(SearchHighlight::ranges(u"aa", u"aaaa"), (std::vector<TextRange>{{0, 2}, {2, 4}}));
    EXPECT_EQ(SearchHighlight::ranges(u"aa", u"aaaa", 1), (std::vector<TextRange>{{0, 2}}));
    // "ß" folds to two characters: a match of one of them covers the whole "ß".
    const QString street = "Große Straße";
    EXPECT_EQ(pieces(street, SearchHighlight::ranges(u"s", street)), (QStringList{"ß", "S", "ß"}));
    EXPECT_EQ(pieces(street, SearchHighlight::ranges(u"sse", street)), (QStringList{"ße", "ße"}));
    // A decomposed accent is part of its letter's character.
    const QString decomposed = QString::fromUtf16(u"cafe\u0301 noir");
    EXPECT_EQ(pieces(decomposed, SearchHighlight::ranges(u"CAFÉ", decomposed)), QStringList{QString::fromUtf16(u"cafe\u0301")});
    // A match must end between characters of the folded text.
    EXPECT_TRUE(SearchHighlight::ranges(u"e", u"👩\u200D💻").empty());
}

// A text folded once answers every query as the text itself does.
TEST(SearchHighlightRanges, AFoldedTextFindsAsItsText)
{
    struct Case {
        const char16_t* text;
        const char16_t* query;
    };
    const Case cases[] = {
        {u"Meeting in Łódź", u"lodz"}, {u"aaaa", u"aa"},          {u"Große Straße", u"s"},
        {u"Große Straße", u"sse"},     {u"cafe\u0301 noir", u"CAFÉ"}, {u"👩\u200D💻", u"e"},
        {u"the road map", u"roa"},     {u"", u"a"},             {u"nothing here", u""},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        const auto folded = SearchHighlight::FoldedText::of(text);
        EXPECT_EQ(SearchHighlight::ranges(c.query, folded), SearchHighlight::ranges(c.query, text))
            << text.toStdString() << " / " << QString::fromUtf16(c.query).toStdString();
        EXPECT_EQ(SearchHighlight::ranges(c.query, folded, 1), SearchHighlight::ranges(c.query, text, 1));
    }
}

TEST(SearchHighlightCharacters, CountsWhatTheBoundariesBound)
{
    const struct {
        const char16_t* text;
        qsizetype characters;
    } cases[] = {
        {u"", 0},
        {u"plain words", 11},
        {u"two\r\nlines", 9},  // a carriage return and line feed are one character
        {u"lone\rreturn", 11},
        {u"cafe\u0301", 4},     // a decomposed mark joins its letter
        {u"caf\u00e9", 4},
        {u"a\U0001F600b", 3},   // beyond the BMP
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(SearchHighlight::characterCount(text), c.characters) << text.toStdString();
        EXPECT_EQ(SearchHighlight::characterCount(text), qsizetype(SearchHighlight::characterBoundaries(text).size()) - 1)
            << text.toStdString();
    }
}

TEST(SearchHighlightRanges, FindsNothingForEmptyQueriesAndLimits)
{
    EXPECT_TRUE(SearchHighlight::ranges(u"", u"abc").empty());
    EXPECT_TRUE(SearchHighlight::ranges(u"\u0301", u"abc").empty()); // folds to nothing
    EXPECT_TRUE(SearchHighlight::ranges(u"a", u"abc", 0).empty());
    EXPECT_TRUE(SearchHighlight::ranges(u"a", u"abc", -3).empty());
    EXPECT_TRUE(SearchHighlight::ranges(u"xyz", u"abc").empty());
}

TEST(SearchHighlightHighlighted, MarksTheCurrentMatchOnly)
{
    const QString text = "alpha beta alpha";
    const std::vector<Highlight> none = SearchHighlight::highlighted(text, u"alpha", std::nullopt);
    EXPECT_EQ(none, (std::vector<Highlight>{{{0, 5}, Highlight::Style::match}, {{11, 16}, Highlight::Style::match}}));
    EXPECT_EQ(SearchHighlight::highlighted(text, u"alpha", 1),
              (std::vector<Highlight>{{{0, 5}, Highlight::Style::match}, {{11, 16}, Highlight::Style::current}}));
    EXPECT_EQ(SearchHighlight::highlighted(text, u"alpha", 2), none);
    EXPECT_TRUE(SearchHighlight::highlighted(text, u"", 0).empty());
}

TEST(SearchHighlightBlocks, CountsMatchesPerBlockAsShown)
{
    const std::vector<std::int64_t> entries = SearchHighlight::matchBlocks({"Alpha alpha", "beta", "**ALPHA**"}, u"alpha");
    EXPECT_EQ(entries, (std::vector<std::int64_t>{0, 0, 2}));
    EXPECT_EQ(SearchHighlight::spot(entries, 0), (SearchHighlight::Spot{0, 0}));
    EXPECT_EQ(SearchHighlight::spot(entries, 1), (SearchHighlight::Spot{0, 1}));
    EXPECT_EQ(SearchHighlight::spot(entries, 2), (SearchHighlight::Spot{2, 0}));
    EXPECT_TRUE(SearchHighlight::matchBlocks({}, u"alpha").empty());
    EXPECT_TRUE(SearchHighlight::matchBlocks({"alpha"}, u"").empty());

    EXPECT_EQ(SearchHighlight::summaryBlocks(u"## Overview\nA para\n- b1\n- b2\n## Empty\n"),
              (QStringList{"A para", "b1", "b2"}));
    EXPECT_TRUE(SearchHighlight::summaryBlocks(u"").isEmpty());
}

TEST(SHA256Digest, WritesLowercaseHex)
{
    const QString abc = SHA256Digest::of("abc").hexString();
    EXPECT_EQ(abc, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    SHA256Digest digest;
    digest.bytes[0] = 10;
    EXPECT_EQ(digest.hexString().size(), 64);
    EXPECT_TRUE(digest.hexString().startsWith("0a"));
}
