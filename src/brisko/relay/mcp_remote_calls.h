#pragma once
// Operations on raw JSON-RPC payloads that name and judge one call, shared by relayed calls and the
// activity log.

#include <QByteArrayView>
#include <QString>
#include <optional>

namespace brisko {

namespace MCPRemoteCalls {

struct Outcome {
    bool ok = false;
    std::optional<QString> error; // set when ok is false
    bool operator==(const Outcome&) const = default;
};

struct Description {
    QString method;              // "invalid" when the payload is not a request
    std::optional<QString> tool; // the tool's name of a "tools/call"
    bool operator==(const Description&) const = default;
};

Description describe(QByteArrayView request);
Outcome outcome(QByteArrayView response, const QString& appName);
// The display name of the AI app tagged in the request under metaKey.
std::optional<QString> client(QByteArrayView request, const QString& metaKey);

} // namespace MCPRemoteCalls

} // namespace brisko
