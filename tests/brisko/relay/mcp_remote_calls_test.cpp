#include "brisko/relay/mcp_remote_calls.h"

#include "relay_test_app.h"

#include <gtest/gtest.h>

using namespace brisko;

TEST(MCPRemoteCalls, TheGateLetsOnlyTheToolMethodsThrough)
{
    struct Case {
        QByteArray request;
        std::optional<QByteArray> refusal; // none: the handler gets the request unchanged
    };
    const QList<Case> cases{
        {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})", std::nullopt},
        {R"({"jsonrpc":"2.0","id":2,"method":"ping"})", std::nullopt},
        {R"({"jsonrpc":"2.0","id":3,"method":"tools/list"})", std::nullopt},
        {R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"list_meetings"}})", std::nullopt},
        {R"({"jsonrpc":"2.0","id":5,"method":"prompts/list"})",
         R"({"error":{"code":-32601,"message":"Method not found"},"id":5,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":"p","method":"prompts/get","params":{"name":"recap"}})",
         R"({"error":{"code":-32601,"message":"Method not found"},"id":"p","jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":6,"method":"resources/list"})",
         R"({"error":{"code":-32601,"message":"Method not found"},"id":6,"jsonrpc":"2.0"})"},
        // Not a request: the handler answers it itself.
        {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const Case& c : cases) {
        QList<QByteArray> handled;
        std::optional<QByteArray> answer;
        MCPRemoteCalls::invoke(
            c.request,
            [&](const QByteArray& request, const MCPRemoteCalls::Reply& reply) {
                handled.append(request);
                reply("handled");
            },
            [&](const QByteArray& response) { answer = response; });
        if (c.refusal) {
            EXPECT_TRUE(handled.isEmpty()) << c.request.constData();
            EXPECT_EQ(answer, c.refusal) << c.request.constData();
        } else {
            EXPECT_EQ(handled, QList<QByteArray>{c.request}) << c.request.constData();
            EXPECT_EQ(answer, std::optional<QByteArray>("handled")) << c.request.constData();
        }
    }
}
