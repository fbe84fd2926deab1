#pragma once
// Measuring one step of work (indexing, transcription, a summary) for a performance report: elapsed
// time, CPU time, peak memory footprint, bytes read and written and, when asked, the worst memory
// pressure, turned into a MetricStep whose numbers are rounded to one or two significant digits and
// capped, so reports stay coarse.

#include "base/result.h"
#include "brisko/diagnostics/memory_pressure.h"
#include "brisko/diagnostics/report_decode_error.h"

#include <QJsonObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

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

// The value rounded to `digits` significant digits (as "%.*g" prints it) and capped; 0 for anything
// not a positive finite number.
double roundedSignificant(double value, int digits, double cap);

// One measured step of a performance report. In JSON the keys are the field names and an absent
// field has no key. Every field has an initializer so that makers name only what they fill.
struct MetricStep {
    QString step = {};
    std::optional<QString> engine = {};
    std::optional<QString> activity = {};
    std::optional<double> seconds = {};
    std::optional<double> ratio = {};
    std::optional<double> cpuSec = {};
    std::optional<double> peakMemMB = {};
    std::optional<double> readMB = {};
    std::optional<double> writeMB = {};
    std::optional<double> tokensPerSec = {};
    std::optional<QString> memoryPressure = {};
    std::optional<QString> power = {};
    std::optional<bool> lowPower = {};
    std::optional<QString> thermal = {};

    bool operator==(const MetricStep&) const = default;

    // Rounds each present number with two significant digits and its cap.
    static MetricStep make(MetricStep fields);

    QJsonObject toJson() const;
    // Requires "step"; every other key may be absent. `where` names the object in errors ("steps[2]").
    static Result<MetricStep, ReportDecodeError> fromJson(const QJsonObject& object, const QString& where = {});
};

class StepMeasurement {
public:
    static constexpr std::chrono::milliseconds samplingPeriod{500};

    // Starts measuring at once: the sampler reads the footprint every half second and, when
    // `watchPressure` is set, the memory pressure from `pressure` (the kernel's figures when none
    // is given). Without `watchPressure` the pressure is never read and the step has no label.
    // One sampler thread serves every running measurement, so starting one costs no thread.
    explicit StepMeasurement(bool watchPressure = false, PressureSource pressure = {});
    // Stops the sampler when the step was never finished.
    ~StepMeasurement();
    StepMeasurement(const StepMeasurement&) = delete;
    StepMeasurement& operator=(const StepMeasurement&) = delete;

    // Stops sampling and gives the step. With `cpuRatio` or `audioSeconds` the step is coarse: no
    // seconds, one significant digit for CPU and disk figures. Finishing again gives a new step
    // measured from the same start.
    MetricStep finish(const QString& step, std::optional<QString> engine = std::nullopt,
                      std::optional<double> audioSeconds = std::nullopt, bool cpuRatio = false);

    // One sample as the sampler takes it: raises the peak footprint and, when watched, the pressure.
    void sampleNow();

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
    PressureSource m_pressureSource; // empty: pressure not watched
    std::atomic<int> m_pressure{0};  // only rises
};

} // namespace brisko::diagnostics
