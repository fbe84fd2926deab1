#include "nalto/capture/process_tap_recorder.h"

#include "nalto/capture/mic_recorder.h"
#include "base/log.h"
#include "platform/audio/capture_stream.h"
#include "platform/audio/pipewire_connection.h"
#include "platform/audio/stream_linker.h"

#include <QCoreApplication>

#include <cerrno>
#include <cmath>
#include <limits>

using platform::audio::AudioBuffer;
using platform::audio::AudioFormat;

namespace {

// The connection outlives the taps built on it: a rebuild replaces the stream and its links only.
class PipeWireTapEngine final : public TapEngine {
public:
    std::shared_ptr<platform::audio::PipeWireConnection> connection;
    std::unique_ptr<platform::audio::CaptureStream> stream;
    std::unique_ptr<platform::audio::StreamLinker> linker;
    ~PipeWireTapEngine() override
    {
        linker.reset();
        if (stream)
            stream->stop();
        stream.reset();
    }
};

} // namespace

ProcessTapRecorder::ProcessTapRecorder(AudioTee& tee, CaptureClock& clock, Options options)
    : m_tee(tee), m_clock(clock), m_options(std::move(options))
{
    if (!m_options.openTap)
        m_options.openTap = &ProcessTapRecorder::openPipeWire;
    if (!m_options.listProcesses)
        m_options.listProcesses = &AudioProcess::all;
}

ProcessTapRecorder::~ProcessTapRecorder()
{
    m_stopped = true;
    m_control.sync([this] {
        m_running = false;
        ++m_pendingRebuild;
        m_engine.reset();
        m_connection.reset();
    });
}

brisko::Result<std::unique_ptr<TapEngine>, CaptureError> ProcessTapRecorder::openPipeWire(ProcessTapRecorder& recorder,
                                                                                         const CaptureTarget& target)
{
    using namespace platform::audio;
    auto engine = std::make_unique<PipeWireTapEngine>();
    if (!recorder.m_connection) {
        auto connection = PipeWireConnection::connect(QStringLiteral("app.nalto.process-tap"));
        if (!connection)
            return brisko::fail(
                CaptureError::fromPipeWire(QStringLiteral("Connecting to the audio server"), connection.error()));
        recorder.m_connection = std::move(connection.value());
        recorder.m_connection->watchDefaults([self = &recorder](const QString& key, const QString&) {
            if (key == u"default.audio.sink")
                self->outputDeviceChanged();
        });
    }
    engine->connection = recorder.m_connection;

    CaptureStreamOptions options;
    options.name = QStringLiteral("Nalto remote track");
    options.autoconnect = false;
    options.channels = 2;
    // Kept out of the user's device and stream lists where the desktop honours it.
    options.extraProperties.insert(QStringLiteral("node.virtual"), QStringLiteral("true"));
    options.extraProperties.insert(QStringLiteral("node.dont-reconnect"), QStringLiteral("true"));
    ProcessTapRecorder* self = &recorder;
    CaptureStream::Handlers handlers;
    handlers.buffer = [self](const AudioBuffer& b, std::optional<double> host) { self->handleIO(b, host); };
    handlers.reject = [self](uint32_t planes, uint32_t channels, uint32_t bytes) { self->reject(planes, channels, bytes); };
    handlers.format = [self](const AudioFormat& f) { self->formatChanged(f); };
    engine->stream = std::make_unique<CaptureStream>(*engine->connection, options, handlers);
    // Nothing is linked to the stream yet, so it exists on the server before any format is agreed.
    auto started = engine->stream->start(3000, false);
    if (!started)
        return brisko::fail(CaptureError::fromPipeWire(QStringLiteral("Creating process tap"), started.error()));

    StreamSelection selection;
    selection.allExcept = target.kind == CaptureTarget::Kind::SystemWide;
    selection.clients = target.ids;
    selection.excludedPid = selection.allExcept ? int(QCoreApplication::applicationPid()) : 0;
    engine->linker = std::make_unique<StreamLinker>(*engine->connection, engine->stream->nodeId(), selection,
                                                    [](const QString& what) {
                                                        qCWarning(Log::audio(), "%s", qUtf8Printable(what));
                                                    });
    engine->linker->start();
    // With something to tap the format is agreed at once; with nothing playing yet it is what we
    // asked for, and the first buffers bring the real one.
    const AudioFormat format = engine->stream->waitForFormat(1000).value_or(started.value());

    const auto listed = AudioProcess::all();
    qCInfo(Log::audio(), "Process tap started at %f Hz, %u ch, interleaved: %d; %s", format.sampleRate, format.channels,
           int(format.interleaved),
           qUtf8Printable(target.logDescription(listed ? listed.value() : std::vector<AudioProcess>{})));
    return std::unique_ptr<TapEngine>(std::move(engine));
}

brisko::Status<CaptureError> ProcessTapRecorder::buildTap(const CaptureTarget& target)
{
    ++m_builds;
    auto engine = m_options.openTap(*this, target);
    if (!engine)
        return brisko::fail(engine.error());
    m_engine = std::move(engine.value());
    return {};
}

brisko::Status<CaptureError> ProcessTapRecorder::start(const CaptureTarget& target)
{
    const double t = now();
    if (target.kind == CaptureTarget::Kind::Processes && target.app) {
        m_processWatch = ProcessSetWatch{{target.ids.begin(), target.ids.end()}, std::nullopt, 0};
        m_appWatch = AppSwitchWatch{*target.app, 0, std::nullopt, 0, {}};
    }
    {
        std::lock_guard guard(m_lock);
        m_watch = TapWatch{t, std::nullopt, 0};
        m_latestTarget = target;
    }
    m_lastAudioAt = t;
    m_alignment.start(t);
    brisko::Status<CaptureError> result;
    m_control.sync([&] {
        result = buildTap(target);
        if (result.ok()) {
            m_target = target;
            m_running = true;
        }
    });
    return result;
}

void ProcessTapRecorder::rebuild(const QString& reason)
{
    if (!m_running || !m_target)
        return;
    qCInfo(Log::audio(), "Rebuilding process tap: %s", qUtf8Printable(reason));
    m_engine.reset();
    m_format.reset();
    const auto built = buildTap(*m_target);
    if (!built.ok())
        qCCritical(Log::audio(), "Rebuilding process tap failed: %s", qUtf8Printable(built.error().description()));
    std::lock_guard guard(m_lock);
    if (m_watch) {
        m_watch->lastRebuildAt = now();
        m_watch->rebuilds += 1;
    }
}

void ProcessTapRecorder::scheduleRebuild(const QString& reason)
{
    m_control.post([this, reason] { rebuild(reason); });
}

void ProcessTapRecorder::outputDeviceChanged()
{
    m_control.post([this] {
        const uint64_t generation = ++m_pendingRebuild;
        // A burst of changes gives one rebuild, a second after the last; stop cancels it.
        m_clock.after(1.0, m_control, [this, generation] {
            if (m_pendingRebuild == generation)
                rebuild(QStringLiteral("output device changed"));
        });
    });
}

double ProcessTapRecorder::stop()
{
    bool heard = false;
    double audible = 0;
    m_stopped = true;
    if (const auto alignment = m_alignment.read()) {
        heard = alignment->signal > 0;
        audible = alignment->audible;
    }
    m_control.post([this] {
        m_running = false;
        ++m_pendingRebuild;
        m_engine.reset();
        m_connection.reset();
    });
    m_tee.finish(AudioTrack::Remote);
    qCInfo(Log::audio(), "Process tap stopped; heard sound: %d, audible for %.*f s", int(heard), 1, audible);
    return audible;
}

void ProcessTapRecorder::checkHealth()
{
    bool rebuildNow = false;
    {
        std::lock_guard guard(m_lock);
        if (!m_stopped && m_watch) {
            m_watch->lastAudioAt = m_lastAudioAt.load();
            rebuildNow = m_watch->shouldRebuild(now());
        }
    }
    if (rebuildNow)
        scheduleRebuild(QStringLiteral("no audio for 4 s"));
    evaluateWatches();
}

void ProcessTapRecorder::evaluateWatches()
{
    if (!m_processWatch || !m_appWatch)
        return;
    auto listed = m_options.listProcesses();
    const std::vector<AudioProcess> processes = listed ? listed.value() : std::vector<AudioProcess>{};
    double audible = 0;
    if (const auto alignment = m_alignment.read())
        audible = alignment->audible;
    const MeetingApp oldApp = m_appWatch->app;
    const auto verdict = m_appWatch->evaluate(processes, audible);
    if (verdict && verdict->kind == CaptureTarget::Kind::Processes) {
        m_processWatch = ProcessSetWatch{{verdict->ids.begin(), verdict->ids.end()}, std::nullopt, 0};
        const MeetingApp newApp = *verdict->app;
        m_control.post([this, target = *verdict, oldApp, newApp] { follow(target, oldApp, newApp); });
        return;
    }
    const auto ids = AudioProcess::objectIDs(m_appWatch->app, processes);
    if (const auto changed = m_processWatch->evaluate(ids))
        m_control.post([this, set = *changed, app = m_appWatch->app] { retarget(set, app); });
}

void ProcessTapRecorder::follow(const CaptureTarget& target, const MeetingApp& from, const MeetingApp& to)
{
    if (!m_running)
        return;
    m_target = target;
    {
        std::lock_guard guard(m_lock);
        m_latestTarget = target;
    }
    rebuild(from.name + QStringLiteral(" lost the call's mic to ") + to.name + QStringLiteral("; following ") + to.name);
}

void ProcessTapRecorder::retarget(const std::vector<uint32_t>& ids, const MeetingApp& app)
{
    if (!m_running)
        return;
    m_target = CaptureTarget::processes(ids, app);
    {
        std::lock_guard guard(m_lock);
        m_latestTarget = m_target;
    }
    rebuild(app.name + QStringLiteral("'s audio processes changed"));
}

void ProcessTapRecorder::handleIO(const AudioBuffer& buffer, std::optional<double> hostTime)
{
    if (m_stopped.load(std::memory_order_acquire))
        return;
    const double t = now();
    const double at = hostTime && std::fabs(*hostTime - t) <= 1.0 ? *hostTime : t;
    const AudioFormat& format = buffer.format();
    const double duration = format.sampleRate > 0 ? buffer.frameLength() / format.sampleRate : 0;
    const float level = MicRecorder::peak(buffer);
    m_lastAudioAt.store(std::max(m_lastAudioAt.load(std::memory_order_relaxed), t), std::memory_order_relaxed);
    // The writer logs the gap and writes its silence on its own thread.
    const double gap = m_alignment.record(at, duration, level);
    if (gap > 0)
        m_tee.receiveGap(gap, format, AudioTrack::Remote);
    m_tee.receive(buffer, AudioTrack::Remote);
}

void ProcessTapRecorder::reject(uint32_t planes, uint32_t channels, uint32_t bytes)
{
    if (m_droppedBuffers.fetch_add(1) == 0)
        qCCritical(Log::audio(), "Tap buffer rejected: %u ABL buffers, first has %u ch, %u bytes", planes, channels, bytes);
}

void ProcessTapRecorder::formatChanged(const AudioFormat& format)
{
    if (m_format && m_format->sampleRate == format.sampleRate && m_format->channels == format.channels)
        return;
    if (m_format)
        qCInfo(Log::audio(), "Tap sample rate changed to %f Hz", format.sampleRate);
    m_format = format;
}

std::optional<MicHealth> ProcessTapRecorder::alignment() const
{
    return m_alignment.read();
}

std::optional<CaptureTarget> ProcessTapRecorder::latestTarget() const
{
    std::lock_guard guard(m_lock);
    return m_latestTarget;
}

std::optional<TapWatch> ProcessTapRecorder::watch() const
{
    std::lock_guard guard(m_lock);
    auto watch = m_watch;
    if (watch)
        watch->lastAudioAt = m_lastAudioAt.load();
    return watch;
}

int ProcessTapRecorder::builds()
{
    int n = 0;
    m_control.sync([&] { n = m_builds; });
    return n;
}
