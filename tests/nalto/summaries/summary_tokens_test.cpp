// Speaker tokens in model text: the one rule for what is a token, naming a token, collapsing a
// repeated name, and the fingerprint that ties a summary to its transcript.
#include "nalto/summaries/summary_prompt.h"
#include "nalto/summaries/summary_text.h"

#include <gtest/gtest.h>

namespace {

namespace SummaryText = nalto::summaries::SummaryText;
namespace SummaryPrompt = nalto::summaries::SummaryPrompt;

TEST(SpeakerTokens, ATokenEndsWhereNoLetterDigitOrUnderscoreFollows)
{
    struct Case {
        QString text;
        QStringList tokens;
    };
    for (const Case& c : std::vector<Case>{
             {"@ME said hi to @S1.", {"@ME", "@S1"}},
             {"@S12, @? and @S3", {"@S12", "@?", "@S3"}},
             {"@MEETING-ROOM booked", {}},
             {"@S1deck and @S2_x and @ME2", {}},
             {"email@ME (@ME)", {"@ME", "@ME"}},
             {"@S and @me and @", {}},
             {"@Sł and @?x", {}},
         }) {
        QStringList found;
        for (const auto& m : SummaryText::speakerTokens(c.text))
            found << m.token;
        EXPECT_EQ(found, c.tokens) << qPrintable(c.text);
    }
    EXPECT_EQ(SummaryText::replacingSpeakerTokens("@MEETING with @ME", [](const QString&) { return QStringLiteral("Ana"); }),
              u"@MEETING with Ana");
}

TEST(SpeakerTokens, NameForTokenJoinsLabelsByNameAndRemembersTheJoin)
{
    const QMap<QString, QStringList> tokens{{"@S1", {"Speaker 1", "Speaker 2", "Speaker 3"}}, {"@S2", {}}, {"@S3", {"Speaker 4"}}};
    const QMap<QString, QString> names{{"Speaker 1", "Ana"}, {"Speaker 2", "Bo"}, {"Speaker 3", "Ana"}};
    QSet<QString> joined;
    EXPECT_EQ(SummaryText::nameForToken("@ME", "Me", tokens, names, "Someone", joined), u"Me");
    EXPECT_EQ(SummaryText::nameForToken("@S1", "Me", tokens, names, "Someone", joined), u"Ana / Bo");
    EXPECT_EQ(SummaryText::nameForToken("@S3", "Me", tokens, names, "Someone", joined), u"Speaker 4");
    EXPECT_EQ(SummaryText::nameForToken("@S2", "Me", tokens, names, "Someone", joined), u"Someone");
    EXPECT_EQ(SummaryText::nameForToken("@S9", "Me", tokens, names, "Someone", joined), u"Someone");
    EXPECT_EQ(SummaryText::nameForToken("@?", "Me", tokens, names, "Someone", joined), u"Someone");
    EXPECT_EQ(joined, (QSet<QString>{"Ana / Bo", "Speaker 4"}));
}

TEST(SpeakerTokens, CollapsingARepeatedNameNeedsWholeWords)
{
    struct Case {
        QString name, text, expected;
    };
    for (const Case& c : std::vector<Case>{
             {"Ana", "Ana, Ana agreed", "Ana agreed"},
             {"Ana", "Ana, Ana and Ana agreed", "Ana agreed"},
             {"Ana", "Ana i Ana oraz Ana", "Ana"},
             {"Ana", "Anas, Ana agreed", "Anas, Ana agreed"},
             {"Ana", "Ana,Ana", "Ana,Ana"},
             {"Ana / Bo", "Ana / Bo and Ana / Bo", "Ana / Bo"},
             {"J. (PM)", "J. (PM), J. (PM)", "J. (PM)"},
             {"Ana", "Ana, ana", "Ana, ana"},
         })
        EXPECT_EQ(SummaryText::collapsingRepeatedName(c.name, c.text), c.expected) << qPrintable(c.text);
}

TEST(SummaryFingerprint, FollowsTextsAndWhoSpeaksButNotTimesOrANewNameOfItsOwn)
{
    const std::vector<MergedSegment> turns{
        {0, 1, "Me", "Hello", AudioTrack::Mic, std::nullopt, {}},
        {1, 2, "Speaker 1", "Hi", AudioTrack::Remote, 0.9, {}},
        {2, 3, "Speaker 2", "Hey", AudioTrack::Remote, std::nullopt, {}},
    };
    const QString base = SummaryPrompt::fingerprint(turns, {});
    EXPECT_EQ(base.size(), 64);
    EXPECT_EQ(base, base.toLower());

    auto moved = turns;
    moved[1].start = 7;
    EXPECT_EQ(SummaryPrompt::fingerprint(moved, {}), base);
    EXPECT_EQ(SummaryPrompt::fingerprint(turns, {{"Speaker 1", "Ana"}}), base);
    EXPECT_NE(SummaryPrompt::fingerprint(turns, {{"Speaker 1", "Ana"}, {"Speaker 2", "Ana"}}), base);
    auto edited = turns;
    edited[2].text = "Hey!";
    EXPECT_NE(SummaryPrompt::fingerprint(edited, {}), base);
    EXPECT_EQ(SummaryPrompt::fingerprint({}, {}), u"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

} // namespace
