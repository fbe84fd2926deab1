#pragma once
// What the capture tests share: buffers made to order, a clock moved by hand, waiting for a
// condition, the log lines of a category, track files read back, and virtual audio devices on the
// test's private PipeWire.

#include "nalto/capture/capture_clock.h"
#include "nalto/capture/meeting_app.h"
#include "platform/audio/audio_buffer.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <ostream>

// Readable QString values in test failures.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace capturetest {

using platform::audio::AudioBuffer;
using platform::audio::AudioFormat;
using platform::audio::SampleType;

inline AudioFormat mono(double rate)
{
    return AudioFormat{rate, 1, SampleType::Float32, false};
}

// A buffer whose sample (channel, frame) is value(channel, frame).
AudioBuffer makeBuffer(const AudioFormat& format, uint32_t frames,
                       const std::function<float(uint32_t channel, uint32_t frame)>& value);
AudioBuffer sine(const AudioFormat& format, uint32_t frames, double hz, uint64_t startFrame = 0, float level = 0.5f);

// A recording's clock that moves only when the test sets it. A delayed job is queued on its queue
// once the time reaches its due time (jobs due together in the order they were asked for); the
// clock is not moved after a queue that still has jobs waiting here is gone.
class ManualClock final : public CaptureClock {
public:
    explicit ManualClock(double start = 1000) : m_now(start) {}
    double now() const override { return m_now.load(); }
    void after(double seconds, SerialQueue& queue, std::function<void()> job) override;
    // Sets the time and queues the jobs that fell due.
    void set(double now);
    void advance(double seconds) { set(now() + seconds); }

private:
    struct Waiting {
        double due;
        uint64_t order;
        SerialQueue* queue;
        std::function<void()> job;
    };
    std::atomic<double> m_now;
    std::mutex m_lock;
    std::vector<Waiting> m_waiting;
    uint64_t m_order = 0;
};

// Checks the condition every 10 ms until it holds (true) or the time is up (false).
bool waitFor(const std::function<bool()>& condition, int timeoutMs = 10000);
// The same, serving this thread's events before each check.
bool runEventsUntil(const std::function<bool()>& condition, int timeoutMs = 20000);

// Collects the messages of one logging category while it lives.
class LogLines {
public:
    explicit LogLines(const char* category = "app.nalto.Audio");
    ~LogLines();
    QStringList lines() const;
    int count(const QString& containing) const;

private:
    static void handler(QtMsgType, const QMessageLogContext&, const QString&);
    QString m_category;
    QtMessageHandler m_previous = nullptr;
};

struct TrackFile {
    bool ok = false;
    int sampleRate = 0;
    int channels = 0;
    int format = 0; // libsndfile format word
    std::vector<float> samples; // interleaved
    size_t frames() const { return channels ? samples.size() / size_t(channels) : 0; }
};
TrackFile readTrack(const QString& path);

// The strength of one frequency in a signal (Goertzel), relative to full scale.
double toneLevel(const std::vector<float>& mono, double rate, double hz);

// A process that lives as long as the object.
class Child {
public:
    Child(const QString& program, const QStringList& arguments, const QString& workingDir = {});
    ~Child();
    bool running() const;
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
};

// A virtual microphone: whatever plays into the sink "<name>-in" comes out of the source "<name>".
std::unique_ptr<Child> virtualMic(const QString& name);
// A stereo null sink (a speaker nobody hears) that stays until the server ends; false when it did
// not appear.
bool virtualSpeaker(const QString& name);
// Waits until a node with this name is in the registry.
bool waitForNode(const QString& nodeName, int timeoutMs = 10000);
// Whether the audio server shows the process of this identity playing one stream and recording one,
// as a meeting app in a call does: only then does a start find it.
bool isInACall(const QString& identity);
// Plays a sound file into a node, looping it `loops` times, from a copy of pw-cat named `binary`.
std::unique_ptr<Child> play(const QString& target, const QString& file, const QString& binary = QStringLiteral("pw-cat"));
// Records from a source (as a meeting app holds the microphone) with a copy of pw-cat named `binary`.
std::unique_ptr<Child> listen(const QString& source, const QString& binary);
// pw-cat itself, or a copy of it under another name.
QString player(const QString& binary);
// Makes test audio: speech with espeak-ng, or a tone / silence with sox. Returns the path.
QString speechFile(const QString& text);
QString toneFile(double hz, double seconds, int channels = 1, int rate = 48000);

// The row of MeetingApp::table() with this name (an empty app when there is none).
MeetingApp meetingApp(const char* name);

} // namespace capturetest
