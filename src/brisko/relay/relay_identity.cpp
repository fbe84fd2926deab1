#include "brisko/relay/relay_identity.h"

#include "brisko/core/url_path.h"
#include "brisko/core/text_sanitizer.h"

namespace brisko {

QUrl RelayIdentity::webSocketURL() const
{
    QUrl url = appendingPath(baseURL, QStringLiteral("v1/device/ws"));
    // QUrl keeps schemes in lower case, so "HTTP" is "http" here.
    const bool plain = baseURL.scheme() == u"http" && TextSanitizer::isLoopback(baseURL.host());
    url.setScheme(plain ? QStringLiteral("ws") : QStringLiteral("wss"));
    return url;
}

} // namespace brisko
