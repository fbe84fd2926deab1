#include "nalto/capture/mic_health.h"

#include "nalto/model/time_format.h"

#include <thread>

double MicHealth::record(double at, double duration, float peak)
{
    if (peak >= 0.001f)
        audible += duration;
    double gap = at - startedAt - written;
    if (!(gap > 0.5))
        gap = 0;
    written += gap + duration;
    missing += gap;
    if (peak > 0) {
        signal += duration;
        lastSignalAt = at + duration;
    } else {
        // Exactly zero, or not a number: nothing was heard.
        missing += duration;
    }
    return gap;
}

std::optional<QString> MicHealth::warning(double now) const
{
    if (!(signal > 0))
        return QStringLiteral(
            "Your microphone picked up no audio, so this transcript has no \u201CMe\u201D lines. Check that Nalto "
            "has Microphone access in your system\u2019s privacy settings.");
    const double tail = now - startedAt - written;
    const double total = tail >= 0 ? missing + tail : missing;
    if (total >= 10.0)
        return QStringLiteral("Your microphone picked up nothing for ") + formatDuration(total) +
               QStringLiteral(" of this call; anything you said then is missing from the transcript.");
    return std::nullopt;
}

void HealthMeter::store(const MicHealth& health)
{
    const uint32_t sequence = m_sequence.load(std::memory_order_relaxed);
    m_sequence.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    m_startedAt.store(health.startedAt, std::memory_order_relaxed);
    m_written.store(health.written, std::memory_order_relaxed);
    m_signal.store(health.signal, std::memory_order_relaxed);
    m_audible.store(health.audible, std::memory_order_relaxed);
    m_missing.store(health.missing, std::memory_order_relaxed);
    m_lastSignalAt.store(health.lastSignalAt.value_or(0), std::memory_order_relaxed);
    m_hasLastSignal.store(health.lastSignalAt.has_value(), std::memory_order_relaxed);
    m_sequence.store(sequence + 2, std::memory_order_release);
}

MicHealth HealthMeter::load() const
{
    MicHealth health;
    health.startedAt = m_startedAt.load(std::memory_order_relaxed);
    health.written = m_written.load(std::memory_order_relaxed);
    health.signal = m_signal.load(std::memory_order_relaxed);
    health.audible = m_audible.load(std::memory_order_relaxed);
    health.missing = m_missing.load(std::memory_order_relaxed);
    if (m_hasLastSignal.load(std::memory_order_relaxed))
        health.lastSignalAt = m_lastSignalAt.load(std::memory_order_relaxed);
    return health;
}

void HealthMeter::start(double now)
{
    store(MicHealth::startingAt(now));
    m_started.store(true, std::memory_order_release);
}

double HealthMeter::record(double at, double duration, float peak)
{
    MicHealth health = load(); // the recording thread is the only writer: no torn read here
    const double gap = health.record(at, duration, peak);
    store(health);
    return gap;
}

std::optional<MicHealth> HealthMeter::read() const
{
    if (!m_started.load(std::memory_order_acquire))
        return std::nullopt;
    while (true) {
        const uint32_t before = m_sequence.load(std::memory_order_acquire);
        if (before % 2 == 0) {
            const MicHealth health = load();
            std::atomic_thread_fence(std::memory_order_acquire);
            if (m_sequence.load(std::memory_order_relaxed) == before)
                return health;
        }
        std::this_thread::yield();
    }
}
