#pragma once
// Operations on raw JSON-RPC payloads that let a relayed call through to the app's request handler,
// and name and judge one call, shared by relayed calls and the activity log.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace brisko {

namespace MCPRemoteCalls {

// The app's request handler: one JSON-RPC request in, exactly one answer given to `reply`, possibly
// later, on the thread the request came from.
using Reply = std::function<void(const QByteArray& response)>;
using Handler = std::function<void(const QByteArray& request, Reply reply)>;

// The only methods a relayed call may use; prompts and everything else are refused before the handler.
const QStringList& allowedMethods();

// The gate in front of the handler: a request for a method not allowed is answered -32601 "Method not
// found" at once without reaching the handler; every other payload, also one that is not a request,
// goes to the handler unchanged (it answers parse errors itself).
void invoke(const QByteArray& request, const Handler& handler, Reply reply);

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
