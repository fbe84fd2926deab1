#include "nalto/live/live_collector.h"

LiveCollector::LiveCollector(AudioTrack track, LiveTranscript* transcript, WhisperTranscriber::ProbeTally& tally,
                             LiveFeed& feed, std::function<void()> ended, Clock clock)
    : m_track(track)
    , m_transcript(transcript)
    , m_tally(tally)
    , m_feed(feed)
    , m_ended(std::move(ended))
    , m_clock(std::move(clock))
{
    m_thread = std::thread([this] { run(); });
}

LiveCollector::~LiveCollector()
{
    cancel();
    if (m_thread.joinable())
        m_thread.join();
}

void LiveCollector::add(const AnalyzerResult& result)
{
    if (!result.isFinal) {
        const auto now = m_clock();
        if (m_lastProvisional && now - *m_lastProvisional < provisionalInterval)
            return;
        m_lastProvisional = now;
    }
    {
        std::lock_guard guard(m_lock);
        if (m_finished || m_cancelled)
            return;
        m_queue.push_back(result);
    }
    m_wake.notify_one();
}

void LiveCollector::finish(std::optional<QString> failure)
{
    {
        std::lock_guard guard(m_lock);
        if (m_finished)
            return;
        m_finished = true;
        m_failure = std::move(failure);
    }
    m_wake.notify_one();
}

void LiveCollector::cancel()
{
    {
        std::lock_guard guard(m_lock);
        m_cancelled = true;
        m_queue.clear();
    }
    m_wake.notify_one();
}

std::optional<QString> LiveCollector::wait()
{
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard guard(m_lock);
    return m_failure;
}

void LiveCollector::run()
{
    for (;;) {
        AnalyzerResult result;
        {
            std::unique_lock guard(m_lock);
            m_wake.wait(guard, [this] { return !m_queue.empty() || m_finished || m_cancelled; });
            if (m_cancelled || m_queue.empty())
                break;
            result = std::move(m_queue.front());
            m_queue.pop_front();
        }
        if (result.isFinal) {
            m_tally.add(result);
            const std::vector<RawSegment> segments = WhisperTranscriber::segments(result);
            LiveTranscript::apply(m_transcript, [&](LiveTranscript& transcript) {
                if (!m_cancelled)
                    transcript.append(m_track, segments);
            });
        } else {
            const QString text = result.text();
            LiveTranscript::apply(m_transcript, [&](LiveTranscript& transcript) {
                if (!m_cancelled)
                    transcript.updateProvisional(m_track, result.start, result.end, text);
            });
        }
    }
    m_feed.close();
    if (m_ended)
        m_ended();
}
