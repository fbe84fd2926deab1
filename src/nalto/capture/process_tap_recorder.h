#pragma once
// Records the `remote` track: what the meeting app plays. On PipeWire the "tap" is a capture
// stream of ours that nothing is linked to by the session manager; the playback streams of the
// tapped process objects (or of every process but our own, for a system-wide tap) are linked into
// it besides their normal speaker, so the user still hears the call. Buffers go to the tee as
// `remote`, placed on the host clock with a gap reported for what the tap did not deliver; the
// accounting (`alignment`, a HealthMeter) tells the recorder whether the other side was heard.
// Buffers come on the audio server's real-time thread, where nothing locks, allocates or logs. The health poll
// rebuilds a tap that stopped delivering and follows the call to another app or process set.

#include "base/result.h"
#include "base/serial_queue.h"
#include "nalto/capture/audio_process.h"
#include "nalto/capture/audio_tee.h"
#include "nalto/capture/capture_clock.h"
#include "nalto/capture/capture_error.h"
#include "nalto/capture/mic_health.h"
#include "nalto/capture/tap_watch.h"
#include "platform/audio/pipewire_connection.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// One built tap (connection, stream, links); tearing it down is destroying it.
class TapEngine {
public:
    virtual ~TapEngine() = default;
};

class ProcessTapRecorder {
public:
    using TapOpener = std::function<brisko::Result<std::unique_ptr<TapEngine>, CaptureError>(
        ProcessTapRecorder& recorder, const CaptureTarget& target)>;
    using ProcessLister = std::function<brisko::Result<std::vector<AudioProcess>, CaptureError>()>;

    struct Options {
        TapOpener openTap;           // PipeWire when empty
        ProcessLister listProcesses; // AudioProcess::all when empty
    };

    // `clock` places the buffers, times the health poll and debounces device changes; it outlives
    // the recorder.
    ProcessTapRecorder(AudioTee& tee, CaptureClock& clock, Options options = {});
    ~ProcessTapRecorder();

    // Builds the tap and returns once it runs, or the first failure.
    brisko::Status<CaptureError> start(const CaptureTarget& target);
    // Marks the recorder stopped, tears the tap down (asynchronously), finishes `remote` in every
    // consumer and returns the seconds of audible sound the track held.
    double stop();

    // The health poll of the recording's 2-second tick.
    void checkHealth();
    void evaluateWatches();
    void scheduleRebuild(const QString& reason);

    // Called by the tap on its real-time thread; wait-free.
    void handleIO(const platform::audio::AudioBuffer& buffer, std::optional<double> hostTime);
    // Called by the tap on its connection's loop thread.
    void reject(uint32_t planes, uint32_t channels, uint32_t bytes);
    void formatChanged(const platform::audio::AudioFormat& format);
    void outputDeviceChanged();

    // Readers for any thread.
    std::optional<MicHealth> alignment() const;
    std::optional<CaptureTarget> latestTarget() const;
    std::optional<TapWatch> watch() const;
    // The poll's own state (the poll's thread only).
    const std::optional<AppSwitchWatch>& appWatch() const { return m_appWatch; }
    const std::optional<ProcessSetWatch>& processWatch() const { return m_processWatch; }
    uint64_t droppedBuffers() const { return m_droppedBuffers.load(); }
    // Taps built so far, the first included (waits for the control queue).
    int builds();

    static brisko::Result<std::unique_ptr<TapEngine>, CaptureError> openPipeWire(ProcessTapRecorder& recorder,
                                                                                const CaptureTarget& target);

private:
    brisko::Status<CaptureError> buildTap(const CaptureTarget& target); // control
    void rebuild(const QString& reason);                                // control
    void follow(const CaptureTarget& target, const MeetingApp& from, const MeetingApp& to);
    void retarget(const std::vector<uint32_t>& ids, const MeetingApp& app);
    double now() const { return m_clock.now(); }

    AudioTee& m_tee;
    CaptureClock& m_clock;
    Options m_options;
    SerialQueue m_control{QStringLiteral("app.nalto.process-tap-control")};

    // Control queue only.
    std::optional<CaptureTarget> m_target;
    bool m_running = false;
    uint64_t m_pendingRebuild = 0;
    std::unique_ptr<TapEngine> m_engine;
    std::shared_ptr<platform::audio::PipeWireConnection> m_connection; // made by the first PipeWire tap
    int m_builds = 0;

    // The poll's thread only.
    std::optional<ProcessSetWatch> m_processWatch;
    std::optional<AppSwitchWatch> m_appWatch;

    mutable std::mutex m_lock; // guards the two below; never taken by the tap's real-time thread
    std::optional<TapWatch> m_watch; // its lastAudioAt is m_lastAudioAt
    std::optional<CaptureTarget> m_latestTarget;

    // Recorded by the tap's real-time thread, read anywhere.
    HealthMeter m_alignment;
    std::atomic<double> m_lastAudioAt{0};
    std::atomic<bool> m_stopped{false};

    // The tap's loop thread only.
    std::optional<platform::audio::AudioFormat> m_format;
    std::atomic<uint64_t> m_droppedBuffers{0};
};
