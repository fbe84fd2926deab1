#include "nalto/ui/kit/card_footer.h"

#include "../../store/store_fixture.h"

#include <gtest/gtest.h>

namespace nalto::ui::CardFooter {
void PrintTo(const Change& change, std::ostream* out)
{
    *out << qPrintable(change.at.toString(Qt::ISODate)) << ' ' << qPrintable(change.author.rawValue()) << ' '
         << qPrintable(change.author.client.value_or(QStringLiteral("-")));
}
} // namespace nalto::ui::CardFooter

using namespace nalto::ui;
using Kind = TranscriptRevision::Kind;

namespace {

const icu::Locale english("en_US");

QDateTime moment(int minutes)
{
    return QDateTime(QDate(2026, 3, 4), QTime(9, 0), Qt::UTC).addSecs(minutes * 60);
}

QString shown(int minutes)
{
    return CardFooter::formatDate(moment(minutes), english);
}

CardFooter::Change ai(int minutes, std::optional<QString> client)
{
    return {moment(minutes), RevisionAuthor::assistant(std::move(client))};
}

CardFooter::Change user(int minutes)
{
    return {moment(minutes), RevisionAuthor::user()};
}

const QString sixty = QStringLiteral("Claude Desktop with a very long name that keeps going on ...");
static_assert(sizeof("Claude Desktop with a very long name that keeps going on ...") == 61);

struct FooterCase {
    const char* name;
    std::optional<int> created;
    std::optional<int> edited;
    std::vector<CardFooter::Change> changes;
    QString expected;
};

class FooterLine : public ::testing::TestWithParam<FooterCase> {};

TEST_P(FooterLine, ReadsAsTheHistorySays)
{
    const FooterCase& c = GetParam();
    const auto date = [](std::optional<int> m) { return m ? std::optional<QDateTime>(moment(*m)) : std::nullopt; };
    EXPECT_EQ(CardFooter::line(date(c.created), QStringLiteral("Written"), date(c.edited), c.changes, english),
              c.expected);
}

const FooterCase footerCases[] = {
    {"NeitherDate", std::nullopt, std::nullopt, {user(5)}, QString()},
    {"WrittenAndNeverEdited", 0, std::nullopt, {}, "Written at " + shown(0)},
    {"EditedByTheUser", 0, 30, {user(30)}, "Written at " + shown(0) + " · Edited at " + shown(30)},
    {"EditedWithoutAGenerationTime", std::nullopt, 30, {user(30)}, "Edited at " + shown(30)},
    {"AIRewriteWithALongNameIsCutTo40", 0, 10, {ai(10, sixty)},
     "Written by " + sixty.left(40) + " at " + shown(10)},
    {"AIRewriteWithoutAName", 0, 10, {ai(10, std::nullopt)}, "Written by an AI app at " + shown(10)},
    {"AIRewriteWithABlankName", 0, 10, {ai(10, QStringLiteral(" \n"))}, "Written by an AI app at " + shown(10)},
    {"UserEditAfterTheAIRewriteShowsTheCardsEditTime", 0, 45, {ai(10, QStringLiteral("Claude")), user(20)},
     "Written by Claude at " + shown(10) + " · Edited at " + shown(45)},
    {"UserEditBeforeTheAIRewriteIsNotMentioned", 0, 20, {user(5), ai(20, QStringLiteral("Claude"))},
     "Written by Claude at " + shown(20)},
    {"TheLatestAIChangeNamesItsApp", 0, 30,
     {ai(25, QStringLiteral("Cursor")), ai(10, QStringLiteral("Claude"))}, // sorted by date first
     "Written by Cursor at " + shown(25)},
    {"AIChangeBeforeCreatedIsIgnored", 60, 90, {ai(10, QStringLiteral("Claude"))},
     "Written at " + shown(60) + " · Edited at " + shown(90)},
    {"AIChangeAtCreatedIsIgnored", 60, 90, {ai(60, QStringLiteral("Claude")), user(90)},
     "Written at " + shown(60) + " · Edited at " + shown(90)},
    {"EveryChangeCountsWithoutCreated", std::nullopt, 30, {ai(10, QStringLiteral("Claude"))},
     "Written by Claude at " + shown(10)},
};

INSTANTIATE_TEST_SUITE_P(Cases, FooterLine, ::testing::ValuesIn(footerCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CardFooterClientLabel, CountsUserPerceivedCharacters)
{
    // 41 flags of two scalars each: cut after 40 flags, never inside one.
    QString flags;
    for (int i = 0; i < 41; ++i)
        flags += QStringLiteral("\U0001F1F3\U0001F1F4");
    EXPECT_EQ(CardFooter::clientLabel(flags), flags.left(40 * 4));
    EXPECT_EQ(CardFooter::clientLabel(QStringLiteral("  Claude\n")), QStringLiteral("Claude"));
    EXPECT_EQ(CardFooter::clientLabel(std::nullopt), QStringLiteral("an AI app"));
}

TEST(CardFooterDate, IsTheAbbreviatedDateAndShortTime)
{
    const QString text = CardFooter::formatDate(QDateTime(QDate(2026, 3, 4), QTime(15, 5), Qt::LocalTime), english);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Mar 4, 2026"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("3:05"))) << qPrintable(text);
    EXPECT_FALSE(text.contains(QStringLiteral(":00"))) << "no seconds: " << qPrintable(text);
}

class CardFooterChanges : public StoreFixture {};

TEST_F(CardFooterChanges, TakesTheFieldsRevisionsInStoredOrder)
{
    auto meeting = newMeeting();
    const auto add = [&](int minute, Kind kind, const RevisionAuthor& author) {
        auto revision = std::make_shared<TranscriptRevision>(moment(minute), kind, std::nullopt, std::nullopt,
                                                             std::nullopt, std::nullopt, author);
        revision->setSession(meeting);
        return revision;
    };
    add(30, Kind::summary, RevisionAuthor::assistant(QStringLiteral("Claude")));
    add(10, Kind::summary, RevisionAuthor::user());
    add(20, Kind::summaryRewritten, RevisionAuthor::user());
    add(40, Kind::onScreen, RevisionAuthor::user());
    // A stored author that is not exactly "assistant" is the user, whatever client it names.
    add(50, Kind::summary, RevisionAuthor::user())->setClientName(QStringLiteral("Stray"));
    add(55, Kind::summary, RevisionAuthor::user())->setAuthorRaw(QStringLiteral("Assistant"));
    // An unknown field text counts as a text edit, never as the summary.
    add(60, Kind::summary, RevisionAuthor::user())->setFieldRaw(QStringLiteral("summaryV2"));
    save();

    // Read back from the file through a context of its own.
    auto fresh = container->makeContext();
    ASSERT_TRUE(fresh.ok());
    objectstore::FetchRequest request;
    request.entity = entityIndex(MeetingEntity::session);
    auto rows = (*fresh)->fetch<MeetingSession>(request);
    ASSERT_TRUE(rows.ok());
    ASSERT_EQ(rows->size(), 1u);
    const MeetingSession& reopened = *rows->front();
    EXPECT_EQ(CardFooter::changes(Kind::summary, reopened),
              (std::vector<CardFooter::Change>{ai(30, QStringLiteral("Claude")), user(10), user(50), user(55)}));
    EXPECT_EQ(CardFooter::changes(Kind::onScreen, reopened), (std::vector<CardFooter::Change>{user(40)}));
    EXPECT_EQ(CardFooter::changes(Kind::text, reopened), (std::vector<CardFooter::Change>{user(60)}));
}

} // namespace
