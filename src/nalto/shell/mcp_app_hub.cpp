#include "nalto/shell/mcp_app_hub.h"

#include "brisko/account/account_session.h"
#include "brisko/account/web_authenticator.h"
#include "nalto/ui/kit/dialogs.h"
#include "nalto/mcp/mcp_service.h"
#include "platform/power/wake_watch.h"

namespace {

class MCPAppHub final : public AppHub {
public:
    MCPAppHub(MCPService::Setup setup, brisko::DesktopWebAuthenticator* browser)
        : m_service(std::make_unique<MCPService>(std::move(setup))), m_browser(browser)
    {
    }

    bool isSignedIn() const override { return m_service->account().isSignedIn(); }
    brisko::AccountSession* account() override { return &m_service->account(); }
    brisko::DesktopWebAuthenticator* browser() override { return m_browser; }
    MCPService* service() override { return m_service.get(); }

    void setOnUpdateRequired(std::function<void(bool required)> handler) override
    {
        m_service->remote().setOnUpdateRequired(handler ? std::move(handler) : [](bool) {});
    }

    void setOnRelayNotice(std::function<void(const QString& text)> handler) override
    {
        QObject::disconnect(m_noticeConnection);
        if (handler)
            m_noticeConnection = QObject::connect(m_service.get(), &MCPService::relayNoticeReceived, m_service.get(),
                                                  [handler = std::move(handler)](const QString& text) { handler(text); });
    }

    void setOnAccountChanged(std::function<void()> handler) override
    {
        QObject::disconnect(m_accountConnection);
        if (handler)
            m_accountConnection = QObject::connect(&m_service->account(), &brisko::AccountSession::revisionChanged,
                                                   m_service.get(), [handler = std::move(handler)] { handler(); });
    }

private:
    std::unique_ptr<MCPService> m_service;
    brisko::DesktopWebAuthenticator* m_browser;
    QMetaObject::Connection m_noticeConnection;
    QMetaObject::Connection m_accountConnection;
};

} // namespace

AppHubFactory mcpHubFactory(brisko::WebAuthenticator& authenticator, QNetworkAccessManager& network,
                            nalto::ui::Dialogs* dialogs)
{
    return [&authenticator, &network, dialogs](const AppHubServices& services) -> std::unique_ptr<AppHub> {
        MCPService::Setup setup = MCPService::appSetup(services.store, services.container, &services.searchIndex,
                                                       services.defaults, authenticator, network);
        setup.attachmentKey = services.key.opening;
        // The app's one watch of the machine waking, not one of the connector's own.
        setup.remote.wakeWatch = [wake = services.wake](std::function<void()> happened) -> std::unique_ptr<QObject> {
            if (!wake)
                return nullptr;
            auto receiver = std::make_unique<QObject>();
            QObject::connect(wake, &platform::power::WakeWatch::woke, receiver.get(), std::move(happened));
            return receiver;
        };
        if (dialogs)
            setup.question = [dialogs](const QString& name, const QString& path, std::function<void(bool)> answer) {
                nalto::ui::confirmMCPClientAccess(*dialogs, name, path, std::move(answer));
            };
        return std::make_unique<MCPAppHub>(std::move(setup), dynamic_cast<brisko::DesktopWebAuthenticator*>(&authenticator));
    };
}
