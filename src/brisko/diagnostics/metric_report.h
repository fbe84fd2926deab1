#pragma once
// A performance report: measured steps with a little coarse context about the meeting or job they
// belong to. Counts and sizes travel as band labels, other numbers with one or two significant
// digits, so a report never describes a user's library or meetings precisely. Only the makers and
// constructors round and band; the fields may be set afterwards, and decoding keeps what was stored.

#include "base/result.h"
#include "brisko/diagnostics/report_decode_error.h"
#include "brisko/diagnostics/step_measurement.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <concepts>
#include <cstdint>
#include <optional>
#include <vector>

namespace brisko::diagnostics {

// "0", "1", "2", "3-5", "6-10", "11-20", "21+".
QString countBand(std::int64_t count);
// Megabytes: "<1", "1-5", "5-10", "10-25" (also for anything larger).
QString sizeBand(double megabytes);
// "<1.3", "1.3-2", "2-3.75", "3.75+".
QString megapixelBand(double megapixels);
// "<100", "100-200", "200-500", "500-1000", "1000+".
QString tokenBand(std::int64_t tokens);
// "0-10", "10-50", "50-200", "200-500", "500-1000", "1000+"; a negative value is "0-10".
QString libraryBand(double value);
template <std::integral T>
QString libraryBand(T value)
{
    return libraryBand(double(value));
}
// Minutes in five-minute bands, "0-5" … "115-120", then "120+"; negative or not a number is "0-5".
QString lengthBand(double seconds);
// The middle value (the mean of the two middle ones for an even count); 0 for none.
double median(std::vector<double> values);
// part / whole with two significant digits, at most 1; 0 for a whole of 0 or less.
double share(std::int64_t part, std::int64_t whole);
// The instant's calendar date in UTC, "YYYY-MM-DD".
QString reportDay(const QDateTime& moment);

// Speaker detection in one meeting.
struct MetricSpeakers {
    QString tiles;             // band of the video tiles seen
    double tilesLitShare = 0;  // of those, the share that lit
    double litShare = 0;
    double longestLitShare = 0;
    std::int64_t maxToggles = 0; // two significant digits; an integer in JSON
    QString voices;            // band of the voices
    double namedShare = 0;     // of the voices, the share named
    double roomShare = 0;      // of the voices, the share counted as room voices
    std::optional<bool> presentation;

    MetricSpeakers() = default;
    MetricSpeakers(std::int64_t tiles, std::int64_t litTiles, std::int64_t toggles, std::int64_t voices,
                   std::int64_t named, std::int64_t room, double litShare, double longestLitShare,
                   std::optional<bool> presentation);
    bool operator==(const MetricSpeakers&) const = default;

    QJsonObject toJson() const;
    static Result<MetricSpeakers, ReportDecodeError> fromJson(const QJsonObject& object, const QString& where = {});
};

// The reading of a meeting's attached files.
struct MetricAttachments {
    enum class Outcome {
        done,                // the reading pass ran to its end
        stoppedForRecording, // it stopped because a recording started
        failed,
    };
    static QString rawValue(Outcome outcome);
    // None for any other text: a report holding one does not decode.
    static std::optional<Outcome> fromRaw(const QString& text);

    QString images;   // count bands
    QString read;
    QString fromMemo;
    QString skipped;
    QString failed;
    QString medianMB;  // size bands
    QString largestMB;
    double downscaledShare = 0;
    QString medianMP;     // megapixel band of the images read
    QString recordTokens; // token band of a reading
    Outcome outcome = Outcome::done;

    MetricAttachments() = default;
    MetricAttachments(std::int64_t images, std::int64_t read, std::int64_t fromMemo, std::int64_t skipped,
                      std::int64_t failed, const std::vector<double>& sizesMB, std::int64_t downscaled,
                      const std::vector<double>& megapixels, const std::vector<std::int64_t>& tokens, Outcome outcome);
    bool operator==(const MetricAttachments&) const = default;

    QJsonObject toJson() const;
    static Result<MetricAttachments, ReportDecodeError> fromJson(const QJsonObject& object, const QString& where = {});
};

// The size of the user's library, for index reports.
struct MetricLibrary {
    QString items;      // band of the number of meetings
    QString hours;      // band of their total hours
    double indexMB = 0; // one significant digit, capped at 1,000,000

    MetricLibrary() = default;
    MetricLibrary(std::int64_t items, double hours, double indexMB);
    bool operator==(const MetricLibrary&) const = default;

    QJsonObject toJson() const;
    static Result<MetricLibrary, ReportDecodeError> fromJson(const QJsonObject& object, const QString& where = {});
};

struct MetricReport {
    // Every field has an initializer so that makers name only what they fill: {.kind = …, .steps = …}.
    QString kind = {}; // "meeting", "summary", "hang", "index"
    QString date = {}; // reportDay of the instant given
    std::optional<QString> lengthBand = {};
    std::optional<QString> source = {};
    std::optional<QString> platform = {};
    std::optional<double> audioMB = {};
    std::optional<double> modelsGB = {};
    std::vector<MetricStep> steps = {};
    std::optional<MetricSpeakers> speakers = {};
    std::optional<MetricLibrary> library = {};
    std::optional<MetricAttachments> attachments = {};

    bool operator==(const MetricReport&) const = default;

    // `fields` dated with reportDay(date) (its own `date` is replaced), `audioMB` and `modelsGB`
    // rounded to two significant digits and capped at 100,000 and 10,000; the rest as given.
    static MetricReport make(MetricReport fields, const QDateTime& date);

    // The size of the report in an upload batch: its steps, and one each for speakers and attachments.
    int weight() const;

    QJsonObject toJson() const;
    // Requires "kind", "date" and "steps", and each record's own keys; an unknown outcome fails too.
    static Result<MetricReport, ReportDecodeError> fromJson(const QJsonObject& object);
};

} // namespace brisko::diagnostics
