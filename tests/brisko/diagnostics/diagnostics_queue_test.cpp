// The diagnostics queue on a temporary root: ingesting payloads into pending reports, their days,
// what is passed over, listing order, pruning and the files that are not queue entries.

#include "brisko/diagnostics/diagnostics_queue.h"

#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using brisko::diagnostics::DiagnosticsQueue;
using brisko::diagnostics::DiagnosticsQueueError;
using brisko::diagnostics::JSONValue;
using brisko::diagnostics::MetricReport;
using brisko::diagnostics::MetricStep;
using brisko::diagnostics::QueuedDiagnostic;
using brisko::diagnostics::ReportOrigin;

// 2026-03-04 18:00 UTC: the same day west of Greenwich until the evening.
const QDateTime now(QDate(2026, 3, 4), QTime(18, 0), Qt::UTC);

class DiagnosticsQueueTest : public ::testing::Test {
protected:
    DiagnosticsQueue queue{testsupport::freshDir(QStringLiteral("diagnostics")),
                           QTimeZone(QByteArrayLiteral("America/Los_Angeles"))};

    void writeFile(const QString& path, const QByteArray& bytes)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    static void setModified(const QString& path, const QDateTime& when)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
    }

    static QStringList entries(const QString& folder)
    {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    // Saves one payload and ingests it; gives the pending records in file order of the ids made.
    std::vector<QueuedDiagnostic> ingestOne(const QByteArray& payload)
    {
        EXPECT_TRUE(queue.saveIncoming(payload));
        queue.ingest(QStringLiteral("1.2"), QStringLiteral("dev"), now);
        EXPECT_TRUE(entries(queue.incomingFolder()).isEmpty());
        return queue.pending();
    }

    QString pendingRecord(const char* id, const QJsonObject& extra = {})
    {
        QJsonObject record{{"id", id}, {"kind", "crash"}, {"date", "2026-03-04"}, {"payload", QJsonObject()}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            record.insert(it.key(), it.value());
        const QString path = queue.pendingFolder() + u'/' + QLatin1String(id) + QStringLiteral(".json");
        writeFile(path, QJsonDocument(record).toJson());
        return path;
    }
};

TEST_F(DiagnosticsQueueTest, CutsAPayloadIntoCrashesThenHangs)
{
    const auto records = ingestOne(R"({"timeStampEnd": "2026-03-04 09:15:00",
        "hangDiagnostics": [{"diagnosticMetaData": {"hangDuration": 3}}],
        "crashDiagnostics": [{"diagnosticMetaData": {"signal": 11, "user": "x"}}, {"diagnosticMetaData": {"signal": 6}}]})");
    ASSERT_EQ(records.size(), 3u);
    QSet<QString> ids;
    QStringList kinds;
    for (const QueuedDiagnostic& record : records) {
        ids.insert(record.id);
        kinds << record.kind;
        EXPECT_TRUE(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")
                        .match(record.id).hasMatch());
        EXPECT_TRUE(QFile::exists(queue.pendingFolder() + u'/' + record.id + ".json"));
        EXPECT_EQ(record.date, "2026-03-04");
        EXPECT_EQ(record.origin, (ReportOrigin{"1.2", "dev"}));
        EXPECT_FALSE(record.payload.object()[u"diagnosticMetaData"].toObject().contains("user"));
    }
    EXPECT_EQ(ids.size(), 3);
    kinds.sort(); // files written in one go share their modification time
    EXPECT_EQ(kinds, QStringList({"crash", "crash", "hang"}));
    EXPECT_EQ(QFileInfo(queue.pendingFolder()).permissions() & 0x0077, 0);
}

struct DayCase {
    const char* stamp; // the "timeStampEnd" member, or none
    const char* day;
};

void PrintTo(const DayCase& c, std::ostream* out)
{
    *out << (c.stamp ? c.stamp : "no time stamp");
}

class PayloadDays : public DiagnosticsQueueTest, public ::testing::WithParamInterface<DayCase> {};

TEST_P(PayloadDays, AreTakenInUtc)
{
    const QByteArray stamp = GetParam().stamp ? QByteArray(R"("timeStampEnd": )") + GetParam().stamp + "," : "";
    const auto records = ingestOne("{" + stamp + R"("crashDiagnostics": [{}]})");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].date, GetParam().day);
}

INSTANTIATE_TEST_SUITE_P(DiagnosticsQueue, PayloadDays,
                         ::testing::Values(DayCase{nullptr, "2026-03-04"}, DayCase{"20260301", "2026-03-04"},
                                           DayCase{R"("2026-03-01")", "2026-03-04"},
                                           DayCase{R"("yesterday")", "2026-03-04"},
                                           DayCase{R"("2026-03-01 10:00:00")", "2026-03-01"},
                                           DayCase{R"("2026-03-01 21:30:00")", "2026-03-02"}));

struct NothingCase {
    const char* name;
    const char* payload;
};

class PayloadsWithNothing : public DiagnosticsQueueTest, public ::testing::WithParamInterface<NothingCase> {};

TEST_P(PayloadsWithNothing, AreRemovedWithoutTrace)
{
    EXPECT_TRUE(ingestOne(GetParam().payload).empty());
    EXPECT_TRUE(entries(queue.pendingFolder()).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    DiagnosticsQueue, PayloadsWithNothing,
    ::testing::Values(NothingCase{"invalidJson", R"({"crashDiagnostics": [{}])"},
                      NothingCase{"array", R"([{"crashDiagnostics": [{}]}])"},
                      NothingCase{"elementsNotObjects", R"({"crashDiagnostics": ["x", 3, null]})"},
                      NothingCase{"notAnArray", R"({"hangDiagnostics": {"diagnosticMetaData": {}}})"},
                      NothingCase{"noKnownKey", R"({"metrics": [{}]})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DiagnosticsQueueTest, TakesOnlyTheObjectsOfAList)
{
    const auto records = ingestOne(R"({"crashDiagnostics": ["x", {"diagnosticMetaData": {"signal": 4}}, 2]})");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].payload.object()[u"diagnosticMetaData"][u"signal"], 4);
}

TEST_F(DiagnosticsQueueTest, ReadsPendingRecordsOldestFirstAndPassesOverBrokenOnes)
{
    const QString newer = pendingRecord("b", {{"payload", QJsonObject{{"diagnosticMetaData",
                                                          QJsonObject{{"osVersion", "/Users/alice/x"}}}}}});
    const QString older = pendingRecord("a", {{"origin", QJsonValue::Null}});
    const QString noKind = pendingRecord("c");
    QJsonObject broken = QJsonDocument::fromJson([&] {
                             QFile f(noKind);
                             f.open(QIODevice::ReadOnly);
                             return f.readAll();
                         }()).object();
    broken.remove("kind");
    writeFile(noKind, QJsonDocument(broken).toJson());
    const QString badOrigin = pendingRecord("d", {{"origin", QJsonObject{{"version", "1"}}}});
    setModified(older, now.addSecs(-60));
    setModified(newer, now.addSecs(-30));
    const QByteArray storedNewer = [&] {
        QFile f(newer);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();

    const auto records = queue.pending();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].id, "a");
    EXPECT_EQ(records[0].origin, std::nullopt);
    EXPECT_EQ(records[1].id, "b");
    EXPECT_EQ(records[1].payload.object()[u"diagnosticMetaData"][u"osVersion"], "/Users/~/x");
    EXPECT_TRUE(QFile::exists(noKind));
    EXPECT_TRUE(QFile::exists(badOrigin));
    QFile stored(newer);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), storedNewer);
}

TEST_F(DiagnosticsQueueTest, PrunesFilesOlderThanTheLimit)
{
    constexpr double month = 2'592'000;
    const QString kept = pendingRecord("kept");
    const QString gone = pendingRecord("gone");
    ASSERT_TRUE(queue.saveMetric(MetricReport{.kind = "hang", .date = "2026-03-04",
                                              .steps = {MetricStep{.step = "main-thread", .seconds = 3}}},
                                 "1.2", "dev"));
    const QString metric = queue.metricsFolder() + u'/' + entries(queue.metricsFolder()).at(0);
    writeFile(queue.incomingFolder() + "/old.json", "{}");
    setModified(kept, now.addSecs(-qint64(month)));
    setModified(gone, now.addSecs(-qint64(month) - 1));
    setModified(metric, now.addSecs(-qint64(month) - 1));
    setModified(queue.incomingFolder() + "/old.json", now.addSecs(-qint64(month) * 2));

    queue.prune(now, month);
    EXPECT_TRUE(QFile::exists(kept));
    EXPECT_FALSE(QFile::exists(gone));
    EXPECT_FALSE(QFile::exists(metric));
    EXPECT_TRUE(QFile::exists(queue.incomingFolder() + "/old.json"));
}

TEST_F(DiagnosticsQueueTest, CapitalJsonNamesAreSeenOnlyByRemoveAll)
{
    const QString record = R"({"id": "x", "kind": "crash", "date": "2026-03-04", "payload": {}})";
    for (const QString& folder : {queue.incomingFolder(), queue.pendingFolder(), queue.metricsFolder()}) {
        writeFile(folder + "/x.JSON", record.toUtf8());
        setModified(folder + "/x.JSON", now.addYears(-1));
    }
    writeFile(queue.incomingFolder() + "/y.JSON", R"({"crashDiagnostics": [{}]})");

    queue.ingest("1.2", "dev", now);
    queue.prune(now, 1);
    EXPECT_TRUE(queue.pending().empty());
    EXPECT_TRUE(queue.metrics().empty());
    for (const QString& folder : {queue.incomingFolder(), queue.pendingFolder(), queue.metricsFolder()})
        EXPECT_TRUE(QFile::exists(folder + "/x.JSON")) << qPrintable(folder);
    EXPECT_EQ(entries(queue.pendingFolder()), QStringList({"x.JSON"}));

    writeFile(queue.directory() + "/keep.txt", "x");
    queue.removeAll();
    for (const QString& folder : {queue.incomingFolder(), queue.pendingFolder(), queue.metricsFolder()})
        EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(QFile::exists(queue.directory() + "/keep.txt"));
}

TEST_F(DiagnosticsQueueTest, RemovesByIdAndStartsAgainAfterRemoveAll)
{
    queue.removeAll(); // no folders yet: nothing to report
    ASSERT_TRUE(queue.saveIncoming("not even json"));
    const QStringList incoming = entries(queue.incomingFolder());
    ASSERT_EQ(incoming.size(), 1);
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.json$")
                    .match(incoming[0]).hasMatch());

    const MetricReport report{.kind = "hang", .date = "2026-03-04",
                              .steps = {MetricStep{.step = "main-thread", .seconds = 3}}};
    ASSERT_TRUE(queue.saveMetric(report, "1.2", "release"));
    ASSERT_TRUE(queue.saveMetric(report, "1.2", "release"));
    const auto metrics = queue.metrics();
    ASSERT_EQ(metrics.size(), 2u);
    EXPECT_EQ(metrics[0].report, report);
    EXPECT_EQ(metrics[0].origin, (ReportOrigin{"1.2", "release"}));
    queue.removeMetrics({metrics[0].id, "missing"});
    ASSERT_EQ(queue.metrics().size(), 1u);
    EXPECT_EQ(queue.metrics()[0].id, metrics[1].id);

    pendingRecord("p");
    queue.removePending({"p"});
    EXPECT_TRUE(queue.pending().empty());
}

TEST_F(DiagnosticsQueueTest, ASaveThatCannotMakeItsFolderFails)
{
    writeFile(queue.directory() + "/blocker", "x");
    const DiagnosticsQueue blocked(queue.directory() + "/blocker");
    const auto saved = blocked.saveIncoming("{}");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, DiagnosticsQueueError::Kind::folder);
    EXPECT_FALSE(blocked.saveMetric(MetricReport{.kind = "hang"}, "1", "dev"));
}

struct ValueCase {
    const char* json;
    JSONValue::Kind kind;
};

void PrintTo(const ValueCase& c, std::ostream* out)
{
    *out << c.json;
}

class JsonValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(JsonValues, KeepTheirKindThroughAWriteAndRead)
{
    const auto value = JSONValue::parse(GetParam().json);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->kind(), GetParam().kind);
    const auto again = JSONValue::parse(value->toJson());
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *value);
}

INSTANTIATE_TEST_SUITE_P(DiagnosticsQueue, JsonValues,
                         ::testing::Values(ValueCase{"1", JSONValue::Kind::number},
                                           ValueCase{"1.5e3", JSONValue::Kind::number},
                                           ValueCase{"true", JSONValue::Kind::boolean},
                                           ValueCase{"false", JSONValue::Kind::boolean},
                                           ValueCase{"null", JSONValue::Kind::null},
                                           ValueCase{R"("1")", JSONValue::Kind::string},
                                           ValueCase{"[1, true]", JSONValue::Kind::array},
                                           ValueCase{R"({"a": [1, {"b": null}]})", JSONValue::Kind::object}));

TEST(JsonValue, NumbersCompareAsDoublesAndBooleansAreNotNumbers)
{
    EXPECT_EQ(*JSONValue::parse("[1]"), *JSONValue::parse("[1.0]"));
    EXPECT_FALSE(*JSONValue::parse("[1]") == *JSONValue::parse("[true]"));
    EXPECT_FALSE(*JSONValue::parse(R"({"a": 1})") == *JSONValue::parse(R"({"b": 1})"));
    EXPECT_FALSE(JSONValue::parse("1 2"));
    EXPECT_FALSE(JSONValue::parse("1], [2"));
    EXPECT_FALSE(JSONValue::parse(""));
}

} // namespace
