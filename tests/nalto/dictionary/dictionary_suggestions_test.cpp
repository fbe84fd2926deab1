#include "nalto/dictionary/dictionary_suggestions.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace ds = DictionarySuggestions;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

QJsonObject request(const QJsonValue& terms)
{
    return QJsonObject{{QStringLiteral("terms"), terms}};
}

QJsonArray items(const QStringList& terms)
{
    return QJsonArray::fromStringList(terms);
}

const QString countMessage = "`terms` is required: a list of 1 to 50 names or terms.";
const QString stringMessage = "Every item in `terms` must be a string.";
const QString lengthMessage = "Every term must be 1 to 100 characters.";
const QString charactersMessage =
    "A term can't contain commas, semicolons or line breaks; send each name or term as its own item.";
const QString formatMessage =
    "Write a term with the forms it is heard as as `Term = heard | heard`, with the term before a single `=`.";
const QString heardMessage = "A heard form must sound like its term, be at most four words and not only common "
                             "words, since Nalto rewrites it everywhere. Leave out forms that don't.";

} // namespace

TEST(DictionarySuggestions, ChecksTheToolsTerms)
{
    QStringList fifty;
    for (int i = 0; i < 50; ++i)
        fifty.append(QStringLiteral("Term%1").arg(i));
    const QString hundred(100, u'x');
    const struct {
        const char* what;
        QJsonObject arguments;
        QString message; // empty: accepted
    } cases[] = {
        {"no terms", QJsonObject{}, countMessage},
        {"not a list", request(QStringLiteral("Anna")), countMessage},
        {"0 items", request(QJsonArray{}), countMessage},
        {"51 items", request(items(fifty + QStringList{"Term50"})), countMessage},
        {"50 items", request(items(fifty)), {}},
        {"a number", request(QJsonArray{"Anna", 3}), stringMessage},
        {"100 characters", request(items({hundred})), {}},
        {"101 characters", request(items({hundred + "x"})), lengthMessage},
        {"only spaces", request(items({" \t "})), lengthMessage},
        {"a trailing line feed", request(items({"Anna\n"})), charactersMessage},
        {"a comma", request(items({"Anna, Bob"})), charactersMessage},
        {"two equals signs", request(items({"Anna = a = b"})), formatMessage},
        {"a blank term", request(items({" = Ana"})), formatMessage},
        {"only a common word", request(items({"Anna = anne | the"})), heardMessage},
        {"folds to the term", request(items({"Zoe = Zo\u00EB"})), heardMessage},
        {"equal to the term is dropped", request(items({"Anna = anna"})), {}},
        {"too far from the term", request(items({"Siobhan = shivawn"})), heardMessage},
        {"close enough", request(items({"Katie = Kady"})), {}},
        {"five words", request(items({"Kubernetes = cube er net ease s"})), heardMessage},
        {"four words and end punctuation", request(items({"Kubernetes = cube (er) net ease!"})), {}},
    };
    for (const auto& c : cases) {
        const auto got = ds::requestedEntries(c.arguments);
        EXPECT_EQ(got.ok(), c.message.isEmpty()) << c.what;
        if (!got.ok()) {
            EXPECT_EQ(got.error().message, c.message) << c.what;
        }
    }
    // Items with the same term merge into the first.
    const auto merged = ds::requestedEntries(request(items({"Katie = Kady", "KATIE = Katy | kady", "Omar"})));
    ASSERT_TRUE(merged.ok());
    EXPECT_EQ(*merged, (std::vector<ds::Entry>{ds::Entry("Katie", {"Kady", "Katy"}), ds::Entry("Omar", {})}));
}

TEST(DictionarySuggestions, AddsAndRemovesWithAReport)
{
    const auto added = ds::addTerms(request(items({"Anna = Ana", "Omar"})), {"anna", "bad = line = here", "Zoe"});
    ASSERT_TRUE(added.ok());
    EXPECT_EQ(added->report, (ds::AddReport{{"Omar"}, {"anna = Ana"}, {}, 3}));
    EXPECT_EQ(added->lines, (QStringList{"anna = Ana", "Zoe", "Omar"}));
    EXPECT_EQ(QJsonDocument(added->report.toJson()).toJson(QJsonDocument::Compact),
              R"({"added":["Omar"],"alreadyListed":[],"extended":["anna = Ana"],"total":3})");

    const auto again = ds::addTerms(request(items({"Anna = Ana"})), added->lines);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->report, (ds::AddReport{{}, {}, {"anna = Ana"}, 3}));
    EXPECT_EQ(again->lines, added->lines);

    const QStringList held{"anna = Ana | Anne", "Zoe"};
    const struct {
        const char* request;
        ds::RemoveReport report;
        QStringList lines;
    } removals[] = {
        {"Anna = Ana", {{"anna = Ana"}, {}, 2}, {"anna = Anne", "Zoe"}},
        {"Anna", {{"anna = Ana | Anne"}, {}, 1}, {"Zoe"}},
        {"Anna = Annie", {{}, {"Anna = Annie"}, 2}, held},
        {"Omar", {{}, {"Omar"}, 2}, held},
    };
    for (const auto& r : removals) {
        const auto got = ds::removeTerms(request(items({r.request})), held);
        ASSERT_TRUE(got.ok()) << r.request;
        EXPECT_EQ(got->report, r.report) << r.request;
        EXPECT_EQ(got->lines, r.lines) << r.request;
    }
    // Removing every heard form keeps the bare term.
    const auto bare = ds::removeTerms(request(items({"Anna = ana | ANNE"})), held);
    ASSERT_TRUE(bare.ok());
    EXPECT_EQ(bare->lines, (QStringList{"anna", "Zoe"}));
    EXPECT_EQ(QJsonDocument(bare->report.toJson()).toJson(QJsonDocument::Compact),
              R"({"notListed":[],"removed":["anna = Ana | Anne"],"total":2})");

    // A refused request changes nothing and says why.
    const auto refused = ds::addTerms(request(QJsonArray{}), held);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, countMessage);
}

TEST(DictionarySuggestions, SplitsWordsAndDiffsThemIgnoringCase)
{
    EXPECT_EQ(ds::words(u"  \u201CHello,\u201D said (Jon)\u2026\nok?! ... '' "), (QStringList{"Hello", "said", "Jon", "ok"}));
    using Hunk = ds::Hunk;
    const struct {
        QStringList before;
        QStringList after;
        std::vector<Hunk> hunks;
    } cases[] = {
        {{"a", "b", "c"}, {"a", "B", "c"}, {}},
        {{"a", "jon", "c"}, {"a", "John", "c"}, {{{"jon"}, {"John"}}}},
        {{"cube", "cuttle", "setup"}, {"Kubectl", "setup"}, {{{"cube", "cuttle"}, {"Kubectl"}}}},
        {{"x"}, {"y", "x", "z"}, {{{}, {"y"}}, {{}, {"z"}}}},
        // On a tie the new word comes first.
        {{"a"}, {"b"}, {{{"a"}, {"b"}}}},
        {{}, {}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ds::diff(c.before, c.after), c.hunks) << c.after.join(' ').toStdString();
}

TEST(DictionarySuggestions, TellsTermLikeWords)
{
    const struct {
        const char16_t* word;
        bool termLike;
    } cases[] = {
        {u"API", false}, {u"NASA", true}, {u"AWS2", true}, {u"Kubectl", true}, {u"John", true},
        {u"the", false}, {u"e-mail", true}, {u"node.js", true}, {u"Al", false}, {u"-ab-", false},
        {u"\u00C9COLE", true}, {u"ab3", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ds::isTermLike(c.word), c.termLike) << QString::fromUtf16(c.word).toStdString();
}

TEST(DictionarySuggestions, SuggestsLinesFromACorrection)
{
    const struct {
        const char* what;
        const char16_t* before;
        const char16_t* after;
        QStringList dictionary;
        QStringList suggested;
    } cases[] = {
        {"names with the words they replaced; a change of case is no change",
         u"we talked to jon smith about the cube cuttle setup", u"we talked to John Smith about the Kubectl setup", {},
         {"John = jon", "Kubectl = cube cuttle"}},
        {"an existing term gains the heard form", u"ask jon now", u"ask John now", {"John = Jonny"}, {"John = jon"}},
        {"an existing term without an acceptable heard form", u"ask the now", u"ask John now", {"John"}, {}},
        {"an existing heard form", u"ask Jonny now", u"ask John now", {"John = jon"}, {}},
        {"two words for two words come as bare terms", u"ask jon smyth now", u"ask Johan Smithers now", {"Smithers"},
         {"Johan"}},
        {"a heard form the matcher already repairs is left out", u"so Jenkin said", u"so Jenkins said", {},
         {"Jenkins"}},
        {"each line once", u"jon met jon", u"John met John", {}, {"John = jon"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ds::suggestions(c.before, c.after, c.dictionary), c.suggested) << c.what;
}

TEST(DictionarySuggestions, FindsTheTurnsALineWouldChange)
{
    const std::map<int, QString> changed{{0, "I met Katie"}, {2, "Katie's here"}};
    EXPECT_EQ(ds::repairedLines({"I met Kady", "nothing", "katie's here"}, "Katie"), changed);
    EXPECT_TRUE(ds::repairedLines({}, "Katie").empty());
}
