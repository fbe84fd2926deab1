#include "brisko/relay/relay_identity.h"

namespace brisko {

Result<QUrl, MCPRemoteAPI::Failure> RelayIdentity::webSocketURL() const
{
    Result<QUrl, MCPRemoteAPI::Failure> address = MCPRemoteAPI::address(baseURL, QStringLiteral("v1/device/ws"));
    if (!address)
        return address;
    QUrl url = *address;
    url.setScheme(url.scheme() == u"http" ? QStringLiteral("ws") : QStringLiteral("wss"));
    return url;
}

} // namespace brisko
