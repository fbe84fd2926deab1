// The meeting tools end to end: the real `nalto --mcp` bridge, as an AI app starts it, talks to a
// socket server hosted here with the tools' request handler, over a store file in the data root.
#include "store_file_sql.h"
#include "tool_fixture.h"

#include <cmath>
#include <limits>
#include <tuple>

using namespace brisko;
using namespace mcptest;

namespace {

using McpTools = ToolFixture;

TEST_F(McpTools, DispatchAnswersNamesArgumentsAndResultsThroughTheBridge)
{
    const QList<QJsonObject> answers = bridge({
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"arguments":{}}})",
        R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":7}})",
        request(3, "List_meetings"),
        request(4, "list_meetings", QJsonArray{1, 2}),
        request(5, "list_meetings"),
        request(6, "get_meeting", "not an object"),
        request(7, "list_dictionary"),
    });
    ASSERT_EQ(answers.size(), 7);
    const auto error = [](const QJsonObject& answer) { return answer.value("error").toObject(); };
    EXPECT_EQ(error(answers[0]), (QJsonObject{{"code", -32602}, {"message", "Missing tool name"}}));
    EXPECT_EQ(answers[0].value("id"), 1);
    EXPECT_EQ(error(answers[1]), (QJsonObject{{"code", -32602}, {"message", "Missing tool name"}}));
    EXPECT_EQ(error(answers[2]), (QJsonObject{{"code", -32602}, {"message", "Unknown tool"}}));
    EXPECT_EQ(answers[2].value("id"), 3);

    // Arguments of the wrong kind are no arguments: the tool's defaults, or its own error.
    const QJsonObject defaults = answers[3].value("result").toObject();
    EXPECT_EQ(defaults, answers[4].value("result").toObject());
    EXPECT_EQ(defaults.value("structuredContent").toObject().value("total"), 3);
    const QJsonObject refused = answers[5].value("result").toObject();
    EXPECT_EQ(refused, (QJsonObject{{"content", QJsonArray{QJsonObject{
                                                    {"type", "text"},
                                                    {"text", "`id` is required and must be a meeting id string."}}}},
                                    {"isError", true}}));

    // A success carries its object twice: written with sorted keys and whole slashes, and structured.
    EXPECT_FALSE(defaults.value("isError").toBool(true));
    const QString written = text(defaults);
    EXPECT_EQ(written, QString::fromUtf8(*MCPProtocol::encodeValue(defaults.value("structuredContent"))));
    EXPECT_TRUE(written.startsWith(R"({"meetings":[{"attachmentCount":3,"attendeeCount":2,"calendarEvent":{)"));
    EXPECT_TRUE(written.contains(R"("link":"nalto://meeting/)" + syncId + "\""));

    const QJsonObject dictionaryResult = answers[6].value("result").toObject();
    EXPECT_EQ(text(dictionaryResult), R"({"terms":[],"total":0})");
    EXPECT_EQ(dictionaryResult.value("structuredContent"), (QJsonObject{{"terms", QJsonArray{}}, {"total", 0}}));
    EXPECT_FALSE(dictionaryResult.value("isError").toBool(true));

    // A notification gets the one answer a transport still expects; the handler reads the closure anew.
    EXPECT_EQ(handled(R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"list_meetings"}})"),
              R"({"error":{"code":-32600,"message":"Notifications have no response"},"id":null,"jsonrpc":"2.0"})");
    dictionary = {"Nalto", "Jürgen"};
    EXPECT_EQ(handled(request(9, "list_dictionary")),
              R"({"id":9,"jsonrpc":"2.0","result":{"content":[{"text":"{\"terms\":[\"Nalto\",\"Jürgen\"],\"total\":2}","type":"text"}],"isError":false,"structuredContent":{"terms":["Nalto","Jürgen"],"total":2}}})");
}

TEST(ToolResults, NonFiniteNumbersAreWrittenAsNullNotAsAnEmptyObject)
{
    const QJsonObject odd{{"nan", std::numeric_limits<double>::quiet_NaN()},
                          {"list", QJsonArray{std::numeric_limits<double>::infinity(), 1.5}},
                          {"path", "a/b"}};
    EXPECT_EQ(ToolDispatch::jsonText(odd), QString(R"({"list":[null,1.5],"nan":null,"path":"a/b"})"));
    EXPECT_EQ(ToolDispatch::toolResponse(4, odd),
              R"({"id":4,"jsonrpc":"2.0","result":{"content":[{"text":"{\"list\":[null,1.5],\"nan\":null,\"path\":\"a/b\"}","type":"text"}],"isError":false,"structuredContent":{"list":[null,1.5],"nan":null,"path":"a/b"}}})");

}

TEST_F(McpTools, ReadsAnswerLaterWithWhatTheStoreFileHolds)
{
    // The reads run on a thread of their own over a context of their own: the answer never comes
    // within the call, and a change the app has not saved yet is not shown.
    const auto meeting = library->meeting(QUuid::fromString(syncId));
    const QString saved = meeting->title();
    meeting->setTitle(QStringLiteral("Renamed, not saved"));
    QByteArray answer;
    QEventLoop loop;
    tools->respond(request(1, "get_meeting", QJsonObject{{"id", syncId}}), [&](const QByteArray& reply) {
        answer = reply;
        loop.quit();
    });
    EXPECT_TRUE(answer.isEmpty());
    loop.exec();
    const auto title = [](const QByteArray& line) {
        return parse(line).value("result").toObject().value("structuredContent").toObject().value("title").toString();
    };
    EXPECT_EQ(title(answer), saved);

    ASSERT_TRUE(library->store().save().ok());
    EXPECT_EQ(title(handled(request(2, "get_meeting", QJsonObject{{"id", syncId}}))), "Renamed, not saved");
}

// Pages read one after another reuse what the first read of the meeting's order found only while
// the file stays as it was: a turn saved in between is on the next page in either format.
TEST_F(McpTools, ATranscriptReadAgainAfterASaveShowsTheSavedTurn)
{
    const auto pageOf = [&](const char* format) {
        return call("get_transcript", {{"id", syncId}, {"format", format}}).value("structuredContent").toObject();
    };
    const QJsonObject segments = pageOf("segments");
    const QJsonObject markdown = pageOf("markdown");
    ASSERT_FALSE(segments.value("segments").toArray().isEmpty());
    ASSERT_FALSE(markdown.value("markdown").toString().contains("A late word"));

    const auto meeting = library->meeting(QUuid::fromString(syncId));
    auto late = std::make_shared<TranscriptSegment>(7200, 7201, QStringLiteral("Speaker 9"), QStringLiteral("A late word."),
                                                    AudioTrack::Remote, std::nullopt,
                                                    std::vector<GlossaryMatcher::Repair>{});
    late->setSession(meeting);
    ASSERT_TRUE(library->store().save().ok());
    const QJsonArray after = pageOf("segments").value("segments").toArray();
    ASSERT_EQ(after.size(), segments.value("segments").toArray().size() + 1);
    EXPECT_EQ(after.last().toObject().value("text"), "A late word.");
    EXPECT_TRUE(pageOf("markdown").value("markdown").toString().contains("Speaker 9:** A late word."));
}

TEST_F(McpTools, AFailedStoreReadIsAToolErrorNotAnEmptyLibrary)
{
    storetest::renameTable(DataDirectory::storeURL(), "MeetingSession", "MeetingSessionAway");
    const QByteArray unreadable = R"("text":"Nalto couldn't read its meetings. Try again.","type":"text"}],"isError":true}})";
    EXPECT_TRUE(handled(request(1, "list_meetings")).endsWith(unreadable));
    for (const char* tool : {"get_meeting", "get_transcript"})
        EXPECT_TRUE(handled(request(2, tool, QJsonObject{{"id", syncId}})).endsWith(unreadable)) << tool;
    storetest::renameTable(DataDirectory::storeURL(), "MeetingSessionAway", "MeetingSession");
    EXPECT_TRUE(handled(request(3, "list_meetings")).contains(R"(\"total\":3)"));
}

TEST_F(McpTools, ListMeetingsArgumentsFiltersAndOrder)
{
    const QString limitError = "`limit` must be an integer from 1 to 100.";
    const QString sinceError = "`since` must be an ISO 8601 date-time with a UTC offset, e.g. 2026-10-15T09:00:00+02:00.";
    const QString untilError = "`until` must be an ISO 8601 date-time with a UTC offset, e.g. 2026-10-15T09:00:00+02:00.";
    const QStringList all{syncId, retroId, huddleId};
    struct Case {
        QJsonObject arguments;
        QStringList listed; // with the total the same
        QString error = {};
    };
    const QList<Case> cases{
        {{}, all},
        {{{"limit", 1}}, {syncId}},
        {{{"limit", 100}}, all},
        {{{"limit", 10.0}}, all},
        {{{"limit", QJsonValue::Null}}, all},
        {{{"limit", 0}}, {}, limitError},
        {{{"limit", 101}}, {}, limitError},
        {{{"limit", -5}}, {}, limitError},
        {{{"limit", 2.5}}, {}, limitError},
        {{{"limit", true}}, {}, limitError},
        {{{"limit", "10"}}, {}, limitError},
        {{{"limit", QJsonArray{}}}, {}, limitError},
        // Both bounds are inclusive and compare starts; a fraction and "Z" are read, no offset is not.
        {{{"since", "2026-10-14T12:00:00Z"}}, {syncId, retroId}},
        {{{"until", "2026-10-14T14:00:00+02:00"}}, {retroId, huddleId}},
        {{{"since", "2026-10-13T09:00:00.250+02:00"}, {"until", "2026-10-13T07:00:00.250Z"}}, {huddleId}},
        {{{"since", "2026-10-13T09:00:00.251+02:00"}, {"until", "2026-10-13T07:00:00.300Z"}}, {}},
        {{{"since", " \t2026-10-14T12:00:00Z\t "}}, {syncId, retroId}},
        {{{"since", "2026-10-16T00:00:00Z"}, {"until", "2026-10-13T00:00:00Z"}}, {}},
        {{{"since", "2026-10-15T09:00:00"}}, {}, sinceError},
        {{{"since", "2026-10-15"}}, {}, sinceError},
        {{{"since", "\n2026-10-14T12:00:00Z"}}, {}, sinceError},
        {{{"until", 5}}, {}, untilError},
        {{{"until", "2026-10-15T09:00:00"}, {"limit", 0}}, {}, untilError},
        {{{"since", "yesterday"}, {"query", 5}, {"limit", 0}}, {}, sinceError},
        {{{"query", 5}, {"limit", 0}}, {}, "`query` must be a string."},
        {{{"query", QString(201, u'a')}}, {}, "`query` can be at most 200 characters."},
        {{{"query", QString(200, u'a')}}, {}},
        {{{"query", " \n\t "}}, all},
        // Folded matches over titles, calendar titles, people and file names; never what was said.
        {{{"query", "cafe"}}, {syncId}},
        {{{"query", "MÜLLER"}}, {syncId}},
        {{{"query", "zoe"}}, {huddleId}},
        {{{"query", "huddle"}}, {huddleId}},
        {{{"query", "roadmap.PDF"}}, {syncId}},
        {{{"query", "numbers"}}, {}},
        {{{"query", "cafe"}, {"since", "2026-10-16T00:00:00Z"}}, {}},
    };
    QList<QJsonObject> arguments;
    for (const Case& c : cases)
        arguments << c.arguments;
    const QList<QJsonObject> results = calls("list_meetings", arguments);
    ASSERT_EQ(results.size(), cases.size());
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const QJsonObject& result = results[i];
        SCOPED_TRACE(QJsonDocument(cases[i].arguments).toJson(QJsonDocument::Compact).toStdString());
        if (!cases[i].error.isEmpty()) {
            EXPECT_EQ(text(result), cases[i].error);
            EXPECT_TRUE(result.value("isError").toBool());
            continue;
        }
        const QJsonObject list = result.value("structuredContent").toObject();
        EXPECT_EQ(list.value("total"), i == 1 ? 3 : cases[i].listed.size());
        EXPECT_EQ(ids(list), cases[i].listed);
    }
}

TEST_F(McpTools, ListMeetingsRowsAndTimesInTheSystemZone)
{
    const QJsonObject berlin = call("list_meetings", {}).value("structuredContent").toObject();
    const QJsonArray rows = berlin.value("meetings").toArray();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[1].toObject(), (QJsonObject{{"id", retroId},
                                              {"title", "Retro"},
                                              {"start", "2026-10-14T14:00:00+02:00"},
                                              {"end", "2026-10-14T14:01:30+02:00"},
                                              {"durationMinutes", 2},
                                              {"platform", "meet"},
                                              {"language", QJsonValue::Null},
                                              {"attendeeCount", 0},
                                              {"link", "nalto://meeting/" + retroId},
                                              {"hasSummary", false},
                                              {"attachmentCount", 0}}));
    const QJsonObject huddle = rows[2].toObject();
    EXPECT_EQ(huddle.value("durationMinutes"), 1); // 89 s
    EXPECT_EQ(huddle.value("start"), "2026-10-13T09:00:00+02:00");
    EXPECT_EQ(huddle.value("language"), "de-DE");
    EXPECT_EQ(huddle.value("platform"), "slackHuddle");
    EXPECT_EQ(huddle.value("calendarEvent"), (QJsonObject{{"title", "Huddle"}}));
    EXPECT_EQ(rows[0].toObject().value("hasSummary"), true); // a list reads no texts, yet knows one is stored

    // At offset zero "Z"; west of it a negative offset; the same zone's winter time is one hour less.
    zone = QTimeZone("Atlantic/Reykjavik");
    EXPECT_EQ(ids(call("list_meetings", {{"limit", 1}}).value("structuredContent").toObject()), QStringList{syncId});
    EXPECT_EQ(call("list_meetings", {{"limit", 1}}).value("structuredContent").toObject().value("meetings")[0]
                  .toObject().value("start"),
              "2026-10-15T07:00:00Z");
    MeetingQueries queries;
    queries.timeZone = QTimeZone("Europe/Berlin");
    EXPECT_EQ(queries.timestamp(QDateTime::fromString("2026-12-01T08:00:00.600Z", Qt::ISODateWithMs)),
              "2026-12-01T09:00:00+01:00");
    queries.timeZone = QTimeZone("America/St_Johns");
    EXPECT_EQ(queries.timestamp(QDateTime::fromString("2026-12-01T08:00:00Z", Qt::ISODate)), "2026-12-01T04:30:00-03:30");
}

TEST_F(McpTools, GetMeetingGivesTheWholeMeetingWithoutItsTranscript)
{
    // A rename through the store that splits a speaker: the summary stays, out of date.
    const auto sync = library->meeting(library->id("sync"));
    ASSERT_TRUE(library->store().edits().renameSpeaker(QStringLiteral("Sam"), {"Speaker 2"}, sync, RevisionAuthor::user()).ok());
    attachments = false;
    const QList<QJsonObject> results = calls("get_meeting", {{{"id", " \t" + syncId.toLower() + "\t"}}});
    ASSERT_EQ(results.size(), 1);
    EXPECT_FALSE(results[0].value("isError").toBool(true));
    const QString golden =
        R"({"attachmentCount":3,"attachments":[)"
        R"({"addedAt":"2026-10-15T09:00:12+02:00","at":12.3,"available":false,"bytes":48213,"formats":["text","image"],"height":null,"id":"0A1B2C3D-0000-4000-8000-000000000001","imageCoverage":"pages","kind":"pdf","mimeType":"application/pdf","name":"Roadmap.pdf","pages":4,"textQuality":"extracted","width":null},)"
        R"({"addedAt":"2026-10-15T09:10:00+02:00","at":75,"available":false,"bytes":10,"formats":["image"],"height":null,"id":"0A1B2C3D-0000-4000-8000-000000000003","imageCoverage":"firstPageOnly","kind":"document","mimeType":null,"name":"minutes.weird","pages":null,"textQuality":"none","width":null},)"
        R"({"addedAt":"2026-10-15T11:00:00+02:00","at":null,"available":false,"bytes":1024,"formats":["image"],"height":600,"id":"0A1B2C3D-0000-4000-8000-000000000002","imageCoverage":"full","kind":"image","mimeType":"image/png","name":"whiteboard.png","pages":null,"textQuality":"none","width":800}],)"
        R"("attendeeCount":2,"attendees":["Ana Lima","Jürgen Müller"],)"
        R"("calendarEvent":{"end":"2026-10-15T09:30:00+02:00","start":"2026-10-15T09:00:00+02:00","title":"Weekly Café Sync"},)"
        R"("durationMinutes":30,"end":"2026-10-15T09:30:00+02:00","hasCorrections":false,"hasSummary":true,)"
        R"("id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","language":"en-US","link":"nalto://meeting/6F9619FF-8B86-D011-B42D-00C04FC964FF",)"
        R"("micWarning":"The microphone was quiet for 5 minutes.",)"
        R"("onScreen":null,"onScreenEditedAt":"2026-10-15T10:00:00+02:00","onScreenGeneratedAt":"2026-10-15T09:32:00+02:00","onScreenModel":"qwen2.5-vl","onScreenStatus":"ready",)"
        R"("participants":["Ana Lima","Müller"],"platform":"zoom","segmentCount":5,)"
        R"("speakers":[{"isMe":true,"name":"Ana","talkSeconds":7},{"isMe":false,"labels":["Speaker 1"],"name":"Jürgen","talkSeconds":8},{"isMe":false,"labels":["Speaker 2"],"name":"Sam","talkSeconds":7},{"isMe":false,"labels":["Speaker 3"],"name":"Speaker 3","talkSeconds":0}],)"
        R"("start":"2026-10-15T09:00:00+02:00","summary":"Ana (me) opened the meeting.\n- Jürgen shared the deck.",)"
        R"("summaryEditedAt":null,"summaryGeneratedAt":"2026-10-15T09:31:00+02:00","summaryModel":"qwen2.5-3b","summaryStatus":"stale",)"
        R"("title":"Café Sync","wordCount":22})";
    EXPECT_EQ(text(results[0]), golden) << text(results[0]).toStdString();

    // Two voices named alike are one speaker with both labels; the summary matches its turns again.
    // With attachments readable the On screen text is there, the user marked in it.
    ASSERT_TRUE(library->store().edits().renameSpeaker(QStringLiteral("Jürgen"), {"Speaker 2"}, sync, RevisionAuthor::user()).ok());
    attachments = true;
    userName = QStringLiteral(" \n");
    const QJsonObject open = call("get_meeting", {{"id", syncId}}).value("structuredContent").toObject();
    EXPECT_EQ(open.value("onScreen"), "- Roadmap slide shown by Me");
    EXPECT_EQ(open.value("summary"), "Me opened the meeting.\n- Jürgen shared the deck.");
    EXPECT_EQ(open.value("speakers")[0].toObject(), (QJsonObject{{"isMe", true}, {"name", "Me"}, {"talkSeconds", 7}}));
    EXPECT_EQ(open.value("speakers")[1].toObject(), (QJsonObject{{"isMe", false},
                                                                 {"labels", QJsonArray{"Speaker 1", "Speaker 2"}},
                                                                 {"name", "Jürgen"},
                                                                 {"talkSeconds", 15}}));
    EXPECT_EQ(open.value("summaryStatus"), "ready");

    // Failed and absent texts, and the id's failures.
    const QList<QJsonObject> others = calls("get_meeting", {{{"id", retroId}},
                                                            {{"id", library->id("processing").toString(QUuid::WithoutBraces)}},
                                                            {{"id", QUuid::createUuid().toString(QUuid::WithoutBraces)}},
                                                            {{"id", "{" + syncId + "}"}},
                                                            {{"id", 5}}});
    ASSERT_EQ(others.size(), 5);
    const QJsonObject retro = others[0].value("structuredContent").toObject();
    EXPECT_EQ(retro.value("summaryStatus"), "failed");
    EXPECT_EQ(retro.value("summary"), QJsonValue::Null);
    EXPECT_FALSE(retro.contains("summaryModel") || retro.contains("summaryGeneratedAt") || retro.contains("summaryEditedAt"));
    EXPECT_EQ(retro.value("onScreenStatus"), "none");
    EXPECT_FALSE(retro.contains("onScreenModel"));
    EXPECT_EQ(retro.value("attachments"), QJsonArray{});
    EXPECT_EQ(retro.value("speakers"), QJsonArray{});
    for (int i : {1, 2, 3})
        EXPECT_EQ(text(others[i]), MeetingQueries::noMeetingMessage) << i;
    EXPECT_EQ(text(others[4]), "`id` is required and must be a meeting id string.");
}

TEST_F(McpTools, TranscriptPagesFollowedToTheEndGiveTheWholeTranscript)
{
    library->add(QJsonObject{{"meetings", QJsonArray{MeetingLibrary::generated(
                                              "long", "Planning marathon",
                                              QDateTime::fromString("2026-10-20T08:00:00Z", Qt::ISODate), 3 * 3600.0,
                                              1000, 10, 150)}}});
    const QString id = brisko::uuidText(library->id("long"));
    auto snapshot = MeetingSnapshot::make(library->meeting(library->id("long")), library->store(), true, true);
    ASSERT_TRUE(snapshot);
    const QString whole = MarkdownExporter::markdown(snapshot->markdownMetadata(), snapshot->markdownSegments(userName),
                                                     userName, true, zone);

    for (const QString format : {"markdown", "segments"}) {
        SCOPED_TRACE(format.toStdString());
        QString joined;
        QJsonArray segments;
        QJsonObject arguments{{"id", id}, {"format", format}, {"maxCharacters", 20000}};
        int pages = 0;
        for (;;) {
            const QJsonObject page = call("get_transcript", arguments).value("structuredContent").toObject();
            ASSERT_EQ(page.value("id"), id);
            ++pages;
            if (format == "markdown")
                joined += (pages > 1 ? "\n" : "") + page.value("markdown").toString();
            for (const QJsonValue& s : page.value("segments").toArray())
                segments.append(s);
            if (!page.contains("nextCursor"))
                break;
            arguments.insert("cursor", page.value("nextCursor"));
            ASSERT_LT(pages, 200);
        }
        EXPECT_GT(pages, 5);
        if (format == "markdown") {
            EXPECT_EQ(joined, whole);
            continue;
        }
        ASSERT_EQ(segments.size(), snapshot->segments.size());
        for (qsizetype i = 0; i < segments.size(); ++i) {
            const QJsonObject s = segments[i].toObject();
            const MeetingSnapshot::Segment& stored = snapshot->segments[i];
            ASSERT_EQ(s.value("text"), stored.text) << i;
            ASSERT_EQ(s.value("start"), std::round(stored.start * 10) / 10) << i;
            ASSERT_EQ(s.value("speaker"), stored.track == AudioTrack::Mic ? "Ana" : stored.speaker) << i;
        }
    }
}

// A markdown page is written from its own turns: turns of one speaker joined into one paragraph
// (two labels given one name among them), files between the turns and before the first, a meeting
// without turns and turns tied on their start all page through to the whole document, and each
// page's cursor moves on by the paragraphs the page holds.
TEST_F(McpTools, MarkdownPagesOfJoinedTurnsAndFilesGiveTheWholeDocument)
{
    const auto file = [](int n, std::optional<double> at) {
        QJsonObject row{{"id", QStringLiteral("0A1B2C3D-0000-4000-8000-0000000001%1").arg(n, 2, 10, QLatin1Char('0'))},
                        {"name", QStringLiteral("file %1 *draft*.png").arg(n)}, {"type", "public.png"},
                        {"kind", "image"}, {"bytes", 5}, {"addedAt", "2026-11-02T08:00:00Z"}};
        if (at)
            row.insert("at", *at);
        return row;
    };
    QJsonArray joined;
    for (int i = 0; i < 120; ++i) {
        const bool mic = i % 7 == 3;
        const double start = i * 4.0;
        QString text = QStringLiteral("Turn %1: # *not* a heading,\n\nstill turn %1 \\ ").arg(i);
        text += QString(250 + (i * 37) % 500, QChar(u'a' + i % 26));
        QJsonObject t{{"start", start}, {"end", start + (i % 5 == 0 ? 1.0 : 3.5)}, {"track", mic ? "mic" : "remote"},
                      {"speaker", (i / 3) % 2 == 0 ? "Speaker 1" : "Speaker 2"}, {"text", text}};
        if (i % 9 == 4)
            t.insert("confidence", 0.3);
        joined.append(t);
    }
    QJsonArray tied;
    for (const auto& [start, end, track, text] : std::vector<std::tuple<double, double, const char*, const char*>>{
             {0, 2, "remote", "b later end"}, {0, 1, "remote", "a earlier end"}, {0, 1, "mic", "mine first"},
             {0, 1, "remote", "a earlier end"}, {5, 6, "remote", "after"}})
        tied.append(QJsonObject{{"start", start}, {"end", end}, {"track", track}, {"speaker", "Speaker 3"},
                                {"text", QString::fromUtf8(text) + QString(3000, u'z')}});
    library->add(QJsonObject{{"meetings", QJsonArray{
        QJsonObject{{"key", "joined"}, {"title", "Joined # turns"}, {"start", "2026-11-02T08:00:00Z"}, {"seconds", 600},
                    {"speakerNames", QJsonObject{{"Speaker 1", "Ana *L*"}, {"Speaker 2", "Ana *L*"}}},
                    {"turns", joined},
                    {"attachments", QJsonArray{file(1, -3.0), file(2, 160.0), file(3, 161.5), file(4, std::nullopt),
                                               file(5, 9000.0)}}},
        QJsonObject{{"key", "quiet"}, {"title", "Quiet"}, {"start", "2026-11-03T08:00:00Z"}, {"seconds", 600},
                    {"attachments", QJsonArray{file(6, 30.0), file(7, std::nullopt), file(8, 10.0), file(9, 400.0)}}},
        QJsonObject{{"key", "tied"}, {"title", "Tied"}, {"start", "2026-11-04T08:00:00Z"}, {"seconds", 600},
                    {"turns", tied}},
    }}});

    for (const char* key : {"joined", "quiet", "tied"}) {
        const QString id = brisko::uuidText(library->id(key));
        auto snapshot = MeetingSnapshot::make(library->meeting(library->id(key)), library->store(), true, true);
        ASSERT_TRUE(snapshot);
        const QString whole = MarkdownExporter::markdown(snapshot->markdownMetadata(),
                                                         snapshot->markdownSegments(userName), userName, true, zone);
        for (const int budget : {5000, 60000}) {
            SCOPED_TRACE(QStringLiteral("%1, %2 characters").arg(key).arg(budget).toStdString());
            QString pages;
            int64_t at = 0;
            QJsonObject arguments{{"id", id}, {"maxCharacters", budget}};
            for (int count = 0;; ++count) {
                ASSERT_LT(count, 200);
                const QJsonObject page = call("get_transcript", arguments).value("structuredContent").toObject();
                const QString markdown = page.value("markdown").toString();
                ASSERT_TRUE(markdown.endsWith(u'\n'));
                pages += (count > 0 ? "\n" : "") + markdown;
                const QString body = at == 0 ? markdown.section(QStringLiteral("## Transcript\n\n"), 1) : markdown;
                at += body.chopped(1).split(QStringLiteral("\n\n")).size();
                if (!page.contains("nextCursor"))
                    break;
                EXPECT_EQ(page.value("nextCursor").toString(), QStringLiteral("m%1").arg(at));
                arguments.insert("cursor", page.value("nextCursor"));
            }
            EXPECT_EQ(pages, whole);
        }
    }
}

TEST_F(McpTools, TranscriptPagesBudgetsMarkersAndArguments)
{
    QJsonArray even, anchored;
    for (int i = 0; i < 16; ++i)
        even.append(QJsonObject{{"start", i * 10}, {"end", i * 10 + 9}, {"track", "remote"}, {"speaker", "Speaker 1"},
                                {"text", QString(200, QChar(u'a' + i % 26))}});
    for (int start : {0, 60, 80})
        anchored.append(QJsonObject{{"start", start}, {"end", start + 10}, {"track", start == 60 ? "mic" : "remote"},
                                    {"speaker", "Speaker 1"}, {"text", QString(2400, u'x')}, {"confidence", 0.449}});
    QJsonArray crowd;
    for (int i = 0; i < 80; ++i)
        crowd.append(QStringLiteral("Attendee number %1 with a rather long name").arg(i) + QString(30, u'z'));
    library->add(QJsonObject{{"meetings", QJsonArray{
        QJsonObject{{"key", "even"}, {"title", "Even"}, {"start", "2026-10-01T08:00:00Z"}, {"seconds", 300}, {"turns", even}},
        QJsonObject{{"key", "anchored"}, {"title", "Anchored"}, {"start", "2026-10-02T08:00:00Z"}, {"seconds", 300},
                    {"turns", anchored},
                    {"attachments", QJsonArray{QJsonObject{{"id", "0A1B2C3D-0000-4000-8000-0000000000A1"},
                                                           {"name", "board.png"}, {"type", "public.png"}, {"kind", "image"},
                                                           {"bytes", 5}, {"addedAt", "2026-10-02T08:01:15Z"}, {"at", 75.04}},
                                               QJsonObject{{"id", "0A1B2C3D-0000-4000-8000-0000000000A2"},
                                                           {"name", "late.pdf"}, {"type", "com.adobe.pdf"}, {"kind", "pdf"},
                                                           {"bytes", 5}, {"addedAt", "2026-10-02T09:00:00Z"}}}}},
        QJsonObject{{"key", "crowded"}, {"title", "Crowded"}, {"start", "2026-10-03T08:00:00Z"}, {"seconds", 300},
                    {"attendees", crowd},
                    {"turns", QJsonArray{QJsonObject{{"start", 0}, {"end", 2}, {"track", "remote"}, {"speaker", "Speaker 1"}, {"text", "One."}},
                                         QJsonObject{{"start", 3}, {"end", 5}, {"track", "mic"}, {"text", "Two."}}}}},
    }}});
    const QString even_ = brisko::uuidText(library->id("even"));
    const QString anchoredId = brisko::uuidText(library->id("anchored"));
    const QString crowded = brisko::uuidText(library->id("crowded"));
    const auto edited = library->meeting(library->id("anchored"))->sortedSegments().at(2);
    ASSERT_TRUE(library->store().edits().correctText(edited, QString(2400, u'y'), RevisionAuthor::assistant("Claude")).ok());

    const QString formatError = R"(`format` must be "markdown" or "segments".)";
    const QString budgetError = "`maxCharacters` must be an integer from 5000 to 100000.";
    const QString cursorError = "`cursor` must be a nextCursor this transcript returned in the same format.";
    const QList<QJsonObject> arguments{
        /* 0 */ {{"id", even_}, {"format", "segments"}, {"maxCharacters", 5000}},
        /* 1 */ {{"id", anchoredId}, {"format", "segments"}, {"maxCharacters", 5000}},
        /* 2 */ {{"id", anchoredId}, {"format", "segments"}, {"maxCharacters", 5000}, {"cursor", "s1"}},
        /* 3 */ {{"id", crowded}, {"maxCharacters", 5000}},
        /* 4 */ {{"id", even_}, {"format", "segments"}, {"cursor", "m3"}},
        /* 5 */ {{"id", even_}, {"format", "segments"}, {"cursor", "s0"}},
        /* 6 */ {{"id", even_}, {"format", "segments"}, {"cursor", "s16"}},
        /* 7 */ {{"id", even_}, {"format", "segments"}, {"cursor", "s-1"}},
        /* 8 */ {{"id", even_}, {"format", "segments"}, {"cursor", 3}},
        /* 9 */ {{"id", even_}, {"maxCharacters", 4999}},
        /* 10 */ {{"id", even_}, {"maxCharacters", 100001}},
        /* 11 */ {{"id", even_}, {"maxCharacters", 6000.5}},
        /* 12 */ {{"id", even_}, {"maxCharacters", true}},
        /* 13 */ {{"id", even_}, {"maxCharacters", "6000"}},
        /* 14 */ {{"id", even_}, {"format", "segments"}, {"maxCharacters", 100000}},
        /* 15 */ {{"id", even_}, {"format", QJsonValue::Null}, {"maxCharacters", QJsonValue::Null}, {"cursor", QJsonValue::Null}},
        /* 16 */ {{"id", even_}, {"format", "Markdown"}},
        /* 17 */ {{"id", even_}, {"format", "text"}, {"maxCharacters", 1}},
        /* 18 */ {{"id", "nope"}, {"format", "text"}, {"maxCharacters", 1}},
        /* 19 */ {{"id", even_}, {"format", "segments"}, {"maxCharacters", 6000.0}, {"cursor", "s15"}},
    };
    const QList<QJsonObject> results = calls("get_transcript", arguments);
    ASSERT_EQ(results.size(), arguments.size());
    const auto page = [&](int i) { return results[i].value("structuredContent").toObject(); };

    // 15 segments of 200 characters cost 15 × 320 = 4,800; the sixteenth would pass 5,000.
    EXPECT_EQ(page(0).value("segments").toArray().size(), 15);
    EXPECT_EQ(page(0).value("nextCursor"), "s15");
    EXPECT_FALSE(page(0).contains("attachments"));

    // A long segment fills a page alone; the marker of the file added at 75.04 s stands on the page of
    // the segment at 60 s; the file added after the call has none.
    EXPECT_EQ(page(1).value("segments").toArray().size(), 1);
    EXPECT_EQ(page(1).value("nextCursor"), "s1");
    EXPECT_FALSE(page(1).contains("attachments"));
    const QJsonArray second = page(2).value("segments").toArray();
    ASSERT_EQ(second.size(), 1);
    EXPECT_EQ(page(2).value("attachments"),
              (QJsonArray{QJsonObject{{"attachmentId", "0A1B2C3D-0000-4000-8000-0000000000A1"}, {"name", "board.png"},
                                      {"at", 75}, {"afterSegmentStart", 60}}}));
    EXPECT_EQ(second[0].toObject(), (QJsonObject{{"start", 60}, {"end", 70}, {"speaker", "Ana"}, {"isMe", true},
                                                 {"text", QString(2400, u'x')}, {"confidence", 0.45},
                                                 {"unclear", true}, {"edited", QJsonValue::Null}}));

    // A header longer than the budget: the header and exactly one paragraph.
    const QString crowdedPage = page(3).value("markdown").toString();
    const QString afterHeader = crowdedPage.section(QStringLiteral("## Transcript\n\n"), 1);
    EXPECT_GT(crowdedPage.size() - afterHeader.size(), 5000);
    EXPECT_TRUE(afterHeader.endsWith("One.\n")) << afterHeader.toStdString();
    EXPECT_FALSE(afterHeader.contains("\n\n"));
    EXPECT_EQ(page(3).value("nextCursor"), "m1");
    EXPECT_EQ(page(3).value("format"), "markdown");

    for (int i : {4, 5, 6, 7, 8})
        EXPECT_EQ(text(results[i]), cursorError) << i;
    for (int i : {9, 10, 11, 12, 13})
        EXPECT_EQ(text(results[i]), budgetError) << i;
    EXPECT_EQ(page(14).value("segments").toArray().size(), 16);
    EXPECT_FALSE(page(14).contains("nextCursor"));
    EXPECT_EQ(page(15).value("format"), "markdown");
    EXPECT_FALSE(page(15).contains("nextCursor"));
    EXPECT_EQ(text(results[16]), formatError);
    EXPECT_EQ(text(results[17]), formatError);
    EXPECT_EQ(text(results[18]), MeetingQueries::noMeetingMessage);
    EXPECT_EQ(page(19).value("segments").toArray().size(), 1);
    EXPECT_FALSE(page(19).contains("nextCursor"));

    // An AI app's correction reports its author and the time in the user's zone.
    const QJsonObject last = call("get_transcript", {{"id", anchoredId}, {"format", "segments"}, {"cursor", "s2"},
                                                     {"maxCharacters", 5000}})
                                 .value("structuredContent").toObject();
    EXPECT_EQ(last.value("segments")[0].toObject().value("edited"),
              (QJsonObject{{"by", "assistant"}, {"client", "Claude"}, {"at", "2026-09-21T16:13:20+02:00"}}));
}

} // namespace
