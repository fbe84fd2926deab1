// The sentences for requests that did not complete, beyond those the account and relay clients meet
// on loopback: the proxy's failures read as the service's, and any other failure keeps Qt's detail
// inside a sentence of the app's.

#include "brisko/relay/transport_failure.h"

#include <gtest/gtest.h>

namespace {

TEST(TransportFailure, ProxiesAndOtherFailuresAreSentencesNamingTheHost)
{
    const struct {
        QNetworkReply::NetworkError error;
        QString detail;
        QString text;
    } cases[] = {
        {QNetworkReply::ProxyNotFoundError, "Proxy not found",
         "relay.example.com can't be reached. Check that this computer is connected to the internet, then try again."},
        {QNetworkReply::ProxyConnectionRefusedError, "Connection to proxy refused",
         "relay.example.com isn't answering. Try again in a few minutes."},
        {QNetworkReply::ProxyTimeoutError, "Proxy timed out",
         "relay.example.com took too long to answer. Try again in a few minutes."},
        {QNetworkReply::ProtocolFailure, "Error reading response.\n",
         "The connection to relay.example.com failed: Error reading response. Try again."},
        {QNetworkReply::UnknownProxyError, "", "The connection to relay.example.com failed. Try again."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(brisko::transportFailureText(c.error, "relay.example.com", c.detail).toStdString(), c.text.toStdString());
}

} // namespace
