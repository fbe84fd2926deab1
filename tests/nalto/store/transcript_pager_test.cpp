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
