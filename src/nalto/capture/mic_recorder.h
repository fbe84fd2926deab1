#pragma once
// Captures the user's microphone as the `mic` track: every buffer mixed down to one channel,
// placed on the host clock, with a gap reported where the input stalled, accounted in a
// MicHealth and handed to the recording's tee. Buffers come on the audio server's real-time
// thread: the mix-down uses memory made up front, the accounting is a HealthMeter and nothing there
// locks, allocates or logs. The input is reopened when the default input device changes or the
// stream breaks, and when the recorder's stall check finds that nothing was heard for a while.

#include "base/result.h"
#include "base/serial_queue.h"
#include "nalto/capture/audio_tee.h"
#include "nalto/capture/capture_clock.h"
#include "nalto/capture/capture_error.h"
#include "nalto/capture/mic_health.h"
#include "platform/audio/pipewire_connection.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// One opened input (the PipeWire stream and its connection); closing it is destroying it.
class MicEngine {
public:
    virtual ~MicEngine() = default;
};

class MicRecorder {
public:
    // Opens an input that delivers to recorder.handleBuffer and reports device changes with
    // recorder.configurationChanged(generation). Runs on the control queue.
    using EngineOpener =
        std::function<brisko::Result<std::unique_ptr<MicEngine>, CaptureError>(MicRecorder& recorder, uint64_t generation)>;

    struct Options {
        QString source;          // a source's node name; empty: the default input
        EngineOpener openEngine; // PipeWire when empty
    };

    // `clock` places the buffers and times the stall check; it outlives the recorder.
    MicRecorder(AudioTee& tee, CaptureClock& clock, Options options = {});
    ~MicRecorder();

    // Starts the accounting and the input; fails with "The meeting audio is empty." when there is
    // no usable input device, or with the audio server's failure.
    brisko::Status<CaptureError> start();

    struct Stopped {
        std::optional<QString> warning;
        bool heardSignal = false;
    };
    // Stops the input (asynchronously), finishes `mic` in every consumer and returns the warning.
    Stopped stop();

    // The periodic health check: true while the microphone is stalled (nothing heard for 8 s);
    // reopens the input at most every 15 s.
    bool restartIfStalled();

    // The input's buffer handler (on the input's real-time thread; wait-free).
    void handleBuffer(const platform::audio::AudioBuffer& buffer, std::optional<double> hostTime);
    // The input of the given generation saw its device change or go away.
    void configurationChanged(uint64_t generation);

    std::optional<MicHealth> health() const;
    uint64_t engineGeneration() const { return m_generation.load(); }
    const QString& source() const { return m_options.source; }
    double now() const { return m_clock.now(); }

    // The largest absolute sample over every channel and frame; 1.0 for a buffer without float data.
    static float peak(const platform::audio::AudioBuffer& buffer);
    // A mono float buffer whose samples are the mean of each frame's channels; none when the
    // buffer is not multi-channel float or the copy cannot be made.
    static std::optional<platform::audio::AudioBuffer> mixDown(const platform::audio::AudioBuffer& buffer);
    // The same mean for `count` frames from `first` of a multi-channel float buffer, into `out`.
    static void mixDownInto(const platform::audio::AudioBuffer& buffer, uint32_t first, uint32_t count, float* out);
    // The peak of mixDown's result, computed without making it.
    static float mixedPeak(const platform::audio::AudioBuffer& buffer);
    // Frames the handler mixes down at a time (PipeWire's largest quantum by default).
    static constexpr uint32_t mixFrames = 8192;

    // The PipeWire input (the default opener).
    static brisko::Result<std::unique_ptr<MicEngine>, CaptureError> openPipeWire(MicRecorder& recorder,
                                                                                 uint64_t generation);

private:
    brisko::Status<CaptureError> startEngine(); // on control
    void requestReopen(const QString& reason, std::optional<uint64_t> generation);

    AudioTee& m_tee;
    CaptureClock& m_clock;
    Options m_options;
    HealthMeter m_meter; // recorded by the input's thread
    mutable std::mutex m_lock; // guards the restart fields below; never taken by the input's thread
    std::optional<double> m_lastRestartAt;
    int m_restarts = 0;
    std::atomic<bool> m_stopped{false};
    std::atomic<bool> m_observing{false};
    std::vector<float> m_mix; // mixFrames; the input's thread only
    SerialQueue m_control{QStringLiteral("app.nalto.mic-control")};
    // On control only.
    bool m_running = false;
    std::unique_ptr<MicEngine> m_engine;
    std::shared_ptr<platform::audio::PipeWireConnection> m_connection; // made by the first PipeWire input
    std::atomic<uint64_t> m_generation{0};
};
