#include "nalto/store/transcript_pager.h"

#include <gtest/gtest.h>

using namespace TranscriptPager;

TEST(TranscriptPager, FormatsConvertByRawText)
{
    EXPECT_EQ(rawValue(Format::markdown), QStringLiteral("markdown"));
    EXPECT_EQ(formatFromRaw(u"segments"), Format::segments);
    EXPECT_EQ(formatFromRaw(u"Markdown"), std::nullopt);
}

TEST(TranscriptPager, CursorsRoundTrip)
{
    EXPECT_EQ(cursor(Format::segments, 12), QStringLiteral("s12"));
    EXPECT_EQ(offset(cursor(Format::segments, 12), Format::segments, 13), 12);
    EXPECT_EQ(offset(u"m4", Format::markdown, 5), 4);
    EXPECT_EQ(offset(u"m9223372036854775806", Format::markdown, INT64_MAX), INT64_C(9223372036854775806));
}

TEST(TranscriptPager, RefusesEveryOtherCursor)
{
    const char16_t* refused[] = {
        u"s5",  u"m",   u"m0",  u"mx",  u"m-3", u"m+3", u"m03", u" m3", u"m3 ", u"m5",
        u"M3",  u"",    u"3",   u"m3x", u"m٣",  u"m99999999999999999999",
    };
    for (const char16_t* text : refused)
        EXPECT_EQ(offset(QStringView(text), Format::markdown, 5), std::nullopt) << QString::fromUtf16(text).toStdString();
}

TEST(TranscriptPager, SnippetWindows)
{
    struct Case {
        const char16_t* text;
        const char16_t* query;
        int maxLength;
        std::optional<const char16_t*> snippet;
    };
    const Case cases[] = {
        // Short enough: the whole text, unmarked; no match: nothing, however short.
        {u"hello world", u"world", 11, u"hello world"},
        {u"hello", u"bye", 90, std::nullopt},
        // Match at the start, at the end, in the middle (window 11, match 3: starts 4 before it).
        {u"abc defghijklmnop", u"abc", 11, u"abc defghij…"},
        {u"abcdefghijklm xyz", u"xyz", 11, u"…ghijklm xyz"},
        {u"0123456789abc0123456789", u"abc", 11, u"…6789abc0123…"},
        // A match longer than the window: the window lies inside it, centred.
        {u"xxxxabcdefghijxxxx", u"abcdefghij", 4, u"…defg…"},
        // Case and accents do not matter, and the window is cut from the text as written.
        {u"Spotkanie w Łodzi było długie", u"LODZI", 9, u"…w Łodzi b…"},
    };
    for (const Case& c : cases) {
        const auto got = snippet(QStringView(c.text), QStringView(c.query), c.maxLength);
        if (c.snippet)
            EXPECT_EQ(got, QString::fromUtf16(*c.snippet)) << QString::fromUtf16(c.text).toStdString();
        else
            EXPECT_EQ(got, std::nullopt) << QString::fromUtf16(c.text).toStdString();
    }
}

TEST(TranscriptPager, SnippetCountsUserPerceivedCharacters)
{
    // "é" as e + combining acute and a flag of two scalars each count as one character.
    const QString text = QStringLiteral("e\u0301e\u0301e\u0301 key \U0001F1F5\U0001F1F1\U0001F1F5\U0001F1F1\U0001F1F5\U0001F1F1");
    EXPECT_EQ(snippet(text, u"key", 7), QStringLiteral("…e\u0301 key \U0001F1F5\U0001F1F1…"));
    EXPECT_EQ(snippet(text, u"key", 11), text);
}
