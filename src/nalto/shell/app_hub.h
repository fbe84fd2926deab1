#pragma once
// What the app object asks of the MCP hub it builds over the one store: the account's signed-in state
// (for the launch check), and two of the relay connector's outcomes that the app routes elsewhere:
// whether the relay refuses this version (to the updater) and each notice the connector has for the
// user (to the notifications). The hub itself is made by a factory the app is handed, so the shell
// depends on no more of it than this.

#include "nalto/files/audio_key.h"

#include <QString>

#include <functional>
#include <memory>

class MCPService;
class SessionStore;

namespace platform::power {
class WakeWatch;
}

namespace brisko {
class AccountSession;
class DesktopWebAuthenticator;
}

namespace objectstore {
class Container;
}
class SearchIndexClient;
namespace platform {
class UserDefaults;
}

class AppHub {
public:
    virtual ~AppHub() = default;

    // True while this computer is registered to a signed-in account. Main thread.
    virtual bool isSignedIn() const = 0;
    // Called on the main thread with true when the relay refuses this version of the app, and with
    // false when it accepts a connection again after such a refusal.
    virtual void setOnUpdateRequired(std::function<void(bool required)> handler) = 0;
    // Called on the main thread with the text of each notice of the remote connector, after the hub
    // has kept it as its current notice.
    virtual void setOnRelayNotice(std::function<void(const QString& text)> handler) = 0;
    // Called on the main thread whenever the account signs in or out or its profile changes.
    virtual void setOnAccountChanged(std::function<void()> handler) { (void)handler; }
    // The account the hub signs in with, and the browser step it signs in through; none for a hub
    // without an account.
    virtual brisko::AccountSession* account() { return nullptr; }
    virtual brisko::DesktopWebAuthenticator* browser() { return nullptr; }
    // The MCP hub itself, whose settings the settings window shows; none for a hub without one.
    virtual MCPService* service() { return nullptr; }
};

// The app's services the hub works over; each outlives the hub.
struct AppHubServices {
    SessionStore& store;
    // The container of the store's file: the hub's reads open contexts of their own over it.
    objectstore::Container& container;
    // The search index's client: the hub's searches go through it.
    SearchIndexClient& searchIndex;
    platform::UserDefaults& defaults;
    // The recordings key; the hub's tools open attachments with it.
    const KeySource& key;
    // The machine waking, which the relay connector reconnects on; none watches nothing.
    platform::power::WakeWatch* wake = nullptr;
};

// Builds the hub over the app's services; called once, on the main thread, and cannot fail.
using AppHubFactory = std::function<std::unique_ptr<AppHub>(const AppHubServices& services)>;

// A hub that is signed out and never hears from a relay: what the app runs with while no hub factory
// is handed in.
class DetachedHub final : public AppHub {
public:
    bool isSignedIn() const override { return false; }
    void setOnUpdateRequired(std::function<void(bool)>) override {}
    void setOnRelayNotice(std::function<void(const QString&)>) override {}
};
