#pragma once
// The measured steps of one meeting's processing, in the order they were recorded. The processing job
// owns one while measurement is on and hands it to the work it measures; each step is appended under
// the log's lock, so other threads may read it meanwhile.

#include "brisko/diagnostics/step_measurement.h"

#include <mutex>
#include <utility>
#include <vector>

namespace brisko::diagnostics {

class StepLog {
public:
    void append(MetricStep step)
    {
        std::lock_guard lock(m_mutex);
        m_recorded.push_back(std::move(step));
    }

    // A copy of the steps recorded so far.
    std::vector<MetricStep> recorded() const
    {
        std::lock_guard lock(m_mutex);
        return m_recorded;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<MetricStep> m_recorded; // under m_mutex
};

} // namespace brisko::diagnostics
