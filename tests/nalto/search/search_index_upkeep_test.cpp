#include "nalto/search/search_index.h"

#include "fake_index_store.h"
#include "test_env.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using testsupport::FakeIndexStore;

namespace {

SearchDocument doneMeeting(int day)
{
    SearchDocument d;
    d.id = QUuid::createUuidV5(QUuid(), QString::number(day));
    d.startedAt = QDateTime(QDate(2025, 3, day), QTime(10, 0), Qt::UTC);
    d.turns = {{"Ana", AudioTrack::Mic, 0, QString("budget talk %1").arg(day)}};
    return d;
}

class UpkeepTest : public ::testing::Test {
protected:
    void SetUp() override { path = testsupport::freshDir() + "/SearchIndex/index.sqlite"; }
    void add(int day)
    {
        const SearchDocument d = doneMeeting(day);
        store.documents.insert(d.id, d);
        store.endedAt.insert(d.id, d.startedAt.addSecs(1800));
    }
    // Runs a whole start-up build; none when it never called back.
    std::optional<SearchIndex::BuildResult> build(SearchIndex& index, const QDateTime& at, bool measuring = false,
                                                  const QSet<QUuid>& pending = {})
    {
        std::optional<SearchIndex::BuildResult> result;
        index.build("Ana", pending, at, measuring, executor, [&](SearchIndex::BuildResult r) { result = std::move(r); });
        executor.runAll();
        return result;
    }
    QString path;
    FakeIndexStore store;
    ManualExecutor executor;
    const QDateTime now = QDateTime(QDate(2025, 4, 1), QTime(9, 0), Qt::UTC);
};

} // namespace

TEST_F(UpkeepTest, BuildsMissingMeetingsInBatchesNewestFirstAndWakesWaitersBeforeVerifying)
{
    for (int day = 1; day <= 12; ++day)
        add(day);
    SearchIndex index(store, path, "72");
    EXPECT_EQ(index.sync(), 12);

    std::vector<std::string> events;
    index.waitUntilComplete([&] {
        events.push_back("resumed with " + std::to_string(index.indexed().size()));
        EXPECT_EQ(index.verifiedAt(), std::nullopt); // before the verification pass
    });
    std::optional<SearchIndex::BuildResult> result;
    index.build("Ana", {}, now, true, executor, [&](SearchIndex::BuildResult r) { result = std::move(r); });

    // The first batch ran at once; each later batch is a job of its own.
    EXPECT_EQ(store.documentsRead.size(), 5u);
    executor.post([&] { events.push_back("other job after " + std::to_string(store.documentsRead.size())); });
    while (executor.runOne())
        ;
    EXPECT_EQ(store.readersMade, 3);
    std::vector<QUuid> newestFirst;
    for (int day = 12; day >= 1; --day)
        newestFirst.push_back(doneMeeting(day).id);
    EXPECT_EQ(store.documentsRead, newestFirst);
    EXPECT_EQ(events, (std::vector<std::string>{"other job after 10", "resumed with 12"}));

    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->steps.size(), 2u);
    EXPECT_EQ(result->steps[0].step, "build");
    EXPECT_EQ(result->steps[1].step, "verify");
    ASSERT_TRUE(result->library.has_value());
    EXPECT_EQ(result->library->items, "10-50");
    EXPECT_EQ(result->library->hours, "0-10"); // 12 half-hour meetings
    EXPECT_EQ(index.verifiedAt(), now);
    EXPECT_TRUE(index.isComplete());
}

TEST_F(UpkeepTest, AStoppedBuildEndsAfterItsBatchAndTheNextBuildGoesOn)
{
    for (int day = 1; day <= 12; ++day)
        add(day);
    {
        SearchIndex index(store, path, "72");
        bool done = false;
        index.build("Ana", {}, now, false, executor, [&](SearchIndex::BuildResult) { done = true; });
        EXPECT_EQ(store.documentsRead.size(), 5u); // the first batch ran at once
        index.stopBatches();
        executor.runAll();
        EXPECT_EQ(store.documentsRead.size(), 5u);
        EXPECT_FALSE(done);
        EXPECT_FALSE(index.isComplete());
    }
    // What the stopped build wrote is kept, and the next build completes the index.
    SearchIndex again(store, path, "72");
    ASSERT_TRUE(again.openOrRebuild());
    EXPECT_EQ(again.indexed().size(), 5u);
    ASSERT_TRUE(build(again, now).has_value());
    EXPECT_EQ(again.indexed().size(), 12u);
    EXPECT_TRUE(again.isComplete());
}

TEST_F(UpkeepTest, VerifiesOnlyWhenAWeekHasPassedOrTheClockWentBack)
{
    add(1);
    add(2);
    SearchIndex index(store, path, "72");
    ASSERT_EQ(index.sync(), 2);
    index.build("Ana", {}, now, false, executor, [](SearchIndex::BuildResult r) { EXPECT_TRUE(r.steps.empty()); });
    executor.runAll();
    ASSERT_EQ(index.verifiedAt(), now);

    const struct {
        double daysLater;
        bool verifies;
    } cases[] = {{3, false}, {8, true}, {-1, true}};
    for (const auto& c : cases) {
        // Reset the stored date to `now`, then start a run c.daysLater days on.
        (void)index.database()->run("INSERT OR REPLACE INTO meta (key, value) VALUES ('verified_at', ?1)",
                                    {referenceSeconds(now)});
        store.documentsRead.clear();
        const QDateTime later = now.addSecs(qint64(c.daysLater * 86400));
        build(index, later);
        EXPECT_EQ(store.documentsRead.size(), c.verifies ? 2u : 0u) << c.daysLater;
        EXPECT_EQ(index.verifiedAt(), c.verifies ? later : now) << c.daysLater;
    }
}

TEST_F(UpkeepTest, PendingMeetingsAreRefreshedOnceAndFailedWritesRetried)
{
    add(1);
    add(2);
    SearchIndex index(store, path, "72");
    index.sync();
    // Meeting 2 is pending from the last run and also missing: the missing pass writes it once.
    build(index, now, false, {doneMeeting(2).id});
    EXPECT_EQ(std::count(store.documentsRead.begin(), store.documentsRead.end(), doneMeeting(2).id), 1);

    // writeNow with nothing to do reads nothing.
    store.documentsRead.clear();
    index.writeNow({}, "Ana");
    EXPECT_TRUE(store.documentsRead.empty());
}

TEST_F(UpkeepTest, AStoreReadFailureLeavesTheIndexUntouchedAndIncomplete)
{
    add(1);
    add(2);
    {
        SearchIndex first(store, path, "72");
        first.sync();
        build(first, now);
        ASSERT_EQ(first.indexed().size(), 2u);
    }
    store.failReads = true;
    SearchIndex index(store, path, "72");
    EXPECT_EQ(index.sync(), std::nullopt);
    bool done = false;
    index.build("Ana", {}, now, false, executor, [&](SearchIndex::BuildResult r) {
        done = true;
        EXPECT_TRUE(r.steps.empty());
    });
    executor.runAll();
    EXPECT_TRUE(done);
    EXPECT_EQ(index.indexed().size(), 2u);
    EXPECT_FALSE(index.isComplete());

    // Once the store reads again, the next start completes the index.
    store.failReads = false;
    EXPECT_EQ(index.sync(), 0);
    build(index, now);
    EXPECT_TRUE(index.isComplete());
    EXPECT_EQ(index.indexed().size(), 2u);
}

TEST_F(UpkeepTest, SyncRemovesMeetingsThatLeftTheStore)
{
    add(1);
    add(2);
    SearchIndex index(store, path, "72");
    index.sync();
    build(index, now);
    store.documents.remove(doneMeeting(1).id);
    EXPECT_EQ(index.sync(), 0);
    EXPECT_FALSE(index.indexed().contains(doneMeeting(1).id));
    EXPECT_EQ(QFileInfo(path + "-wal").size(), 0);
    EXPECT_GT(index.indexMB(), 0);
}

TEST_F(UpkeepTest, AMissingMeetingTheStoreCannotReadLeavesTheIndexIncomplete)
{
    add(1);
    add(2);
    const QUuid unread = doneMeeting(1).id;
    store.unreadable = {unread};
    SearchIndex index(store, path, "72");
    ASSERT_EQ(index.sync(), 2);
    bool resumed = false;
    index.waitUntilComplete([&] { resumed = true; });
    auto result = build(index, now);
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(index.isComplete());
    EXPECT_FALSE(resumed);
    EXPECT_TRUE(index.indexed().contains(doneMeeting(2).id));
    EXPECT_EQ(result->unread, QSet<QUuid>{unread});

    // The next start, with the store readable again, writes it and completes the index.
    store.unreadable.clear();
    EXPECT_EQ(index.sync(), 1);
    result = build(index, now);
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(index.isComplete());
    EXPECT_TRUE(resumed);
    EXPECT_EQ(index.indexed().size(), 2u);
    EXPECT_TRUE(result->unread.isEmpty());
}

TEST_F(UpkeepTest, AVerificationThatCannotReadAMeetingKeepsItsRowsAndStaysDue)
{
    add(1);
    add(2);
    SearchIndex index(store, path, "72");
    index.sync();
    build(index, now);
    ASSERT_EQ(index.verifiedAt(), now);

    const QUuid unread = doneMeeting(1).id;
    const QString stamp = index.indexed().value(unread).stamp;
    store.unreadable = {unread};
    const QDateTime later = now.addDays(8);
    const auto result = build(index, later, true);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(index.indexed().value(unread).stamp, stamp);
    SearchIndex::SearchRequest request;
    request.query = "budget talk 1";
    request.userName = "Ana";
    const auto found = index.search(request);
    ASSERT_TRUE(found.has_value());
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ(found->front().id, unread);
    EXPECT_EQ(index.verifiedAt(), now);
    EXPECT_TRUE(result->steps.empty()); // no "verify" step either
    EXPECT_EQ(result->unread, QSet<QUuid>{unread});
    EXPECT_TRUE(index.isComplete());

    // The next start verifies again, and this time records it.
    store.unreadable.clear();
    build(index, later);
    EXPECT_EQ(index.verifiedAt(), later);
    EXPECT_TRUE(index.failedReads().isEmpty());
}
