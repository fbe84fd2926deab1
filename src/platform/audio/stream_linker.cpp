#include "platform/audio/stream_linker.h"

#include <pipewire/pipewire.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

namespace platform::audio {

struct StreamLinker::Impl {
    PipeWireConnection* connection = nullptr;
    uint32_t inputNode = 0;
    StreamSelection selection;
    LinkFailed failed;
    pw_registry* registry = nullptr;
    spa_hook registryListener{};

    struct Node {
        uint32_t client = 0;
        QString mediaClass;
    };
    struct Port {
        uint32_t node = 0;
        bool output = false;
        bool monitor = false;
        QString channel;
    };
    struct Client {
        int pid = 0;
        uint32_t serial = 0;
    };
    std::map<uint32_t, Client> clients;
    std::map<uint32_t, Node> nodes;
    std::map<uint32_t, Port> ports;
    struct Link {
        pw_proxy* proxy = nullptr;
        spa_hook listener{};
        Impl* impl = nullptr;
        std::pair<uint32_t, uint32_t> ports;
    };
    std::map<std::pair<uint32_t, uint32_t>, std::unique_ptr<Link>> links;

    bool selected(uint32_t nodeId) const
    {
        auto n = nodes.find(nodeId);
        if (n == nodes.end() || n->second.mediaClass != u"Stream/Output/Audio")
            return false;
        auto client = clients.find(n->second.client);
        if (client == clients.end())
            return false;
        const bool listed = std::find(selection.clients.begin(), selection.clients.end(), client->second.serial) !=
                            selection.clients.end();
        if (!selection.allExcept)
            return listed;
        const bool own = selection.excludedPid != 0 && client->second.pid == selection.excludedPid;
        return !listed && !own;
    }

    // Which of our input channels an output channel feeds.
    static bool feeds(const QString& out, const QString& in)
    {
        if (out == in)
            return true;
        const bool left = out == u"FL" || out == u"SL" || out == u"RL" || out.endsWith(u'L');
        const bool right = out == u"FR" || out == u"SR" || out == u"RR" || out.endsWith(u'R');
        if (left)
            return in == u"FL";
        if (right)
            return in == u"FR";
        return true; // mono and anything unplaced goes to both sides
    }

    void linkAll()
    {
        for (const auto& [outId, out] : ports) {
            if (!out.output || out.monitor || !selected(out.node))
                continue;
            for (const auto& [inId, in] : ports) {
                if (in.output || in.node != inputNode || !feeds(out.channel, in.channel))
                    continue;
                const auto key = std::make_pair(outId, inId);
                if (links.count(key))
                    continue;
                makeLink(key);
            }
        }
    }

    void makeLink(std::pair<uint32_t, uint32_t> key);
};

namespace {

const pw_proxy_events& linkEvents()
{
    static pw_proxy_events events = [] {
        pw_proxy_events e{};
        e.version = PW_VERSION_PROXY_EVENTS;
        e.error = [](void* data, int, int res, const char* message) {
            auto* link = static_cast<StreamLinker::Impl::Link*>(data);
            if (link->impl->failed)
                link->impl->failed(QStringLiteral("Linking port %1 to %2 failed with PipeWire error %3 (%4)")
                                       .arg(link->ports.first)
                                       .arg(link->ports.second)
                                       .arg(res)
                                       .arg(QString::fromUtf8(message ? message : "")));
        };
        return e;
    }();
    return events;
}

} // namespace

void StreamLinker::Impl::makeLink(std::pair<uint32_t, uint32_t> key)
{
    pw_properties* props = pw_properties_new(nullptr, nullptr);
    pw_properties_setf(props, PW_KEY_LINK_OUTPUT_PORT, "%u", key.first);
    pw_properties_setf(props, PW_KEY_LINK_INPUT_PORT, "%u", key.second);
    pw_properties_set(props, PW_KEY_OBJECT_LINGER, "false");
    auto* proxy = static_cast<pw_proxy*>(pw_core_create_object(connection->core(), "link-factory",
                                                               PW_TYPE_INTERFACE_Link, PW_VERSION_LINK, &props->dict, 0));
    pw_properties_free(props);
    auto link = std::make_unique<Link>();
    link->impl = this;
    link->ports = key;
    link->proxy = proxy;
    if (proxy)
        pw_proxy_add_listener(proxy, &link->listener, &linkEvents(), link.get());
    links[key] = std::move(link);
}

namespace {

const pw_registry_events& registryEvents()
{
    static pw_registry_events events = [] {
        pw_registry_events e{};
        e.version = PW_VERSION_REGISTRY_EVENTS;
        e.global = [](void* data, uint32_t id, uint32_t, const char* type, uint32_t, const spa_dict* props) {
            auto* impl = static_cast<StreamLinker::Impl*>(data);
            auto get = [props](const char* key) {
                const char* v = props ? spa_dict_lookup(props, key) : nullptr;
                return QString::fromUtf8(v ? v : "");
            };
            if (std::strcmp(type, PW_TYPE_INTERFACE_Client) == 0) {
                bool ok = false;
                const uint32_t serial = get(PW_KEY_OBJECT_SERIAL).toUInt(&ok);
                impl->clients[id] = {get(PW_KEY_SEC_PID).toInt(), ok ? serial : id};
            } else if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0) {
                impl->nodes[id] = {get(PW_KEY_CLIENT_ID).toUInt(), get(PW_KEY_MEDIA_CLASS)};
            } else if (std::strcmp(type, PW_TYPE_INTERFACE_Port) == 0) {
                impl->ports[id] = {get(PW_KEY_NODE_ID).toUInt(), get(PW_KEY_PORT_DIRECTION) == u"out",
                                   get(PW_KEY_PORT_MONITOR) == u"true", get(PW_KEY_AUDIO_CHANNEL)};
            } else {
                return;
            }
            impl->linkAll();
        };
        e.global_remove = [](void* data, uint32_t id) {
            auto* impl = static_cast<StreamLinker::Impl*>(data);
            impl->nodes.erase(id);
            impl->clients.erase(id);
            if (impl->ports.erase(id)) {
                // The server removed the links of a vanished port; forget ours.
                for (auto it = impl->links.begin(); it != impl->links.end();) {
                    if (it->first.first == id || it->first.second == id) {
                        if (it->second->proxy) {
                            spa_hook_remove(&it->second->listener);
                            pw_proxy_destroy(it->second->proxy);
                        }
                        it = impl->links.erase(it);
                    } else {
                        ++it;
                    }
                }
            }
        };
        return e;
    }();
    return events;
}

} // namespace

StreamLinker::StreamLinker(PipeWireConnection& connection, uint32_t inputNode, StreamSelection selection,
                           LinkFailed failed)
    : m_connection(connection), m_impl(std::make_unique<Impl>())
{
    m_impl->connection = &connection;
    m_impl->inputNode = inputNode;
    m_impl->selection = std::move(selection);
    m_impl->failed = std::move(failed);
}

StreamLinker::~StreamLinker()
{
    m_connection.lock();
    for (auto& [key, link] : m_impl->links) {
        if (link->proxy) {
            spa_hook_remove(&link->listener);
            pw_proxy_destroy(link->proxy);
        }
    }
    m_impl->links.clear();
    if (m_impl->registry) {
        spa_hook_remove(&m_impl->registryListener);
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(m_impl->registry));
    }
    m_connection.unlock();
}

void StreamLinker::start()
{
    m_connection.lock();
    m_impl->registry = pw_core_get_registry(m_connection.core(), PW_VERSION_REGISTRY, 0);
    pw_registry_add_listener(m_impl->registry, &m_impl->registryListener, &registryEvents(), m_impl.get());
    m_connection.unlock();
    // The globals arrive in the first round trip; the links are made while they do.
    m_connection.sync(2000);
}

int StreamLinker::linkCount() const
{
    m_connection.lock();
    const int n = int(m_impl->links.size());
    m_connection.unlock();
    return n;
}

} // namespace platform::audio
