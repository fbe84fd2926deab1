#pragma once
// Our one door to the PipeWire audio server. A connection runs its own PipeWire thread loop;
// everything PipeWire calls back (registry and metadata events, stream states and formats) runs on
// that thread, one callback at a time, except the streams' buffers, which arrive on PipeWire's
// real-time data thread (see CaptureStream). Nothing else of the audio path includes PipeWire headers:
// the rest of the app sees the plain values and classes declared here.

#include "base/result.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct pw_thread_loop;
struct pw_context;
struct pw_core;

namespace platform::audio {

// A failed PipeWire call: the negative errno-style result it gave and the server's or the
// system's text for it.
struct PipeWireError {
    int number = 0;
    QString text;
};

// The host clock in seconds (CLOCK_MONOTONIC), the one time base of every capture time; PipeWire's
// own cycle times are on the same clock.
double hostSeconds();

// One object of the server's registry, with the full properties it published.
struct RegistryObject {
    uint32_t id = 0;
    QString type; // "Node", "Port", "Client", "Link", "Metadata", …
    QHash<QString, QString> props;
    QString state; // nodes only: "running", "idle", "suspended", "creating", "error"
    QString prop(const QString& key) const { return props.value(key); }
};

struct RegistrySnapshot {
    std::vector<RegistryObject> objects;
    QString defaultSource; // node.name of the default source, empty when none is set
    QString defaultSink;
    const RegistryObject* find(uint32_t id) const;
};

class PipeWireConnection {
public:
    // Connects to the user's PipeWire server (PIPEWIRE_REMOTE / XDG_RUNTIME_DIR).
    static brisko::Result<std::unique_ptr<PipeWireConnection>, PipeWireError> connect(const QString& clientName);
    ~PipeWireConnection();
    PipeWireConnection(const PipeWireConnection&) = delete;
    PipeWireConnection& operator=(const PipeWireConnection&) = delete;

    // Every node, port, client and link with their properties and the node states, read in one
    // round trip. Must not be called from this connection's own callbacks.
    brisko::Result<RegistrySnapshot, PipeWireError> snapshot(int timeoutMs = 3000);

    // Waits until the server has handled everything sent so far.
    bool sync(int timeoutMs = 3000);

    // Calls `changed` on the loop thread whenever the default source or sink changes after the
    // watch began (key
    // "default.audio.source" or "default.audio.sink", value the new node name or empty).
    void watchDefaults(std::function<void(const QString& key, const QString& nodeName)> changed);

    // A link from an output port to an input port that lives as long as this connection (or until
    // removed); returns a handle for removeLink.
    brisko::Result<uint64_t, PipeWireError> createLink(uint32_t outputPort, uint32_t inputPort, int timeoutMs = 3000);
    void removeLink(uint64_t handle);
    void removeAllLinks();

    // For the classes of this folder: the loop, its lock and the core.
    pw_thread_loop* loop() const { return m_loop; }
    pw_core* core() const { return m_core; }
    void lock();
    void unlock();
    // Waits on the loop's condition (lock held) until `done` or the timeout; false on timeout.
    bool waitUntil(const std::function<bool()>& done, int timeoutMs);
    // Last error the core reported (from the loop thread), reset by takeCoreError.
    std::optional<PipeWireError> takeCoreError();

    struct Impl;

private:
    PipeWireConnection() = default;
    pw_thread_loop* m_loop = nullptr;
    pw_context* m_context = nullptr;
    pw_core* m_core = nullptr;
    std::unique_ptr<Impl> m_impl;
};

} // namespace platform::audio
