#pragma once
// Which AI app sent a request: the bridge tags each forwarded request with the AI app's own
// description (params "_meta" <metaKey>), and the app turns the tag back into a short display name
// for the tools, the activity log and relayed calls.

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace brisko {

class MCPClientIdentity {
public:
    // An MCP client's description of itself, as in "initialize" params "clientInfo".
    struct Info {
        QString name;
        std::optional<QString> title;

        // Any JSON value; an object whose "name" is text gives an Info, anything else none.
        static std::optional<Info> fromClientInfo(const QJsonValue& clientInfo);
        QJsonObject jsonObject() const;
        bool operator==(const Info&) const = default;
    };

    explicit MCPClientIdentity(QString metaKey) : metaKey(std::move(metaKey)) {}

    QString metaKey;

    // Display names of well-known AI apps, keyed by lower-cased client name.
    static const QHash<QString, QString>& knownClients();

    // The message with the tag set (client given) or removed (none); bytes that are not a JSON
    // object come back unchanged.
    QByteArray tag(QByteArrayView message, const std::optional<Info>& client) const;
    QJsonObject tag(QJsonObject message, const std::optional<Info>& client) const;

    // The display name of the client tagged in a request's params, or none.
    std::optional<QString> clientName(const QJsonObject& params) const;

    static std::optional<QString> displayName(const std::optional<QString>& name,
                                              const std::optional<QString>& title);
};

} // namespace brisko
