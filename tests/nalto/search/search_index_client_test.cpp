#include "nalto/search/search_index_client.h"

#include "fake_index_store.h"
#include "test_env.h"

#include "base/uuid_text.h"
#include "platform/defaults/user_defaults.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

using testsupport::FakeIndexStore;

namespace {

SearchDocument doneMeeting(int day, const QString& words = "budget talk")
{
    SearchDocument d;
    d.id = QUuid::createUuidV5(QUuid(), QString::number(day));
    d.startedAt = QDateTime(QDate(2025, 3, day), QTime(10, 0), Qt::UTC);
    d.turns = {{"Ana", AudioTrack::Mic, 0, words}};
    return d;
}

// Runs index jobs and main-thread continuations until both are idle.
void pump(ManualExecutor& executor)
{
    do {
        executor.runAll();
        QCoreApplication::processEvents();
    } while (executor.queued() > 0);
}

SearchIndexClient::Matches searchNow(SearchIndexClient& client, const QString& query, ManualExecutor* manual = nullptr)
{
    SearchIndexClient::Matches answer;
    bool done = false;
    QEventLoop loop;
    client.search(query, std::nullopt, std::nullopt, 1, true, [&](SearchIndexClient::Matches m) {
        answer = std::move(m);
        done = true;
        loop.quit();
    });
    if (manual)
        pump(*manual);
    if (!done)
        loop.exec();
    return answer;
}

// The meetings a search found, in order; none when it answered "unavailable".
std::optional<std::vector<QUuid>> foundIds(const SearchIndexClient::Matches& matches)
{
    if (!matches)
        return std::nullopt;
    std::vector<QUuid> ids;
    for (const auto& match : *matches)
        ids.push_back(match.id);
    return ids;
}

class ClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString root = testsupport::freshDir();
        path = root + "/SearchIndex/index.sqlite";
        defaults = std::make_unique<platform::UserDefaults>(root + "/settings.conf");
    }
    void add(const SearchDocument& d) { store.documents.insert(d.id, d); }
    QStringList pendingSetting() const { return defaults->value(SearchIndexClient::pendingKey).toStringList(); }
    // Starts the client on a worker and waits for its start task to end.
    static void startAndWait(SearchIndexClient& client)
    {
        QSignalSpy started(&client, &SearchIndexClient::started);
        client.start();
        ASSERT_TRUE(started.wait(5000));
    }

    QString path;
    FakeIndexStore store;
    std::unique_ptr<platform::UserDefaults> defaults;
};

} // namespace

TEST_F(ClientTest, ASavedMeetingIsWrittenOneSecondAfterTheFirstChange)
{
    SearchIndex index(store, path, "72");
    SerialQueue executor{"app.nalto.search-index"}; // ends, running what it holds, before the index goes
    SearchIndexClient client(index, executor, [] { return QString("Ana"); }, defaults.get());
    ASSERT_NO_FATAL_FAILURE(startAndWait(client));

    const SearchDocument d = doneMeeting(3, "Łódź office plans");
    add(d);
    QSignalSpy flushed(&client, &SearchIndexClient::flushed);
    client.markChanged({d.id});
    client.markChanged({d.id}); // a second save within the second joins the same flush
    EXPECT_TRUE(client.flushScheduled());
    EXPECT_EQ(pendingSetting(), QStringList{brisko::uuidText(d.id)});
    ASSERT_TRUE(flushed.wait(5000));
    EXPECT_EQ(flushed.count(), 1);
    EXPECT_FALSE(client.hasPending());
    EXPECT_FALSE(defaults->contains(SearchIndexClient::pendingKey));

    EXPECT_EQ(foundIds(searchNow(client, "lodz")), std::vector<QUuid>{d.id});
}

TEST_F(ClientTest, PendingMeetingsSurviveARestart)
{
    const SearchDocument a = doneMeeting(1, "alpha plans");
    add(a);
    {
        ManualExecutor executor;
        SearchIndex index(store, path, "72");
        SearchIndexClient client(index, executor, [] { return QString("Ana"); }, defaults.get());
        client.markChanged({a.id});
        // The app quits before the flush.
    }
    defaults->set(SearchIndexClient::pendingKey, pendingSetting() << "not-a-uuid");

    ManualExecutor executor;
    SearchIndex index(store, path, "72");
    SearchIndexClient client(index, executor, [] { return QString("Ana"); }, defaults.get());
    client.start();
    EXPECT_EQ(client.carried(), QSet<QUuid>{a.id});
    executor.runOne(); // sync
    QCoreApplication::processEvents();
    EXPECT_TRUE(client.isBuilding());
    EXPECT_TRUE(pendingSetting().contains(brisko::uuidText(a.id))); // kept until the build ends
    pump(executor);
    EXPECT_FALSE(client.isBuilding());
    EXPECT_FALSE(client.isStarting());
    EXPECT_FALSE(defaults->contains(SearchIndexClient::pendingKey)); // the junk text went too
    EXPECT_TRUE(index.indexed().contains(a.id));
}

TEST_F(ClientTest, ADamagedIndexFileIsRebuiltOnTheNextSearch)
{
    add(doneMeeting(1, "alpha plans"));
    add(doneMeeting(2, "beta plans"));
    {
        ManualExecutor executor;
        SearchIndex index(store, path, "72");
        SearchIndexClient client(index, executor, [] { return QString("Ana"); }, defaults.get());
        client.start();
        pump(executor);
        ASSERT_EQ(index.indexed().size(), 2u);
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray(8192, 'x'));
    file.close();
    QFile::remove(path + "-wal");
    QFile::remove(path + "-shm");

    ManualExecutor executor;
    SearchIndex index(store, path, "72");
    SearchIndexClient client(index, executor, [] { return QString("Ana"); }, defaults.get());
    QSignalSpy building(&client, &SearchIndexClient::isBuildingChanged);
    // The search finds a new, empty file; its follow-up fills it from the store.
    const auto first = searchNow(client, "plans", &executor);
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(first->empty());
    pump(executor);
    EXPECT_GE(building.count(), 2); // true while filling, then false
    const auto second = searchNow(client, "plans", &executor);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->size(), 2u);
}

TEST_F(ClientTest, SearchesMarkTheActivityOnlyFromIdle)
{
    add(doneMeeting(1));
    ManualExecutor executor;
    SearchIndex index(store, path, "72");
    brisko::diagnostics::ActivityLabel label("idle");
    SearchIndexClient::DiagnosticsHooks hooks{[] { return false; }, {}, &label};
    SearchIndexClient client(index, executor, [] { return QString("Ana"); }, defaults.get(), hooks);

    std::vector<QString> seen;
    client.search("budget", {}, {}, 0, false, [&](auto) { seen.push_back(label.value()); });
    client.search("budget", {}, {}, 0, false, [&](auto) { seen.push_back(label.value()); });
    EXPECT_EQ(label.value(), "search");
    pump(executor);
    EXPECT_EQ(seen, (std::vector<QString>{"search", "idle"}));
    EXPECT_EQ(label.value(), "idle");

    label.setValue("recording");
    client.search("budget", {}, {}, 0, false, [](auto) {});
    EXPECT_EQ(label.value(), "recording");
    pump(executor);
    EXPECT_EQ(label.value(), "recording");
}

TEST_F(ClientTest, WaitingForAnIndexThatCannotCompleteEndsUnavailable)
{
    store.failReads = true;
    ManualExecutor executor;
    SearchIndex index(store, path, "72");
    SearchIndexClient client(index, executor, [] { return QString("Ana"); }, defaults.get());
    std::optional<bool> ready;
    QEventLoop loop;
    client.waitUntilReady([&](bool r) {
        ready = r;
        loop.quit();
    }, 200);
    pump(executor);
    if (!ready)
        loop.exec();
    EXPECT_EQ(ready, false);
    EXPECT_FALSE(index.isComplete());

    // Once the store reads again, a later wait succeeds.
    store.failReads = false;
    ready.reset();
    client.waitUntilReady([&](bool r) { ready = r; }, 60000);
    pump(executor);
    EXPECT_EQ(ready, true);
}

TEST_F(ClientTest, AMeetingTheStoreCannotReadStaysPendingUntilAFlushReadsIt)
{
    SearchDocument d = doneMeeting(1, "alpha plans");
    add(d);
    SearchIndex index(store, path, "72");
    SerialQueue executor{"app.nalto.search-index"}; // ends, running what it holds, before the index goes
    SearchIndexClient client(index, executor, [] { return QString("Ana"); }, defaults.get());
    ASSERT_NO_FATAL_FAILURE(startAndWait(client));
    ASSERT_TRUE(index.indexed().contains(d.id));

    // Saved again while the store cannot read it: the flush keeps its rows and its pending mark.
    d.turns = {{"Ana", AudioTrack::Mic, 0, "beta plans"}};
    add(d);
    store.unreadable = {d.id};
    QSignalSpy flushed(&client, &SearchIndexClient::flushed);
    client.markChanged({d.id});
    ASSERT_TRUE(flushed.wait(5000));
    EXPECT_TRUE(client.hasPending());
    EXPECT_EQ(pendingSetting(), QStringList{brisko::uuidText(d.id)});

    // A search meanwhile answers from what is indexed, and the meeting stays pending.
    EXPECT_EQ(foundIds(searchNow(client, "alpha")), std::vector<QUuid>{d.id});
    EXPECT_EQ(pendingSetting(), QStringList{brisko::uuidText(d.id)});

    // The next flush, for another meeting's save, writes it.
    store.unreadable.clear();
    const SearchDocument other = doneMeeting(2, "gamma plans");
    add(other);
    client.markChanged({other.id});
    ASSERT_TRUE(flushed.wait(5000));
    EXPECT_FALSE(client.hasPending());
    EXPECT_FALSE(defaults->contains(SearchIndexClient::pendingKey));
    EXPECT_EQ(foundIds(searchNow(client, "beta")), std::vector<QUuid>{d.id});
}

TEST_F(ClientTest, APendingMeetingTheStoreCannotReadIsStillSavedAfterTheStart)
{
    const SearchDocument a = doneMeeting(1, "alpha plans");
    const SearchDocument b = doneMeeting(2, "beta plans");
    add(a);
    add(b);
    defaults->set(SearchIndexClient::pendingKey, QStringList{brisko::uuidText(a.id), brisko::uuidText(b.id)});
    store.unreadable = {a.id};
    ManualExecutor executor;
    SearchIndex index(store, path, "72");
    SearchIndexClient client(index, executor, [] { return QString("Ana"); }, defaults.get());
    client.start();
    pump(executor);
    EXPECT_FALSE(client.isStarting());
    EXPECT_TRUE(index.indexed().contains(b.id));
    EXPECT_EQ(pendingSetting(), QStringList{brisko::uuidText(a.id)});
}
