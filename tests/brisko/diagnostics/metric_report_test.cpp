#include "brisko/diagnostics/metric_report.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace brisko::diagnostics;

TEST(MetricReport, BandsTheLibraryAndDatesTheDay)
{
    const std::pair<double, const char*> bands[] = {
        {-3, "0-10"}, {9.99, "0-10"}, {10, "10-50"}, {199, "50-200"}, {499.5, "200-500"}, {999, "500-1000"}, {1000, "1000+"}};
    for (const auto& [value, band] : bands)
        EXPECT_EQ(libraryBand(value), band) << value;
    EXPECT_EQ(MetricLibrary(12, 7.5, 0.347), (MetricLibrary(12, 7.5, 0.3)));
    EXPECT_EQ(MetricLibrary(0, 0, 0).indexMB, 0);
    EXPECT_EQ(MetricLibrary(3, 0, 2e7).indexMB, 1000000);

    MetricStep build;
    build.step = "build";
    const auto report = MetricReport::make({.kind = "index", .steps = {build}, .library = MetricLibrary(12, 7.5, 0.3)},
                                           QDateTime::fromString("2025-03-04T23:30:00-02:00", Qt::ISODate));
    EXPECT_EQ(report.date, "2025-03-05");
    EXPECT_EQ(report.kind, "index");
    EXPECT_EQ(report.library->items, "10-50");
    EXPECT_EQ(report.library->hours, "0-10");
}

TEST(MetricReport, Bands)
{
    const std::pair<double, const char*> lengths[] = {
        {0, "0-5"}, {299.9, "0-5"}, {300, "5-10"}, {3000, "50-55"}, {7199, "115-120"}, {7200, "120+"},
        {std::numeric_limits<double>::infinity(), "120+"}, {-60, "0-5"}, {std::nan(""), "0-5"}};
    for (const auto& [seconds, band] : lengths)
        EXPECT_EQ(lengthBand(seconds), band) << seconds;

    const std::pair<std::int64_t, const char*> counts[] = {{-1, "0"}, {0, "0"}, {1, "1"}, {2, "2"}, {3, "3-5"},
                                                           {5, "3-5"}, {6, "6-10"}, {10, "6-10"}, {11, "11-20"},
                                                           {20, "11-20"}, {21, "21+"}};
    for (const auto& [count, band] : counts)
        EXPECT_EQ(countBand(count), band) << count;

    const std::pair<double, const char*> sizes[] = {{0, "<1"}, {0.99, "<1"}, {1, "1-5"}, {4.99, "1-5"}, {5, "5-10"},
                                                    {10, "10-25"}, {25, "10-25"}, {300, "10-25"}};
    for (const auto& [megabytes, band] : sizes)
        EXPECT_EQ(sizeBand(megabytes), band) << megabytes;

    const std::pair<double, const char*> megapixels[] = {
        {0, "<1.3"}, {1.29, "<1.3"}, {1.3, "1.3-2"}, {1.99, "1.3-2"}, {2, "2-3.75"}, {3.74, "2-3.75"}, {3.75, "3.75+"}};
    for (const auto& [value, band] : megapixels)
        EXPECT_EQ(megapixelBand(value), band) << value;

    const std::pair<std::int64_t, const char*> tokens[] = {{-5, "<100"}, {99, "<100"}, {100, "100-200"},
                                                           {199, "100-200"}, {200, "200-500"}, {500, "500-1000"},
                                                           {999, "500-1000"}, {1000, "1000+"}};
    for (const auto& [count, band] : tokens)
        EXPECT_EQ(tokenBand(count), band) << count;

    // The integer form bands as the Double form does.
    EXPECT_EQ(libraryBand(12), "10-50");
    EXPECT_EQ(libraryBand(std::int64_t(-3)), "0-10");
    EXPECT_EQ(libraryBand(1000), "1000+");
}

TEST(MetricReport, SharesAndMedians)
{
    const struct {
        std::int64_t part, whole;
        double expected;
    } shares[] = {{1, 3, 0.33}, {2, 3, 0.67}, {5, 4, 1}, {2, 4, 0.5}, {3, 0, 0}, {1, -4, 0}, {-2, 5, 0}, {1, 7, 0.14}};
    for (const auto& c : shares)
        EXPECT_DOUBLE_EQ(share(c.part, c.whole), c.expected) << c.part << " of " << c.whole;

    const std::pair<std::vector<double>, double> medians[] = {
        {{1, 9, 3, 7}, 5}, {{}, 0}, {{4}, 4}, {{5, 1, 3}, 3}, {{2.5, 0.5}, 1.5}};
    for (const auto& [values, expected] : medians)
        EXPECT_DOUBLE_EQ(median(values), expected) << values.size();
}

TEST(MetricReport, BandsSpeakersAndAttachments)
{
    const MetricSpeakers speakers(4, 3, 1234, 6, 2, 1, 0.456, 1.7, true);
    EXPECT_EQ(speakers.tiles, "3-5");
    EXPECT_DOUBLE_EQ(speakers.tilesLitShare, 0.75);
    EXPECT_DOUBLE_EQ(speakers.litShare, 0.46);
    EXPECT_DOUBLE_EQ(speakers.longestLitShare, 1);
    EXPECT_EQ(speakers.maxToggles, 1200);
    EXPECT_EQ(speakers.voices, "6-10");
    EXPECT_DOUBLE_EQ(speakers.namedShare, 0.33);
    EXPECT_DOUBLE_EQ(speakers.roomShare, 0.17);
    EXPECT_EQ(speakers.presentation, true);
    EXPECT_EQ(MetricSpeakers(0, 0, 123456, 0, 0, 0, 0, 0, std::nullopt).maxToggles, 100000);

    using Outcome = MetricAttachments::Outcome;
    // Nothing measured: the lowest bands, no share.
    const MetricAttachments empty(0, 0, 0, 0, 0, {}, 0, {}, {}, Outcome::done);
    EXPECT_EQ(empty.medianMB, "<1");
    EXPECT_EQ(empty.largestMB, "<1");
    EXPECT_DOUBLE_EQ(empty.downscaledShare, 0);
    EXPECT_EQ(empty.medianMP, "<1.3");
    EXPECT_EQ(empty.recordTokens, "<100");

    const MetricAttachments some(3, 2, 1, 0, 25, {0.5, 12, 3}, 1, {2.1, 1.0}, {99, 100}, Outcome::stoppedForRecording);
    EXPECT_EQ(some.images, "3-5");
    EXPECT_EQ(some.read, "2");
    EXPECT_EQ(some.fromMemo, "1");
    EXPECT_EQ(some.skipped, "0");
    EXPECT_EQ(some.failed, "21+");
    EXPECT_EQ(some.medianMB, "1-5");
    EXPECT_EQ(some.largestMB, "10-25");
    EXPECT_DOUBLE_EQ(some.downscaledShare, 0.33);
    EXPECT_EQ(some.medianMP, "1.3-2");
    // The median token count, 99.5, counts by its integer part.
    EXPECT_EQ(some.recordTokens, "<100");
    EXPECT_EQ(some.outcome, Outcome::stoppedForRecording);
}

TEST(MetricReport, RoundsItsSizesAndWeighsItsParts)
{
    const QDateTime when = QDateTime::fromString("2025-07-01T00:30:00+02:00", Qt::ISODate);
    const MetricReport report = MetricReport::make({.kind = "meeting", .audioMB = 123456, .modelsGB = 12.34}, when);
    EXPECT_EQ(report.date, "2025-06-30");
    EXPECT_EQ(report.audioMB, 100000);
    EXPECT_EQ(report.modelsGB, 12);
    EXPECT_EQ(MetricReport::make({.kind = "hang"}, when).audioMB, std::nullopt);

    MetricReport tenSteps{.kind = "meeting", .steps = std::vector<MetricStep>(10, MetricStep{.step = "transcription"})};
    EXPECT_EQ(tenSteps.weight(), 10);
    tenSteps.speakers = MetricSpeakers(4, 3, 12, 6, 2, 1, 0.5, 0.25, std::nullopt);
    EXPECT_EQ(tenSteps.weight(), 11);
    tenSteps.attachments = MetricAttachments(0, 0, 0, 0, 0, {}, 0, {}, {}, MetricAttachments::Outcome::done);
    EXPECT_EQ(tenSteps.weight(), 12);
}

// --- JSON ---

QJsonObject reparsed(const QJsonObject& object)
{
    return QJsonDocument::fromJson(QJsonDocument(object).toJson(QJsonDocument::Compact)).object();
}

MetricReport fullReport()
{
    const MetricStep recording = MetricStep::make({.step = "recording", .engine = "speech", .ratio = 0.2,
                                                   .cpuSec = 700, .peakMemMB = 210, .readMB = 3, .writeMB = 60});
    const MetricStep summary = MetricStep::make({.step = "summary",
                                                 .engine = "model",
                                                 .activity = "summary",
                                                 .seconds = 95.3,
                                                 .ratio = 0.84,
                                                 .cpuSec = 80,
                                                 .peakMemMB = 4100,
                                                 .readMB = 2200,
                                                 .writeMB = 0.04,
                                                 .tokensPerSec = 31.5,
                                                 .memoryPressure = "warn",
                                                 .power = "battery",
                                                 .lowPower = false,
                                                 .thermal = "serious"});
    return MetricReport::make({.kind = "meeting",
                               .lengthBand = "30-35",
                               .source = "chrome",
                               .platform = "meet",
                               .audioMB = 42,
                               .modelsGB = 3.4,
                               .steps = {recording, summary},
                               .speakers = MetricSpeakers(4, 3, 1234, 6, 2, 1, 0.456, 0.2, false),
                               .library = MetricLibrary(120, 64.5, 12.3),
                               .attachments = MetricAttachments(3, 2, 1, 0, 0, {0.5, 12, 3}, 1, {2.1}, {150},
                                                                MetricAttachments::Outcome::failed)},
                              QDateTime::fromString("2025-03-04T10:00:00Z", Qt::ISODate));
}

TEST(MetricReportJson, EveryRecordSurvivesEncodingAndDecoding)
{
    const MetricReport full = fullReport();
    const auto decoded = MetricReport::fromJson(reparsed(full.toJson()));
    ASSERT_TRUE(decoded.ok()) << qPrintable(decoded.error().description());
    EXPECT_EQ(*decoded, full);

    const MetricReport bare = MetricReport::make({.kind = "hang", .steps = {MetricStep{.step = "main-thread"}}},
                                                 QDateTime::fromString("2025-03-04T10:00:00Z", Qt::ISODate));
    const auto decodedBare = MetricReport::fromJson(reparsed(bare.toJson()));
    ASSERT_TRUE(decodedBare.ok()) << qPrintable(decodedBare.error().description());
    EXPECT_EQ(*decodedBare, bare);

    for (auto outcome : {MetricAttachments::Outcome::done, MetricAttachments::Outcome::stoppedForRecording,
                         MetricAttachments::Outcome::failed}) {
        MetricAttachments attachments = *full.attachments;
        attachments.outcome = outcome;
        EXPECT_EQ(attachments.toJson().value("outcome").toString(), MetricAttachments::rawValue(outcome));
        const auto back = MetricAttachments::fromJson(reparsed(attachments.toJson()));
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(*back, attachments);
    }
}

TEST(MetricReportJson, AnAbsentOptionalHasNoKey)
{
    const MetricReport bare = MetricReport::make({.kind = "hang", .steps = {MetricStep{.step = "main-thread"}}},
                                                 QDateTime::fromString("2025-03-04T10:00:00Z", Qt::ISODate));
    const QJsonObject object = bare.toJson();
    const QStringList keys = object.keys();
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()), (QSet<QString>{"kind", "date", "steps"}));
    EXPECT_EQ(object.value("steps").toArray().at(0).toObject().keys(), QStringList{"step"});

    const QJsonObject speakers = MetricSpeakers(4, 3, 12, 6, 2, 1, 0.5, 0.25, std::nullopt).toJson();
    EXPECT_FALSE(speakers.contains("presentation"));
    EXPECT_EQ(speakers.size(), 8);

    // Every key of a full report is a field's name, and every field is there.
    const QJsonObject full = fullReport().toJson();
    EXPECT_EQ(full.size(), 11);
    EXPECT_EQ(full.value("steps").toArray().at(1).toObject().size(), 14);
    EXPECT_EQ(full.value("speakers").toObject().size(), 9);
    EXPECT_EQ(full.value("attachments").toObject().size(), 11);
    EXPECT_EQ(full.value("library").toObject().size(), 3);
    // maxToggles is written as an integer.
    EXPECT_TRUE(QJsonDocument(full).toJson(QJsonDocument::Compact).contains("\"maxToggles\":1200,"));
}

TEST(MetricReportJson, RefusesAStoredReportThatIsIncompleteOrUnknown)
{
    using Kind = ReportDecodeError::Kind;
    const QJsonObject good = fullReport().toJson();
    const auto edit = [&good](const std::function<void(QJsonObject&)>& change) {
        QJsonObject copy = good;
        change(copy);
        return copy;
    };
    const auto editNested = [&edit](const QString& key, const std::function<void(QJsonObject&)>& change) {
        return edit([&](QJsonObject& report) {
            QJsonObject nested = report.value(key).toObject();
            change(nested);
            report.insert(key, nested);
        });
    };
    const auto editStep = [&edit](int index, const std::function<void(QJsonObject&)>& change) {
        return edit([&](QJsonObject& report) {
            QJsonArray steps = report.value("steps").toArray();
            QJsonObject step = steps.at(index).toObject();
            change(step);
            steps.replace(index, step);
            report.insert("steps", steps);
        });
    };
    const struct {
        const char* what;
        QJsonObject stored;
        ReportDecodeError error;
    } cases[] = {
        {"no steps", edit([](QJsonObject& o) { o.remove("steps"); }), {Kind::missingKey, "steps"}},
        {"no kind", edit([](QJsonObject& o) { o.remove("kind"); }), {Kind::missingKey, "kind"}},
        {"no date", edit([](QJsonObject& o) { o.remove("date"); }), {Kind::missingKey, "date"}},
        {"an unknown outcome", editNested("attachments", [](QJsonObject& o) { o.insert("outcome", "paused"); }),
         {Kind::unknownOutcome, "attachments.outcome"}},
        {"an attachments record without outcome", editNested("attachments", [](QJsonObject& o) { o.remove("outcome"); }),
         {Kind::missingKey, "attachments.outcome"}},
        {"a step without its name", editStep(1, [](QJsonObject& o) { o.remove("step"); }),
         {Kind::missingKey, "steps[1].step"}},
        {"a step whose seconds are text", editStep(0, [](QJsonObject& o) { o.insert("seconds", "95"); }),
         {Kind::wrongType, "steps[0].seconds"}},
        {"steps that are no list", edit([](QJsonObject& o) { o.insert("steps", QJsonObject{}); }),
         {Kind::wrongType, "steps"}},
        {"a step that is no object", edit([](QJsonObject& o) { o.insert("steps", QJsonArray{1}); }),
         {Kind::wrongType, "steps[0]"}},
        {"a fractional toggle count", editNested("speakers", [](QJsonObject& o) { o.insert("maxToggles", 12.5); }),
         {Kind::wrongType, "speakers.maxToggles"}},
        {"speakers without a share", editNested("speakers", [](QJsonObject& o) { o.remove("roomShare"); }),
         {Kind::missingKey, "speakers.roomShare"}},
        {"a library size as text", editNested("library", [](QJsonObject& o) { o.insert("indexMB", "10"); }),
         {Kind::wrongType, "library.indexMB"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto decoded = MetricReport::fromJson(reparsed(c.stored));
        ASSERT_FALSE(decoded.ok());
        EXPECT_EQ(decoded.error(), c.error) << qPrintable(decoded.error().description());
    }
    EXPECT_EQ(ReportDecodeError({Kind::unknownOutcome, "attachments.outcome"}).description(),
              "A stored performance report could not be read: \"attachments.outcome\" is not a known outcome.");
}
