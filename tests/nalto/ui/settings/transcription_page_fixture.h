#pragma once
// The Transcription page over the real recording coordinator (its tests' scripted collaborators, a
// store file and a settings file in the test's private root), the real MCP hub over the same store and
// settings (relay and account pointed at a closed loopback port, private keyring), the real calendar
// service over an in-memory calendar whose access question the test answers, and the real
// notification service on the private session bus, with or without the tests' notification server.
// The accessibility and capture reads are the desktop's own unless a test scripts them.

#include "nalto/ui/settings/permission_states.h"
#include "nalto/ui/settings/settings_transcription_page.h"

#include "../../sessions/orchestrator/orchestrator_fixture.h"
#include "brisko/account/web_authenticator.h"
#include "memory_calendar.h"
#include "nalto/mcp/mcp_service.h"
#include "notification_server.h"
#include "platform/clock/clock.h"
#include "platform/notifications/notification_center.h"

#include <QAbstractButton>
#include <QNetworkAccessManager>
#include <QTabWidget>

namespace transcriptionpage {

using nalto::ui::PermissionProbes;
using nalto::ui::PermissionStates;
using nalto::ui::SettingsTranscriptionPage;

class PageFixture : public orchestratortest::OrchestratorFixture {
protected:
    void SetUp() override
    {
        NALTO_NEED_SERVICE(testsupport::keyring());
        OrchestratorFixture::SetUp();
    }
    void TearDown() override
    {
        tabs.reset();
        states.reset();
        hub.reset();
        service.reset();
        center.reset();
        server.reset();
        OrchestratorFixture::TearDown();
    }

    // The coordinator and hub over `settings`; the page in the first of two tabs, shown.
    SettingsTranscriptionPage& show(const QByteArray& settings, bool notificationServer = false)
    {
        tabs.reset();
        states.reset();
        hub.reset();
        service.reset();
        make(settings);
        service = std::make_unique<CalendarService>(calendarStore, *defaults, [this](auto answer) {
            ++questions;
            answer(calendarAnswer);
        });
        if (notificationServer && !server)
            server = std::make_unique<testsupport::NotificationServer>();
        if (!center)
            center = std::make_unique<platform::notifications::NotificationCenter>(QStringLiteral("Nalto"),
                                                                                   QStringLiteral("app.nalto"));
        MCPService::Setup setup = MCPService::appSetup(*store, *container, nullptr, *defaults, authenticator, network);
        const brisko::RelayIdentity relay{QUrl("http://127.0.0.1:9/"), "relay.example.com", "nalto.relay.v1", "nalto.mcp",
                                          "app.nalto.test.settings", "nalto.remote", std::nullopt};
        setup.relay = relay;
        setup.relayTexts = brisko::RelayTexts::from(setup.server, relay);
        setup.account = brisko::AccountIdentity{relay, relay.baseURL, "nalto", "S4ltS4ltS4ltS4ltS4ltS4ltS4ltS4lt", "Nalto"};
        setup.approvalsService = QStringLiteral("app.nalto.test.settings");
        hub = std::make_unique<MCPService>(std::move(setup));

        PermissionProbes chosen = probes ? *probes : PermissionProbes::desktop(service.get());
        chosen.calendar = service.get();
        chosen.notificationsDenied = [this] { return !center->serverAvailable(); };
        states = std::make_unique<PermissionStates>(chosen);
        tabs = std::make_unique<QTabWidget>();
        page = new SettingsTranscriptionPage(*coordinator, *hub, *states, speechModels);
        tabs->addTab(page, QStringLiteral("Transcription"));
        tabs->addTab(new QWidget, QStringLiteral("Other"));
        tabs->resize(600, 1400);
        tabs->show();
        QCoreApplication::processEvents();
        return *page;
    }

    // Clicks a switch as the user does (a disabled one does not change).
    static void click(QAbstractButton* button) { button->click(); }

    QStringList stored(const QString& key) const { return defaults->value(key).toStringList(); }
    QString storedText(const QString& key) const { return defaults->value(key).toString(); }

    testsupport::MemoryCalendar calendarStore;
    std::unique_ptr<CalendarService> service;
    bool calendarAnswer = true;
    int questions = 0;

    std::unique_ptr<testsupport::NotificationServer> server;
    std::unique_ptr<platform::notifications::NotificationCenter> center;

    brisko::DesktopWebAuthenticator authenticator{[](const QUrl&) { return true; }, platform::clock::systemClock()};
    QNetworkAccessManager network;
    std::unique_ptr<MCPService> hub;

    std::optional<PermissionProbes> probes; // none: the desktop's
    std::unique_ptr<PermissionStates> states;
    std::unique_ptr<QTabWidget> tabs;
    SettingsTranscriptionPage* page = nullptr;
    LiveModels* speechModels = nullptr; // the speech models' downloads the page shows, when a test has them
};

} // namespace transcriptionpage
