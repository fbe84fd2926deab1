#include "nalto/search/search_index.h"

#include "fake_index_store.h"
#include "test_env.h"

#include "base/uuid_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using testsupport::FakeIndexStore;
using Status = brisko::Status<SQLiteDatabase::Failure>;

namespace {

QStringList logged;

void captureLog(QtMsgType, const QMessageLogContext&, const QString& message)
{
    logged << message;
}

SearchDocument meeting(int n, std::vector<SearchDocument::Turn> turns, QStringList summary = {},
                       std::vector<SearchDocument::Screen> screens = {})
{
    SearchDocument d;
    d.id = QUuid::createUuidV5(QUuid(), QString::number(n));
    d.startedAt = QDateTime(QDate(2025, 3, n), QTime(10, 0), Qt::UTC);
    d.turns = std::move(turns);
    d.summary = std::move(summary);
    d.screens = std::move(screens);
    return d;
}

std::int64_t scalar(SQLiteDatabase& db, const QString& sql)
{
    std::int64_t value = -1;
    EXPECT_TRUE(db.query(sql, {}, [&](const SQLiteDatabase::Row& row) {
                      value = row.integer(0);
                      return Status{};
                  }).ok());
    return value;
}

QStringList texts(SQLiteDatabase& db, const QString& sql)
{
    QStringList out;
    EXPECT_TRUE(db.query(sql, {}, [&](const SQLiteDatabase::Row& row) {
                      out << row.text(0).value_or("<null>");
                      return Status{};
                  }).ok());
    return out;
}

class SearchIndexTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = testsupport::freshDir() + "/Data/SearchIndex/index.sqlite";
        logged.clear();
        previous = qInstallMessageHandler(captureLog);
    }
    void TearDown() override { qInstallMessageHandler(previous); }

    void add(const SearchDocument& d) { store.documents.insert(d.id, d); }
    void writeAll(SearchIndex& index)
    {
        ASSERT_NE(index.openOrRebuild(), nullptr);
        index.setLastUserName("Ana");
        for (const auto& d : store.documents)
            index.write(d, d.stamp());
    }
    SearchIndex::SearchRequest request(const QString& query, int entries = 1, bool screens = true)
    {
        SearchIndex::SearchRequest r;
        r.query = query;
        r.userName = "Ana";
        r.entries = entries;
        r.includeScreens = screens;
        return r;
    }

    QString path;
    FakeIndexStore store;
    QtMessageHandler previous = nullptr;
};

} // namespace

TEST_F(SearchIndexTest, AFreshRootGetsPrivateFilesAndTheSchema)
{
    SearchIndex index(store, path, "72");
    SQLiteDatabase* db = index.openOrRebuild();
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(QFileInfo(QFileInfo(path).path()).permissions() & 0x7777, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                                        | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
    EXPECT_EQ(QFileInfo(path).permissions() & 0x7777, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    EXPECT_EQ(scalar(*db, "PRAGMA user_version"), 3);
    EXPECT_EQ(texts(*db, "SELECT key || '=' || value FROM meta"), QStringList{"os_major=72"});
    EXPECT_EQ(texts(*db, "PRAGMA journal_mode"), QStringList{"wal"});
    // FTS5 secure-delete must be on; an SQLite without it fails the schema, loudly, here.
    EXPECT_EQ(texts(*db, "SELECT v FROM turns_config WHERE k = 'secure-delete'"), QStringList{"1"});
    EXPECT_TRUE(logged.isEmpty()) << logged.join('\n').toStdString();
}

TEST_F(SearchIndexTest, RebuildsAFileOfAnotherFormatOrFoldingVersion)
{
    const struct {
        int version;
        std::optional<QString> tag;
        const char* message;
    } cases[] = {
        {2, "26", "index format 2 built with ICU 26"},
        {3, "71", "index format 3 built with ICU 71"},
        {3, std::nullopt, "index format 3 built with ICU ?"},
    };
    for (const auto& c : cases) {
        QFile::remove(path);
        {
            SearchIndex old(store, path, "72");
            SQLiteDatabase* db = old.openOrRebuild();
            ASSERT_NE(db, nullptr);
            old.write(meeting(1, {{"Ana", AudioTrack::Mic, 0, "hello"}}), "s");
            ASSERT_TRUE(db->exec(QString("PRAGMA user_version = %1").arg(c.version)).ok());
            ASSERT_TRUE((c.tag ? db->run("UPDATE meta SET value = ?1 WHERE key = 'os_major'", {*c.tag})
                               : db->run("DELETE FROM meta WHERE key = 'os_major'")).ok());
        }
        logged.clear();
        SearchIndex index(store, path, "72");
        SQLiteDatabase* db = index.openOrRebuild();
        ASSERT_NE(db, nullptr);
        EXPECT_EQ(logged, QStringList{QString("Search index unusable, rebuilding: SQLite 0: %1").arg(c.message)});
        EXPECT_EQ(scalar(*db, "PRAGMA user_version"), 3);
        EXPECT_EQ(scalar(*db, "SELECT count(*) FROM meetings"), 0);
        EXPECT_TRUE(index.indexed().isEmpty());
        EXPECT_EQ(index.fileGeneration(), 1);
    }
}

TEST_F(SearchIndexTest, WritesMeetingsAsContiguousRowRanges)
{
    const SearchDocument d = meeting(1, {{"Ana", AudioTrack::Mic, 0, "a"}, {"Bo", AudioTrack::Remote, 1, "b"},
                                         {"Bo", AudioTrack::Remote, 2, "c"}},
                                     {"line one", "line two"});
    add(d);
    SearchIndex index(store, path, "72");
    writeAll(index);
    const auto ranges = index.ranges(d.id);
    ASSERT_TRUE(ranges.ok());
    ASSERT_TRUE(ranges.value().has_value());
    EXPECT_EQ(*ranges.value(), (SearchIndex::Ranges{{SearchIndex::Table::turns, {1, 3}},
                                                    {SearchIndex::Table::summaries, {1, 2}}}));
    // Writing again replaces the rows: the counts stay, the ranges move on.
    index.write(d, d.stamp());
    SQLiteDatabase& db = *index.database();
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM turns"), 3);
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM summaries"), 2);
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM meetings"), 1);
    const auto again = *index.ranges(d.id).value();
    EXPECT_EQ(again.at(SearchIndex::Table::turns).last - again.at(SearchIndex::Table::turns).first, 2);
    EXPECT_EQ(again.at(SearchIndex::Table::summaries).last - again.at(SearchIndex::Table::summaries).first, 1);
    EXPECT_EQ(texts(db, "SELECT quote(screens_first) || quote(screens_last) FROM meetings"), QStringList{"NULLNULL"});

    // An empty meeting still gets its row and its entry, and no ranges.
    const SearchDocument empty = meeting(2, {});
    index.write(empty, empty.stamp());
    EXPECT_TRUE(index.indexed().contains(empty.id));
    EXPECT_EQ(index.ranges(empty.id).value(), SearchIndex::Ranges{});

    // Removing leaves no rows and an empty log.
    index.remove(d.id);
    EXPECT_FALSE(index.indexed().contains(d.id));
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM turns"), 0);
    EXPECT_EQ(QFileInfo(path + "-wal").size(), 0);
}

// Many meetings, each matching a few times between rows that do not match: every meeting keeps its
// own count and first row while the matches found so far grow.
TEST_F(SearchIndexTest, CountsEveryMeetingsOwnMatchesAcrossManyMeetings)
{
    constexpr int meetings = 40;
    for (int n = 0; n < meetings; ++n) {
        SearchDocument d;
        d.id = QUuid::createUuidV5(QUuid(), QStringLiteral("many %1").arg(n));
        d.startedAt = QDateTime(QDate(2025, 1, 1), QTime(8, 0), Qt::UTC).addSecs(std::int64_t(n) * 3600);
        d.turns.push_back({"Ana", AudioTrack::Mic, 0, QStringLiteral("opening %1").arg(n)});
        for (int k = 0; k <= n % 3; ++k) {
            d.turns.push_back({"Bo", AudioTrack::Remote, 10.0 + k, QStringLiteral("the deck %1.%2").arg(n).arg(k)});
            d.turns.push_back({"Ana", AudioTrack::Mic, 20.0 + k, "nothing here"});
        }
        if (n % 4 == 0)
            d.summary = {"Deck notes"};
        add(d);
    }
    SearchIndex index(store, path, "72");
    writeAll(index);

    const auto found = index.search(request("deck"));
    ASSERT_TRUE(found.has_value());
    ASSERT_EQ(found->size(), std::size_t(meetings));
    for (int i = 0; i < meetings; ++i) {
        const int n = meetings - 1 - i; // newest first
        const SearchIndex::Match& match = (*found)[std::size_t(i)];
        SCOPED_TRACE(n);
        EXPECT_EQ(match.id, QUuid::createUuidV5(QUuid(), QStringLiteral("many %1").arg(n)));
        EXPECT_EQ(match.turnCount, n % 3 + 1);
        EXPECT_EQ(match.summaryCount, n % 4 == 0 ? 1 : 0);
        EXPECT_EQ(match.turns, (std::vector<SearchIndex::Entry>{
                                   {QStringLiteral("the deck %1.0").arg(n), "Bo", AudioTrack::Remote, 10.0}}));
    }
}

TEST_F(SearchIndexTest, FindsFoldedPhrasesWithCountsAndFirstRows)
{
    const SearchDocument lodz = meeting(3, {{"Ana", AudioTrack::Mic, 5, "We fly to Łódź on Monday"},
                                            {"Bo", AudioTrack::Remote, 9, "Lodz again"},
                                            {"Bo", AudioTrack::Remote, 12, "nothing here"}},
                                        {"@ME books **Łódź** hotels"}, {{"Slide: LODZ office", 30.0}});
    const SearchDocument other = meeting(2, {{"Ana", AudioTrack::Mic, 0, "Warsaw plans"}}, {"Budget"});
    const SearchDocument screensOnly = meeting(1, {{"Ana", AudioTrack::Mic, 0, "hello"}}, {}, {{"lodz map", std::nullopt}});
    add(lodz);
    add(other);
    add(screensOnly);
    SearchIndex index(store, path, "72");
    writeAll(index);

    const auto found = index.search(request("lodz"));
    ASSERT_TRUE(found.has_value());
    ASSERT_EQ(found->size(), 2u);
    const SearchIndex::Match& first = (*found)[0]; // newest first
    EXPECT_EQ(first.id, lodz.id);
    EXPECT_EQ(first.startedAt, lodz.startedAt);
    EXPECT_EQ(std::tie(first.turnCount, first.summaryCount, first.screenCount),
              std::make_tuple(std::int64_t(2), std::int64_t(1), std::int64_t(1)));
    EXPECT_EQ(first.turns, (std::vector<SearchIndex::Entry>{{"We fly to Łódź on Monday", "Ana", AudioTrack::Mic, 5.0}}));
    EXPECT_EQ(first.summary, (std::vector<SearchIndex::Entry>{{"Ana books **Łódź** hotels", {}, {}, {}}}));
    EXPECT_EQ(first.screens, (std::vector<SearchIndex::Entry>{{"Slide: LODZ office", {}, {}, 30.0}}));
    EXPECT_EQ((*found)[1].id, screensOnly.id);
    EXPECT_EQ(std::tie((*found)[1].turnCount, (*found)[1].summaryCount, (*found)[1].screenCount),
              std::make_tuple(std::int64_t(0), std::int64_t(0), std::int64_t(1)));
    EXPECT_EQ((*found)[1].screens, (std::vector<SearchIndex::Entry>{{"lodz map", {}, {}, {}}}));

    // A reopened file answers the same.
    {
        SearchIndex reopened(store, path, "72");
        EXPECT_EQ(reopened.search(request("lodz")), found);
    }

    // Without screens the screens-only meeting is gone.
    const auto noScreens = index.search(request("LÓDZ", 0, false));
    ASSERT_TRUE(noScreens.has_value());
    ASSERT_EQ(noScreens->size(), 1u);
    EXPECT_TRUE((*noScreens)[0].turns.empty());

    // Snippets: up to the limit, in transcript order, only for tables that matched.
    const auto snippets = index.search(request("o", 1)); // too short: no SQL, no matches
    EXPECT_EQ(snippets, std::vector<SearchIndex::Match>{});
    const auto limited = index.search(request("lodz", 3));
    ASSERT_TRUE(limited.has_value());
    EXPECT_EQ((*limited)[0].turns.size(), 2u);

    // The date window includes both ends.
    auto windowed = request("lodz", 0);
    windowed.since = lodz.startedAt;
    EXPECT_EQ(index.search(windowed)->size(), 1u);
    windowed.since.reset();
    windowed.until = lodz.startedAt.addSecs(-1);
    EXPECT_EQ(index.search(windowed)->size(), 1u);
    EXPECT_EQ((*index.search(windowed))[0].id, screensOnly.id);
}

TEST_F(SearchIndexTest, TreatsAQueryAsOneLiteralPhrase)
{
    add(meeting(1, {{"Ana", AudioTrack::Mic, 0, "cats OR dogs"}}));
    add(meeting(2, {{"Ana", AudioTrack::Mic, 0, "cats and dogs"}}));
    add(meeting(3, {{"Ana", AudioTrack::Mic, 0, "say \"hi\" now"}}));
    add(meeting(4, {{"Ana", AudioTrack::Mic, 0, "NEAR(cats dogs) and abc* and folded:x"}}));
    SearchIndex index(store, path, "72");
    writeAll(index);
    const struct {
        const char* query;
        std::vector<int> days; // meetings found, by their day of March
    } cases[] = {
        {"cats OR dogs", {1}}, {"\"hi\"", {3}}, {"NEAR(cats dogs)", {4}}, {"abc*", {4}}, {"folded:x", {4}},
        {"  dogs\n", {4, 2, 1}}, {"\"", {}},
    };
    for (const auto& c : cases) {
        const auto found = index.search(request(c.query, 0));
        ASSERT_TRUE(found.has_value()) << c.query;
        std::vector<int> days;
        for (const auto& m : *found)
            days.push_back(m.startedAt.date().day());
        EXPECT_EQ(days, c.days) << c.query;
    }
    EXPECT_EQ(SearchIndex::matchExpression(u" ab "), std::nullopt);
    EXPECT_EQ(SearchIndex::matchExpression(u"a b"), QString("\"a b\""));
    EXPECT_EQ(SearchIndex::matchExpression(u"Say \"Hi\""), QString("\"say \"\"hi\"\"\""));
}

TEST_F(SearchIndexTest, RewritesSummaryRowsOnceWhenTheUserIsRenamed)
{
    const SearchDocument d = meeting(1, {{"Ana", AudioTrack::Mic, 0, "hello there"}},
                                     {"@ME will send the deck", "@MEETING_NOTES stay as written"},
                                     {{"@ME presents", 10.0}});
    add(d);
    SearchIndex index(store, path, "72");
    ASSERT_NE(index.openOrRebuild(), nullptr);
    index.applyUserName(" Ana ");
    index.write(d, d.stamp());
    SQLiteDatabase& db = *index.database();
    EXPECT_EQ(texts(db, "SELECT text || '|' || folded FROM summaries"),
              (QStringList{"Ana will send the deck|ana will send the deck",
                           "@MEETING_NOTES stay as written|@meeting_notes stay as written"}));
    const auto before = *index.ranges(d.id).value();

    index.applyUserName("Ana Li");
    EXPECT_EQ(texts(db, "SELECT text FROM summaries"),
              (QStringList{"Ana Li will send the deck", "@MEETING_NOTES stay as written"}));
    EXPECT_EQ(texts(db, "SELECT text FROM screens"), QStringList{"Ana Li presents"});
    EXPECT_EQ(texts(db, "SELECT value FROM meta WHERE key = 'user_name'"), QStringList{"Ana Li"});
    const auto after = *index.ranges(d.id).value();
    EXPECT_EQ(after.at(SearchIndex::Table::turns), before.at(SearchIndex::Table::turns));
    EXPECT_EQ(index.indexed().value(d.id).stamp, d.stamp());

    // The same name again rewrites nothing.
    index.applyUserName("Ana Li");
    EXPECT_EQ(*index.ranges(d.id).value(), after);
    auto byName = request("deck");
    byName.userName = "Ana Li";
    const auto found = index.search(byName);
    ASSERT_TRUE(found.has_value());
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ((*found)[0].summary, (std::vector<SearchIndex::Entry>{{"Ana Li will send the deck", {}, {}, {}}}));

    // An empty name writes "Me".
    SearchIndex fresh(store, testsupport::freshDir() + "/i.sqlite", "72");
    ASSERT_NE(fresh.openOrRebuild(), nullptr);
    fresh.setLastUserName("  ");
    fresh.write(d, d.stamp());
    EXPECT_EQ(texts(*fresh.database(), "SELECT text FROM summaries"),
              (QStringList{"Me will send the deck", "@MEETING_NOTES stay as written"}));
}

TEST_F(SearchIndexTest, AFailedWriteKeepsTheOldRowsAndIsRetried)
{
    SearchDocument d = meeting(1, {{"Ana", AudioTrack::Mic, 0, "original words"}});
    add(d);
    SearchIndex index(store, path, "72");
    writeAll(index);
    const QString oldStamp = d.stamp();

    // Another connection makes the meeting row refuse inserts: the write fails after its turns.
    auto other = SQLiteDatabase::open(path);
    ASSERT_TRUE(other.ok());
    ASSERT_TRUE(other.value()->exec("CREATE TRIGGER refuse BEFORE INSERT ON meetings BEGIN SELECT RAISE(ABORT, 'refused'); END")
                    .ok());
    d.turns = {{"Ana", AudioTrack::Mic, 0, "new words"}, {"Bo", AudioTrack::Remote, 1, "more"}, {"Bo", AudioTrack::Remote, 2, "x"}};
    add(d);
    index.writeNow({d.id}, "Ana");
    EXPECT_TRUE(index.failedWrites().contains(d.id));
    EXPECT_EQ(index.indexed().value(d.id).stamp, oldStamp);
    EXPECT_EQ(index.search(request("original", 0))->size(), 1u);
    EXPECT_EQ(index.search(request("new words", 0))->size(), 0u);
    EXPECT_TRUE(logged.last().startsWith("Search index: SQLite 1811: refused")) << logged.last().toStdString();

    // The next write request takes the failed meeting along, even when it names none.
    ASSERT_TRUE(other.value()->exec("DROP TRIGGER refuse").ok());
    index.writeNow({}, "Ana");
    EXPECT_TRUE(index.failedWrites().isEmpty());
    EXPECT_EQ(index.indexed().value(d.id).stamp, d.stamp());
    EXPECT_EQ(index.search(request("new words", 0))->size(), 1u);
    EXPECT_EQ(index.search(request("original", 0))->size(), 0u);
}

TEST_F(SearchIndexTest, AFailedSearchIsUnavailableNotEmpty)
{
    add(meeting(1, {{"Ana", AudioTrack::Mic, 0, "hello there"}}));
    SearchIndex index(store, path, "72");
    writeAll(index);
    // Another connection holds the write lock: the search's own upkeep cannot write, and a query
    // that cannot read answers "unavailable".
    auto other = SQLiteDatabase::open(path);
    ASSERT_TRUE(other.ok());
    ASSERT_TRUE(other.value()->exec("DROP TABLE turns").ok());
    EXPECT_EQ(index.search(request("hello", 1)), std::nullopt);
    EXPECT_NE(index.database(), nullptr); // an ordinary error does not delete the file
}

TEST_F(SearchIndexTest, AMeetingTheStoreCannotReadKeepsItsRowsAndIsReadAgainAtTheNextWrite)
{
    SearchDocument kept = meeting(1, {{"Ana", AudioTrack::Mic, 0, "original words"}});
    const SearchDocument gone = meeting(2, {{"Bo", AudioTrack::Remote, 0, "original plan"}});
    add(kept);
    add(gone);
    SearchIndex index(store, path, "72");
    writeAll(index);
    const QString oldStamp = kept.stamp();

    // Both are saved again: one changed but cannot be read now, the other left the store.
    kept.turns = {{"Ana", AudioTrack::Mic, 0, "new words"}};
    add(kept);
    store.unreadable = {kept.id};
    store.documents.remove(gone.id);
    auto during = request("original", 0);
    during.pending = {kept.id, gone.id};
    const auto found = index.search(during);
    // Only the meeting that is gone leaves; the search answers from the unread one's rows.
    ASSERT_TRUE(found.has_value());
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ((*found)[0].id, kept.id);
    EXPECT_EQ(index.indexed().value(kept.id).stamp, oldStamp);
    EXPECT_FALSE(index.indexed().contains(gone.id));
    EXPECT_EQ(index.failedReads(), QSet<QUuid>{kept.id});
    EXPECT_TRUE(index.failedWrites().isEmpty());
    EXPECT_TRUE(logged.contains("Search index: The meeting store could not be read.")) << logged.join('\n').toStdString();

    // Still unreadable, it stays as it is; once readable, the next write request reads it again,
    // even when it names none.
    index.writeNow({}, "Ana");
    EXPECT_EQ(index.indexed().value(kept.id).stamp, oldStamp);
    store.unreadable.clear();
    index.writeNow({}, "Ana");
    EXPECT_TRUE(index.failedReads().isEmpty());
    EXPECT_EQ(index.indexed().value(kept.id).stamp, kept.stamp());
    EXPECT_EQ(index.search(request("new words", 0))->size(), 1u);
    EXPECT_EQ(index.search(request("original", 0))->size(), 0u);
}

TEST_F(SearchIndexTest, TheUserNameIsStoredOnlyOnceEveryMeetingWasRewritten)
{
    const SearchDocument deck = meeting(1, {}, {"@ME will send the deck"});
    const SearchDocument room = meeting(2, {}, {"@ME books the room"});
    const SearchDocument gone = meeting(3, {}, {"@ME left"});
    for (const auto& d : {deck, room, gone})
        add(d);
    SearchIndex index(store, path, "72");
    ASSERT_NE(index.openOrRebuild(), nullptr);
    index.applyUserName("Ana");
    for (const auto& d : {deck, room, gone})
        index.write(d, d.stamp());
    SQLiteDatabase& db = *index.database();
    const QString storedName = "SELECT value FROM meta WHERE key = 'user_name'";

    // A meeting that left the store holds nothing up; one that cannot be read keeps the old name.
    store.documents.remove(gone.id);
    store.unreadable = {room.id};
    index.applyUserName("Ana Li");
    EXPECT_EQ(texts(db, storedName), QStringList{"Ana"});
    EXPECT_EQ(index.summaryName(), "Ana");
    EXPECT_TRUE(texts(db, "SELECT text FROM summaries").contains("Ana books the room"));
    EXPECT_TRUE(logged.contains("Search index: The meeting store could not be read.")) << logged.join('\n').toStdString();

    // A later pass that reads every meeting finishes the rewrite and stores the name.
    store.unreadable.clear();
    index.applyUserName("Ana Li");
    EXPECT_EQ(texts(db, storedName), QStringList{"Ana Li"});
    EXPECT_EQ(index.summaryName(), "Ana Li");
    const QStringList summaries = texts(db, "SELECT text FROM summaries");
    EXPECT_TRUE(summaries.contains("Ana Li books the room"));
    EXPECT_TRUE(summaries.contains("Ana Li will send the deck"));
}
