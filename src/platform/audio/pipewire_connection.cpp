#include "platform/audio/pipewire_connection.h"

#include "platform/audio/pipewire_parts.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <pipewire/pipewire.h>
#include <pipewire/extensions/metadata.h>
#include <spa/utils/result.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <list>
#include <map>
#include <mutex>

namespace platform::audio {

namespace {

void initOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

QHash<QString, QString> toHash(const spa_dict* dict)
{
    QHash<QString, QString> out;
    if (!dict)
        return out;
    const spa_dict_item* item;
    spa_dict_for_each(item, dict)
    {
        out.insert(QString::fromUtf8(item->key), QString::fromUtf8(item->value ? item->value : ""));
    }
    return out;
}

QString nameFromJson(const char* value)
{
    if (!value)
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(value));
    if (doc.isObject())
        return doc.object().value("name").toString();
    return QString::fromUtf8(value);
}

} // namespace

double hostSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

const RegistryObject* RegistrySnapshot::find(uint32_t id) const
{
    for (const auto& o : objects)
        if (o.id == id)
            return &o;
    return nullptr;
}

struct PipeWireConnection::Impl {
    PipeWireConnection* owner = nullptr;
    spa_hook coreListener{};
    int pendingSeq = -1;
    bool syncDone = false;
    std::optional<PipeWireError> coreError;
    uint32_t coreErrorId = 0;

    // The defaults watch.
    pw_registry* watchRegistry = nullptr;
    spa_hook watchRegistryListener{};
    pw_metadata* watchMetadata = nullptr;
    spa_hook watchMetadataListener{};
    std::function<void(const QString&, const QString&)> defaultsChanged;
    QHash<QString, QString> knownDefaults;

    // Links we made.
    uint64_t nextLink = 1;
    std::map<uint64_t, pw_proxy*> links;

    // Sends a sync and waits (lock held) for its answer.
    bool roundTrip(int timeoutMs)
    {
        syncDone = false;
        pendingSeq = pw_core_sync(owner->m_core, PW_ID_CORE, 0);
        return owner->waitUntil([this] { return syncDone; }, timeoutMs);
    }
};

namespace {

const pw_core_events& coreEvents()
{
    static pw_core_events events = [] {
        pw_core_events e{};
        e.version = PW_VERSION_CORE_EVENTS;
        e.done = [](void* data, uint32_t id, int seq) {
            auto* impl = static_cast<PipeWireConnection::Impl*>(data);
            if (id == PW_ID_CORE && seq == impl->pendingSeq) {
                impl->syncDone = true;
                pw_thread_loop_signal(impl->owner->loop(), false);
            }
        };
        e.error = [](void* data, uint32_t id, int, int res, const char* message) {
            auto* impl = static_cast<PipeWireConnection::Impl*>(data);
            impl->coreError = PipeWireError{res, QString::fromUtf8(message ? message : spa_strerror(res))};
            impl->coreErrorId = id;
            pw_thread_loop_signal(impl->owner->loop(), false);
        };
        return e;
    }();
    return events;
}

// State of one snapshot while its events come in.
struct SnapshotState {
    RegistrySnapshot snapshot;
    pw_registry* registry = nullptr;
    spa_hook registryListener{};
    struct Bound {
        pw_proxy* proxy = nullptr;
        spa_hook listener{};
        size_t index = 0;
        SnapshotState* state = nullptr;
    };
    std::list<Bound> bound;
    pw_metadata* metadata = nullptr;
    spa_hook metadataListener{};
};

int onMetadataProperty(void* data, uint32_t subject, const char* key, const char*, const char* value,
                       QString* source, QString* sink)
{
    (void)data;
    if (subject != PW_ID_CORE || !key)
        return 0;
    if (std::strcmp(key, "default.audio.source") == 0)
        *source = nameFromJson(value);
    else if (std::strcmp(key, "default.audio.sink") == 0)
        *sink = nameFromJson(value);
    return 0;
}

const pw_metadata_events& snapshotMetadataEvents()
{
    static pw_metadata_events events = [] {
        pw_metadata_events e{};
        e.version = PW_VERSION_METADATA_EVENTS;
        e.property = [](void* data, uint32_t subject, const char* key, const char* type, const char* value) {
            auto* state = static_cast<SnapshotState*>(data);
            return onMetadataProperty(data, subject, key, type, value, &state->snapshot.defaultSource,
                                      &state->snapshot.defaultSink);
        };
        return e;
    }();
    return events;
}

const pw_node_events& snapshotNodeEvents()
{
    static pw_node_events events = [] {
        pw_node_events e{};
        e.version = PW_VERSION_NODE_EVENTS;
        e.info = [](void* data, const pw_node_info* info) {
            auto* b = static_cast<SnapshotState::Bound*>(data);
            RegistryObject& o = b->state->snapshot.objects[b->index];
            o.state = QString::fromUtf8(pw_node_state_as_string(info->state));
            const auto props = toHash(info->props);
            for (auto it = props.begin(); it != props.end(); ++it)
                o.props.insert(it.key(), it.value());
        };
        return e;
    }();
    return events;
}

const pw_client_events& snapshotClientEvents()
{
    static pw_client_events events = [] {
        pw_client_events e{};
        e.version = PW_VERSION_CLIENT_EVENTS;
        e.info = [](void* data, const pw_client_info* info) {
            auto* b = static_cast<SnapshotState::Bound*>(data);
            RegistryObject& o = b->state->snapshot.objects[b->index];
            const auto props = toHash(info->props);
            for (auto it = props.begin(); it != props.end(); ++it)
                o.props.insert(it.key(), it.value());
        };
        return e;
    }();
    return events;
}

QString shortType(const char* type)
{
    const char* prefix = "PipeWire:Interface:";
    if (std::strncmp(type, prefix, std::strlen(prefix)) == 0)
        return QString::fromUtf8(type + std::strlen(prefix));
    return QString::fromUtf8(type);
}

const pw_registry_events& snapshotRegistryEvents()
{
    static pw_registry_events events = [] {
        pw_registry_events e{};
        e.version = PW_VERSION_REGISTRY_EVENTS;
        e.global = [](void* data, uint32_t id, uint32_t, const char* type, uint32_t, const spa_dict* props) {
            auto* state = static_cast<SnapshotState*>(data);
            RegistryObject o;
            o.id = id;
            o.type = shortType(type);
            o.props = toHash(props);
            state->snapshot.objects.push_back(o);
            const size_t index = state->snapshot.objects.size() - 1;
            if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0 || std::strcmp(type, PW_TYPE_INTERFACE_Client) == 0) {
                const bool node = std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0;
                auto* proxy = static_cast<pw_proxy*>(
                    pw_registry_bind(state->registry, id, type, node ? PW_VERSION_NODE : PW_VERSION_CLIENT, 0));
                if (!proxy)
                    return;
                state->bound.push_back({});
                auto& b = state->bound.back();
                b.proxy = proxy;
                b.index = index;
                b.state = state;
                if (node)
                    pw_node_add_listener(reinterpret_cast<pw_node*>(proxy), &b.listener, &snapshotNodeEvents(), &b);
                else
                    pw_client_add_listener(reinterpret_cast<pw_client*>(proxy), &b.listener, &snapshotClientEvents(),
                                           &b);
            } else if (std::strcmp(type, PW_TYPE_INTERFACE_Metadata) == 0 && !state->metadata) {
                const char* name = props ? spa_dict_lookup(props, PW_KEY_METADATA_NAME) : nullptr;
                if (name && std::strcmp(name, "default") == 0) {
                    state->metadata = static_cast<pw_metadata*>(
                        pw_registry_bind(state->registry, id, type, PW_VERSION_METADATA, 0));
                    if (state->metadata)
                        pw_metadata_add_listener(state->metadata, &state->metadataListener, &snapshotMetadataEvents(),
                                                 state);
                }
            }
        };
        return e;
    }();
    return events;
}

const pw_metadata_events& watchMetadataEvents()
{
    static pw_metadata_events events = [] {
        pw_metadata_events e{};
        e.version = PW_VERSION_METADATA_EVENTS;
        e.property = [](void* data, uint32_t subject, const char* key, const char*, const char* value) {
            auto* impl = static_cast<PipeWireConnection::Impl*>(data);
            if (subject != PW_ID_CORE || !key || !impl->defaultsChanged)
                return 0;
            if (std::strcmp(key, "default.audio.source") != 0 && std::strcmp(key, "default.audio.sink") != 0)
                return 0;
            // The first value of a key is what was already set when the watch began, not a change.
            const QString k = QString::fromUtf8(key);
            const QString name = nameFromJson(value);
            const auto known = impl->knownDefaults.find(k);
            if (known == impl->knownDefaults.end()) {
                impl->knownDefaults.insert(k, name);
                return 0;
            }
            if (known.value() == name)
                return 0;
            known.value() = name;
            impl->defaultsChanged(k, name);
            return 0;
        };
        return e;
    }();
    return events;
}

const pw_registry_events& watchRegistryEvents()
{
    static pw_registry_events events = [] {
        pw_registry_events e{};
        e.version = PW_VERSION_REGISTRY_EVENTS;
        e.global = [](void* data, uint32_t id, uint32_t, const char* type, uint32_t, const spa_dict* props) {
            auto* impl = static_cast<PipeWireConnection::Impl*>(data);
            if (std::strcmp(type, PW_TYPE_INTERFACE_Metadata) != 0 || impl->watchMetadata)
                return;
            const char* name = props ? spa_dict_lookup(props, PW_KEY_METADATA_NAME) : nullptr;
            if (!name || std::strcmp(name, "default") != 0)
                return;
            impl->watchMetadata =
                static_cast<pw_metadata*>(pw_registry_bind(impl->watchRegistry, id, type, PW_VERSION_METADATA, 0));
            if (impl->watchMetadata)
                pw_metadata_add_listener(impl->watchMetadata, &impl->watchMetadataListener, &watchMetadataEvents(),
                                         impl);
        };
        return e;
    }();
    return events;
}

} // namespace

brisko::Result<std::unique_ptr<PipeWireConnection>, PipeWireError> PipeWireConnection::connect(const QString& clientName)
{
    initOnce();
    std::unique_ptr<PipeWireConnection> c(new PipeWireConnection());
    c->m_impl = std::make_unique<Impl>();
    c->m_impl->owner = c.get();
    c->m_loop = pw_thread_loop_new(clientName.toUtf8().constData(), nullptr);
    if (!c->m_loop)
        return brisko::fail(pipeWireError(-errno));
    c->m_context = pw_context_new(pw_thread_loop_get_loop(c->m_loop), nullptr, 0);
    if (!c->m_context)
        return brisko::fail(pipeWireError(-errno));
    if (pw_thread_loop_start(c->m_loop) < 0)
        return brisko::fail(pipeWireError(-errno));
    pw_thread_loop_lock(c->m_loop);
    pw_properties* props = pw_properties_new(PW_KEY_APP_NAME, "Nalto", PW_KEY_APP_ID, "app.nalto", nullptr);
    pw_properties_set(props, PW_KEY_CLIENT_NAME, clientName.toUtf8().constData());
    c->m_core = pw_context_connect(c->m_context, props, 0);
    if (!c->m_core) {
        const int err = -errno;
        pw_thread_loop_unlock(c->m_loop);
        return brisko::fail(pipeWireError(err));
    }
    pw_core_add_listener(c->m_core, &c->m_impl->coreListener, &coreEvents(), c->m_impl.get());
    const bool ok = c->m_impl->roundTrip(3000);
    pw_thread_loop_unlock(c->m_loop);
    if (!ok)
        return brisko::fail(PipeWireError{-ETIMEDOUT, QStringLiteral("The audio server did not answer.")});
    return c;
}

PipeWireConnection::~PipeWireConnection()
{
    if (m_loop) {
        pw_thread_loop_lock(m_loop);
        if (m_impl) {
            removeAllLinks();
            if (m_impl->watchMetadata) {
                spa_hook_remove(&m_impl->watchMetadataListener);
                pw_proxy_destroy(reinterpret_cast<pw_proxy*>(m_impl->watchMetadata));
            }
            if (m_impl->watchRegistry) {
                spa_hook_remove(&m_impl->watchRegistryListener);
                pw_proxy_destroy(reinterpret_cast<pw_proxy*>(m_impl->watchRegistry));
            }
        }
        if (m_core) {
            spa_hook_remove(&m_impl->coreListener);
            pw_core_disconnect(m_core);
        }
        pw_thread_loop_unlock(m_loop);
        pw_thread_loop_stop(m_loop);
    }
    if (m_context)
        pw_context_destroy(m_context);
    if (m_loop)
        pw_thread_loop_destroy(m_loop);
}

void PipeWireConnection::lock()
{
    pw_thread_loop_lock(m_loop);
}

void PipeWireConnection::unlock()
{
    pw_thread_loop_unlock(m_loop);
}

bool PipeWireConnection::waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    timespec deadline{};
    pw_thread_loop_get_time(m_loop, &deadline, int64_t(timeoutMs) * SPA_NSEC_PER_MSEC);
    while (!done()) {
        if (pw_thread_loop_timed_wait_full(m_loop, &deadline) != 0)
            return done();
    }
    return true;
}

std::optional<PipeWireError> PipeWireConnection::takeCoreError()
{
    auto e = m_impl->coreError;
    m_impl->coreError.reset();
    return e;
}

brisko::Result<RegistrySnapshot, PipeWireError> PipeWireConnection::snapshot(int timeoutMs)
{
    lock();
    SnapshotState state;
    state.registry = pw_core_get_registry(m_core, PW_VERSION_REGISTRY, 0);
    pw_registry_add_listener(state.registry, &state.registryListener, &snapshotRegistryEvents(), &state);
    // The first round trip brings every global (and makes the binds), the second their infos.
    const bool ok = m_impl->roundTrip(timeoutMs) && m_impl->roundTrip(timeoutMs);
    for (auto& b : state.bound) {
        spa_hook_remove(&b.listener);
        pw_proxy_destroy(b.proxy);
    }
    if (state.metadata) {
        spa_hook_remove(&state.metadataListener);
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(state.metadata));
    }
    spa_hook_remove(&state.registryListener);
    pw_proxy_destroy(reinterpret_cast<pw_proxy*>(state.registry));
    unlock();
    if (!ok)
        return brisko::fail(PipeWireError{-ETIMEDOUT, QStringLiteral("The audio server did not answer.")});
    return std::move(state.snapshot);
}

bool PipeWireConnection::sync(int timeoutMs)
{
    lock();
    const bool ok = m_impl->roundTrip(timeoutMs);
    unlock();
    return ok;
}

void PipeWireConnection::watchDefaults(std::function<void(const QString&, const QString&)> changed)
{
    lock();
    m_impl->defaultsChanged = std::move(changed);
    if (!m_impl->watchRegistry) {
        m_impl->watchRegistry = pw_core_get_registry(m_core, PW_VERSION_REGISTRY, 0);
        pw_registry_add_listener(m_impl->watchRegistry, &m_impl->watchRegistryListener, &watchRegistryEvents(),
                                 m_impl.get());
    }
    unlock();
}

brisko::Result<uint64_t, PipeWireError> PipeWireConnection::createLink(uint32_t outputPort, uint32_t inputPort,
                                                                       int timeoutMs)
{
    lock();
    pw_properties* props = pw_properties_new(nullptr, nullptr);
    pw_properties_setf(props, PW_KEY_LINK_OUTPUT_PORT, "%u", outputPort);
    pw_properties_setf(props, PW_KEY_LINK_INPUT_PORT, "%u", inputPort);
    pw_properties_set(props, PW_KEY_OBJECT_LINGER, "false");
    auto* proxy = static_cast<pw_proxy*>(
        pw_core_create_object(m_core, "link-factory", PW_TYPE_INTERFACE_Link, PW_VERSION_LINK, &props->dict, 0));
    pw_properties_free(props);
    if (!proxy) {
        const int err = -errno;
        unlock();
        return brisko::fail(pipeWireError(err));
    }
    m_impl->coreError.reset();
    const bool ok = m_impl->roundTrip(timeoutMs);
    std::optional<PipeWireError> error = m_impl->coreError;
    if (error && m_impl->coreErrorId != pw_proxy_get_id(proxy))
        error.reset();
    if (!ok || error) {
        pw_proxy_destroy(proxy);
        unlock();
        return brisko::fail(error ? *error : PipeWireError{-ETIMEDOUT, QStringLiteral("The audio server did not answer.")});
    }
    const uint64_t handle = m_impl->nextLink++;
    m_impl->links[handle] = proxy;
    unlock();
    return handle;
}

void PipeWireConnection::removeLink(uint64_t handle)
{
    lock();
    auto it = m_impl->links.find(handle);
    if (it != m_impl->links.end()) {
        pw_proxy_destroy(it->second);
        m_impl->links.erase(it);
    }
    unlock();
}

void PipeWireConnection::removeAllLinks()
{
    // Called with or without the lock held by this thread: the loop lock is recursive.
    lock();
    for (auto& [handle, proxy] : m_impl->links)
        pw_proxy_destroy(proxy);
    m_impl->links.clear();
    unlock();
}

} // namespace platform::audio
