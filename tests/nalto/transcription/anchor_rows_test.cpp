#include "nalto/transcription/anchor_rows.h"

#include <gtest/gtest.h>

using Rows = std::map<int, std::vector<int>>;

TEST(AnchorRows, ItemGoesToTheLastRowStartingAtOrBeforeIt)
{
    const std::vector<double> rows{0, 12.0, 30.0};
    EXPECT_EQ(anchorRows({12.0}, rows), (Rows{{1, {0}}}));
    EXPECT_EQ(anchorRows({11.9}, rows), (Rows{{0, {0}}}));
    EXPECT_EQ(anchorRows({45.0}, rows), (Rows{{2, {0}}}));
    EXPECT_EQ(anchorRows({-1.0}, rows), (Rows{{-1, {0}}}));
    EXPECT_EQ(anchorRows({}, rows), Rows{});
}

TEST(AnchorRows, ListsEachRowsItemsInTimeOrderKeepingTiesInIndexOrder)
{
    // Items 1 and 3 share a time; item 0 is later than both though listed first.
    EXPECT_EQ(anchorRows({20, 15, 1, 15}, {0, 10}), (Rows{{0, {2}}, {1, {1, 3, 0}}}));
}

TEST(AnchorRows, WithoutRowsEveryItemComesFirst)
{
    EXPECT_EQ(anchorRows({5, 2, 9}, {}), (Rows{{-1, {1, 0, 2}}}));
}
