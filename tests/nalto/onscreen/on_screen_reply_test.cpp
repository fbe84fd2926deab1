#include "nalto/onscreen/on_screen_reply.h"

#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

using namespace OnScreenText;

namespace {

QString u8(const char* text)
{
    return QString::fromUtf8(text);
}

QStringList u8List(std::initializer_list<const char*> texts)
{
    QStringList out;
    for (const char* text : texts)
        out << u8(text);
    return out;
}

} // namespace

TEST(OnScreenReply, ReadsTheAddedList)
{
    const QString longItem = QStringLiteral("The quarterly plan of the Atlas team ") + QString(283, QLatin1Char('x'));
    ASSERT_EQ(longItem.size(), 320);
    struct Case {
        const char* name;
        QString reply;
        QStringList facts;
    };
    const Case cases[] = {
        {"closed thinking, then a none item",
         u8("<think>Let me see: ADDED:\n- Not this one at all, it is thinking.</think>ADDED:\n"
            "- The Billing migration is In progress with High priority.\n- None"),
         {u8("The Billing migration is In progress with High priority.")}},
        {"an unclosed thinking block hides everything after it",
         u8("ADDED:\n- The Billing migration is In progress with High priority.\n<think>\n- Another fact that was only "
            "thought of here."),
         {u8("The Billing migration is In progress with High priority.")}},
        {"prose after an item ends the walk",
         u8("ADDED:\n- The Atlas project is due on 14 March with owner Dana.\nThese are all the facts.\n"
            "- The Fernhill project is blocked by the legal review."),
         {u8("The Atlas project is due on 14 March with owner Dana.")}},
        {"prose before any item is passed over",
         u8("ADDED:\nThese are all the facts.\n\n- The Atlas project is due on 14 March with owner Dana."),
         {u8("The Atlas project is due on 14 March with owner Dana.")}},
        {"a heading closes the list until another ADDED:",
         u8("ADDED:\n- The Atlas project is due on 14 March with owner Dana.\nNOTES:\n- The slide also shows a "
            "company logo somewhere.\nadded: anything here is ignored\n* The Fernhill project is blocked by the legal "
            "review."),
         u8List({"The Atlas project is due on 14 March with owner Dana.",
                 "The Fernhill project is blocked by the legal review."})},
        {"no list at all", u8("- The Atlas project is due on 14 March with owner Dana."), {}},
        {"marks, times and links cleaned",
         u8("ADDED:\n- [12:34] \u26A0\uFE0F # See [the roadmap](x) for Q3 dates and owners"),
         {u8("See the roadmap for Q3 dates and owners")}},
        {"five words are too few, six are enough",
         u8("ADDED:\n- Billing migration in progress now\n- Billing migration is in progress now"),
         {u8("Billing migration is in progress now")}},
        {"a long item is cut to 299 characters and an ellipsis", QStringLiteral("ADDED:\n- ") + longItem,
         {longItem.left(299) + QStringLiteral("\u2026")}},
        {"five good items give the first four",
         u8("ADDED:\n- One fact about the first of five items.\n- Two facts about the second of five items.\n"
            "- Three facts about the third of five items.\n- Four facts about the fourth of five items.\n"
            "- Five facts about the fifth of five items."),
         u8List({"One fact about the first of five items.", "Two facts about the second of five items.",
                 "Three facts about the third of five items.", "Four facts about the fourth of five items."})},
        {"control characters become spaces", u8("ADDED:\n- The\u202Eoffer of Acme runs until the end of May."),
         {u8("The offer of Acme runs until the end of May.")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(addedFacts(c.reply), c.facts) << c.name;
}

TEST(OnScreenReply, TellsNoneAnswers)
{
    const std::pair<const char*, bool> cases[] = {
        {"N/A.", true},        {"Nothing", true}, {"none", true},     {"BRAK", true},  {"None.", true},
        {"None of the tasks are done", false}, {"None..", false}, {"- None", false}, {"", false},
    };
    for (const auto& [text, none] : cases)
        EXPECT_EQ(isNone(u8(text)), none) << text;
}

TEST(OnScreenReply, SplitsTokensKeyWordsAndContentWords)
{
    EXPECT_EQ(tokens(u8("\u201CTasks\u201D: (Atlas)\u2026 ATL-14,\n[12:30]  *bold* \u00B7")),
              u8List({"Tasks", "Atlas", "ATL-14", "12:30", "bold"}));

    struct Case {
        const char* text;
        QStringList keyWords;
    };
    const Case keyCases[] = {
        {"Invoice 1042 for Acme is due 14 March", u8List({"1042", "acme", "14", "march"})},
        {"Q3 The Project Dashboard of Atlas", u8List({"q3", "atlas"})},
        {"the Atlas and Atlas share X and \u0661\u0662 items", u8List({"atlas", "atlas", "\u0661\u0662"})},
        {"\u00C9lodie met \u00C9lodie", u8List({"\u00E9lodie"})},
    };
    for (const Case& c : keyCases)
        EXPECT_EQ(keyWords(u8(c.text)), c.keyWords) << c.text;

    EXPECT_EQ(contentWords(u8("Q3 of ATL-14: the roadmap's 2 owners, \u00FCber-Plan")),
              u8List({"atl", "14", "the", "roadmap", "2", "owners", "\u00FCber", "plan"}));
}

TEST(OnScreenReply, FindsPlaceholderPhrases)
{
    struct Case {
        const char* screen;
        QSet<QString> phrases;
    };
    const Case cases[] = {
        {"Tasks: Add a task", {u8("add a task")}},
        {"Comments | Add comment", {u8("add comment")}},
        {"Add a task", {}},
        {"Leads: Add lead\nOwner\nNotes Add notes", {u8("add lead"), u8("add notes")}},
        {"Tasks: Add an owner", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(placeholderPhrases(u8(c.screen)), c.phrases) << c.screen;
}

TEST(OnScreenReply, DropsRepeats)
{
    struct Case {
        const char* name;
        QStringList candidates;
        QStringList noted;
        QStringList kept;
    };
    const Case cases[] = {
        {"numbers inside a larger set with a shared name",
         u8List({"Invoice 1042 for Acme totals 5000 and is due 14 March"}),
         u8List({"Invoice 1042 for Acme is due 14 March"}), {}},
        {"the same numbers inside a larger set, no shared name and little overlap",
         u8List({"Invoice 1042 for Globex totals 5000, payable 14 days"}), u8List({"Invoice 1042 for Acme is due 14 March"}),
         u8List({"Invoice 1042 for Globex totals 5000, payable 14 days"})},
        {"different single numbers never repeat", u8List({"The Atlas project team has 3 open tickets in the sprint"}),
         u8List({"The Atlas project team has 4 open tickets in the sprint"}),
         u8List({"The Atlas project team has 3 open tickets in the sprint"})},
        {"equal numbers repeat on word overlap", u8List({"Atlas ships in Q3 with the new billing flow"}),
         u8List({"In Q3 Atlas ships with the new billing flow"}), {}},
        {"of two repeats in one call only the first stays",
         u8List({"The Atlas roadmap lists the billing migration as blocked",
                 "Atlas roadmap lists the billing migration as blocked now"}),
         {}, u8List({"The Atlas roadmap lists the billing migration as blocked"})},
        {"no content words, no repeat", u8List({"A B", "A B"}), {}, u8List({"A B", "A B"})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(newFacts(c.candidates, c.noted), c.kept) << c.name;
}
