#pragma once
// The app's MCP hub (MCPService) behind the app object's face: made over the app's store, search
// index client and settings, it signs in through the given authenticator over the given network
// access, and asks the user through the given dialogs before a new local AI app reads meetings
// (without dialogs such an app is refused unasked). Its local socket lets `nalto --mcp` reach the meetings. Relay notices are not posted by the
// hub itself: they go to whoever the app object names (its notification handler), so each is posted
// once.

#include "nalto/shell/app_hub.h"

class QNetworkAccessManager;
namespace brisko {
class WebAuthenticator;
}
namespace nalto::ui {
class Dialogs;
}

// All three must outlive every hub the factory makes.
AppHubFactory mcpHubFactory(brisko::WebAuthenticator& authenticator, QNetworkAccessManager& network,
                            nalto::ui::Dialogs* dialogs);
