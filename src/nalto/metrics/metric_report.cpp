#include "nalto/metrics/metric_report.h"

#include <QTimeZone>

namespace nalto::metrics {

QString libraryBand(double value)
{
    double lower = 0;
    for (double threshold : {10.0, 50.0, 200.0, 500.0, 1000.0}) {
        if (value < threshold)
            return QStringLiteral("%1-%2").arg(qint64(lower)).arg(qint64(threshold));
        lower = threshold;
    }
    return QStringLiteral("1000+");
}

QString reportDay(const QDateTime& moment)
{
    return moment.toUTC().date().toString(Qt::ISODate);
}

MetricLibrary::MetricLibrary(std::int64_t itemCount, double totalHours, double sizeMB)
    : items(libraryBand(double(itemCount)))
    , hours(libraryBand(totalHours))
    , indexMB(brisko::diagnostics::roundedSignificant(sizeMB, 1, 1000000))
{
}

MetricReport MetricReport::make(const QString& kind, const QDateTime& date,
                                std::vector<brisko::diagnostics::MetricStep> steps, std::optional<MetricLibrary> library)
{
    MetricReport report;
    report.kind = kind;
    report.date = reportDay(date);
    report.steps = std::move(steps);
    report.library = std::move(library);
    return report;
}

} // namespace nalto::metrics
