#pragma once
// The local AI apps the user allowed to read meetings through the --mcp bridge, kept across launches
// as one keyring item (service: the server identity's app id, account "mcp.localClients") holding a
// JSON array of {"bundleIdentifier"?, "name", "path"}, oldest first. An app is known by its key: its
// Flatpak or Snap id, else its executable path; its name never counts. Refusals are never kept here.
//
// A value owned by the MCP hub and used on its thread; the keyring calls are synchronous and short.

#include "base/result.h"
#include "brisko/core/keychain.h"
#include "brisko/mcp/mcp_peer.h"

#include <QList>
#include <QString>
#include <optional>

struct LocalClientApprovals {
    using Client = brisko::MCPPeer::Client;

    inline static const QString account = QStringLiteral("mcp.localClients");

    QList<Client> clients; // in the order they were allowed, the most recent last

    bool operator==(const LocalClientApprovals&) const = default;

    // The key an app is matched by: canonically composed, so that equivalent texts are one key.
    static QString key(const Client& client);

    // The stored list. A missing item, data that is not UTF-8 text and text that is not a JSON array of
    // clients all read as an empty list; a keyring that cannot be read (locked, unreachable) is an
    // error, never "no app allowed".
    static brisko::Result<LocalClientApprovals, brisko::KeychainError> load(const brisko::Keychain& keychain);
    // Writes the whole list as the keyring item, replacing the earlier one.
    brisko::Status<brisko::KeychainError> save(const brisko::Keychain& keychain) const;

    // Drops every entry with the client's key, then appends the client. Does not save.
    void add(const Client& client);
    // Drops every entry with the client's key, keeping the order of the rest. Does not save.
    void remove(const Client& client);
    bool contains(const Client& client) const;

    // The stored text, and the list a stored text holds (none when it is not an array of clients).
    QString encoded() const;
    static std::optional<LocalClientApprovals> decoded(const QString& text);
};
