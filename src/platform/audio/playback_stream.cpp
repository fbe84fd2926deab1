#include "platform/audio/playback_stream.h"

#include "platform/audio/process_callback.h"
#include "platform/audio/pipewire_parts.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace platform::audio {

struct PlaybackStream::Impl {
    PlaybackStreamOptions options;
    PipeWireConnection* connection = nullptr;
    pw_stream* stream = nullptr;
    spa_hook listener{};
    std::vector<float> samples; // never resized once started
    uint64_t frames = 0;

    // Data thread only.
    uint64_t position = 0; // frames handed out so far
    bool draining = false;
    // Set on the loop thread (drained, failed) or by stop(); read anywhere.
    std::atomic<bool> finished{false};
    std::atomic<uint32_t> nodeId{SPA_ID_INVALID};
    bool stopping = false; // loop thread, under the loop lock
};

namespace {

void onStateChanged(void* data, pw_stream_state, pw_stream_state state, const char*)
{
    auto* impl = static_cast<PlaybackStream::Impl*>(data);
    if (impl->stopping)
        return;
    if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED)
        impl->finished.store(true, std::memory_order_release);
    if (state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING)
        impl->nodeId.store(pw_stream_get_node_id(impl->stream), std::memory_order_release);
}

void onDrained(void* data)
{
    auto* impl = static_cast<PlaybackStream::Impl*>(data);
    if (!impl->stopping)
        impl->finished.store(true, std::memory_order_release);
}

// On the data thread: copies the next frames into the buffer; after the last one, asks the stream to
// drain (it reports that on the loop thread once the server has played everything out).
void onProcess(void* data)
{
    auto* impl = static_cast<PlaybackStream::Impl*>(data);
    const ProcessCallbackScope scope;
    pw_buffer* b = pw_stream_dequeue_buffer(impl->stream);
    if (!b)
        return;
    spa_buffer* buf = b->buffer;
    spa_data& d = buf->datas[0];
    const uint32_t channels = impl->options.channels;
    const uint32_t stride = uint32_t(sizeof(float)) * channels;
    uint64_t room = d.data && stride > 0 ? d.maxsize / stride : 0;
    if (b->requested > 0)
        room = std::min<uint64_t>(room, b->requested);
    const uint64_t count = std::min<uint64_t>(room, impl->frames - impl->position);
    if (count > 0)
        std::memcpy(d.data, impl->samples.data() + impl->position * channels, count * stride);
    impl->position += count;
    d.chunk->offset = 0;
    d.chunk->stride = int32_t(stride);
    d.chunk->size = uint32_t(count * stride);
    pw_stream_queue_buffer(impl->stream, b);
    if (impl->position >= impl->frames && !impl->draining) {
        impl->draining = true;
        pw_stream_flush(impl->stream, true);
    }
}

const pw_stream_events& streamEvents()
{
    static pw_stream_events events = [] {
        pw_stream_events e{};
        e.version = PW_VERSION_STREAM_EVENTS;
        e.state_changed = onStateChanged;
        e.process = onProcess;
        e.drained = onDrained;
        return e;
    }();
    return events;
}

} // namespace

PlaybackStream::PlaybackStream(PipeWireConnection& connection, PlaybackStreamOptions options, std::vector<float> samples)
    : m_connection(connection), m_impl(std::make_unique<Impl>())
{
    m_impl->options = std::move(options);
    if (m_impl->options.channels == 0)
        m_impl->options.channels = 1;
    m_impl->connection = &connection;
    m_impl->samples = std::move(samples);
    m_impl->frames = m_impl->samples.size() / m_impl->options.channels;
}

PlaybackStream::~PlaybackStream()
{
    stop();
}

brisko::Status<PipeWireError> PlaybackStream::start()
{
    const PlaybackStreamOptions& o = m_impl->options;
    m_connection.lock();
    const QByteArray name = o.name.toUtf8();
    pw_properties* props = audioStreamProperties("Playback", "Music", name, o.target);
    m_impl->stream = pw_stream_new(m_connection.core(), name.constData(), props);
    if (!m_impl->stream) {
        const int err = -errno;
        m_connection.unlock();
        m_impl->finished.store(true);
        return brisko::fail(pipeWireError(err));
    }
    pw_stream_add_listener(m_impl->stream, &m_impl->listener, &streamEvents(), m_impl.get());
    m_impl->stopping = false;

    uint8_t podBuffer[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(podBuffer, sizeof podBuffer);
    const spa_pod* params[1] = {floatFormat(builder, uint32_t(o.rate), o.channels)};
    const auto flags = pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS);
    const int res = pw_stream_connect(m_impl->stream, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1);
    m_connection.unlock();
    if (res < 0) {
        stop();
        return brisko::fail(pipeWireError(res));
    }
    return {};
}

bool PlaybackStream::finished() const
{
    return m_impl->finished.load(std::memory_order_acquire);
}

void PlaybackStream::stop()
{
    if (!m_impl->stream) {
        m_impl->finished.store(true);
        return;
    }
    m_connection.lock();
    m_impl->stopping = true;
    destroyStream(m_impl->stream, m_impl->listener);
    m_connection.unlock();
    m_impl->finished.store(true);
}

uint32_t PlaybackStream::nodeId() const
{
    return m_impl->nodeId.load(std::memory_order_acquire);
}

} // namespace platform::audio
