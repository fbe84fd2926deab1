#pragma once
// A live lane's output side: the analyzer's results become lines of the live transcript. Final results
// go to the lane's language tally and, split at pauses, become finished lines; unfinished (volatile)
// results become the track's provisional line, at most one update every 0.25 s, while finals always
// pass. Results are applied on a thread of the collector's own, each change made on the transcript's
// (main) thread and waited for, so lines appear in the order of the results.

#include "nalto/live/live_feed.h"
#include "nalto/live/live_transcript.h"
#include "nalto/transcription/whisper_transcriber.h"

#include <QPointer>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

class LiveCollector {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::milliseconds provisionalInterval{250};

    LiveCollector(AudioTrack track, LiveTranscript* transcript, WhisperTranscriber::ProbeTally& tally, LiveFeed& feed,
                  std::function<void()> ended, Clock clock = &std::chrono::steady_clock::now);
    // Ends the thread without applying anything more.
    ~LiveCollector();
    LiveCollector(const LiveCollector&) = delete;
    LiveCollector& operator=(const LiveCollector&) = delete;

    // One result of the analyzer, from the analyzer's thread. A volatile result that comes sooner than
    // 0.25 s after the last one let through is ignored here.
    void add(const AnalyzerResult& result);
    // The results have ended, with the reading's failure when it failed. Once the queued results are
    // applied, the collector closes the lane's feed, calls `ended` and stops with that failure.
    void finish(std::optional<QString> failure = std::nullopt);
    // Nothing more reaches the transcript: queued results are discarded; the feed is closed and `ended`
    // called as at a finish.
    void cancel();
    // Waits until the collector has stopped; the failure it ended with, if any.
    std::optional<QString> wait();

private:
    void run();

    AudioTrack m_track;
    QPointer<LiveTranscript> m_transcript;
    WhisperTranscriber::ProbeTally& m_tally;
    LiveFeed& m_feed;
    std::function<void()> m_ended;
    Clock m_clock;
    std::optional<std::chrono::steady_clock::time_point> m_lastProvisional; // analyzer thread only

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<AnalyzerResult> m_queue;   // under m_lock
    bool m_finished = false;              // under m_lock
    std::atomic<bool> m_cancelled = false; // set under m_lock; read on the transcript's thread too
    std::optional<QString> m_failure;     // under m_lock
    std::thread m_thread;
};
