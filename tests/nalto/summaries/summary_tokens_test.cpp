// Speaker tokens in model text: the one rule for what is a token, naming a token, collapsing a
// repeated name, and the fingerprint that ties a summary to its transcript.
#include "nalto/summaries/summary_pattern.h"
#include "nalto/summaries/summary_prompt.h"
#include "nalto/summaries/summary_text.h"

#include <gtest/gtest.h>

namespace {

using namespace Qt::StringLiterals;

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
             // Every language a summary is written in, the ampersand and a serial comma.
             {"Ana", "Ana und Ana stimmten zu", "Ana stimmten zu"},
             {"Ana", "Ana y Ana, Ana e Ana", "Ana"},
             {"Ana", "Ana et Ana", "Ana"},
             {"Ana", "Ana og Ana", "Ana"},
             {"Ana", "Ana & Ana", "Ana"},
             {"Ana", "Ana, Ben, and Ana", "Ana, Ben, and Ana"},
             {"Ana", "Ana, and Ana agreed", "Ana agreed"},
             {"Ana", "Ana or Ana", "Ana or Ana"},
             {"Ana", "Anas, Ana agreed", "Anas, Ana agreed"},
             {"Ana", "Ana,Ana", "Ana,Ana"},
             {"Ana / Bo", "Ana / Bo and Ana / Bo", "Ana / Bo"},
             {"J. (PM)", "J. (PM), J. (PM)", "J. (PM)"},
             {"Ana", "Ana, ana", "Ana, ana"},
             // A repeat that is not a whole word is passed over and the search goes on after it.
             {"Ana", "xAna, Ana, Ana", "xAna, Ana"},
             {"Ana", "Ana, Ana2 and Ana, Ana.", "Ana, Ana2 and Ana."},
             // Letters outside the BMP count as letters; marks, symbols and broken halves do not.
             {"Ana", u"\U0001D400Ana, Ana"_s, u"\U0001D400Ana, Ana"_s},
             {"Ana", u"Ana, Ana\u0301"_s, u"Ana\u0301"_s},
             {"Ana", u"Ana, Ana\U0001F600"_s, u"Ana\U0001F600"_s},
             {"Ana", u"Ana, Ana"_s + QChar(0xD83D), u"Ana"_s + QChar(0xD83D)},
             {u"\U0001F600"_s, u"\U0001F600 and \U0001F600!"_s, u"\U0001F600!"_s},
             // The name is plain text, never a pattern.
             {"a.b", "axb, axb", "axb, axb"},
             {"a.b", "a.b oraz a.b", "a.b"},
             {"Ana", "Ana  and Ana", "Ana  and Ana"},
             {QString(QChar(0xD83D)), QChar(0xD83D) + u", "_s + QChar(0xD83D), QChar(0xD83D) + u", "_s + QChar(0xD83D)},
             {"", ", ", ", "},
         })
        EXPECT_EQ(SummaryText::collapsingRepeatedName(c.name, c.text), c.expected) << qPrintable(c.text);
}

// The rule as one pattern, run over every mix of neighbours, joints and names: the scan must agree
// with it everywhere.
TEST(SpeakerTokens, CollapsingARepeatedNameAgreesWithItsPattern)
{
    const auto patternFor = [](const QString& name) {
        QString literal;
        for (const char32_t c : name.toUcs4())
            literal += QStringLiteral("\\x{%1}").arg(static_cast<uint>(c), 0, 16);
        return SummaryPattern(QStringLiteral("(?<![\\p{L}\\p{N}])") + literal
                                             + QStringLiteral("(?:,|, and| and| &| und| y| e| et| og| i| oraz) ") + literal
                                             + QStringLiteral("(?![\\p{L}\\p{N}])"));
    };
    const auto byPattern = [](const SummaryPattern& pattern, const QString& name, const QString& text) {
        QString current = text;
        for (;;) {
            const auto matches = pattern.findAll(current);
            if (matches.empty())
                return current;
            QString next;
            qsizetype from = 0;
            for (const auto& m : matches) {
                next += QStringView(current).sliced(from, m.start - from);
                next += name;
                from = m.end;
            }
            next += QStringView(current).sliced(from);
            current = next;
        }
    };
    const QStringList names{"Ana", "Ana / Bo", "J. (PM)", u"\U0001F600"_s, "i"};
    const QStringList edges{"", "x", "7", " ", ".", u"\u00E9"_s, u"\u0301"_s, u"\U0001D400"_s, u"\U0001F600"_s};
    const QStringList joints{", ", " and ", ", and ", " & ", " und ", " y ", " e ", " et ", " og ", " i ", " oraz ",
                             ",", " or ", " and  ", " und"};
    for (const QString& name : names) {
        const SummaryPattern pattern = patternFor(name);
        for (const QString& before : edges)
            for (const QString& joint : joints)
                for (const QString& after : edges) {
                    for (const QString& text : {before + name + joint + name + after,
                                                before + name + joint + name + joint + name + after + joint + name}) {
                        EXPECT_EQ(SummaryText::collapsingRepeatedName(name, text), byPattern(pattern, name, text))
                            << qPrintable(name) << " in " << qPrintable(text);
                    }
                }
    }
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

// Two speakers merged under one name after the summary was written: the summary, in whichever of its
// languages, names the person once; the stored text keeps both tokens.
TEST(SpeakerTokens, AMergedPersonIsNamedOnceInTheSummary)
{
    const QMap<QString, QStringList> tokens{{"@S1", {"Speaker 1"}}, {"@S2", {"Speaker 2"}}};
    const QMap<QString, QString> merged{{"Speaker 1", "Anna"}, {"Speaker 2", "Anna"}};
    const struct {
        const char* stored;
        const char* shown;
    } cases[] = {
        {"@S1 and @S2 agreed.", "Anna agreed."},
        {"@ME, @S1 and @S2 agreed.", "Sam, Anna agreed."},
        {"@S1 und @S2 stimmen zu.", "Anna stimmen zu."},
        {"@S1 y @S2 aceptaron.", "Anna aceptaron."},
        {"@S1 et @S2 sont d'accord.", "Anna sont d'accord."},
        {"@S1 e @S2 concordano.", "Anna concordano."},
        {"@S1 og @S2 er enige.", "Anna er enige."},
        {"@S1 i @S2 się zgodzili.", "Anna się zgodzili."},
        {"@S1 & @S2 agreed.", "Anna agreed."},
        // In the emphasis the model set them in.
        {"- **@S1** and **@S2** send the deck.", "- **Anna** send the deck."},
        {"*@S1*, *@S2* and @ME", "*Anna* and Sam"},
        {"**@S1** and @S2", "**Anna** and Anna"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SummaryText::naming(QString::fromUtf8(c.stored), tokens, merged, "Sam"), QString::fromUtf8(c.shown))
            << c.stored;
}
