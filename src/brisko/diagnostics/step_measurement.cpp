#include "brisko/diagnostics/step_measurement.h"

#include "platform/process/process_info.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace brisko::diagnostics {
namespace {

constexpr double mib = 1048576.0;

double roundedToOneDigit(double value, bool enabled)
{
    return enabled ? roundedSignificant(value, 1, std::numeric_limits<double>::max()) : value;
}

std::optional<double> rounded(const std::optional<double>& value, double cap)
{
    if (!value)
        return std::nullopt;
    return roundedSignificant(*value, 2, cap);
}

} // namespace

std::optional<ResourceUsage> ResourceUsage::current()
{
    const auto usage = platform::process::ownUsage();
    if (!usage)
        return std::nullopt;
    ResourceUsage result;
    result.cpuSeconds = usage->cpuSeconds;
    result.footprintBytes = usage->residentBytes;
    result.bytesRead = usage->bytesRead;
    result.bytesWritten = usage->bytesWritten;
    return result;
}

double roundedSignificant(double value, int digits, double cap)
{
    if (!std::isfinite(value) || value <= 0)
        return 0;
    char text[64];
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    char* end = nullptr;
    const double parsed = std::strtod(text, &end);
    if (end == text)
        return 0;
    return parsed > cap ? cap : parsed;
}

MetricStep MetricStep::make(MetricStep f)
{
    f.seconds = rounded(f.seconds, 86400);
    f.ratio = rounded(f.ratio, 100);
    f.cpuSec = rounded(f.cpuSec, 22118400);
    f.peakMemMB = rounded(f.peakMemMB, 4194304);
    f.readMB = rounded(f.readMB, 10000000);
    f.writeMB = rounded(f.writeMB, 10000000);
    f.tokensPerSec = rounded(f.tokensPerSec, 100000);
    return f;
}

StepMeasurement::StepMeasurement(bool watchPressure)
    : m_started(std::chrono::steady_clock::now()), m_before(ResourceUsage::current()), m_watchPressure(watchPressure)
{
    if (const auto now = ResourceUsage::current())
        m_peak = now->footprintBytes;
    // The footprint is sampled every half second so that a peak between start and finish is seen.
    m_sampler = std::thread([this] {
        std::unique_lock lock(m_mutex);
        while (!m_stopping) {
            lock.unlock();
            if (const auto now = ResourceUsage::current())
                raisePeak(now->footprintBytes);
            lock.lock();
            m_wake.wait_for(lock, std::chrono::milliseconds(500), [this] { return m_stopping; });
        }
    });
}

StepMeasurement::~StepMeasurement()
{
    stopSampler();
}

void StepMeasurement::raisePeak(std::uint64_t bytes)
{
    std::uint64_t seen = m_peak.load();
    while (bytes > seen && !m_peak.compare_exchange_weak(seen, bytes)) {
    }
}

void StepMeasurement::stopSampler()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_sampler.joinable())
        m_sampler.join();
}

MetricStep StepMeasurement::finish(const QString& step, std::optional<QString> engine,
                                   std::optional<double> audioSeconds, bool cpuRatio)
{
    stopSampler();
    if (const auto now = ResourceUsage::current())
        raisePeak(now->footprintBytes);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started).count();
    const auto after = ResourceUsage::current();
    MetricStep result = compute(step, engine, elapsed, m_before, after, m_peak.load(), audioSeconds, cpuRatio);
    if (m_watchPressure)
        result.memoryPressure = QStringLiteral("normal");
    return result;
}

MetricStep StepMeasurement::compute(const QString& step, const std::optional<QString>& engine, double elapsed,
                                    const std::optional<ResourceUsage>& before, const std::optional<ResourceUsage>& after,
                                    std::uint64_t peakBytes, std::optional<double> audioSeconds, bool cpuRatio)
{
    MetricStep result;
    result.step = step;
    result.engine = engine;
    result.peakMemMB = roundedSignificant(double(peakBytes) / mib, 2, 4194304);
    if (!before || !after)
        return result;
    const bool coarse = cpuRatio || audioSeconds.has_value();
    const double cpu = after->cpuSeconds - before->cpuSeconds;
    const double readMB = double(after->bytesRead - std::min(after->bytesRead, before->bytesRead)) / mib;
    const double writeMB = double(after->bytesWritten - std::min(after->bytesWritten, before->bytesWritten)) / mib;
    std::optional<double> ratio;
    if (cpuRatio) {
        if (elapsed > 0)
            ratio = cpu / elapsed;
    } else if (audioSeconds && *audioSeconds > 0) {
        ratio = elapsed / *audioSeconds;
    }
    if (!coarse)
        result.seconds = roundedSignificant(elapsed, 2, 86400);
    if (ratio)
        result.ratio = roundedSignificant(*ratio, 2, 100);
    result.cpuSec = roundedSignificant(roundedToOneDigit(cpu, coarse), 2, 22118400);
    result.peakMemMB = roundedSignificant(*result.peakMemMB, 2, 4194304);
    result.readMB = roundedSignificant(roundedToOneDigit(readMB, coarse), 2, 10000000);
    result.writeMB = roundedSignificant(roundedToOneDigit(writeMB, coarse), 2, 10000000);
    return result;
}

} // namespace brisko::diagnostics
