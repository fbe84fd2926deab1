#include "nalto/search/transcript_snippet.h"

#include <gtest/gtest.h>

using TranscriptPager::snippet;

TEST(TranscriptSnippet, Windows)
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

TEST(TranscriptSnippet, CountsUserPerceivedCharacters)
{
    // "é" as e + combining acute and a flag of two scalars each count as one character.
    const QString text = QStringLiteral("e\u0301e\u0301e\u0301 key \U0001F1F5\U0001F1F1\U0001F1F5\U0001F1F1\U0001F1F5\U0001F1F1");
    EXPECT_EQ(snippet(text, u"key", 7), QStringLiteral("…e\u0301 key \U0001F1F5\U0001F1F1…"));
    EXPECT_EQ(snippet(text, u"key", 11), text);
}
