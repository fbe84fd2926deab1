#include "nalto/search/meeting_search.h"

#include <gtest/gtest.h>

namespace M = MeetingSearch;

namespace {

struct Turn {
    double start = 0;
    double end = 0;
    QString speaker;
    QString text;
    int track = 1;
};

} // namespace

TEST(MeetingSearch, FindsAcrossJoinedTurnsOfOneSpeaker)
{
    const std::vector<Turn> close = {{0, 2, "Ana", "the budget for"}, {2.5, 4, "Ana", "Łódź office"}};
    const auto found = M::find(close, u"for lodz");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].pieces, (std::vector<M::FindMatch::Piece>{{0, 11, 14}, {1, 0, 4}}));
    // A match that spans the joining space ends and begins exactly at the turns' texts.
    EXPECT_EQ(M::find(close, u"r ł")[0].pieces, (std::vector<M::FindMatch::Piece>{{0, 13, 14}, {1, 0, 1}}));
    // Only the joining space: no match.
    EXPECT_TRUE(M::find(std::vector<Turn>{{0, 1, "Ana", "a"}, {1.2, 2, "Ana", "b"}}, u" ").empty());

    for (const auto& apart : {std::vector<Turn>{{0, 2, "Ana", "the budget for"}, {3.5, 4, "Ana", "Łódź office"}},
                              std::vector<Turn>{{0, 2, "Ana", "the budget for"}, {2.5, 4, "Bo", "Łódź office"}},
                              std::vector<Turn>{{0, 2, "Ana", "the budget for"}, {2.5, 4, "Ana", "Łódź office", 0}}})
        EXPECT_TRUE(M::find(apart, u"for lodz").empty());
    EXPECT_TRUE(M::find(close, u"").empty());
    EXPECT_EQ(M::runs(close, 1.0), (std::vector<std::vector<std::int64_t>>{{0, 1}}));
}

TEST(MeetingSearch, StepsAroundTheMatches)
{
    const struct {
        std::optional<std::int64_t> from;
        std::int64_t by, count;
        std::optional<std::int64_t> to;
    } cases[] = {{{}, -1, 5, 4}, {{}, 1, 5, 0}, {4, 1, 5, 0}, {0, -1, 5, 4}, {2, 7, 5, 4}, {{}, 1, 0, {}}, {3, 1, 0, {}}};
    for (const auto& c : cases)
        EXPECT_EQ(M::step(c.from, c.by, c.count), c.to);
}

TEST(MeetingSearch, SearchesDetailsAndCountsHits)
{
    const M::Details details{"Łódź review", "Quarterly", {"Anna Nowak"}, {"plan.pdf"}};
    EXPECT_TRUE(M::matches(details, u"lodz"));
    EXPECT_TRUE(M::matches(details, u"PLAN.PDF"));
    EXPECT_FALSE(M::matches(details, u"\u0301"));
    EXPECT_FALSE(M::matches(details, u"berlin"));
    EXPECT_EQ(M::matchedField({{"Title", {"Budget"}}, {"People", {"Anna Nowak", "Jan"}}}, u" nowak "),
              std::make_pair(QString("People"), QString("Anna Nowak")));
    EXPECT_EQ(M::matchedField({{"Title", {"Budget"}}}, u"  \n"), std::nullopt);

    const struct {
        M::Hit hit;
        std::optional<QString> text;
    } counts[] = {
        {{M::TranscriptHit{"Ana", 0, "x", 1}, {}, {}}, std::nullopt},
        {{M::TranscriptHit{"Ana", 0, "x", 2}, {}, {}}, "2 in transcript"},
        {{M::TranscriptHit{"Ana", 0, "x", 1}, M::SummaryHit{"y", 1}, {}}, QString::fromUtf16(u"1 in transcript \u00B7 1 in summary")},
        {{{}, M::SummaryHit{"y", 1}, M::SummaryHit{"z", 3}}, QString::fromUtf16(u"1 in summary \u00B7 3 in On screen")},
    };
    for (const auto& c : counts) {
        EXPECT_EQ(c.hit.countsText(), c.text);
        EXPECT_EQ(c.hit.hasCountsText(), c.text.has_value()) << "the list sizes its rows by it";
    }
}
