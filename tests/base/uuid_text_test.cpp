#include "base/uuid_text.h"

#include <gtest/gtest.h>

using brisko::parseUuid;
using brisko::uuidText;

TEST(UuidText, WritesTheCanonicalUpperCaseForm)
{
    const QUuid id("{6f9619ff-8b86-d011-b42d-00c04fc964ff}");
    EXPECT_EQ(uuidText(id), "6F9619FF-8B86-D011-B42D-00C04FC964FF");
}

TEST(UuidText, ParsesOnlyTheBareHyphenatedForm)
{
    const QUuid id("{6f9619ff-8b86-d011-b42d-00c04fc964ff}");
    EXPECT_EQ(parseUuid(u"6F9619FF-8B86-D011-B42D-00C04FC964FF"), id);
    EXPECT_EQ(parseUuid(u"6f9619ff-8b86-d011-b42d-00c04fc964ff"), id);
    for (const char16_t* junk : {u"", u"{6F9619FF-8B86-D011-B42D-00C04FC964FF}", u"6F9619FF8B86D011B42D00C04FC964FF",
                                 u"6F9619FF-8B86-D011-B42D-00C04FC964FG", u" 6F9619FF-8B86-D011-B42D-00C04FC964F",
                                 u"6F9619FF-8B86-D011-B42D+00C04FC964FF"})
        EXPECT_FALSE(parseUuid(junk).has_value()) << QString::fromUtf16(junk).toStdString();
}
