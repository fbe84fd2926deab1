#include "nalto/dictionary/glossary_matcher.h"
#include "glossary_printing.h"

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
        {u"Anna = anna | Ana | ana", Entry("Anna", {"Ana"}), "Anna = Ana"},
        {u"Term = x |  | y", Entry("Term", {"x", "y"}), "Term = x | y"},
        {u"Term = | \t|", Entry("Term", {}), "Term"},
        {u"Siobhan=shivawn|she von", Entry("Siobhan", {"shivawn", "she von"}), "Siobhan = shivawn | she von"},
        // No "=": the whole trimmed line is the term, whatever it holds.
        {u"  Node.js | npm  ", Entry("Node.js | npm", {}), "Node.js | npm"},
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

TEST(GlossaryMatcher, MakesAnEntryFromTheTwoFields)
{
    EXPECT_EQ(Entry::fromFields(u" Node.js, = | ", u"node js, note j s"), Entry("Node.js", {"node js", "note j s"}));
    EXPECT_EQ(Entry::fromFields(u"Anna", u"Ana|Anne = anna\n ana \u2028 Annie"), Entry("Anna", {"Ana", "Anne", "Annie"}));
    EXPECT_EQ(Entry::fromFields(u" =,|; \t", u"ana"), std::nullopt);
}

TEST(GlossaryMatcher, TakesAWholeLineTypedIntoTheTermField)
{
    struct Case {
        const char16_t* term;
        const char16_t* heard;
        std::optional<Entry> entry;
    };
    const Case cases[] = {
        // The line whole, the same as the two fields filled in.
        {u"Worcester = Wooster | Wuster", u"", Entry("Worcester", {"Wooster", "Wuster"})},
        {u"Worcester", u"Wooster, Wuster", Entry("Worcester", {"Wooster", "Wuster"})},
        // Commas in the heard part are separators, never a term of their own.
        {u"A = b, c", u"", Entry("A", {"b", "c"})},
        {u"A, X = b; c", u"", Entry("A X", {"b", "c"})},
        {u"A", u"b; c", Entry("A", {"b", "c"})},
        // Two "=" are no line: the field's rule takes every "=" out of the term.
        {u"A = b = c", u"", Entry("A  b  c", {})},
        {u" = b", u"", Entry("b", {})},
        // With heard forms typed, the term field is a term, whatever it holds.
        {u"A = b", u"c", Entry("A  b", {"c"})},
        {u"A|B", u"", Entry("AB", {})},
        {u"   ", u"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Entry::fromEditor(c.term, c.heard), c.entry) << QString::fromUtf16(c.term).toStdString();
}

TEST(GlossaryMatcher, FoldsLettersAndKeysSounds)
{
    EXPECT_EQ(GlossaryMatcher::letters(u"Zo\u00EB-Ann"), "zoeann");
    EXPECT_EQ(GlossaryMatcher::letters(u"Zoe\u0308 \u0130lker 2"), "zoeilker2");
    EXPECT_EQ(GlossaryMatcher::letters(u"... !"), "");
    const struct {
        const char* letters;
        const char* key;
    } keys[] = {{"philips", "flps"}, {"schmidt", "sknt"},  {"knight", "knkt"},       {"siobhan", "spn"},
                {"worcester", "arkstr"}, {"wooster", "astr"}, {"kubernetes", "kprnts"}, {"katie", "kt"},
                {"kady", "kt"},        {"papa", "p"},        {"", ""}};
    for (const auto& k : keys)
        EXPECT_EQ(GlossaryMatcher::soundKey(QString::fromLatin1(k.letters)), QString::fromLatin1(k.key)) << k.letters;

    EXPECT_DOUBLE_EQ(GlossaryMatcher::similarity(u"kady", u"katie"), 0.4);
    EXPECT_DOUBLE_EQ(GlossaryMatcher::similarity(u"wooster", u"worcester"), 1.0 - 3.0 / 9.0);
    EXPECT_NEAR(GlossaryMatcher::similarity(u"shivawn", u"siobhan"), 0.2857, 0.001);
    EXPECT_DOUBLE_EQ(GlossaryMatcher::similarity(u"", u"katie"), 0.0);
    // Composed and decomposed forms are one character each.
    EXPECT_DOUBLE_EQ(GlossaryMatcher::similarity(u"zo\u00EB", u"zoe\u0308"), 1.0);

    EXPECT_EQ(GlossaryMatcher::spelledOut(u"J K  Rowling a I"), "jay kay Rowling a I");
}

struct RepairCase {
    const char16_t* text;
    QStringList lines;
    const char16_t* repaired;
    std::vector<Repair> repairs;
};

void expectRepairs(const RepairCase& c, const GlossaryMatcher::Lines& lines)
{
    const auto got = GlossaryMatcher::repair(QStringView(c.text), lines);
    EXPECT_EQ(got.text, QString::fromUtf16(c.repaired)) << QString::fromUtf16(c.text).toStdString();
    EXPECT_EQ(got.repairs, c.repairs) << QString::fromUtf16(c.text).toStdString();
}

TEST(GlossaryMatcher, RepairsMisheardNamesAndTerms)
{
    const RepairCase cases[] = {
        // Sound-alike: a capitalised word mid-sentence, with equal keys and a close spelling.
        {u"I met Kady today.", {"Katie"}, u"I met Katie today.", {{"Katie", "Kady", 0}}},
        {u"Kady said hi.", {"Katie"}, u"Kady said hi.", {}},
        {u"Done. Kady said hi.", {"Katie"}, u"Done. Kady said hi.", {}},
        {u"Why? Kady said hi.", {"Katie"}, u"Why? Kady said hi.", {}},
        {u"Wow! Kady said hi.", {"Katie"}, u"Wow! Kady said hi.", {}},
        {u"I met kady today.", {"Katie"}, u"I met kady today.", {}},
        // Exact letters over a two-word window for a one-word term.
        {u"ask Jen Kins now", {"Jenkins"}, u"ask Jenkins now", {{"Jenkins", "Jen Kins", 0}}},
        {u"we run Cooper Netties, right", {"Kubernetes = Cooper Netties"}, u"we run Kubernetes, right",
         {{"Kubernetes", "Cooper Netties", 0}}},
        // Without the heard form the two-word window is wider than the term: no sound-alike.
        {u"we run Cooper Netties, right", {"Kubernetes"}, u"we run Cooper Netties, right", {}},
        // A possessive ending is put back and left out of the heard text.
        {u"I took Kady\u2019s car", {"Katie"}, u"I took Katie\u2019s car", {{"Katie", "Kady", 0}}},
        {u"I took Kady's car", {"Katie"}, u"I took Katie's car", {{"Katie", "Kady", 0}}},
        {u"Katie and Kady", {"Katie"}, u"Katie and Katie", {{"Katie", "Kady", 1}}},
        // A common word in the window, in any case, rules out the sound-alike test only.
        {u"we saw Their car", {"Thyre"}, u"we saw Their car", {}},
        {u"we saw THEIR car", {"Thyre"}, u"we saw THEIR car", {}},
        {u"we saw Thier car", {"Thyre"}, u"we saw Thyre car", {{"Thyre", "Thier", 0}}},
        {u"I said Jenkin twice", {"Jenkins"}, u"I said Jenkins twice", {{"Jenkins", "Jenkin", 0}}},
        {u"and the jenkins too", {"Jenkins"}, u"and the Jenkins too", {{"Jenkins", "jenkins", 0}}},
        // Spelled-out letters.
        {u"call L K now", {"Elkay"}, u"call Elkay now", {{"Elkay", "L K", 0}}},
        // Punctuation inside a window only for a term that has it.
        {u"use Node. JS here", {"Node.js"}, u"use Node.js here", {{"Node.js", "Node. JS", 0}}},
        {u"fly to New. York", {"New York"}, u"fly to New. York", {}},
        {u"fly to new york", {"New York"}, u"fly to New York", {{"New York", "new york", 0}}},
        // Nothing to repair: the text already holds the term as written.
        {u"I met Katie", {"Katie"}, u"I met Katie", {}},
        {u"I met Zoe\u0308", {"Zo\u00EB"}, u"I met Zoe\u0308", {}},
        // No words, no usable lines.
        {u" ... !? ", {"Katie"}, u" ... !? ", {}},
        {u"", {"Katie"}, u"", {}},
        {u"I met Kady", {"a = b = c", " = x", "!!!"}, u"I met Kady", {}},
        {u"I met Kady", {}, u"I met Kady", {}},
    };
    for (const RepairCase& c : cases)
        expectRepairs(c, c.lines);
}

TEST(GlossaryMatcher, BreaksTiesByLineOrderThenLargerWindow)
{
    const RepairCase cases[] = {
        // Equal scores, equal windows: the earlier line wins, and within a line the term's own form.
        {u"ask Jen Kins now", {"Jenkins", "Jen-Kins"}, u"ask Jenkins now", {{"Jenkins", "Jen Kins", 0}}},
        {u"ask Jen Kins now", {"Jen-Kins", "Jenkins"}, u"ask Jen-Kins now", {{"Jen-Kins", "Jen Kins", 0}}},
        {u"say Zed Bra", {"Zedbra = zed bra", "Zed Bra = zedbra"}, u"say Zedbra", {{"Zedbra", "Zed Bra", 0}}},
        // A later form over a larger window beats an earlier one of the same score.
        {u"ask Jen Kins now", {"Jen", "Jenkins"}, u"ask Jenkins now", {{"Jenkins", "Jen Kins", 0}}},
        // One form: the two-word window beats the one-word window of equal score.
        {u"see Ab Cd", {"Ab = ab cd"}, u"see Ab", {{"Ab", "Ab Cd", 0}}},
    };
    for (const RepairCase& c : cases)
        expectRepairs(c, c.lines);
}

TEST(GlossaryMatcher, RepairsMeetingNamesOnlyWhereWordsAreCapitalised)
{
    // The meeting's people follow the user's own line, which keeps the usual rules.
    const GlossaryMatcher::Lines lines({"Frankfurt = frank furt", "Will Smith", "Will", "Mark Lee", "Mark", "The Team", "Frank"}, 1);
    const RepairCase cases[] = {
        {u"I will mark it", {}, u"I will mark it", {}},
        {u"ask Marc now", {}, u"ask Mark now", {{"Mark", "Marc", 0}}},
        {u"to be frank, the team agreed", {}, u"to be frank, the team agreed", {}},
        {u"ask Will Smyth and Mark Lea", {}, u"ask Will Smith and Mark Lee", {{"Will Smith", "Will Smyth", 0}, {"Mark Lee", "Mark Lea", 0}}},
        {u"we flew to frank furt", {}, u"we flew to Frankfurt", {{"Frankfurt", "frank furt", 0}}},
    };
    for (const RepairCase& c : cases)
        expectRepairs(c, lines);
    // The same names as the user's own lines repair whatever the case.
    expectRepairs({u"I will mark it", {}, u"Will Mark it", {{"Will", "I will", 0}, {"Mark", "mark", 0}}},
                  QStringList{"Will", "Mark"});
}

TEST(GlossaryMatcher, RepairsTurnsWithTheLinesPreparedOnce)
{
    struct Turn {
        double start = 0;
        QString text;
        std::vector<Repair> repairs;
    };
    const std::vector<Turn> turns{{1.0, "I met Kady today", {{"old", "old", 0}}}, {2.0, "nothing here", {{"x", "y", 0}}}};
    const auto repaired = GlossaryMatcher::repair(turns, QStringList{"Katie"});
    ASSERT_EQ(repaired.size(), 2u);
    EXPECT_EQ(repaired[0].start, 1.0);
    EXPECT_EQ(repaired[0].text, "I met Katie today");
    EXPECT_EQ(repaired[0].repairs, (std::vector<Repair>{{"Katie", "Kady", 0}}));
    EXPECT_EQ(repaired[1].text, "nothing here");
    EXPECT_TRUE(repaired[1].repairs.empty());
}

TEST(GlossaryMatcher, RepairsALongMeetingTurnByTurnInItsOrder)
{
    // Enough turns to be shared out over several threads: every turn comes back in its place with
    // the repair it gets alone.
    const GlossaryMatcher::Lines lines(QStringList{"Katie", "Worcester = Wooster", "Acme Corp"}, 2);
    const QStringList templates{"I met Kady today, number %1", "we drove to wooster on day %1",
                                "so acme corp said %1 things", "nothing to fix in turn %1", "Then Acme Corp took %1"};
    std::vector<QString> texts;
    for (int i = 0; i < 3000; ++i)
        texts.push_back(templates[i % templates.size()].arg(i));
    const std::vector<GlossaryMatcher::Repaired> together = GlossaryMatcher::repair(texts, lines);
    ASSERT_EQ(together.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i)
        ASSERT_EQ(together[i], GlossaryMatcher::repair(texts[i], lines)) << "turn " << i;
    EXPECT_EQ(together[3000 - 5].text, "I met Katie today, number 2995");
    EXPECT_EQ(together[3000 - 1].text, "Then Acme Corp took 2999");
}

TEST(GlossaryMatcher, MarksOneRangePerRepairThatStillStands)
{
    using Mark = GlossaryMatcher::Mark;
    const QString text = "Katie met Katie";
    EXPECT_EQ(GlossaryMatcher::marks({{"Katie", "Kady", 1}, {"Katie", "Katy", 1}, {"Katie", "Kati", 0}}, text),
              (std::vector<Mark>{{{0, 5}, "Kati"}, {{10, 15}, "Kady"}}));
    EXPECT_TRUE(GlossaryMatcher::marks({{"Katie", "Kady", 2}, {"Katie", "Kady", -1}, {"Kat", "Kady", 0}}, text).empty());
    EXPECT_TRUE(GlossaryMatcher::marks({}, text).empty());
}

TEST(GlossaryMatcher, StoresRepairsInReadingOrderAndReadsAnyOrder)
{
    EXPECT_EQ(Repair::encode({}), std::nullopt);
    EXPECT_EQ(Repair::encode({{"Katie", "Ka\"dy\n", 0}, {"Zo\u00EB", "Zoe", 2}}),
              QByteArray("[{\"term\":\"Katie\",\"heard\":\"Ka\\\"dy\\n\",\"occurrence\":0},"
                         "{\"term\":\"Zo\xC3\xAB\",\"heard\":\"Zoe\",\"occurrence\":2}]"));
    bool ok = false;
    EXPECT_EQ(Repair::decode(R"([{"occurrence":1,"heard":"Kady","term":"Katie"}])", &ok),
              (std::vector<Repair>{{"Katie", "Kady", 1}}));
    EXPECT_TRUE(ok);
    for (const char* bad : {"", "{}", "[1]", R"([{"term":"a","heard":"b"}])", R"([{"term":"a","heard":"b","occurrence":1.5}])", "[{"}) {
        EXPECT_TRUE(Repair::decode(bad, &ok).empty()) << bad;
        EXPECT_FALSE(ok) << bad;
    }
}

TEST(GlossaryMatcher, HintsOneSentencePerMarkWithTheTermAsWritten)
{
    EXPECT_EQ(GlossaryMatcher::hint(u"Katie met Zoë", {}), QString());
    EXPECT_EQ(GlossaryMatcher::hint(u"Katie met Zoe\u0308", {{{0, 5}, "Kady"}, {{10, 13}, "Zoey"}}),
              QString::fromUtf16(u"Dictionary changed \u201CKady\u201D to Katie\n"
                                 u"Dictionary changed \u201CZoey\u201D to Zoe\u0308"));
    // Characters, not code units: an emoji and a combining mark are one each.
    EXPECT_EQ(GlossaryMatcher::hint(u"\U0001F600 Zoe\u0308!", {{{2, 5}, "Zoey"}}),
              QString::fromUtf16(u"Dictionary changed \u201CZoey\u201D to Zoe\u0308"));
    // A range past the end takes what stands there.
    EXPECT_EQ(GlossaryMatcher::hint(u"Kati", {{{2, 9}, "x"}}), QString::fromUtf16(u"Dictionary changed \u201Cx\u201D to ti"));
}
