#pragma once
// Measuring one step of work (indexing, transcription, a summary) for a performance report: elapsed
// time, CPU time, peak memory footprint and bytes read and written, turned into a MetricStep whose
// numbers are rounded to one or two significant digits and capped, so reports stay coarse.

#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

namespace brisko::diagnostics {

// This process's cumulative counters.
struct ResourceUsage {
    double cpuSeconds = 0;          // user + system
    std::uint64_t footprintBytes = 0; // resident memory now
    std::uint64_t bytesRead = 0;      // from storage
    std::uint64_t bytesWritten = 0;   // to storage

    // None when the system refuses the query.
    static std::optional<ResourceUsage> current();
};

// The value rounded to `digits` significant digits ("%.*g") and capped; 0 for anything not a
// positive finite number.
double roundedSignificant(double value, int digits, double cap);

// One measured step of a performance report.
struct MetricStep {
    QString step;
    std::optional<QString> engine;
    std::optional<QString> activity;
    std::optional<double> seconds;
    std::optional<double> ratio;
    std::optional<double> cpuSec;
    std::optional<double> peakMemMB;
    std::optional<double> readMB;
    std::optional<double> writeMB;
    std::optional<double> tokensPerSec;
    std::optional<QString> memoryPressure;
    std::optional<QString> power;
    std::optional<bool> lowPower;
    std::optional<QString> thermal;

    bool operator==(const MetricStep&) const = default;

    // Rounds each present number with two significant digits and its cap.
    static MetricStep make(MetricStep fields);
};

class StepMeasurement {
public:
    // Starts measuring at once. Memory pressure is not watched on this system: `watchPressure` only
    // decides whether the step reports a (then always "normal") pressure label.
    explicit StepMeasurement(bool watchPressure = false);
    ~StepMeasurement();
    StepMeasurement(const StepMeasurement&) = delete;
    StepMeasurement& operator=(const StepMeasurement&) = delete;

    // Stops sampling and gives the step. With `cpuRatio` or `audioSeconds` the step is coarse: no
    // seconds, one significant digit for CPU and disk figures.
    MetricStep finish(const QString& step, std::optional<QString> engine = std::nullopt,
                      std::optional<double> audioSeconds = std::nullopt, bool cpuRatio = false);

    // The finishing arithmetic, apart from the clock and the counters.
    static MetricStep compute(const QString& step, const std::optional<QString>& engine, double elapsed,
                              const std::optional<ResourceUsage>& before, const std::optional<ResourceUsage>& after,
                              std::uint64_t peakBytes, std::optional<double> audioSeconds, bool cpuRatio);

private:
    void raisePeak(std::uint64_t bytes);
    void stopSampler();

    std::chrono::steady_clock::time_point m_started;
    std::optional<ResourceUsage> m_before;
    std::atomic<std::uint64_t> m_peak{0};
    bool m_watchPressure;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_sampler;
};

} // namespace brisko::diagnostics
