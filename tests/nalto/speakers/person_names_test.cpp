#include "nalto/speakers/person_names.h"

#include <gtest/gtest.h>

TEST(PersonNames, NameKeysFoldCaseAccentsAndTheLettersFoldingKeeps)
{
    EXPECT_EQ(nameKey(u"  ÉLODIE Ærø  "), QStringLiteral("elodie aero"));
    EXPECT_EQ(nameKey(u"Łukasz Straße Đorđe Œuvre Kırk"), QStringLiteral("lukasz strasse dorde oeuvre kirk"));
    EXPECT_EQ(nameKey(u"Ann  Lee"), QStringLiteral("ann  lee"));
}

TEST(PersonNames, PersonKeys)
{
    const std::pair<const char16_t*, const char*> cases[] = {
        {u"a.b_c", "a b c"},
        {u"A  B  C", "a b c"},
        {u"a.b@host", "a b"},
        {u"Dana Lee, Host", "dana lee"},
        {u"Computer audio muted, Dana Lee", "dana lee"},
        {u"", ""},
        {u"._-+", ""},
        {u"@dana", ""},
        {u"Zoë\nAnn", "zoe ann"},
        // Names that begin with the letters of a role keep their key.
        {u"Hostetler", "hostetler"},
        {u"Hosting Team, Video on", "hosting team"},
        {u"Host", ""},
    };
    for (const auto& [name, key] : cases)
        EXPECT_EQ(personNameKey(QStringView(name)), QString::fromUtf8(key)) << QString::fromUtf16(name).toStdString();
}

TEST(PersonNames, DisplayNamesFromHandles)
{
    const std::pair<const char16_t*, const char*> cases[] = {
        {u"x.y", "X Y"},
        {u"j.2", "J"},
        {u"123.456", "123.456"},
        {u"word", "word"},
        {u"Already Spaced", "Already Spaced"},
        {u"dana.lee@example.com", "Dana Lee"},
        {u"  Mixed.Case ", "Mixed.Case"},
        {u"Video on", ""},
    };
    for (const auto& [name, display] : cases)
        EXPECT_EQ(displayNameFromHandle(QStringView(name)), QString::fromUtf8(display)) << QString::fromUtf16(name).toStdString();
}

TEST(PersonNames, CanonicalSpellingAndMerging)
{
    const QStringList attendees{QStringLiteral("dana.lee@example.com"), QStringLiteral("Bob Stone")};
    EXPECT_EQ(canonicalName(u"DANA LEE", attendees), QStringLiteral("Dana Lee"));
    EXPECT_EQ(canonicalName(u"carol.x", {}), QStringLiteral("Carol X"));
    EXPECT_EQ(displayNames(attendees, {QStringLiteral("bob stone"), QStringLiteral("Eve"), QStringLiteral("EVE"),
                                       QStringLiteral("._")}),
              (QStringList{"Dana Lee", "Bob Stone", "Eve"}));
}
