#pragma once
// The services the running app holds for its whole life, made in the app's order: the meeting store
// (a store file that cannot be opened is set aside under a ".broken-" name and opened afresh once),
// the search index with its worker and client, the store, then the MCP hub, whose local socket lets
// `nalto --mcp` reach the meetings. Main thread; torn down in the reverse order.

#include "brisko/account/web_authenticator.h"

#include <QString>
#include <memory>

class AppServices {
public:
    // None, with the reason logged, when the store cannot be opened even afresh.
    static std::unique_ptr<AppServices> open(brisko::WebAuthenticator& authenticator);
    ~AppServices();

    class MCPService& mcp();

private:
    AppServices();
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};
