#include "nalto/metrics/metric_report.h"

#include <gtest/gtest.h>

using namespace nalto::metrics;

TEST(MetricReport, BandsTheLibraryAndDatesTheDay)
{
    const std::pair<double, const char*> bands[] = {
        {-3, "0-10"}, {9.99, "0-10"}, {10, "10-50"}, {199, "50-200"}, {499.5, "200-500"}, {999, "500-1000"}, {1000, "1000+"}};
    for (const auto& [value, band] : bands)
        EXPECT_EQ(libraryBand(value), band) << value;
    EXPECT_EQ(MetricLibrary(12, 7.5, 0.347), (MetricLibrary(12, 7.5, 0.3)));
    EXPECT_EQ(MetricLibrary(0, 0, 0).indexMB, 0);
    EXPECT_EQ(MetricLibrary(3, 0, 2e7).indexMB, 1000000);

    brisko::diagnostics::MetricStep build;
    build.step = "build";
    const auto report = MetricReport::make("index", QDateTime::fromString("2025-03-04T23:30:00-02:00", Qt::ISODate),
                                           {build}, MetricLibrary(12, 7.5, 0.3));
    EXPECT_EQ(report.date, "2025-03-05");
    EXPECT_EQ(report.kind, "index");
    EXPECT_EQ(report.library->items, "10-50");
    EXPECT_EQ(report.library->hours, "0-10");
}
