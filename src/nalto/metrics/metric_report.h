#pragma once
// The app's performance report: measured steps with a little coarse context. Counts and sizes
// travel as band labels, other numbers with one or two significant digits, so a report never
// describes a user's library or meetings precisely.

#include "brisko/diagnostics/step_measurement.h"

#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

namespace nalto::metrics {

// "0-10", "10-50", "50-200", "200-500", "500-1000", "1000+".
QString libraryBand(double value);
// The instant's calendar date in UTC, "YYYY-MM-DD".
QString reportDay(const QDateTime& moment);

// The size of the user's library, for index reports.
struct MetricLibrary {
    QString items;  // band of the number of meetings
    QString hours;  // band of their total hours
    double indexMB; // one significant digit, capped at 1,000,000

    MetricLibrary(std::int64_t items, double hours, double indexMB);
    bool operator==(const MetricLibrary&) const = default;
};

struct MetricReport {
    QString kind; // "meeting", "summary", "hang", "index"
    QString date; // reportDay of the instant given
    std::optional<QString> lengthBand;
    std::optional<QString> source;
    std::optional<QString> platform;
    std::optional<double> audioMB;
    std::optional<double> modelsGB;
    std::vector<brisko::diagnostics::MetricStep> steps;
    std::optional<MetricLibrary> library;

    static MetricReport make(const QString& kind, const QDateTime& date,
                             std::vector<brisko::diagnostics::MetricStep> steps,
                             std::optional<MetricLibrary> library = std::nullopt);
};

} // namespace nalto::metrics
