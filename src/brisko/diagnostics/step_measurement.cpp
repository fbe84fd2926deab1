#include "brisko/diagnostics/step_measurement.h"

#include "brisko/diagnostics/crash_capture.h"
#include "brisko/diagnostics/json_fields.h"
#include "platform/process/process_info.h"

#include <charconv>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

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

// The kernel's figures, one open file for every measurement.
const PressureSource& kernelPressure()
{
    static const PressureSource source = systemPressureSource();
    return source;
}

// The one thread that samples every running measurement each half second. It starts with the
// first measurement and waits without waking while none runs. A measurement leaves it when it
// finishes or goes; leaving waits for a sample of it under way, so the thread never touches a
// measurement that is gone.
class Sampler {
public:
    static Sampler& shared()
    {
        static Sampler sampler;
        return sampler;
    }

    ~Sampler()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    void add(StepMeasurement* measurement)
    {
        {
            std::lock_guard lock(m_mutex);
            m_running.push_back(measurement);
            if (!m_thread.joinable())
                m_thread = std::thread([this] {
                    const CrashCapture::ThreadStack alternateStack;
                    run();
                });
        }
        m_wake.notify_all();
    }

    void remove(StepMeasurement* measurement)
    {
        std::lock_guard lock(m_mutex);
        std::erase(m_running, measurement);
    }

private:
    Sampler() = default;

    void run()
    {
        std::unique_lock lock(m_mutex);
        while (!m_stopping) {
            if (m_running.empty()) {
                m_wake.wait(lock, [this] { return m_stopping || !m_running.empty(); });
                continue;
            }
            for (StepMeasurement* measurement : m_running)
                measurement->sampleNow();
            m_wake.wait_for(lock, StepMeasurement::samplingPeriod, [this] { return m_stopping; });
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<StepMeasurement*> m_running;
    bool m_stopping = false;
    std::thread m_thread;
};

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
    // Printed as "%.*g" would print it, without the locale and the allocation of the C library's path.
    char text[128];
    const auto printed = std::to_chars(text, text + sizeof text, value, std::chars_format::general, digits);
    if (printed.ec != std::errc())
        return 0;
    double parsed = 0;
    if (std::from_chars(text, printed.ptr, parsed).ec != std::errc())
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

QJsonObject MetricStep::toJson() const
{
    QJsonObject object{{QStringLiteral("step"), step}};
    json::put(object, QStringLiteral("engine"), engine);
    json::put(object, QStringLiteral("activity"), activity);
    json::put(object, QStringLiteral("seconds"), seconds);
    json::put(object, QStringLiteral("ratio"), ratio);
    json::put(object, QStringLiteral("cpuSec"), cpuSec);
    json::put(object, QStringLiteral("peakMemMB"), peakMemMB);
    json::put(object, QStringLiteral("readMB"), readMB);
    json::put(object, QStringLiteral("writeMB"), writeMB);
    json::put(object, QStringLiteral("tokensPerSec"), tokensPerSec);
    json::put(object, QStringLiteral("memoryPressure"), memoryPressure);
    json::put(object, QStringLiteral("power"), power);
    json::put(object, QStringLiteral("lowPower"), lowPower);
    json::put(object, QStringLiteral("thermal"), thermal);
    return object;
}

Result<MetricStep, ReportDecodeError> MetricStep::fromJson(const QJsonObject& object, const QString& where)
{
    json::Fields fields(object, where);
    MetricStep step;
    step.step = fields.text(QStringLiteral("step"));
    step.engine = fields.optionalText(QStringLiteral("engine"));
    step.activity = fields.optionalText(QStringLiteral("activity"));
    step.seconds = fields.optionalNumber(QStringLiteral("seconds"));
    step.ratio = fields.optionalNumber(QStringLiteral("ratio"));
    step.cpuSec = fields.optionalNumber(QStringLiteral("cpuSec"));
    step.peakMemMB = fields.optionalNumber(QStringLiteral("peakMemMB"));
    step.readMB = fields.optionalNumber(QStringLiteral("readMB"));
    step.writeMB = fields.optionalNumber(QStringLiteral("writeMB"));
    step.tokensPerSec = fields.optionalNumber(QStringLiteral("tokensPerSec"));
    step.memoryPressure = fields.optionalText(QStringLiteral("memoryPressure"));
    step.power = fields.optionalText(QStringLiteral("power"));
    step.lowPower = fields.optionalBool(QStringLiteral("lowPower"));
    step.thermal = fields.optionalText(QStringLiteral("thermal"));
    if (fields.error())
        return fail(*fields.error());
    return step;
}

StepMeasurement::StepMeasurement(bool watchPressure, PressureSource pressure)
    : m_started(std::chrono::steady_clock::now())
    , m_before(ResourceUsage::current())
{
    if (watchPressure)
        m_pressureSource = pressure ? std::move(pressure) : kernelPressure();
    if (const auto now = ResourceUsage::current())
        m_peak = now->footprintBytes;
    // Sampled every half second so that a peak, or a pressure, between start and finish is seen.
    Sampler::shared().add(this);
}

StepMeasurement::~StepMeasurement()
{
    stopSampler();
}

void StepMeasurement::sampleNow()
{
    if (const auto resident = platform::process::ownResidentBytes())
        raisePeak(*resident);
    if (m_pressureSource) {
        const int level = m_pressureSource();
        int seen = m_pressure.load();
        while (level > seen && !m_pressure.compare_exchange_weak(seen, level)) {
        }
    }
}

void StepMeasurement::raisePeak(std::uint64_t bytes)
{
    std::uint64_t seen = m_peak.load();
    while (bytes > seen && !m_peak.compare_exchange_weak(seen, bytes)) {
    }
}

void StepMeasurement::stopSampler()
{
    Sampler::shared().remove(this);
}

MetricStep StepMeasurement::finish(const QString& step, std::optional<QString> engine,
                                   std::optional<double> audioSeconds, bool cpuRatio)
{
    stopSampler();
    // A last sample covers the time since the sampler's last one.
    sampleNow();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started).count();
    const auto after = ResourceUsage::current();
    if (after)
        raisePeak(after->footprintBytes);
    MetricStep result = compute(step, engine, elapsed, m_before, after, m_peak.load(), audioSeconds, cpuRatio);
    if (m_pressureSource)
        result.memoryPressure = pressureLabel(m_pressure.load());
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
