// What the capture callbacks do on PipeWire's real-time data thread, counted by callback_counter:
// no allocation, no free and no lock call in ten seconds of two-track capture with the live preview
// attached, nor while a playback stream plays a piece through.
#include "nalto/capture/audio_recorder.h"
#include "base/log.h"
#include "nalto/live/live_preview.h"
#include "platform/audio/capture_stream.h"
#include "platform/audio/playback_stream.h"
#include "platform/audio/process_callback.h"

#include "../live/quiet_language.h"
#include "callback_counter.h"
#include "capture_fixture.h"
#include "services.h"

#include <QDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <future>
#include <mutex>

using namespace capturetest;
using callbackcounter::Counts;
using platform::audio::ProcessCallbackScope;

namespace {

void* volatile g_keep = nullptr; // keeps the compiler from dropping the self-check's allocations

std::string describe(const Counts& c)
{
    return QStringLiteral("%1 allocations, %2 frees, %3 locks; first from %4")
        .arg(c.allocations)
        .arg(c.frees)
        .arg(c.locks)
        .arg(callbackcounter::firstCaller())
        .toStdString();
}

// Counts the buffers and the seconds of each track without allocating or locking (it runs in the
// callbacks too).
class BufferCount final : public AudioConsumer {
public:
    void consume(const AudioBuffer& buffer, AudioTrack track) override
    {
        const int i = index(track);
        m_buffers[i]++;
        if (buffer.format().sampleRate > 0)
            m_microseconds[i] += uint64_t(double(buffer.frameLength()) * 1e6 / buffer.format().sampleRate);
    }
    void gap(uint64_t, const AudioFormat&, AudioTrack) override {}
    void finish(AudioTrack) override {}
    int buffers(AudioTrack track) const { return m_buffers[index(track)].load(); }
    double seconds(AudioTrack track) const { return double(m_microseconds[index(track)].load()) / 1e6; }

private:
    static int index(AudioTrack track) { return track == AudioTrack::Mic ? 0 : 1; }
    std::atomic<int> m_buffers[2] = {0, 0};
    std::atomic<uint64_t> m_microseconds[2] = {0, 0};
};

// A live language that counts the seconds of each track the preview passes on (on its reader thread,
// outside the callbacks) and how each track ended.
class HeardLanguage final : public livetest::QuietLanguage {
public:
    void consume(const AudioBuffer& buffer, AudioTrack track) override
    {
        std::lock_guard guard(m_lock);
        m_seconds[index(track)] += buffer.frameLength() / buffer.format().sampleRate;
    }
    void gap(uint64_t frames, const AudioFormat& format, AudioTrack track) override
    {
        std::lock_guard guard(m_lock);
        m_seconds[index(track)] += double(frames) / format.sampleRate;
    }
    void finish(AudioTrack track) override { m_finished[index(track)] = true; }

    double seconds(AudioTrack track) const
    {
        std::lock_guard guard(m_lock);
        return m_seconds[index(track)];
    }
    bool finished(AudioTrack track) const { return m_finished[index(track)]; }

private:
    static int index(AudioTrack track) { return track == AudioTrack::Mic ? 0 : 1; }
    mutable std::mutex m_lock;
    double m_seconds[2] = {0, 0};
    std::atomic<bool> m_finished[2] = {false, false};
};

} // namespace

TEST(CaptureCallbacks, TheCounterSeesAllocationsAndLocksInsideACallbackOnly)
{
    std::mutex mutex;
    const Counts before = callbackcounter::counts();
    g_keep = new int(1);
    delete static_cast<int*>(g_keep);
    mutex.lock();
    mutex.unlock();
    const Counts outside = callbackcounter::counts() - before;

    Counts single;
    Counts logging;
    {
        const ProcessCallbackScope scope;
        const Counts start = callbackcounter::counts();
        g_keep = new int(2);
        delete static_cast<int*>(g_keep);
        g_keep = std::malloc(16);
        std::free(g_keep);
        mutex.lock();
        mutex.unlock();
        single = callbackcounter::counts() - start;
        const Counts beforeLog = callbackcounter::counts();
        qCDebug(Log::audio(), "a line from inside a callback: %d", 7);
        logging = callbackcounter::counts() - beforeLog;
    }
    EXPECT_EQ(outside.allocations + outside.frees + outside.locks, 0u) << describe(outside);
    EXPECT_EQ(single.allocations, 2u) << describe(single);
    EXPECT_EQ(single.frees, 2u) << describe(single);
    EXPECT_EQ(single.locks, 1u) << describe(single);
    EXPECT_GT(logging.allocations + logging.locks, 0u) << describe(logging);
}

// A virtual microphone fed a 440 Hz tone and a meeting app stand-in ("zoom") playing 1 kHz into a
// speaker, recorded as the two tracks of a meeting for ten seconds.
TEST(CaptureCallbacks, TenSecondsOfTwoTrackCaptureNeitherAllocateNorLockOnTheDataThread)
{
    NALTO_NEED_SERVICE(testsupport::pipewire());
    ASSERT_TRUE(virtualSpeaker("rt-speaker"));
    auto mic = virtualMic("rt-mic");
    ASSERT_TRUE(mic);
    auto micFeed = play("rt-mic-in", toneFile(440, 30));
    auto zoomPlays = play("rt-speaker", toneFile(1000, 30), "zoom");

    std::vector<uint32_t> ids;
    ASSERT_TRUE(waitFor([&] {
        if (const auto all = AudioProcess::all())
            for (const auto& p : all.value())
                if (p.identity == u"zoom" && p.isRunningOutput)
                    ids.push_back(p.objectID);
        return !ids.empty();
    }));

    const QString dir = testsupport::freshDir("rt");
    HostClock clock;
    AudioRecorder::Options options;
    options.mic.source = QStringLiteral("rt-mic");
    AudioRecorder recorder(QDir(dir).filePath("mic.caf"), QDir(dir).filePath("remote.caf"), clock, options);
    auto buffers = std::make_shared<BufferCount>();
    recorder.tee().add(buffers);
    std::shared_ptr<HeardLanguage> heard;
    LivePreview::Inputs inputs;
    inputs.dictionary = std::make_shared<LiveDictionary>(nullptr);
    LivePreview::Environment environment;
    environment.region = QStringLiteral("US");
    environment.makeLanguage = [&](const Locale&, LiveTranscript*) { return heard = std::make_shared<HeardLanguage>(); };
    const std::shared_ptr<LivePreview> preview = LivePreview::make(std::move(inputs), std::move(environment));
    ASSERT_TRUE(heard);
    recorder.tee().add(preview);

    const Counts before = callbackcounter::counts();
    const auto started = recorder.start(CaptureTarget::processes(ids, meetingApp("Zoom")));
    ASSERT_TRUE(started.ok()) << started.error().description().toStdString();
    preview->start();
    // Ten seconds of sound through the callbacks of each track, however long a busy machine takes.
    const bool heardTenSeconds = waitFor(
        [&] {
            return std::ranges::all_of(allAudioTracks, [&](AudioTrack track) { return buffers->seconds(track) >= 10.0; });
        },
        120000);
    const auto stopped = recorder.stop();
    const Counts during = callbackcounter::counts() - before;
    ASSERT_TRUE(heardTenSeconds) << buffers->seconds(AudioTrack::Mic) << " s of the microphone, "
                                 << buffers->seconds(AudioTrack::Remote) << " s of the meeting app";

    EXPECT_EQ(during.allocations, 0u) << describe(during);
    EXPECT_EQ(during.frees, 0u) << describe(during);
    EXPECT_EQ(during.locks, 0u) << describe(during);
    EXPECT_EQ(stopped.writeFailure, std::nullopt);

    // The preview passed every second of both tracks on to its language, and then each track's end.
    preview->stop().wait();
    for (AudioTrack track : allAudioTracks) {
        SCOPED_TRACE(rawValue(track).toStdString());
        EXPECT_GT(heard->seconds(track), 5.0);
        EXPECT_NEAR(heard->seconds(track), preview->clock(track), 1e-6);
        EXPECT_TRUE(heard->finished(track));
        EXPECT_EQ(preview->droppedSeconds(track), 0.0);
    }

    // Both tracks came through the callbacks, and they hold the sound that was played.
    for (AudioTrack track : allAudioTracks)
        EXPECT_GT(buffers->buffers(track), 50) << rawValue(track).toStdString();
    const TrackFile micTrack = readTrack(QDir(dir).filePath("mic.caf"));
    ASSERT_TRUE(micTrack.ok);
    ASSERT_GT(micTrack.frames(), size_t(48000 * 5));
    const std::vector<float> micPart(micTrack.samples.end() - 48000, micTrack.samples.end());
    EXPECT_GT(toneLevel(micPart, 48000, 440), 0.2);

    const TrackFile remote = readTrack(QDir(dir).filePath("remote.caf"));
    ASSERT_TRUE(remote.ok);
    ASSERT_EQ(remote.channels, 2);
    ASSERT_GT(remote.frames(), size_t(48000 * 5));
    std::vector<float> left;
    for (size_t f = remote.frames() - 48000; f < remote.frames(); ++f)
        left.push_back(remote.samples[f * 2]);
    EXPECT_GT(toneLevel(left, 48000, 1000), 0.2);
}

// A stream's buffers come on PipeWire's data thread, inside the callback mark, while its format
// comes on the connection's loop thread.
TEST(CaptureCallbacks, BuffersComeOnTheDataThreadAndTheFormatOnTheLoopThread)
{
    NALTO_NEED_SERVICE(testsupport::pipewire());
    auto mic = virtualMic("rt-thread-mic");
    ASSERT_TRUE(mic);
    auto feed = play("rt-thread-mic-in", toneFile(440, 30));
    auto connection = platform::audio::PipeWireConnection::connect(QStringLiteral("rt-thread-test"));
    ASSERT_TRUE(connection) << connection.error().text.toStdString();

    std::atomic<pid_t> formatThread{0};
    std::atomic<pid_t> bufferThread{0};
    std::atomic<int> buffers{0};
    std::atomic<int> outsideMark{0};
    platform::audio::CaptureStreamOptions options;
    options.name = QStringLiteral("rt thread test");
    options.target = QStringLiteral("rt-thread-mic");
    platform::audio::CaptureStream::Handlers handlers;
    handlers.format = [&](const AudioFormat&) { formatThread = gettid(); };
    handlers.buffer = [&](const AudioBuffer&, std::optional<double>) {
        bufferThread = gettid();
        outsideMark += platform::audio::insideProcessCallback() ? 0 : 1;
        ++buffers;
    };
    platform::audio::CaptureStream stream(*connection.value(), options, handlers);
    ASSERT_TRUE(stream.start());
    const bool delivered = waitFor([&] { return buffers >= 20; });
    stream.stop();
    ASSERT_TRUE(delivered) << buffers;
    EXPECT_NE(formatThread.load(), 0);
    EXPECT_NE(bufferThread.load(), formatThread.load());
    EXPECT_NE(bufferThread.load(), gettid());
    EXPECT_EQ(outsideMark.load(), 0);
}

// A playback stream's callback only copies frames out of the samples it was given: nothing in it
// allocates or locks, through the last cycle and the drain, which ends the piece.
TEST(CaptureCallbacks, APlaybackStreamPlaysItsSamplesWithoutAllocatingOrLocking)
{
    NALTO_NEED_SERVICE(testsupport::pipewire());
    ASSERT_TRUE(virtualSpeaker(QStringLiteral("rt-play-sink")));
    auto connection = platform::audio::PipeWireConnection::connect(QStringLiteral("rt-play-test"));
    ASSERT_TRUE(connection) << connection.error().text.toStdString();
    std::vector<float> samples(24000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.3f * float(std::sin(double(i) * 0.05));
    platform::audio::PlaybackStream stream(*connection.value(),
                                           {QStringLiteral("rt play test"), QStringLiteral("rt-play-sink"), 48000, 1},
                                           std::move(samples));
    const Counts before = callbackcounter::counts();
    ASSERT_TRUE(stream.start());
    const bool finished = waitFor([&] { return stream.finished(); });
    const Counts during = callbackcounter::counts() - before;
    stream.stop();
    ASSERT_TRUE(finished) << "the stream never drained";
    EXPECT_EQ(during.allocations + during.frees + during.locks, 0u) << describe(during);
}
