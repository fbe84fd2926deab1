#include "brisko/diagnostics/metric_report.h"

#include "base/raw_value.h"
#include "brisko/diagnostics/json_fields.h"

#include <QJsonArray>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace brisko::diagnostics {

namespace {

using Kind = ReportDecodeError::Kind;

// The label of the first of `bands` whose bound lies above `value`, else `last`.
template <typename T, std::size_t N>
QString firstBandBelow(T value, const std::pair<T, const char*> (&bands)[N], const char* last)
{
    for (const auto& [bound, label] : bands)
        if (value < bound)
            return QString::fromLatin1(label);
    return QString::fromLatin1(last);
}

} // namespace

QString countBand(std::int64_t count)
{
    static constexpr std::pair<std::int64_t, const char*> bands[] = {{1, "0"}, {2, "1"}, {3, "2"}, {6, "3-5"},
                                                                      {11, "6-10"}, {21, "11-20"}};
    return firstBandBelow(count, bands, "21+");
}

QString sizeBand(double megabytes)
{
    static constexpr std::pair<double, const char*> bands[] = {{1, "<1"}, {5, "1-5"}, {10, "5-10"}};
    return firstBandBelow(megabytes, bands, "10-25");
}

QString megapixelBand(double megapixels)
{
    static constexpr std::pair<double, const char*> bands[] = {{1.3, "<1.3"}, {2, "1.3-2"}, {3.75, "2-3.75"}};
    return firstBandBelow(megapixels, bands, "3.75+");
}

QString tokenBand(std::int64_t tokens)
{
    static constexpr std::pair<std::int64_t, const char*> bands[] = {
        {100, "<100"}, {200, "100-200"}, {500, "200-500"}, {1000, "500-1000"}};
    return firstBandBelow(tokens, bands, "1000+");
}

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

QString lengthBand(double seconds)
{
    double minutes = seconds / 60;
    if (std::isnan(minutes) || minutes < 0)
        minutes = 0;
    if (minutes >= 120)
        return QStringLiteral("120+");
    const qint64 lower = qint64(minutes / 5) * 5;
    return QStringLiteral("%1-%2").arg(lower).arg(lower + 5);
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    if (values.size() % 2 == 1)
        return values[middle];
    return (values[middle - 1] + values[middle]) / 2;
}

double share(std::int64_t part, std::int64_t whole)
{
    if (whole <= 0)
        return 0;
    return roundedSignificant(double(std::max<std::int64_t>(part, 0)) / double(whole), 2, 1);
}

QString reportDay(const QDateTime& moment)
{
    return moment.toUTC().date().toString(Qt::ISODate);
}

// --- MetricSpeakers ---

MetricSpeakers::MetricSpeakers(std::int64_t tileCount, std::int64_t litTiles, std::int64_t toggles,
                               std::int64_t voiceCount, std::int64_t named, std::int64_t room, double lit,
                               double longestLit, std::optional<bool> presented)
    : tiles(countBand(tileCount))
    , tilesLitShare(share(litTiles, tileCount))
    , litShare(roundedSignificant(lit, 2, 1))
    , longestLitShare(roundedSignificant(longestLit, 2, 1))
    , maxToggles(std::int64_t(roundedSignificant(double(toggles), 2, 100000)))
    , voices(countBand(voiceCount))
    , namedShare(share(named, voiceCount))
    , roomShare(share(room, voiceCount))
    , presentation(presented)
{
}

QJsonObject MetricSpeakers::toJson() const
{
    QJsonObject object{
        {QStringLiteral("tiles"), tiles},
        {QStringLiteral("tilesLitShare"), tilesLitShare},
        {QStringLiteral("litShare"), litShare},
        {QStringLiteral("longestLitShare"), longestLitShare},
        {QStringLiteral("maxToggles"), qint64(maxToggles)},
        {QStringLiteral("voices"), voices},
        {QStringLiteral("namedShare"), namedShare},
        {QStringLiteral("roomShare"), roomShare},
    };
    json::put(object, QStringLiteral("presentation"), presentation);
    return object;
}

Result<MetricSpeakers, ReportDecodeError> MetricSpeakers::fromJson(const QJsonObject& object, const QString& where)
{
    json::Fields fields(object, where);
    MetricSpeakers speakers;
    speakers.tiles = fields.text(QStringLiteral("tiles"));
    speakers.tilesLitShare = fields.number(QStringLiteral("tilesLitShare"));
    speakers.litShare = fields.number(QStringLiteral("litShare"));
    speakers.longestLitShare = fields.number(QStringLiteral("longestLitShare"));
    speakers.maxToggles = fields.integer(QStringLiteral("maxToggles"));
    speakers.voices = fields.text(QStringLiteral("voices"));
    speakers.namedShare = fields.number(QStringLiteral("namedShare"));
    speakers.roomShare = fields.number(QStringLiteral("roomShare"));
    speakers.presentation = fields.optionalBool(QStringLiteral("presentation"));
    if (fields.error())
        return fail(*fields.error());
    return speakers;
}

// --- MetricAttachments ---

QString MetricAttachments::rawValue(Outcome outcome)
{
    switch (outcome) {
    case Outcome::done:
        return QStringLiteral("done");
    case Outcome::stoppedForRecording:
        return QStringLiteral("stoppedForRecording");
    case Outcome::failed:
        return QStringLiteral("failed");
    }
    return {};
}

std::optional<MetricAttachments::Outcome> MetricAttachments::fromRaw(const QString& text)
{
    return fromRawValue(text, {Outcome::done, Outcome::stoppedForRecording, Outcome::failed}, rawValue);
}

MetricAttachments::MetricAttachments(std::int64_t imageCount, std::int64_t readCount, std::int64_t memoCount,
                                     std::int64_t skippedCount, std::int64_t failedCount,
                                     const std::vector<double>& sizesMB, std::int64_t downscaled,
                                     const std::vector<double>& megapixels, const std::vector<std::int64_t>& tokens,
                                     Outcome result)
    : images(countBand(imageCount))
    , read(countBand(readCount))
    , fromMemo(countBand(memoCount))
    , skipped(countBand(skippedCount))
    , failed(countBand(failedCount))
    , medianMB(sizeBand(median(sizesMB)))
    , largestMB(sizeBand(sizesMB.empty() ? 0 : *std::max_element(sizesMB.begin(), sizesMB.end())))
    , downscaledShare(share(downscaled, std::int64_t(sizesMB.size())))
    , medianMP(megapixelBand(median(megapixels)))
    , recordTokens(tokenBand(std::int64_t(median(std::vector<double>(tokens.begin(), tokens.end())))))
    , outcome(result)
{
}

QJsonObject MetricAttachments::toJson() const
{
    return {
        {QStringLiteral("images"), images},
        {QStringLiteral("read"), read},
        {QStringLiteral("fromMemo"), fromMemo},
        {QStringLiteral("skipped"), skipped},
        {QStringLiteral("failed"), failed},
        {QStringLiteral("medianMB"), medianMB},
        {QStringLiteral("largestMB"), largestMB},
        {QStringLiteral("downscaledShare"), downscaledShare},
        {QStringLiteral("medianMP"), medianMP},
        {QStringLiteral("recordTokens"), recordTokens},
        {QStringLiteral("outcome"), rawValue(outcome)},
    };
}

Result<MetricAttachments, ReportDecodeError> MetricAttachments::fromJson(const QJsonObject& object,
                                                                         const QString& where)
{
    json::Fields fields(object, where);
    MetricAttachments attachments;
    attachments.images = fields.text(QStringLiteral("images"));
    attachments.read = fields.text(QStringLiteral("read"));
    attachments.fromMemo = fields.text(QStringLiteral("fromMemo"));
    attachments.skipped = fields.text(QStringLiteral("skipped"));
    attachments.failed = fields.text(QStringLiteral("failed"));
    attachments.medianMB = fields.text(QStringLiteral("medianMB"));
    attachments.largestMB = fields.text(QStringLiteral("largestMB"));
    attachments.downscaledShare = fields.number(QStringLiteral("downscaledShare"));
    attachments.medianMP = fields.text(QStringLiteral("medianMP"));
    attachments.recordTokens = fields.text(QStringLiteral("recordTokens"));
    const QString outcome = fields.text(QStringLiteral("outcome"));
    if (fields.error())
        return fail(*fields.error());
    const auto known = fromRaw(outcome);
    if (!known)
        return fail(ReportDecodeError{Kind::unknownOutcome, fields.path(QStringLiteral("outcome"))});
    attachments.outcome = *known;
    return attachments;
}

// --- MetricLibrary ---

MetricLibrary::MetricLibrary(std::int64_t itemCount, double totalHours, double sizeMB)
    : items(libraryBand(itemCount))
    , hours(libraryBand(totalHours))
    , indexMB(roundedSignificant(sizeMB, 1, 1000000))
{
}

QJsonObject MetricLibrary::toJson() const
{
    return {
        {QStringLiteral("items"), items},
        {QStringLiteral("hours"), hours},
        {QStringLiteral("indexMB"), indexMB},
    };
}

Result<MetricLibrary, ReportDecodeError> MetricLibrary::fromJson(const QJsonObject& object, const QString& where)
{
    json::Fields fields(object, where);
    MetricLibrary library;
    library.items = fields.text(QStringLiteral("items"));
    library.hours = fields.text(QStringLiteral("hours"));
    library.indexMB = fields.number(QStringLiteral("indexMB"));
    if (fields.error())
        return fail(*fields.error());
    return library;
}

// --- MetricReport ---

MetricReport MetricReport::make(MetricReport fields, const QDateTime& date)
{
    fields.date = reportDay(date);
    if (fields.audioMB)
        fields.audioMB = roundedSignificant(*fields.audioMB, 2, 100000);
    if (fields.modelsGB)
        fields.modelsGB = roundedSignificant(*fields.modelsGB, 2, 10000);
    return fields;
}

int MetricReport::weight() const
{
    return int(steps.size()) + (speakers ? 1 : 0) + (attachments ? 1 : 0);
}

QJsonObject MetricReport::toJson() const
{
    QJsonArray stepArray;
    for (const MetricStep& step : steps)
        stepArray.append(step.toJson());
    QJsonObject object{
        {QStringLiteral("kind"), kind},
        {QStringLiteral("date"), date},
        {QStringLiteral("steps"), stepArray},
    };
    json::put(object, QStringLiteral("lengthBand"), lengthBand);
    json::put(object, QStringLiteral("source"), source);
    json::put(object, QStringLiteral("platform"), platform);
    json::put(object, QStringLiteral("audioMB"), audioMB);
    json::put(object, QStringLiteral("modelsGB"), modelsGB);
    if (speakers)
        object.insert(QStringLiteral("speakers"), speakers->toJson());
    if (library)
        object.insert(QStringLiteral("library"), library->toJson());
    if (attachments)
        object.insert(QStringLiteral("attachments"), attachments->toJson());
    return object;
}

namespace {

// Decodes the optional record under `key` into `target`; false (with the error in `fields`) when
// it is there but cannot be read.
template <typename Record>
bool decodeRecord(json::Fields& fields, const QString& key, std::optional<Record>& target,
                  std::optional<ReportDecodeError>& error)
{
    const auto object = fields.optionalObject(key);
    if (!object)
        return true;
    auto decoded = Record::fromJson(*object, fields.path(key));
    if (!decoded) {
        error = decoded.error();
        return false;
    }
    target = std::move(decoded).value();
    return true;
}

} // namespace

Result<MetricReport, ReportDecodeError> MetricReport::fromJson(const QJsonObject& object)
{
    json::Fields fields(object, {});
    MetricReport report;
    report.kind = fields.text(QStringLiteral("kind"));
    report.date = fields.text(QStringLiteral("date"));
    report.lengthBand = fields.optionalText(QStringLiteral("lengthBand"));
    report.source = fields.optionalText(QStringLiteral("source"));
    report.platform = fields.optionalText(QStringLiteral("platform"));
    report.audioMB = fields.optionalNumber(QStringLiteral("audioMB"));
    report.modelsGB = fields.optionalNumber(QStringLiteral("modelsGB"));
    const QJsonArray stepArray = fields.array(QStringLiteral("steps"));
    std::optional<ReportDecodeError> error;
    for (qsizetype i = 0; i < stepArray.size() && !fields.error(); ++i) {
        const QString where = QStringLiteral("steps[%1]").arg(i);
        if (!stepArray[i].isObject()) {
            fields.fail(Kind::wrongType, where);
            break;
        }
        auto step = MetricStep::fromJson(stepArray[i].toObject(), where);
        if (!step)
            return fail(step.error());
        report.steps.push_back(std::move(step).value());
    }
    if (!decodeRecord(fields, QStringLiteral("speakers"), report.speakers, error)
        || !decodeRecord(fields, QStringLiteral("library"), report.library, error)
        || !decodeRecord(fields, QStringLiteral("attachments"), report.attachments, error))
        return fail(*error);
    if (fields.error())
        return fail(*fields.error());
    return report;
}

} // namespace brisko::diagnostics
