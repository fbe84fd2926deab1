#include "nalto/live/live_feed.h"

#include <cmath>

void LiveFeed::push(const platform::audio::AudioBuffer& buffer)
{
    if (buffer.frameLength() == 0)
        return;
    // A rate of 0 would queue the buffer as lasting frames ÷ 0 seconds: an infinite entry that leaves
    // the backlog unable to drop ever again.
    const double rate = buffer.format().sampleRate;
    if (!std::isfinite(rate) || rate <= 0)
        return;
    {
        std::lock_guard guard(m_lock);
        if (m_finished)
            return;
    }
    std::optional<platform::audio::AudioBuffer> copy = platform::audio::AudioBuffer::copy(buffer);
    if (!copy)
        return;
    const double duration = double(copy->frameLength()) / rate;
    {
        std::lock_guard guard(m_lock);
        if (m_finished)
            return;
        const double start = m_clock.elapsed;
        m_clock.elapsed = start + duration;
        m_backlog.push(Item{std::move(*copy), start}, duration);
    }
    m_wake.notify_one();
}

void LiveFeed::skip(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0)
        return;
    std::lock_guard guard(m_lock);
    if (!m_finished)
        m_clock.elapsed += seconds;
}

std::optional<LiveFeed::Item> LiveFeed::next(std::stop_token stop)
{
    std::unique_lock guard(m_lock);
    if (!m_wake.wait(guard, stop, [this] { return !m_backlog.empty() || m_finished; }))
        return std::nullopt; // stopped while waiting
    if (stop.stop_requested())
        return std::nullopt;
    return m_backlog.take();
}

void LiveFeed::finish()
{
    {
        std::lock_guard guard(m_lock);
        m_finished = true;
    }
    m_wake.notify_one();
}

void LiveFeed::close()
{
    {
        std::lock_guard guard(m_lock);
        m_finished = true;
        m_closed = true;
        m_backlog.clear();
    }
    m_wake.notify_one();
}

LiveFeed::Reading LiveFeed::read() const
{
    std::lock_guard guard(m_lock);
    return {m_clock.elapsed, m_backlog.held(), m_backlog.dropped(), m_backlog.count(), m_finished, m_closed};
}

std::int64_t AnalyzerTimeline::startFrame(std::int64_t frames, double seconds)
{
    const auto target = static_cast<std::int64_t>(std::llround(seconds * sampleRate)); // halves away from zero
    const auto tolerance = static_cast<std::int64_t>(sampleRate * 0.1);
    const std::int64_t start = target - nextFrame > tolerance ? target : nextFrame;
    nextFrame = start + frames;
    return start;
}
