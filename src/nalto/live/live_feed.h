#pragma once
// The hand-over of one track's captured audio to its live lane. The capture side pushes copies of its
// buffers and never waits; the lane takes them one at a time in order and waits while none is queued.
// The queue holds at most about ten seconds of audio: when the lane falls behind, the oldest audio is
// dropped and counted. Each buffer carries its place on the track's time line, which the timeline
// below turns into a frame position for the speech analyzer, so that results keep the recording's
// times even after a stretch was dropped.

#include "platform/audio/audio_buffer.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

// Seconds of audio one track has delivered so far.
struct TrackClock {
    double elapsed = 0;
    friend bool operator==(const TrackClock&, const TrackClock&) = default;
};

// A queue bounded by the duration of what it holds. Pushing past the limit drops the oldest entries,
// but never the newest one: a single entry longer than the limit stays.
template <typename Item>
class AudioBacklog {
public:
    explicit AudioBacklog(double limit) : m_limit(limit) {}

    // `duration` must be finite: one infinite entry would make `held` infinite, then NaN, and the
    // queue would stop dropping for good.
    void push(Item item, double duration)
    {
        m_items.emplace_back(std::move(item), duration);
        m_held += duration;
        while (m_held > m_limit && m_items.size() >= 2) {
            m_held -= m_items.front().second;
            m_dropped += m_items.front().second;
            m_items.pop_front();
        }
    }
    // The oldest entry, taken out (not counted as dropped); none when the queue is empty.
    std::optional<Item> take()
    {
        if (m_items.empty())
            return std::nullopt;
        auto [item, duration] = std::move(m_items.front());
        m_items.pop_front();
        m_held -= duration;
        return std::move(item);
    }
    // Empties the queue without counting anything as dropped.
    void clear()
    {
        m_items.clear();
        m_held = 0;
    }

    double limit() const { return m_limit; }
    double held() const { return m_held; }       // seconds queued now
    double dropped() const { return m_dropped; } // seconds dropped for the limit, ever
    std::size_t count() const { return m_items.size(); }
    bool empty() const { return m_items.empty(); }

private:
    double m_limit;
    std::deque<std::pair<Item, double>> m_items; // oldest first
    double m_held = 0;
    double m_dropped = 0;
};

class LiveFeed {
public:
    struct Item {
        platform::audio::AudioBuffer buffer; // the feed's own copy
        double start = 0;                    // seconds on the track's clock of its first frame
    };

    // What the feed holds at one moment, read under its lock.
    struct Reading {
        double clock = 0;
        double held = 0;
        double dropped = 0;
        std::size_t queued = 0;
        bool finished = false;
        bool closed = false;
    };

    // The live lanes queue at most 10 s of audio each.
    static constexpr double laneLimit = 10.0;

    explicit LiveFeed(double limit = laneLimit) : m_backlog(limit) {}
    LiveFeed(const LiveFeed&) = delete;
    LiveFeed& operator=(const LiveFeed&) = delete;

    // Queues a copy of a captured buffer of this track, made outside the lock; returns at once. A buffer
    // with no frames, a sample rate that is not a positive finite number, or that comes after the end
    // is ignored and does not move the clock; so is one that cannot be copied.
    void push(const platform::audio::AudioBuffer& buffer);

    // Capture missed `seconds` just before the next buffer: the clock moves past them, so the next item
    // starts where its audio really lies. Ignored after the end, and for a count that is not a positive
    // finite number.
    void skip(double seconds);

    // The oldest queued item, waiting while none is queued; none once the feed is finished and empty
    // (or closed), or once `stop` is requested. One reader only.
    std::optional<Item> next(std::stop_token stop = {});

    // No more audio comes: the reader still gets what is queued, then none.
    void finish();
    // The lane gives up: the queue is discarded (not counted as dropped) and the reader gets none at
    // once; later pushes are ignored.
    void close();

    Reading read() const;

private:
    mutable std::mutex m_lock;
    std::condition_variable_any m_wake; // signalled outside the lock
    TrackClock m_clock;                 // under m_lock
    AudioBacklog<Item> m_backlog;       // under m_lock
    bool m_finished = false;            // under m_lock
    bool m_closed = false;              // under m_lock; only together with m_finished
};

// Frame positions for the analyzer from the track-clock seconds of each buffer: consecutive buffers
// stay contiguous, and the position jumps forward only across a gap of more than a tenth of a
// second. It never moves backwards.
struct AnalyzerTimeline {
    double sampleRate = 0;
    std::int64_t nextFrame = 0;

    // The frame where a converted buffer of `frames` frames whose first sample lies at `seconds` on the
    // track clock starts; moves `nextFrame` past it.
    std::int64_t startFrame(std::int64_t frames, double seconds);

    friend bool operator==(const AnalyzerTimeline&, const AnalyzerTimeline&) = default;
};
