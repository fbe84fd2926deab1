#include "brisko/relay/mcp_queue_delivery.h"

#include "brisko/relay/mcp_remote_protocol.h"
#include "queue_sealer.h"
#include "relay_test_app.h"

#include <gtest/gtest.h>

using namespace brisko;
using Delivered = MCPQueueDelivery::Result;
using Outcome = MCPRemoteCalls::Outcome;

namespace {

const QByteArray info = "nalto-queue-v1";
const QString couldNotOpen = QStringLiteral("Nalto couldn't decrypt it.");

QByteArray toolCall(int id, const QString& tool)
{
    return QStringLiteral(R"({"jsonrpc":"2.0","id":%1,"method":"tools/call","params":{"name":"%2"}})")
        .arg(id)
        .arg(tool)
        .toUtf8();
}

// A runner over a real queue key whose handler answers each tool from `answers`, counting runs, and
// whose notices and stored ledgers are kept.
class QueueDelivery : public ::testing::Test {
protected:
    QString seal(const QByteArray& request) const
    {
        return MCPRemoteProtocol::base64URLEncoded(relaytest::sealBytes(request, key.publicKey(), info));
    }

    std::shared_ptr<MCPQueueDelivery> runner(MCPQueueLedger ledger = {})
    {
        RelayQueue queue{info, [](const std::optional<QString>& tool, const QString& reason) {
                             return QStringLiteral("Queued %1 failed: %2").arg(tool.value_or("call"), reason);
                         }};
        return std::make_shared<MCPQueueDelivery>(
            std::move(ledger), [this](const MCPQueueLedger& l) { stored.append(l); },
            [this](const QString& sealed) { return MCPQueueCrypto::open(sealed, key, info); },
            [this](const QByteArray& request, const MCPRemoteCalls::Reply& reply) {
                runs.append(request);
                const QString tool = MCPRemoteCalls::describe(request).tool.value_or(QString());
                reply(answers.value(tool, R"({"jsonrpc":"2.0","id":1,"result":{"content":[]}})"));
            },
            queue, RelayTexts{"Nalto", "relay.example.com", "Settings"}, [this](const QString& text) { notices.append(text); });
    }

    // The sealed text with one character of its nonce changed.
    static QString flipped(QString sealed, qsizetype at)
    {
        sealed[at] = sealed[at] == u'A' ? u'B' : u'A';
        return sealed;
    }

    Delivered deliver(MCPQueueDelivery& delivery, const QString& qid, const QString& sealed)
    {
        std::optional<Delivered> result;
        delivery.deliver(qid, sealed, [&](const Delivered& r) { result = r; });
        EXPECT_TRUE(result.has_value());
        return result.value_or(Delivered{});
    }

    MCPQueueKey key = *MCPQueueKey::generate();
    QHash<QString, QByteArray> answers{
        {"broken", R"({"jsonrpc":"2.0","id":1,"result":{"isError":true,"content":[{"type":"text","text":"No such meeting."}]}})"}};
    QList<QByteArray> runs;
    QStringList notices;
    QList<MCPQueueLedger> stored;
};

} // namespace

TEST_F(QueueDelivery, RunsEachCallOnceAndAnswersARedeliveryAsItWas)
{
    struct Case {
        const char* name;
        QString qid;
        QString sealed;
        int runs;            // times the handler ran for it
        Outcome outcome;     // the first delivery's, repeated on redelivery
        QStringList notices; // shown once, on the first delivery
    };
    const QList<Case> cases{
        {"a call that succeeds", "q-ok", seal(toolCall(1, "list_meetings")), 1, {true, std::nullopt}, {}},
        {"a call the tool fails", "q-failed", seal(toolCall(2, "broken")), 1, {false, "No such meeting."},
         {"Queued broken failed: No such meeting."}},
        {"a call that cannot be opened", "q-sealed", flipped(seal(toolCall(3, "list_meetings")), 90), 0,
         {false, couldNotOpen}, {"Queued call failed: " + couldNotOpen}},
        {"a call that is not sealed at all", "q-plain", "plain text", 0, {false, couldNotOpen},
         {"Queued call failed: " + couldNotOpen}},
    };
    for (const Case& c : cases) {
        runs.clear();
        notices.clear();
        stored.clear();
        const auto delivery = runner();
        EXPECT_EQ(deliver(*delivery, c.qid, c.sealed), (Delivered{c.outcome, false})) << c.name;
        EXPECT_EQ(deliver(*delivery, c.qid, c.sealed), (Delivered{c.outcome, true})) << c.name;
        EXPECT_EQ(runs.size(), c.runs) << c.name;
        EXPECT_EQ(notices, c.notices) << c.name;
        // Stored once, before the answer, with the outcome.
        ASSERT_EQ(stored.size(), 1) << c.name;
        EXPECT_EQ(stored[0].ids(), QStringList{c.qid}) << c.name;
        EXPECT_EQ(stored[0].failure(c.qid), c.outcome.error) << c.name;

        // A later link starts from the stored ledger and still answers as the call was.
        const auto next = runner(stored[0]);
        EXPECT_EQ(deliver(*next, c.qid, c.sealed), (Delivered{c.outcome, true})) << c.name;
        EXPECT_EQ(runs.size(), c.runs) << c.name;
    }
}

TEST_F(QueueDelivery, PassesTheOpenedRequestUnchangedAndAnswersWhenTheHandlerDoes)
{
    const QByteArray request = toolCall(7, "list_meetings");
    MCPRemoteCalls::Reply later;
    auto delivery = std::make_shared<MCPQueueDelivery>(
        MCPQueueLedger(), [this](const MCPQueueLedger& l) { stored.append(l); },
        [this](const QString& sealed) { return MCPQueueCrypto::open(sealed, key, info); },
        [&](const QByteArray& r, MCPRemoteCalls::Reply reply) {
            runs.append(r);
            later = std::move(reply);
        },
        RelayQueue{info, {}}, RelayTexts{"Nalto", "relay.example.com", "Settings"}, [](const QString&) {});
    std::optional<Delivered> result;
    delivery->deliver("q1", seal(request), [&](const Delivered& r) { result = r; });
    std::weak_ptr<MCPQueueDelivery> weak = delivery;
    delivery.reset(); // the link moved on: the call still finishes
    EXPECT_EQ(runs, QList<QByteArray>{request});
    EXPECT_FALSE(result.has_value());
    EXPECT_TRUE(stored.isEmpty());
    ASSERT_TRUE(later);
    later("[]");
    EXPECT_EQ(result, (Delivered{{false, "Nalto returned an invalid response."}, false}));
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].failure("q1"), std::optional<QString>("Nalto returned an invalid response."));
    later = nullptr;
    EXPECT_TRUE(weak.expired());
}

TEST_F(QueueDelivery, ShortensTheReasonOfAFailureNotice)
{
    const auto delivery = runner();
    const QString sentence = QStringLiteral("The meeting is gone.");
    const QList<std::tuple<std::optional<QString>, QString, QString>> cases{
        {"get_meeting", sentence + " Got {\"id\":\"x\"} and more Got", "Queued get_meeting failed: " + sentence},
        {std::nullopt, QString(250, u'a'), "Queued call failed: " + QString(200, u'a')},
        {std::nullopt, "  \n ", "Queued call failed: Unknown error"},
        {"t", "\n  " + sentence + "  \n", "Queued t failed: " + sentence},
    };
    for (const auto& [tool, reason, notice] : cases)
        EXPECT_EQ(delivery->failureText(tool, reason), notice) << qPrintable(reason);
}
