// search_meetings end to end through the bridge: over the meetings themselves (tools made without an
// index client) and through a real full-text index file in the data root.
#include "nalto/search/search_index_client.h"
#include "nalto/search/store_index_source.h"
#include "tool_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <condition_variable>
#include <mutex>

using namespace mcptest;

namespace {

QJsonObject turn(double start, const char* track, const QString& text, const char* speaker = "Speaker 1")
{
    return QJsonObject{{"start", start}, {"end", start + 2}, {"track", track}, {"speaker", speaker}, {"text", text}};
}

// Meetings made for searching, beside the standard library.
QJsonObject searchLibrary()
{
    QJsonArray five;
    const double starts[] = {12.25, 20, 30, 40, 50, 60, 70};
    for (int i = 0; i < 7; ++i)
        five.append(turn(starts[i], i % 2 ? "mic" : "remote",
                         i == 1 || i == 4 ? QStringLiteral("Nothing to see in turn %1.").arg(i)
                                          : QStringLiteral("The zeppelin, turn %1.").arg(i),
                         i % 4 < 2 ? "Speaker 1" : "Speaker 2"));
    QJsonArray forty;
    for (int i = 0; i < 40; ++i)
        forty.append(turn(i * 5.0, i % 2 ? "mic" : "remote", QStringLiteral("Zeppelin item %1 on the list.").arg(i),
                          i % 4 < 2 ? "Speaker 1" : "Speaker 3"));
    const QString longText = QString(500, u'x') + QStringLiteral(" lighthouse ") + QString(488, u'y');
    return QJsonObject{{"meetings", QJsonArray{
        QJsonObject{{"key", "summer"}, {"title", "Planning d'équipe"}, {"start", "2026-09-10T08:00:00Z"},
                    {"seconds", 600}, {"turns", QJsonArray{turn(3, "remote", "Nous parlons des vacances d'été.")}}},
        QJsonObject{{"key", "files"}, {"title", "Files only"}, {"start", "2026-09-09T08:00:00Z"}, {"seconds", 600},
                    {"attachments", QJsonArray{QJsonObject{{"id", "0A1B2C3D-0000-4000-8000-0000000000B1"},
                                                           {"name", "Budget-Q3.pdf"}, {"type", "com.adobe.pdf"},
                                                           {"kind", "pdf"}, {"bytes", 100},
                                                           {"addedAt", "2026-09-09T08:01:00Z"}, {"at", 60}}}}},
        QJsonObject{{"key", "five"}, {"title", "Airships"}, {"start", "2026-09-08T08:00:00Z"}, {"seconds", 600},
                    {"turns", five}},
        QJsonObject{{"key", "long"}, {"title", "Coast"}, {"start", "2026-09-07T08:00:00Z"}, {"seconds", 600},
                    {"turns", QJsonArray{turn(1, "remote", longText)}}},
        QJsonObject{{"key", "mine"}, {"title", "Marsupials"}, {"start", "2026-09-06T08:00:00Z"}, {"seconds", 600},
                    {"turns", QJsonArray{turn(4, "mic", "Checking the quokka budget now.")}},
                    {"summary", QJsonObject{{"text", "## Overview\n\nThe quokka plan.\n\n## Action items\n\n"
                                                     "- @ME will send the quokka numbers"}}},
                    {"onScreen", QJsonObject{{"text", "- [02:15] ⚠ The slide says 40, the speaker said 14\n"
                                                      "- The slide deck has 12 quokka pages"}}}},
        QJsonObject{{"key", "forty"}, {"title", "Zeppelin review"}, {"start", "2026-09-05T08:00:00Z"},
                    {"seconds", 600}, {"turns", forty}},
        QJsonObject{{"key", "named"}, {"title", "Hangar"}, {"start", "2026-09-04T08:00:00Z"}, {"seconds", 600},
                    {"attendees", QJsonArray{"Zeppelin Graf"}}},
    }}};
}

QStringList matchIds(const QJsonObject& found)
{
    QStringList out;
    for (const QJsonValue& m : found.value("matches").toArray())
        out << m.toObject().value("id").toString();
    return out;
}

QJsonObject content(const QJsonObject& result)
{
    return result.value("structuredContent").toObject();
}

class SearchFixture : public ToolFixture {
protected:
    void SetUp() override
    {
        ToolFixture::SetUp();
        library->add(searchLibrary());
    }
    QString id(const char* key) const { return brisko::uuidText(library->id(key)); }
    QJsonObject found(const QJsonObject& result, const char* key) const
    {
        for (const QJsonValue& m : content(result).value("matches").toArray())
            if (m.toObject().value("id") == id(key))
                return m.toObject();
        return {};
    }
};

using MemorySearch = SearchFixture;

// The index of the data root, with its worker, its client and a gate that holds the worker back.
class IndexedSearch : public SearchFixture {
protected:
    void SetUp() override
    {
        SearchFixture::SetUp();
        const QFileInfo folder(QFileInfo(DataDirectory::searchIndexURL()).absolutePath());
        QDir(folder.absoluteFilePath()).removeRecursively();
        QFile::remove(folder.absoluteFilePath());
    }

    void openIndex()
    {
        source = std::make_unique<StoreIndexSource>(library->container());
        index = std::make_unique<SearchIndex>(*source, DataDirectory::searchIndexURL());
        executor = std::make_unique<SerialQueue>(QStringLiteral("app.nalto.search-index"));
        client = std::make_unique<SearchIndexClient>(*index, *executor, [this] { return userName; }, nullptr);
        library->onSave = [this](const QSet<QUuid>& ids) { client->markChanged(ids); };
        startTools(client.get());
    }

    void TearDown() override
    {
        release();
        library->onSave = {};
        server.reset();
        tools.reset();
        client.reset();
        executor.reset();
        index.reset();
        source.reset();
        SearchFixture::TearDown();
    }

    // Holds the index's worker until release().
    void hold()
    {
        std::lock_guard lock(gateMutex);
        held = true;
        executor->post([this] {
            std::unique_lock wait(gateMutex);
            gateOpen.wait(wait, [this] { return !held; });
        });
    }
    void release()
    {
        {
            std::lock_guard lock(gateMutex);
            held = false;
        }
        gateOpen.notify_all();
    }

    // Sends one request straight to the handler and turns the event loop until it is answered.
    void send(int number, const QJsonObject& arguments, QByteArray* answer)
    {
        tools->requestHandler()(request(number, "search_meetings", arguments),
                                [answer](const QByteArray& line) { *answer = line; });
    }
    static QJsonObject awaited(const QByteArray& answer, int limitMs = 60000)
    {
        QEventLoop loop;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
            if (!answer.isEmpty())
                loop.quit();
        });
        tick.start(10);
        QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
        loop.exec();
        return parse(answer).value("result").toObject();
    }

    std::unique_ptr<StoreIndexSource> source;
    std::unique_ptr<SearchIndex> index;
    std::unique_ptr<SerialQueue> executor;
    std::unique_ptr<SearchIndexClient> client;
    std::mutex gateMutex;
    std::condition_variable gateOpen;
    bool held = false;
};

} // namespace

TEST_F(MemorySearch, FindsTurnsSummariesOnScreenLinesAndFileNames)
{
    userName = QStringLiteral("  Dana Ruiz ");
    const QList<QJsonObject> results = calls("search_meetings", {
        /* 0 */ {{"query", "ÉTÉ"}},
        /* 1 */ {{"query", "budget"}},
        /* 2 */ {{"query", "zeppelin"}, {"until", "2026-09-08T08:00:00Z"}, {"since", "2026-09-08T08:00:00Z"}},
        /* 3 */ {{"query", "lighthouse"}},
        /* 4 */ {{"query", "quokka"}},
        /* 5 */ {{"query", "Dana"}},
        /* 6 */ {{"query", "slide"}},
        /* 7 */ {{"query", "Q3"}},
        /* 8 */ {{"query", "zeppelin"}, {"limit", 2.0}},
    });
    ASSERT_EQ(results.size(), 9);

    // Capitals and accents fold; the excerpt is the turn as written.
    EXPECT_EQ(found(results[0], "summer").value("snippets"),
              (QJsonArray{QJsonObject{{"at", 3}, {"speaker", "Speaker 1"}, {"text", "Nous parlons des vacances d'été."}}}));
    EXPECT_EQ(content(results[0]).value("total"), 1);

    // A file name alone: the file, and empty excerpt lists.
    const QJsonObject files = found(results[1], "files");
    EXPECT_EQ(files.value("attachmentMatches"),
              (QJsonArray{QJsonObject{{"attachmentId", "0A1B2C3D-0000-4000-8000-0000000000B1"}, {"name", "Budget-Q3.pdf"}}}));
    EXPECT_EQ(files.value("snippets"), QJsonArray{});
    EXPECT_EQ(files.value("summarySnippets"), QJsonArray{});
    EXPECT_EQ(files.value("onScreenSnippets"), QJsonArray{});
    EXPECT_EQ(files.value("start"), "2026-09-09T10:00:00+02:00");
    EXPECT_FALSE(found(results[1], "mine").contains("attachmentMatches"));

    // Five matching turns: the first three, the first at 12.25 s written 12.3.
    const QJsonArray five = found(results[2], "five").value("snippets").toArray();
    ASSERT_EQ(five.size(), 3);
    EXPECT_EQ(five[0].toObject(), (QJsonObject{{"at", 12.3}, {"speaker", "Speaker 1"}, {"text", "The zeppelin, turn 0."}}));
    EXPECT_EQ(five[1].toObject().value("text"), "The zeppelin, turn 2.");
    EXPECT_EQ(five[2].toObject(), (QJsonObject{{"at", 40}, {"speaker", "Dana Ruiz (me)"}, {"text", "The zeppelin, turn 3."}}));
    EXPECT_EQ(content(results[2]).value("total"), 1);

    // A turn of 1,000 characters: a window of 300 around the word, cut on both sides.
    const QString window = found(results[3], "long").value("snippets")[0].toObject().value("text").toString();
    EXPECT_EQ(window.size(), 302);
    EXPECT_TRUE(window.startsWith(u'…') && window.endsWith(u'…')) << window.toStdString();
    EXPECT_TRUE(window.contains(" lighthouse "));

    // The user's own turn, "@ME" in the summary and on screen: the user's label.
    const QJsonObject mine = found(results[4], "mine");
    EXPECT_EQ(mine.value("snippets"), (QJsonArray{QJsonObject{{"at", 4}, {"speaker", "Dana Ruiz (me)"},
                                                              {"text", "Checking the quokka budget now."}}}));
    EXPECT_EQ(mine.value("summarySnippets"), (QJsonArray{"The quokka plan.", "Dana Ruiz (me) will send the quokka numbers"}));
    EXPECT_EQ(found(results[5], "mine").value("summarySnippets"), QJsonArray{"Dana Ruiz (me) will send the quokka numbers"});

    // An On screen warning with its time, and a line without one.
    EXPECT_EQ(found(results[6], "mine").value("onScreenSnippets"),
              (QJsonArray{QJsonObject{{"at", 135}, {"text", "⚠ The slide says 40, the speaker said 14"}},
                          QJsonObject{{"at", QJsonValue::Null}, {"text", "The slide deck has 12 quokka pages"}}}));

    // Two characters are searched like any query, and no engine key is written.
    EXPECT_EQ(matchIds(content(results[7])), (QStringList{syncId, id("files")}));
    for (const QJsonObject& result : results)
        EXPECT_FALSE(content(result).contains("transcriptsSearched"));

    // Newest first, cut to the limit, counted before it.
    EXPECT_EQ(matchIds(content(results[8])), (QStringList{id("five"), id("forty")}));
    EXPECT_EQ(content(results[8]).value("total"), 3);

    // A blank name is "Me"; with attachments closed no On screen text is searched or keyed.
    userName = QStringLiteral(" \n");
    attachments = false;
    const QList<QJsonObject> closed = calls("search_meetings", {{{"query", "quokka"}}, {{"query", "slide"}}});
    ASSERT_EQ(closed.size(), 2);
    const QJsonObject plain = found(closed[0], "mine");
    EXPECT_EQ(plain.value("snippets")[0].toObject().value("speaker"), "Me");
    EXPECT_EQ(plain.value("summarySnippets")[1], "Me will send the quokka numbers");
    EXPECT_FALSE(plain.contains("onScreenSnippets"));
    EXPECT_EQ(content(closed[1]).value("total"), 0);
}

TEST_F(MemorySearch, ArgumentErrorsInTheirOrder)
{
    const QString sinceError = "`since` must be an ISO 8601 date-time with a UTC offset, e.g. 2026-10-15T09:00:00+02:00.";
    const QString untilError = "`until` must be an ISO 8601 date-time with a UTC offset, e.g. 2026-10-15T09:00:00+02:00.";
    const QString limitError = "`limit` must be an integer from 1 to 50.";
    struct Case {
        QJsonObject arguments;
        QString error;
    };
    const QList<Case> cases{
        {{}, "`query` is required."},
        {{{"query", QJsonValue::Null}}, "`query` is required."},
        {{{"since", "yesterday"}}, sinceError},
        {{{"until", 5}, {"query", 5}, {"limit", 0}}, untilError},
        {{{"limit", 0}}, "`query` is required."},
        {{{"query", 5}, {"limit", 0}}, "`query` must be a string."},
        {{{"query", QString(201, u'a')}}, "`query` can be at most 200 characters."},
        {{{"query", " \n\t "}}, "`query` can't be empty."},
        {{{"query", "x"}, {"limit", 0}}, limitError},
        {{{"query", "x"}, {"limit", 51}}, limitError},
        {{{"query", "x"}, {"limit", 2.5}}, limitError},
        {{{"query", "x"}, {"limit", true}}, limitError},
        {{{"query", "x"}, {"limit", "5"}}, limitError},
        {{{"query", " " + QString(200, u'a') + "\n"}, {"limit", QJsonValue::Null}}, {}},
    };
    QList<QJsonObject> arguments;
    for (const Case& c : cases)
        arguments << c.arguments;
    const QList<QJsonObject> results = calls("search_meetings", arguments);
    ASSERT_EQ(results.size(), cases.size());
    for (qsizetype i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(QJsonDocument(cases[i].arguments).toJson(QJsonDocument::Compact).toStdString());
        EXPECT_EQ(results[i].value("isError").toBool(), !cases[i].error.isEmpty());
        if (!cases[i].error.isEmpty())
            EXPECT_EQ(text(results[i]), cases[i].error);
        else
            EXPECT_EQ(content(results[i]).value("total"), 0);
    }
}

TEST_F(IndexedSearch, ShortQueriesReadMetadataAndLongOnesTheIndex)
{
    openIndex();
    userName = QStringLiteral("Dana Ruiz");
    const QList<QJsonObject> results = calls("search_meetings", {
        /* 0 */ {{"query", "Q3"}},
        /* 1 */ {{"query", "zeppelin"}},
        /* 2 */ {{"query", "zeppelin"}, {"limit", 1}},
        /* 3 */ {{"query", "slide"}},
        /* 4 */ {{"query", "quokka"}},
    });
    ASSERT_EQ(results.size(), 5);

    // Two characters: at once, metadata only, no excerpts, though a turn of "sync" says Q3.
    EXPECT_EQ(content(results[0]).value("transcriptsSearched"), false);
    EXPECT_EQ(matchIds(content(results[0])), QStringList{id("files")});
    EXPECT_EQ(found(results[0], "files").value("snippets"), QJsonArray{});

    // Index and metadata matches once each, newest first; forty matching turns give the first three;
    // an attendee's name alone lists the meeting with empty excerpts.
    const QJsonObject zeppelin = content(results[1]);
    EXPECT_EQ(zeppelin.value("transcriptsSearched"), true);
    EXPECT_EQ(matchIds(zeppelin), (QStringList{id("five"), id("forty"), id("named")}));
    EXPECT_EQ(zeppelin.value("total"), 3);
    EXPECT_EQ(found(results[1], "forty").value("snippets"),
              (QJsonArray{QJsonObject{{"at", 0}, {"speaker", "Speaker 1"}, {"text", "Zeppelin item 0 on the list."}},
                          QJsonObject{{"at", 5}, {"speaker", "Dana Ruiz (me)"}, {"text", "Zeppelin item 1 on the list."}},
                          QJsonObject{{"at", 10}, {"speaker", "Speaker 3"}, {"text", "Zeppelin item 2 on the list."}}}));
    EXPECT_EQ(found(results[1], "named").value("snippets"), QJsonArray{});
    EXPECT_EQ(found(results[1], "named").value("onScreenSnippets"), QJsonArray{});
    EXPECT_EQ(found(results[1], "five").value("snippets")[0].toObject().value("at"), 12.3);
    EXPECT_EQ(matchIds(content(results[2])), QStringList{id("five")});
    EXPECT_EQ(content(results[2]).value("total"), 3);

    EXPECT_EQ(found(results[3], "mine").value("onScreenSnippets"),
              (QJsonArray{QJsonObject{{"at", 135}, {"text", "⚠ The slide says 40, the speaker said 14"}},
                          QJsonObject{{"at", QJsonValue::Null}, {"text", "The slide deck has 12 quokka pages"}}}));
    // The index keeps summary lines with the user's name written in (so that the name finds them).
    EXPECT_EQ(found(results[4], "mine").value("summarySnippets"),
              (QJsonArray{"The quokka plan.", "Dana Ruiz will send the quokka numbers"}));
    EXPECT_EQ(found(results[4], "mine").value("snippets")[0].toObject().value("speaker"), "Dana Ruiz (me)");
}

TEST_F(IndexedSearch, EverySearchLetsGoOfItsConnectionOnceAnswered)
{
    // More searches than the socket takes connections at once, one after another.
    openIndex();
    const QList<QJsonObject> queries(24, QJsonObject{{"query", "zeppelin"}});
    const QList<QJsonObject> results = calls("search_meetings", queries);
    ASSERT_EQ(results.size(), queries.size());
    for (const QJsonObject& result : results)
        EXPECT_EQ(content(result).value("total"), 3) << QJsonDocument(result).toJson().toStdString();
}

TEST_F(IndexedSearch, BothEnginesListTheSameMeetings)
{
    const QList<QJsonObject> queries{
        {{"query", "zeppelin"}}, {{"query", "quokka"}}, {{"query", "budget"}}, {{"query", "ÉTÉ"}},
        {{"query", "slide"}}, {{"query", "Jürgen"}}, {{"query", "roadmap"}}, {{"query", "lighthouse"}},
        {{"query", "numbers"}}, {{"query", "the"}, {"limit", 4}}, {{"query", "turn"}, {"since", "2026-09-08T00:00:00Z"}},
        {{"query", "nowhere at all"}},
    };
    const QList<QJsonObject> memory = calls("search_meetings", queries);
    openIndex();
    const QList<QJsonObject> indexed = calls("search_meetings", queries);
    ASSERT_EQ(memory.size(), queries.size());
    ASSERT_EQ(indexed.size(), queries.size());
    for (qsizetype i = 0; i < queries.size(); ++i) {
        SCOPED_TRACE(queries[i].value("query").toString().toStdString());
        EXPECT_EQ(content(indexed[i]).value("transcriptsSearched"), true);
        EXPECT_EQ(matchIds(content(indexed[i])), matchIds(content(memory[i])));
        EXPECT_EQ(content(indexed[i]).value("total"), content(memory[i]).value("total"));
    }
}

TEST_F(IndexedSearch, AMeetingSavedJustBeforeTheCallIsFoundAndNoLongerPending)
{
    openIndex();
    ASSERT_EQ(content(call("search_meetings", {{"query", "zeppelin"}})).value("total"), 3);
    // Straight to the handler: a bridge takes longer to start than the client's one-second flush.
    library->add(QJsonObject{{"meetings", QJsonArray{QJsonObject{
                     {"key", "late"}, {"title", "Late"}, {"start", "2026-09-11T08:00:00Z"}, {"seconds", 60},
                     {"turns", QJsonArray{turn(0, "remote", "A word about the wombat.")}}}}}});
    ASSERT_TRUE(client->hasPending());
    QByteArray answer;
    send(1, {{"query", "wombat"}}, &answer);
    const QJsonObject result = content(awaited(answer));
    EXPECT_EQ(matchIds(result), QStringList{id("late")});
    EXPECT_EQ(result.value("transcriptsSearched"), true);
    EXPECT_FALSE(client->hasPending());
}

TEST_F(IndexedSearch, WaitsForTheBuildAndRereadsTheAttachmentsSetting)
{
    openIndex();
    hold();
    QByteArray answer;
    send(1, {{"query", "quokka"}}, &answer);
    // The index is still to be built: the search waits while the tools serve other calls.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(answer.isEmpty());
    attachments = false;
    release();
    const QJsonObject whole = awaited(answer);
    EXPECT_EQ(content(whole).value("transcriptsSearched"), true);
    EXPECT_EQ(matchIds(content(whole)), QStringList{id("mine")});
    EXPECT_FALSE(found(whole, "mine").contains("onScreenSnippets"));
    EXPECT_EQ(found(whole, "mine").value("summarySnippets").toArray().size(), 2);
}

TEST_F(IndexedSearch, AnIndexThatNeverGetsReadyIsWaitedForFifteenSecondsAtMost)
{
    openIndex();
    hold();
    QByteArray answer;
    send(1, {{"query", "quokka"}}, &answer);
    // Answered from the meetings themselves before the bridge's 30 seconds run out.
    const QJsonObject result = awaited(answer, 25000);
    ASSERT_FALSE(answer.isEmpty()) << "the search was still waiting for the index after 25 s";
    EXPECT_FALSE(content(result).contains("transcriptsSearched"));
    EXPECT_EQ(matchIds(content(result)), QStringList{id("mine")});
    EXPECT_EQ(found(result, "mine").value("snippets")[0].toObject().value("text"), "Checking the quokka budget now.");
}

TEST_F(IndexedSearch, AnIndexThatCannotBeReopenedLeavesTheSearchToTheMeetings)
{
    openIndex();
    ASSERT_EQ(content(call("search_meetings", {{"query", "quokka"}})).value("transcriptsSearched"), true);
    // The open file turns out damaged, and a plain file stands where its folder was: neither the
    // file nor a rebuilt one opens.
    const QString path = DataDirectory::searchIndexURL();
    const QString folder = QFileInfo(path).absolutePath();
    for (const char* suffix : {"", "-wal", "-shm"}) {
        QFile file(path + suffix);
        if (file.open(QIODevice::ReadWrite)) {
            const qint64 size = std::max<qint64>(file.size(), 8192);
            file.write(QByteArray(size, 'x'));
        }
    }
    ASSERT_TRUE(QDir().rename(folder, folder + ".gone"));
    QFile plain(folder);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("not a folder");
    plain.close();

    const QList<QJsonObject> results = calls("search_meetings", {{{"query", "quokka"}}, {{"query", "Q3"}}});
    ASSERT_EQ(results.size(), 2);
    const QJsonObject fromMemory = content(results[0]);
    EXPECT_FALSE(fromMemory.contains("transcriptsSearched"));
    EXPECT_EQ(matchIds(fromMemory), QStringList{id("mine")});
    EXPECT_EQ(found(results[0], "mine").value("summarySnippets").toArray().size(), 2);
    // Too short for any index: still the metadata alone.
    EXPECT_EQ(content(results[1]).value("transcriptsSearched"), false);
    QFile::remove(folder);
    QDir(folder + ".gone").removeRecursively();
}
