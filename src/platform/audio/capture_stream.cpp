#include "platform/audio/capture_stream.h"

#include "platform/audio/process_callback.h"
#include "platform/audio/pipewire_parts.h"

#include <spa/param/audio/format-utils.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace platform::audio {

struct CaptureStream::Impl {
    CaptureStream::Handlers handlers;
    CaptureStreamOptions options;
    PipeWireConnection* connection = nullptr;
    pw_stream* stream = nullptr;
    spa_hook listener{};
    // Loop thread (under the loop lock).
    std::optional<AudioFormat> format;
    std::optional<PipeWireError> error;
    bool paused = false;
    bool stopping = false;
    uint32_t nodeId = SPA_ID_INVALID;
    spa_source* rejectEvent = nullptr;

    // Shared with the process callback on the data thread.
    std::atomic<uint64_t> processFormat{0}; // rate << 32 | channels; 0 before a format is agreed
    std::atomic<uint32_t> rejected{0};      // rejected buffers not yet reported
    std::atomic<uint64_t> lastRejected{0};  // planes << 48 | channels << 32 | bytes
};

namespace {

void onStateChanged(void* data, pw_stream_state old, pw_stream_state state, const char* error)
{
    auto* impl = static_cast<CaptureStream::Impl*>(data);
    if (impl->stopping)
        return;
    if (state == PW_STREAM_STATE_ERROR) {
        impl->error = PipeWireError{-EIO, QString::fromUtf8(error ? error : "stream error")};
        if (impl->handlers.broken)
            impl->handlers.broken(impl->error->text);
    } else if (state == PW_STREAM_STATE_UNCONNECTED && old != PW_STREAM_STATE_UNCONNECTED) {
        if (impl->handlers.broken)
            impl->handlers.broken(QStringLiteral("stream disconnected"));
    }
    if (state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING) {
        impl->paused = true;
        impl->nodeId = pw_stream_get_node_id(impl->stream);
    }
    pw_thread_loop_signal(impl->connection->loop(), false);
}

void onParamChanged(void* data, uint32_t id, const spa_pod* param)
{
    auto* impl = static_cast<CaptureStream::Impl*>(data);
    if (impl->stopping || id != SPA_PARAM_Format || !param)
        return;
    uint32_t mediaType = 0, mediaSubtype = 0;
    if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_audio ||
        mediaSubtype != SPA_MEDIA_SUBTYPE_raw)
        return;
    spa_audio_info_raw info{};
    if (spa_format_audio_raw_parse(param, &info) < 0)
        return;
    AudioFormat format;
    format.sampleRate = info.rate;
    format.channels = info.channels;
    format.sampleType = SampleType::Float32;
    format.interleaved = true;
    const bool changed = !impl->format || !(*impl->format == format);
    impl->format = format;
    impl->processFormat.store(uint64_t(info.rate) << 32 | info.channels, std::memory_order_release);
    if (changed && impl->handlers.format)
        impl->handlers.format(format);
    pw_thread_loop_signal(impl->connection->loop(), false);
}

// On the data thread: wraps the buffer and hands it to the handler without locking, allocating
// or logging. A buffer that cannot be wrapped is reported on the loop thread.
void onProcess(void* data)
{
    auto* impl = static_cast<CaptureStream::Impl*>(data);
    const ProcessCallbackScope scope;
    pw_buffer* b = pw_stream_dequeue_buffer(impl->stream);
    if (!b)
        return;
    spa_buffer* buf = b->buffer;
    const uint64_t packed = impl->processFormat.load(std::memory_order_acquire);
    if (packed != 0 && buf->n_datas > 0 && impl->handlers.buffer) {
        const AudioFormat format{double(packed >> 32), uint32_t(packed & 0xffffffffu), SampleType::Float32, true};
        spa_data& d = buf->datas[0];
        const uint32_t frameBytes = 4 * format.channels;
        const uint32_t offset = d.chunk ? std::min(d.chunk->offset, d.maxsize) : 0;
        const uint32_t size = d.chunk ? std::min(d.chunk->size, d.maxsize - offset) : 0;
        AudioBuffer::Plane plane{d.data ? static_cast<uint8_t*>(d.data) + offset : nullptr, size};
        std::optional<AudioBuffer> wrapped;
        if (frameBytes > 0 && size % frameBytes == 0)
            wrapped = AudioBuffer::borrow(format, &plane, 1, size / frameBytes);
        if (wrapped) {
            pw_time t{};
            std::optional<double> host;
            if (pw_stream_get_time_n(impl->stream, &t, sizeof t) == 0 && t.now > 0)
                host = double(t.now) / 1e9;
            impl->handlers.buffer(*wrapped, host);
        } else if (impl->rejectEvent) {
            impl->lastRejected.store(uint64_t(std::min(buf->n_datas, 0xffffu)) << 48 | uint64_t(format.channels & 0xffffu) << 32 |
                                         size,
                                     std::memory_order_relaxed);
            impl->rejected.fetch_add(1, std::memory_order_release);
            pw_loop_signal_event(pw_thread_loop_get_loop(impl->connection->loop()), impl->rejectEvent);
        }
    }
    pw_stream_queue_buffer(impl->stream, b);
}

// On the loop thread, woken by the process callback.
void onRejected(void* data, uint64_t)
{
    auto* impl = static_cast<CaptureStream::Impl*>(data);
    const uint32_t count = impl->rejected.exchange(0, std::memory_order_acquire);
    const uint64_t last = impl->lastRejected.load(std::memory_order_relaxed);
    for (uint32_t i = 0; i < count && impl->handlers.reject && !impl->stopping; ++i)
        impl->handlers.reject(uint32_t(last >> 48), uint32_t(last >> 32) & 0xffffu, uint32_t(last));
}

const pw_stream_events& streamEvents()
{
    static pw_stream_events events = [] {
        pw_stream_events e{};
        e.version = PW_VERSION_STREAM_EVENTS;
        e.state_changed = onStateChanged;
        e.param_changed = onParamChanged;
        e.process = onProcess;
        return e;
    }();
    return events;
}

} // namespace

CaptureStream::CaptureStream(PipeWireConnection& connection, CaptureStreamOptions options, Handlers handlers)
    : m_connection(connection), m_impl(std::make_unique<Impl>())
{
    m_impl->handlers = std::move(handlers);
    m_impl->options = std::move(options);
    m_impl->connection = &connection;
}

CaptureStream::~CaptureStream()
{
    stop();
}

brisko::Result<AudioFormat, PipeWireError> CaptureStream::start(int timeoutMs, bool waitForFormat)
{
    const CaptureStreamOptions& o = m_impl->options;
    m_connection.lock();
    const QByteArray name = o.name.toUtf8();
    pw_properties* props = audioStreamProperties("Capture", "Communication", name, o.target);
    if (o.captureSink)
        pw_properties_set(props, PW_KEY_STREAM_CAPTURE_SINK, "true");
    if (!o.autoconnect)
        pw_properties_set(props, PW_KEY_NODE_AUTOCONNECT, "false");
    if (o.latencyFrames > 0)
        pw_properties_setf(props, PW_KEY_NODE_LATENCY, "%u/48000", o.latencyFrames);
    for (auto it = o.extraProperties.begin(); it != o.extraProperties.end(); ++it)
        pw_properties_set(props, it.key().toUtf8().constData(), it.value().toUtf8().constData());

    m_impl->stream = pw_stream_new(m_connection.core(), name.constData(), props);
    if (!m_impl->stream) {
        const int err = -errno;
        m_connection.unlock();
        return brisko::fail(pipeWireError(err));
    }
    pw_stream_add_listener(m_impl->stream, &m_impl->listener, &streamEvents(), m_impl.get());
    m_impl->stopping = false;
    m_impl->rejectEvent = pw_loop_add_event(pw_thread_loop_get_loop(m_connection.loop()), onRejected, m_impl.get());

    uint8_t podBuffer[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(podBuffer, sizeof podBuffer);
    const spa_pod* params[1] = {floatFormat(builder, o.rate, o.channels)};
    // Buffers are handled on the data thread, in the cycle that brings them.
    auto flags = pw_stream_flags(PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS |
                                 (o.autoconnect ? PW_STREAM_FLAG_AUTOCONNECT : 0));
    const int res = pw_stream_connect(m_impl->stream, PW_DIRECTION_INPUT, PW_ID_ANY, flags, params, 1);
    if (res < 0) {
        m_connection.unlock();
        stop();
        return brisko::fail(pipeWireError(res));
    }
    const bool ready = m_connection.waitUntil(
        [&] { return m_impl->error || (waitForFormat ? m_impl->format.has_value() : m_impl->paused); }, timeoutMs);
    const auto error = m_impl->error;
    const auto format = m_impl->format;
    m_connection.unlock();
    if (error || !ready) {
        stop();
        if (error)
            return brisko::fail(*error);
        return brisko::fail(PipeWireError{-ETIMEDOUT, QStringLiteral("no audio format was agreed in time")});
    }
    if (!format)
        return AudioFormat{48000, o.channels ? o.channels : 2, SampleType::Float32, true};
    return *format;
}

std::optional<AudioFormat> CaptureStream::waitForFormat(int timeoutMs)
{
    if (!m_impl->stream)
        return std::nullopt;
    m_connection.lock();
    m_connection.waitUntil([&] { return m_impl->format.has_value() || m_impl->error.has_value(); }, timeoutMs);
    const auto format = m_impl->format;
    m_connection.unlock();
    return format;
}

void CaptureStream::stop()
{
    if (!m_impl->stream)
        return;
    m_connection.lock();
    // The state changes of the disconnect report nothing.
    m_impl->stopping = true;
    destroyStream(m_impl->stream, m_impl->listener);
    if (m_impl->rejectEvent) {
        pw_loop_destroy_source(pw_thread_loop_get_loop(m_connection.loop()), m_impl->rejectEvent);
        m_impl->rejectEvent = nullptr;
    }
    m_impl->rejected.store(0);
    m_impl->processFormat.store(0);
    m_impl->format.reset();
    m_impl->paused = false;
    m_connection.unlock();
}

uint32_t CaptureStream::nodeId() const
{
    return m_impl->nodeId;
}

} // namespace platform::audio
