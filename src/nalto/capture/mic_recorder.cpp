#include "nalto/capture/mic_recorder.h"

#include "base/exception_catcher.h"
#include "base/log.h"
#include "nalto/transcription/transcriber_error.h"
#include "platform/audio/capture_stream.h"
#include "platform/audio/pipewire_connection.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>

using platform::audio::AudioBuffer;
using platform::audio::AudioFormat;
using platform::audio::SampleType;

namespace {

CaptureError noAudio()
{
    return CaptureError::plain(TranscriberError::noAudio().description());
}

// The PipeWire input: one capture stream on the chosen source. The recorder's connection outlives
// it, so a reopen replaces only the stream (dropping a connection with a running stream keeps the
// server busy for a while).
class PipeWireMicEngine final : public MicEngine {
public:
    std::shared_ptr<platform::audio::PipeWireConnection> connection;
    std::unique_ptr<platform::audio::CaptureStream> stream;
    ~PipeWireMicEngine() override
    {
        if (stream)
            stream->stop();
    }
};

bool isSource(const platform::audio::RegistryObject& o)
{
    return o.type == u"Node" && o.prop("media.class").startsWith(u"Audio/Source");
}

} // namespace

MicRecorder::MicRecorder(AudioTee& tee, CaptureClock& clock, Options options)
    : m_tee(tee), m_clock(clock), m_options(std::move(options)), m_mix(mixFrames)
{
    if (!m_options.openEngine)
        m_options.openEngine = &MicRecorder::openPipeWire;
}

MicRecorder::~MicRecorder()
{
    m_observing = false;
    m_control.sync([this] {
        m_running = false;
        m_engine.reset();
        m_connection.reset();
    });
}

brisko::Result<std::unique_ptr<MicEngine>, CaptureError> MicRecorder::openPipeWire(MicRecorder& recorder,
                                                                                  uint64_t generation)
{
    using namespace platform::audio;
    auto engine = std::make_unique<PipeWireMicEngine>();
    MicRecorder* self = &recorder;
    if (!recorder.m_connection) {
        auto connection = PipeWireConnection::connect(QStringLiteral("app.nalto.mic"));
        if (!connection)
            return brisko::fail(
                CaptureError::fromPipeWire(QStringLiteral("Connecting to the audio server"), connection.error()));
        recorder.m_connection = std::move(connection.value());
        // A new default input is a configuration change of whichever input is open then.
        recorder.m_connection->watchDefaults([self](const QString& key, const QString&) {
            if (key == u"default.audio.source")
                self->configurationChanged(self->engineGeneration());
        });
    }
    engine->connection = recorder.m_connection;
    auto snapshot = engine->connection->snapshot();
    if (!snapshot)
        return brisko::fail(CaptureError::fromPipeWire(QStringLiteral("Reading the audio devices"), snapshot.error()));

    // The chosen source, else the default one, else any source at all.
    QString sourceName;
    const QString wanted = recorder.source().isEmpty() ? snapshot->defaultSource : recorder.source();
    for (const auto& o : snapshot->objects)
        if (isSource(o) && o.prop("node.name") == wanted)
            sourceName = wanted;
    if (sourceName.isEmpty() && recorder.source().isEmpty())
        for (const auto& o : snapshot->objects)
            if (isSource(o)) {
                sourceName = o.prop("node.name");
                break;
            }
    if (sourceName.isEmpty())
        return brisko::fail(noAudio());

    CaptureStreamOptions options;
    options.name = QStringLiteral("Nalto microphone");
    options.target = sourceName;
    options.latencyFrames = 4096;
    CaptureStream::Handlers handlers;
    handlers.buffer = [self](const AudioBuffer& buffer, std::optional<double> host) { self->handleBuffer(buffer, host); };
    handlers.broken = [self, generation](const QString&) { self->configurationChanged(generation); };
    engine->stream = std::make_unique<CaptureStream>(*engine->connection, options, handlers);

    std::optional<brisko::Result<AudioFormat, PipeWireError>> started;
    CaughtError caught;
    if (!ExceptionCatcher::catching([&] { started.emplace(engine->stream->start()); }, &caught))
        return brisko::fail(CaptureError::plain(caught.description));
    if (!started->ok()) {
        if (started->error().number == -ETIMEDOUT)
            return brisko::fail(noAudio());
        return brisko::fail(CaptureError::fromPipeWire(QStringLiteral("Starting microphone capture"), started->error()));
    }
    const AudioFormat format = started->value();
    if (!(format.sampleRate > 0) || format.channels == 0)
        return brisko::fail(noAudio());
    qCInfo(Log::audio(), "Mic recording started at %f Hz, %u ch", format.sampleRate, format.channels);

    return std::unique_ptr<MicEngine>(std::move(engine));
}

brisko::Status<CaptureError> MicRecorder::startEngine()
{
    const uint64_t generation = m_generation.load() + 1;
    auto engine = m_options.openEngine(*this, generation);
    if (!engine)
        return brisko::fail(engine.error());
    m_engine = std::move(engine.value());
    m_generation = generation;
    return {};
}

brisko::Status<CaptureError> MicRecorder::start()
{
    {
        std::lock_guard guard(m_lock);
        m_lastRestartAt.reset();
        m_restarts = 0;
    }
    m_meter.start(now());
    brisko::Status<CaptureError> result;
    m_control.sync([&] {
        result = startEngine();
        if (result.ok())
            m_running = true;
    });
    if (!result.ok())
        return result;
    m_observing = true;
    return {};
}

MicRecorder::Stopped MicRecorder::stop()
{
    m_observing = false;
    m_stopped = true;
    m_control.post([this] {
        m_running = false;
        m_engine.reset();
        m_connection.reset();
    });
    m_tee.finish(AudioTrack::Mic);
    Stopped result;
    if (const auto health = m_meter.read()) {
        result.warning = health->warning(now());
        result.heardSignal = health->signal > 0;
    }
    qCInfo(Log::audio(), "Mic recording stopped");
    if (result.warning)
        qCCritical(Log::audio(), "Mic: %s", qUtf8Printable(*result.warning));
    return result;
}

bool MicRecorder::restartIfStalled()
{
    const double t = now();
    const auto health = m_meter.read();
    if (!health)
        return false;
    const double reference = health->lastSignalAt.value_or(health->startedAt);
    if (t - reference < 8.0)
        return false;
    {
        std::lock_guard guard(m_lock);
        if (m_lastRestartAt && t - *m_lastRestartAt < 15.0)
            return true;
        m_lastRestartAt = t;
        m_restarts += 1;
    }
    requestReopen(QStringLiteral("no audio for 8 s"), std::nullopt);
    return true;
}

void MicRecorder::configurationChanged(uint64_t generation)
{
    if (!m_observing)
        return;
    requestReopen(QStringLiteral("audio configuration changed"), generation);
}

void MicRecorder::requestReopen(const QString& reason, std::optional<uint64_t> generation)
{
    m_control.post([this, reason, generation] {
        if (!m_running)
            return;
        // A change reported by an input that was already replaced.
        if (generation && *generation != m_generation.load())
            return;
        qCInfo(Log::audio(), "Reopening mic: %s", qUtf8Printable(reason));
        m_engine.reset();
        const auto result = startEngine();
        if (!result.ok())
            qCCritical(Log::audio(), "Reopening mic failed: %s", qUtf8Printable(result.error().description()));
    });
}

std::optional<MicHealth> MicRecorder::health() const
{
    auto health = m_meter.read();
    if (health) {
        std::lock_guard guard(m_lock);
        health->lastRestartAt = m_lastRestartAt;
        health->restarts = m_restarts;
    }
    return health;
}

float MicRecorder::peak(const AudioBuffer& buffer)
{
    if (!buffer.hasFloatData())
        return 1.0f;
    float peak = 0;
    for (uint32_t c = 0; c < buffer.format().channels; ++c) {
        uint32_t stride = 1;
        const float* samples = buffer.floatChannel(c, &stride);
        if (!samples)
            continue;
        for (uint32_t f = 0; f < buffer.frameLength(); ++f)
            peak = std::max(peak, std::fabs(samples[size_t(f) * stride]));
    }
    return peak;
}

void MicRecorder::mixDownInto(const AudioBuffer& buffer, uint32_t first, uint32_t count, float* out)
{
    const uint32_t channels = buffer.format().channels;
    std::fill(out, out + count, 0.0f);
    for (uint32_t c = 0; c < channels; ++c) {
        uint32_t stride = 1;
        const float* src = buffer.floatChannel(c, &stride) + size_t(first) * stride;
        for (uint32_t f = 0; f < count; ++f)
            out[f] += src[size_t(f) * stride];
    }
    const float scale = 1.0f / float(channels);
    for (uint32_t f = 0; f < count; ++f)
        out[f] *= scale;
}

float MicRecorder::mixedPeak(const AudioBuffer& buffer)
{
    const uint32_t channels = buffer.format().channels;
    const float scale = 1.0f / float(channels);
    float peak = 0;
    for (uint32_t f = 0; f < buffer.frameLength(); ++f) {
        float sum = 0;
        for (uint32_t c = 0; c < channels; ++c) {
            uint32_t stride = 1;
            sum += buffer.floatChannel(c, &stride)[size_t(f) * stride];
        }
        peak = std::max(peak, std::fabs(sum * scale));
    }
    return peak;
}

std::optional<AudioBuffer> MicRecorder::mixDown(const AudioBuffer& buffer)
{
    const AudioFormat& in = buffer.format();
    if (in.channels <= 1 || !buffer.hasFloatData())
        return std::nullopt;
    AudioFormat mono{in.sampleRate, 1, SampleType::Float32, false};
    auto out = AudioBuffer::make(mono, buffer.frameLength() == 0 ? 1 : buffer.frameLength());
    if (!out)
        return std::nullopt;
    out->setFrameLength(buffer.frameLength());
    uint32_t outStride = 1;
    mixDownInto(buffer, 0, buffer.frameLength(), out->mutableFloatChannel(0, &outStride));
    return out;
}

void MicRecorder::handleBuffer(const AudioBuffer& captured, std::optional<double> hostTime)
{
    if (m_stopped.load(std::memory_order_acquire))
        return;
    const AudioFormat& in = captured.format();
    const bool mix = in.channels > 1 && captured.hasFloatData();
    const AudioFormat format = mix ? AudioFormat{in.sampleRate, 1, SampleType::Float32, false} : in;
    const uint32_t frames = captured.frameLength();
    const double t0 = now();
    const double at = hostTime && std::fabs(*hostTime - t0) <= 1.0 ? *hostTime : t0;
    const double duration = format.sampleRate > 0 ? frames / format.sampleRate : 0;
    const float level = mix ? mixedPeak(captured) : peak(captured);
    // The writer logs the gap and writes its silence on its own thread.
    const double gap = m_meter.record(at, duration, level);
    if (gap > 0)
        m_tee.receiveGap(gap, format, AudioTrack::Mic);
    if (!mix) {
        m_tee.receive(captured, AudioTrack::Mic);
        return;
    }
    uint32_t done = 0;
    do {
        const uint32_t n = std::min(frames - done, mixFrames);
        mixDownInto(captured, done, n, m_mix.data());
        const AudioBuffer::Plane plane{m_mix.data(), uint32_t(m_mix.size() * sizeof(float))};
        if (const auto mixed = AudioBuffer::borrow(format, &plane, 1, n))
            m_tee.receive(*mixed, AudioTrack::Mic);
        done += n;
    } while (done < frames);
}
