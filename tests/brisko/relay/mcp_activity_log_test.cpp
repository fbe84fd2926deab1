#include "brisko/relay/mcp_activity_log.h"
#include "brisko/relay/mcp_remote_calls.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

using namespace brisko;
using namespace brisko::MCPRemoteEvents;
using Entry = MCPActivityEntry;

namespace {

const RelayTexts texts{"Nalto", "relay.example.com", "Settings \u2192 MCP"};
const QString metaKey = "app.nalto/client";
const QDateTime when = QDateTime::fromSecsSinceEpoch(1700000000);

// Runs the event loop until the condition holds (false after ten seconds).
bool waitUntil(const std::function<bool()>& condition)
{
    QDeadlineTimer deadline(10000);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

Entry entryNamed(int n)
{
    return Entry::fromEvent(Paired{QString::number(n)}, texts, when);
}

} // namespace

TEST(MCPActivityLog, KeepsTheNewestTwoHundredNewestFirst)
{
    MCPActivityLog log(texts, MCPClientIdentity(metaKey));
    QSignalSpy changes(&log, &MCPActivityLog::entriesChanged);
    for (int i = 1; i <= 201; ++i)
        log.record(entryNamed(i));
    ASSERT_EQ(log.entries().size(), 200);
    EXPECT_EQ(log.entries().first().title(), "201 connected");
    EXPECT_EQ(log.entries().last().title(), "2 connected");
    EXPECT_EQ(changes.count(), 201);

    log.setEntries(log.entries()); // the same list: nobody is told
    EXPECT_EQ(changes.count(), 201);
}

TEST(MCPActivityEntry, CleansFailureReasons)
{
    const QList<std::pair<std::optional<QString>, std::optional<QString>>> cases{
        {std::nullopt, std::nullopt},
        {" \n\t ", std::nullopt},
        {"  Expected a string. Got 5 instead. Got it?", "Expected a string."},
        {"Got 5", "Got 5"},
        {"\nGot 5 Got x", "Got 5"},
        {QString(500, u'r'), QString(200, u'r')},
    };
    for (const auto& [reason, expected] : cases)
        EXPECT_EQ(Entry::cleanError(reason), expected) << qPrintable(reason.value_or("-"));
}

TEST(MCPActivityEntry, DescribesRelayEvents)
{
    struct Case {
        MCPRemoteEvent event;
        Entry::Transport transport;
        QString title;
        Entry::Outcome outcome;
    };
    using T = Entry::Transport;
    const QList<Case> cases{
        {Connected{"dev"}, T::remote, "Connected", Entry::Ok{}},
        {Disconnected{}, T::remote, "Disconnected", Entry::Info{}},
        {Disconnected{4001}, T::remote, "Disconnected (close code 4001)", Entry::Info{}},
        {Reconnecting{3, Seconds(2.5)}, T::remote, "Reconnect attempt 3 in 3 s", Entry::Info{}},
        {Reconnecting{1, Seconds(0.4)}, T::remote, "Reconnect attempt 1 in 0 s", Entry::Info{}},
        {Delivered{"q", true, std::nullopt, true}, T::queued, "Queued request already applied", Entry::Ok{}},
        {Delivered{"q", false, "Boom Got x", false}, T::queued, "Queued request delivered", Entry::Failed{"Boom"}},
        {Paired{"Claude"}, T::remote, "Claude connected", Entry::Info{}},
        {Revoked{}, T::remote, "Revoked by relay.example.com",
         Entry::Failed{"Connect this computer again in Settings \u2192 MCP."}},
        {ProtocolRejected{}, T::remote, "Protocol rejected",
         Entry::Failed{"relay.example.com doesn't accept this version of Nalto. Update Nalto."}},
        {Replaced{}, T::remote, "Signed in elsewhere",
         Entry::Failed{"Another connection used this computer's token. Reconnect in Settings \u2192 MCP."}},
        {UpdateRequired{}, T::remote, "Update required",
         Entry::Failed{"relay.example.com no longer serves this version of Nalto. Update Nalto."}},
    };
    for (const Case& c : cases) {
        const Entry entry = Entry::fromEvent(c.event, texts, when);
        EXPECT_EQ(entry.transport, c.transport) << qPrintable(c.title);
        EXPECT_EQ(entry.title(), c.title);
        EXPECT_EQ(entry.outcome, c.outcome) << qPrintable(c.title);
        EXPECT_EQ(entry.date, when);
        EXPECT_FALSE(entry.duration.has_value());
        EXPECT_FALSE(entry.client.has_value());
    }

    // A relayed call that succeeded is ok even when it carries an error text.
    const Entry request = Entry::fromEvent(Request{"tools/call", "get_meeting", true, "ignored", Seconds(0.25), "Claude"},
                                           texts, when);
    EXPECT_EQ(request.title(), "tools/call get_meeting");
    EXPECT_EQ(request.outcome, Entry::Outcome(Entry::Ok{}));
    EXPECT_EQ(request.duration, Seconds(0.25));
    EXPECT_EQ(request.client, "Claude");
    EXPECT_NE(request.id, Entry::fromEvent(Connected{}, texts, when).id);

    EXPECT_EQ(Entry::rawValue(T::queued), "queued");
    EXPECT_EQ(Entry::transportFromRaw("remote"), T::remote);
    EXPECT_EQ(Entry::transportFromRaw("Remote"), std::nullopt);
}

TEST(MCPActivityEntry, DescribesLocalCalls)
{
    struct Case {
        QByteArray request, response;
        QString title;
        Entry::Outcome outcome;
        std::optional<QString> client;
    };
    const QByteArray tagged = R"({"id":1,"method":"tools/call","params":{"name":"get_meeting","_meta":{"app.nalto/client":{"name":"cursor"}}}})";
    const QList<Case> cases{
        {tagged, R"({"id":1,"result":{"content":[],"isError":false}})", "tools/call get_meeting", Entry::Ok{}, "Cursor"},
        {tagged, R"({"id":1,"result":{"content":[{"type":"text","text":"No such"},{"text":"meeting."}],"isError":true}})",
         "tools/call get_meeting", Entry::Failed{"No such meeting."}, "Cursor"},
        {tagged, R"({"result":{"isError":true,"content":[1]}})", "tools/call get_meeting",
         Entry::Failed{"The tool call failed."}, "Cursor"},
        {tagged, R"({"error":{"code":-32602,"message":"Unknown tool"},"result":{}})", "tools/call get_meeting",
         Entry::Failed{"Unknown tool"}, "Cursor"},
        {tagged, R"({"error":{"code":1}})", "tools/call get_meeting", Entry::Failed{"Unknown error"}, "Cursor"},
        {tagged, R"({"error":"text","result":{}})", "tools/call get_meeting", Entry::Ok{}, "Cursor"},
        {tagged, "{}", "tools/call get_meeting", Entry::Failed{"Nalto returned an invalid response."}, "Cursor"},
        {tagged, "", "tools/call get_meeting", Entry::Failed{"Nalto returned an invalid response."}, "Cursor"},
        {R"({"id":1,"method":"tools/call","params":{"name":5}})", R"({"result":{}})", "tools/call", Entry::Ok{}, std::nullopt},
        {"not json", R"({"error":{"message":"Parse error"}})", "invalid", Entry::Failed{"Parse error"}, std::nullopt},
        {R"({"id":2,"method":"ping"})", R"({"result":{}})", "ping", Entry::Ok{}, std::nullopt},
    };
    for (const Case& c : cases) {
        const Entry entry = Entry::fromLocalCall(c.request, c.response, Seconds(0.5), texts, metaKey, when);
        EXPECT_EQ(entry.transport, Entry::Transport::local);
        EXPECT_EQ(entry.title(), c.title) << c.response.constData();
        EXPECT_EQ(entry.outcome, c.outcome) << c.response.constData();
        EXPECT_EQ(entry.client, c.client) << c.response.constData();
        EXPECT_EQ(entry.duration, Seconds(0.5));
    }
}

TEST(MCPActivityLog, WrappedHandlerRecordsEachCallOnTheMainThread)
{
    auto log = std::make_unique<MCPActivityLog>(texts, MCPClientIdentity(metaKey));
    const MCPActivityLog::LocalHandler wrapped = log->wrap([](const QByteArray&, std::function<void(const QByteArray&)> reply) {
        // Answers from another thread, as the socket server's handlers may.
        std::thread([reply] { reply(R"({"id":1,"jsonrpc":"2.0","result":{}})"); }).detach();
    });
    std::atomic<bool> answered = false;
    wrapped(R"({"id":1,"method":"ping"})", [&](const QByteArray& response) {
        EXPECT_EQ(response, R"({"id":1,"jsonrpc":"2.0","result":{}})");
        answered = true;
    });
    ASSERT_TRUE(waitUntil([&] { return answered && log->entries().size() == 1; }));
    EXPECT_EQ(log->entries().first().title(), "ping");
    EXPECT_EQ(log->entries().first().outcome, Entry::Outcome(Entry::Ok{}));

    // A handler that outlives its log still answers and records nothing.
    log.reset();
    std::atomic<bool> lateAnswer = false;
    wrapped(R"({"id":1,"method":"ping"})", [&](const QByteArray&) { lateAnswer = true; });
    EXPECT_TRUE(waitUntil([&] { return lateAnswer.load(); }));
    QCoreApplication::processEvents();
}
