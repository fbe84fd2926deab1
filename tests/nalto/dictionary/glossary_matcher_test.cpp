#include "nalto/dictionary/glossary_matcher.h"

#include <gtest/gtest.h>

using Entry = GlossaryMatcher::Entry;
using Repair = GlossaryMatcher::Repair;
using Span = GlossaryMatcher::Span;

TEST(GlossaryMatcher, FindsWholeWordOccurrencesWithoutOverlap)
{
    EXPECT_EQ(GlossaryMatcher::occurrences(u"Katie", u"Katie, Katies and Katie2 met Katie."),
              (std::vector<Span>{{0, 5}, {29, 34}}));
    EXPECT_EQ(GlossaryMatcher::occurrences(u"aa", u"aa aaa aa"), (std::vector<Span>{{0, 2}, {7, 9}}));
    EXPECT_TRUE(GlossaryMatcher::occurrences(u"", u"text").empty());
    // Composed and decomposed accents are the same character; positions count characters.
    EXPECT_EQ(GlossaryMatcher::occurrences(u"Zo\u00EB", u"e\u0301 Zoe\u0308!"), (std::vector<Span>{{2, 5}}));
}

TEST(GlossaryMatcher, RebasesRepairsAcrossAnEdit)
{
    const std::vector<Repair> katie{{"Katie", "Kady", 0}};
    struct Case {
        const char16_t* from;
        const char16_t* to;
        std::vector<Repair> kept;
    };
    const Case cases[] = {
        {u"I met Katie today", u"I met Katie yesterday", {{"Katie", "Kady", 0}}},
        {u"I met Katie today", u"We met Katie today", {{"Katie", "Kady", 0}}},
        {u"I met Katie today", u"Katie: I met Katie today", {{"Katie", "Kady", 1}}},
        {u"I met Katie.", u"I met Katie!", {}},
        {u"I met Katie today", u"I met Kate today", {}},
        {u"I met Katie", u"I met Katie", katie},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GlossaryMatcher::rebase(katie, QStringView(c.from), QStringView(c.to)), c.kept)
            << QString::fromUtf16(c.to).toStdString();

    // A repair whose occurrence is not in the old text is dropped; an empty list stays empty.
    EXPECT_TRUE(GlossaryMatcher::rebase({{"Katie", "Kady", 3}}, u"I met Katie", u"You met Katie").empty());
    EXPECT_TRUE(GlossaryMatcher::rebase({}, u"a", u"b").empty());
}

TEST(GlossaryMatcher, ReadsAndWritesAnEntryLine)
{
    const struct {
        const char16_t* line;
        std::optional<Entry> entry;
        QString written;
    } cases[] = {
        {u"Anna = Ana | Anne", Entry("Anna", {"Ana", "Anne"}), "Anna = Ana | Anne"},
        {u" \t Anna\t ", Entry("Anna", {}), "Anna"},
        {u"Anna=Ana", Entry("Anna", {"Ana"}), "Anna = Ana"},
        // Empty pieces, the term itself and repeats drop out, ignoring case; the first spelling stays.
        {u"Anna = | anna | ANNE | Anne |  ", Entry("Anna", {"ANNE"}), "Anna = ANNE"},
        {u"Anna =", Entry("Anna", {}), "Anna"},
        {u"Anne Marie = Annmarie |Anne-Marie", Entry("Anne Marie", {"Annmarie", "Anne-Marie"}), {}},
        {u"= Ana", std::nullopt, {}},
        {u" \t = Ana", std::nullopt, {}},
        {u"Anna = Ana = Anne", std::nullopt, {}},
        {u"", std::nullopt, {}},
    };
    for (const auto& c : cases) {
        const auto entry = Entry::fromLine(c.line);
        EXPECT_EQ(entry, c.entry) << QString::fromUtf16(c.line).toStdString();
        if (entry && !c.written.isNull()) {
            EXPECT_EQ(entry->line(), c.written);
        }
    }
    // Made from a term and heard forms directly, the same rule holds.
    EXPECT_EQ(Entry("Bob", {"Rob", "", "rob", "bob", "Bobby"}).aliases, (QStringList{"Rob", "Bobby"}));
}
