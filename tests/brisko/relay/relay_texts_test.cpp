#include "brisko/relay/relay_texts.h"

#include "brisko/core/keychain.h"

#include "relay_test_app.h"

#include <gtest/gtest.h>

using namespace brisko;
using APIFailure = MCPRemoteAPI::Failure;
using Kind = APIFailure::Kind;

namespace {
const RelayTexts texts = RelayTexts::from(relaytest::serverIdentity(), relaytest::relayIdentity());
}

TEST(RelayTexts, TakesTheNamesFromBothIdentities)
{
    EXPECT_EQ(texts.appName, "Nalto");
    EXPECT_EQ(texts.host, "relay.example.com");
    EXPECT_EQ(texts.settingsPath, "Settings \u2192 MCP");
}

TEST(RelayTexts, WordsEveryFailure)
{
    const QList<std::pair<APIFailure, QString>> cases{
        {APIFailure::rejected(503, std::nullopt), "relay.example.com refused the request (HTTP 503)."},
        {APIFailure::rejected(400, QString("bad_token")), "relay.example.com refused the request (bad_token)."},
        // A code that is there but empty still counts as a code.
        {APIFailure::rejected(400, QString("")), "relay.example.com refused the request ()."},
        {APIFailure::network("The request timed out. (Whatever it says.)"), "The request timed out. (Whatever it says.)"},
        {APIFailure::of(Kind::unauthorized), "This computer is signed out of relay.example.com. Sign in again."},
        {APIFailure::of(Kind::rateLimited), "Too many attempts. Try again in a minute."},
        {APIFailure::of(Kind::notFound), "That app is no longer connected."},
        {APIFailure::of(Kind::invalidResponse), "relay.example.com sent an unexpected response."},
    };
    for (const auto& [failure, sentence] : cases)
        EXPECT_EQ(texts.message(failure), sentence);

    // An error of another area gives its own sentence.
    const KeychainError keyring{KeychainError::Kind::readFailed, -25300};
    EXPECT_EQ(texts.message(keyring), keyring.description());
}

TEST(RelayTexts, WordsTheNotices)
{
    const RelayTexts named{"A", "h", "S"};
    EXPECT_EQ(named.replacedNotice(),
              "A was signed in from somewhere else with this computer's connection to h, so it stopped connecting. "
              "Reconnect in S.");
    EXPECT_EQ(texts.invalidResponse(), "Nalto returned an invalid response.");

    const QList<std::tuple<QString, QString, QString>> connected{
        {"Claude", "claude.ai", "claude.ai was connected to Nalto"},
        {"Claude", "", "An app was connected to Nalto"},
        {"Claude", "localhost", "An app on this computer (Claude) was connected to Nalto"},
        {"  \t", "127.0.0.1", "An app on this computer was connected to Nalto"},
        {"", "::1", "An app on this computer was connected to Nalto"},
        {"Line\nbreak", "127.0.0.9", "An app on this computer (Line break) was connected to Nalto"},
    };
    for (const auto& [clientName, host, notice] : connected)
        EXPECT_EQ(texts.connectedNotice(clientName, host), notice) << qPrintable(host);
}

TEST(RelayIdentity, DerivesItsNames)
{
    const RelayIdentity relay = relaytest::relayIdentity(QUrl("https://relay.example.com/base"));
    EXPECT_EQ(relay.defaultsKey("deviceId"), "nalto.mcp.remote.deviceId");
    EXPECT_EQ(relay.deviceTokenAccount(), "nalto.remote.deviceToken");
    EXPECT_EQ(relay.queueKeyAccount(), "nalto.remote.queueKey");
    EXPECT_EQ(relay.webSocketURL(), QUrl("wss://relay.example.com/base/v1/device/ws"));
}
