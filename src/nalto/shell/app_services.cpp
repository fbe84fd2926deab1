#include "nalto/shell/app_services.h"

#include "base/log.h"
#include "base/serial_queue.h"
#include "nalto/files/data_directory.h"
#include "nalto/mcp/mcp_service.h"
#include "nalto/search/search_index.h"
#include "nalto/search/search_index_client.h"
#include "nalto/search/store_index_source.h"
#include "nalto/store/meeting_schema.h"
#include "nalto/store/session_store.h"
#include "nalto/system/app_settings.h"
#include "platform/defaults/user_defaults.h"
#include "platform/notifications/notification_center.h"
#include "platform/objectstore/container.h"

#include <QNetworkAccessManager>

struct AppServices::Parts {
    platform::UserDefaults defaults;
    QNetworkAccessManager network;
    platform::notifications::NotificationCenter notifications{QStringLiteral("Nalto"), QStringLiteral("app.nalto")};
    std::unique_ptr<objectstore::Container> container;
    std::unique_ptr<nalto::search::StoreIndexSource> indexSource;
    std::unique_ptr<nalto::search::SearchIndex> index;
    std::unique_ptr<SerialQueue> indexQueue;
    std::unique_ptr<nalto::search::SearchIndexClient> indexClient;
    std::unique_ptr<SessionStore> store;
    std::unique_ptr<MCPService> mcp;

    ~Parts()
    {
        mcp.reset();
        store.reset();
        indexClient.reset();
        // The worker ends, running what it still holds, before the index goes.
        indexQueue.reset();
        index.reset();
        indexSource.reset();
        container.reset();
    }
};

AppServices::AppServices() : m_parts(std::make_unique<Parts>()) {}

AppServices::~AppServices() = default;

MCPService& AppServices::mcp()
{
    return *m_parts->mcp;
}

std::unique_ptr<AppServices> AppServices::open(brisko::WebAuthenticator& authenticator)
{
    std::unique_ptr<AppServices> services(new AppServices());
    Parts& parts = *services->m_parts;

    auto container = objectstore::Container::open(DataDirectory::storeURL(), makeMeetingSchema());
    if (!container) {
        qCWarning(Log::storage(), "The meeting store could not be opened, setting it aside: %s",
                  qUtf8Printable(container.error().description()));
        DataDirectory::quarantineStore();
        container = objectstore::Container::open(DataDirectory::storeURL(), makeMeetingSchema());
        if (!container) {
            qCCritical(Log::storage(), "The meeting store could not be made: %s",
                       qUtf8Printable(container.error().description()));
            return nullptr;
        }
    }
    parts.container = std::move(*container);

    parts.indexSource = std::make_unique<nalto::search::StoreIndexSource>(*parts.container);
    parts.index = std::make_unique<nalto::search::SearchIndex>(*parts.indexSource, DataDirectory::searchIndexURL());
    parts.indexQueue = std::make_unique<SerialQueue>(QStringLiteral("app.nalto.search-index"));
    platform::UserDefaults& defaults = parts.defaults;
    parts.indexClient = std::make_unique<nalto::search::SearchIndexClient>(
        *parts.index, *parts.indexQueue, [&defaults] { return AppSettings::userName(defaults); }, &defaults);
    parts.store = std::make_unique<SessionStore>(
        parts.container->mainContext(),
        [client = parts.indexClient.get()](const QSet<QUuid>& ids) { client->markChanged(ids); });
    parts.indexClient->start();

    MCPService::Setup setup =
        MCPService::appSetup(*parts.store, parts.indexClient.get(), defaults, authenticator, parts.network);
    setup.notifications = &parts.notifications;
    parts.mcp = std::make_unique<MCPService>(std::move(setup));
    return services;
}
