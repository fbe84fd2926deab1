#include "platform/text/unicode_text.h"

#include <gtest/gtest.h>

using namespace platform::text;

TEST(UnicodeText, CrossesBetweenQtAndIcuWithoutChangingOffsets)
{
    const QString text = QString::fromUtf16(u"Zoë 𐐀 e\u0301");
    const icu::UnicodeString alias = icuAlias(text);
    EXPECT_EQ(alias.getBuffer(), reinterpret_cast<const UChar*>(text.utf16())); // a view, no copy
    EXPECT_EQ(alias.length(), text.size());
    EXPECT_EQ(fromIcu(alias), text);
    EXPECT_EQ(fromIcu(alias.tempSubStringBetween(4, 6)), QString::fromUtf16(u"𐐀"));
    EXPECT_EQ(fromIcu(icu::UnicodeString()), QString());
}

TEST(UnicodeText, TrimsTheChosenBlanksAtBothEndsOnly)
{
    const struct {
        const char16_t* text;
        const char16_t* spaceAndTab;
        const char16_t* spaceSeparators;
    } cases[] = {
        {u" \tDana Lee\t ", u"Dana Lee", u"Dana Lee"},
        {u"\u00A0Dana\u3000", u"\u00A0Dana\u3000", u"Dana"},
        {u" \u2003x\u2003 ", u"\u2003x\u2003", u"x"},
        {u"\nx\n", u"\nx\n", u"\nx\n"}, // line breaks are no blanks
        {u" \t ", u"", u""},
        {u"", u"", u""},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(trimmedHorizontally(text, Blanks::spaceAndTab), QString::fromUtf16(c.spaceAndTab)) << text.toStdString();
        EXPECT_EQ(trimmedHorizontally(text, Blanks::spaceSeparators), QString::fromUtf16(c.spaceSeparators))
            << text.toStdString();
    }
}

TEST(UnicodeText, FoldsCaseThenRemovesMarks)
{
    const struct {
        const char16_t* text;
        const char16_t* folded;
    } cases[] = {
        {u"Plain ASCII Text", u"plain ascii text"},
        {u"@AZ[`az{09~\t", u"@az[`az{09~\t"}, // only A to Z change among ASCII
        {u"Crème BRÛLÉE", u"creme brulee"},
        {u"cafe\u0301", u"cafe"},   // a decomposed mark
        {u"\u0301", u""},           // nothing but a mark
        {u"Straße ẞ", u"strasse ss"}, // full case folding
        {u"İstanbul", u"istanbul"}, // the dot that folding adds is a mark too
        {u"Łø đħı", u"łø đħı"},     // letters without a decomposition stay
        {u"한국어", u"한국어"},       // decomposed and composed again
        {u"𐐀𐐨", u"𐐨𐐨"},             // letters beyond the BMP
        // Case folding first: the iota subscript folds to a letter before marks go, so a word
        // matches its capitals, and a written-out iota.
        {u"ᾳ", u"αι"},
        {u"ᾼ", u"αι"},
        {u"ΑΙ", u"αι"},
        {u"α\u0345", u"αι"},
        {u"ᾄ", u"αι"},
        {u"", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(foldedCaseAndMarks(c.text), QString::fromUtf16(c.folded)) << QString::fromUtf16(c.text).toStdString();
}

TEST(UnicodeText, CountsThePiecesBetweenWhiteSpace)
{
    const struct {
        const char16_t* text;
        int words;
    } cases[] = {
        {u"", 0},
        {u" \t\n ", 0},
        {u"one", 1},
        {u"  two   words  ", 2},
        {u"a\nb\tc\rd", 4},
        {u"no\u00A0break\u3000ideographic\u2028line\u2029para\u0085next", 6},
        {u"zero\u200Bwidth", 1}, // a zero-width space is no white space
        {u"don't-stop, now.", 2},
        {u"𐐀 𐐁", 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wordCount(QString::fromUtf16(c.text)), c.words) << QString::fromUtf16(c.text).toStdString();
}

TEST(UnicodeText, ControlsAndBreaksBecomeOneSpaceEach)
{
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("plain words, kept"), QStringLiteral("plain words, kept")},
        {QStringLiteral("\ta\nb\r\x7f"), QStringLiteral(" a b  ")},
        {QStringLiteral("\u00e9t\u00e9\u0085fin"), QStringLiteral("\u00e9t\u00e9 fin")},
        {QStringLiteral("ab\u2028\u202a\u2066c\u200b"), QStringLiteral("ab   c ")},
        {QStringLiteral("hi \U0001F600\x01"), QStringLiteral("hi \U0001F600 ")},
        {QString(), QString()},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(controlsAsSpaces(text), expected) << qPrintable(text.toUtf8().toHex(' '));
}
