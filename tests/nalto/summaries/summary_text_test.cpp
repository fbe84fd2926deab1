#include "nalto/summaries/summary_text.h"

#include <gtest/gtest.h>


TEST(SummaryTextSections, SplitsParagraphsAndBulletsUnderHeadings)
{
    const auto sections = SummaryText::sections(u"Intro line\n\n## Overview\nFirst para\n  Second para\t\n- one\n* two\n"
                                                u"- three\n## Decisions\n### not a heading\n##\n");
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(sections[0], (SummaryText::Section{QString(), {"Intro line"}, {}}));
    EXPECT_EQ(sections[1], (SummaryText::Section{"Overview", {"First para", "Second para"}, {"one", "two", "three"}}));
    EXPECT_EQ(sections[2], (SummaryText::Section{"Decisions", {"### not a heading", "##"}, {}}));
    EXPECT_TRUE(SummaryText::sections(u"").empty());
}

TEST(SummaryTextSections, DropsBulletsThatOnlySayNone)
{
    const struct {
        const char16_t* bullet;
        bool kept;
    } cases[] = {
        {u"None", false},         {u"none.", false},       {u"N/A", false},
        {u"brak", false},         {u"Nie ma", false},      {u"- none", false},
        {u"Action items: none", false},                    {u"Owner – None.", false},
        {u"None of the above was agreed", true},           {u"Ana will send the deck", true},
        {u"", false},
    };
    for (const auto& c : cases) {
        const auto sections = SummaryText::sections(QStringLiteral("## A\n- ") + QString::fromUtf16(c.bullet));
        ASSERT_EQ(sections.size(), 1u);
        EXPECT_EQ(sections[0].bullets.size(), c.kept ? 1u : 0u) << QString::fromUtf16(c.bullet).toStdString();
    }
}

TEST(SummaryTextAttributed, KeepsTheShownCharactersOfInlineMarkdown)
{
    const struct {
        const char16_t* line;
        const char16_t* shown;
    } cases[] = {
        {u"**Ana** will send the deck", u"Ana will send the deck"},
        {u"*soon* and _later_", u"soon and later"},
        {u"use `a*b*c` here", u"use a*b*c here"},
        {u"see [the plan](https://example.com/p \"t\")", u"see the plan"},
        {u"mail <https://example.com>", u"mail https://example.com"},
        {u"2 * 3 * 4", u"2 * 3 * 4"},
        {u"snake_case_name", u"snake_case_name"},
        {u"\\*not emphasis\\*", u"*not emphasis*"},
        {u"# Heading stays", u"# Heading stays"},
        {u"- dash stays", u"- dash stays"},
        {u"[not a link] (x)", u"[not a link] (x)"},
        {u"**unclosed", u"**unclosed"},
        {u"  spaced  ", u"  spaced  "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SummaryText::attributed(c.line).text, QString::fromUtf16(c.shown)) << QString::fromUtf16(c.line).toStdString();
}

TEST(SummaryTextAttributed, MarksStrongEmphasisAndCode)
{
    const StyledText styled = SummaryText::attributed(u"**Ana** said *so* in `code`");
    EXPECT_EQ(styled.text, "Ana said so in code");
    ASSERT_EQ(styled.runs.size(), 3u);
    EXPECT_EQ(styled.runs[0], (StyledText::Run{0, 3, StyledText::Strong}));
    EXPECT_EQ(styled.runs[1], (StyledText::Run{9, 11, StyledText::Emphasis}));
    EXPECT_EQ(styled.runs[2], (StyledText::Run{15, 19, StyledText::Code}));
}
