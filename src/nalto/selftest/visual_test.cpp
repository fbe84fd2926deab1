#include "nalto/selftest/visual_test.h"

#include "nalto/capture/meeting_profiles.h"
#include "nalto/selftest/ax_probes.h"
#include "nalto/selftest/tap_self_test.h"
#include "nalto/speakers/visual_speaker_source.h"
#include "nalto/speakers/window_capturer.h"
#include "platform/screencapture/portal_screen_cast.h"
#include "platform/screencapture/screen_capture.h"

#include <QThread>

#include <chrono>
#include <cmath>
#include <memory>

namespace TapSelfTest {

namespace AI = AccessibilityInspector;

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto tilesPause = std::chrono::milliseconds(1000);
constexpr auto visualPause = std::chrono::milliseconds(500);
constexpr int bands[] = {1, 2, 4};

// A rectangle's edge cut toward zero, none when not finite or beyond the 64-bit range.
std::optional<std::int64_t> truncatedEdge(double value)
{
    if (!std::isfinite(value) || std::fabs(value) >= 9.2e18)
        return std::nullopt;
    return static_cast<std::int64_t>(std::trunc(value));
}

double secondsSinceStart(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void pause(std::chrono::milliseconds length)
{
    QThread::msleep(static_cast<unsigned long>(length.count()));
}

QStringList runTilesTest(Platform platform, double seconds)
{
    const auto tree = std::make_shared<AtspiTree>();
    const MeetingPlatformProfile profile = *meetingPlatformProfile(platform, tree);
    const bool trusted = tree->trusted();
    QStringList report{QStringLiteral("Tiles test ") + reportTime() + u' ' + rawValue(platform) +
                       QStringLiteral(" for ") + numberText(seconds) + QStringLiteral("s, accessibility trusted: ") +
                       boolText(trusted)};
    const AccessibilityTree::Hold publishing = trusted ? publishForRun(*tree, profile.apps) : AccessibilityTree::Hold{};
    const Clock::time_point start = Clock::now();
    report << tilesChanges(seconds, {profile.locateTiles, [start] { return secondsSinceStart(start); },
                                     [] { pause(tilesPause); }});
    return report;
}

// One group's line: its window's image and every tile's scores in it.
QString groupLine(WindowCapturer& capturer, const VisualSpeakerSource::WindowGroup& group,
                  const MeetingPlatformProfile& profile)
{
    const auto stamped = [](const QString& text) {
        return u'[' + tenthsStamp(QDateTime::currentDateTime()) + QStringLiteral("] ") + text;
    };
    const auto window = capturer.window(group.first);
    if (!window)
        return stamped(QStringLiteral("capture failed: ") + window.error().message);
    if (!*window || (*window)->frame.width() < 1 || (*window)->frame.height() < 1)
        return stamped(QStringLiteral("no meeting window"));
    auto captured = capturer.capture(**window);
    if (!captured) {
        capturer.forgetList();
        return stamped(QStringLiteral("capture failed: ") + captured.error().message);
    }
    QImage image = std::move(*captured);
    if (image.format() != QImage::Format_RGBA8888_Premultiplied)
        image.convertTo(QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull() || image.width() < 1 || image.height() < 1 ||
        image.bytesPerLine() != qsizetype(image.width()) * 4)
        return stamped(QStringLiteral("no meeting window"));
    const QRect frame = (*window)->frame;
    QStringList texts;
    for (const LocatedTile& tile : group.second)
        texts << tileText(tile, frame, image, profile.highlight);
    return stamped(QStringLiteral("window %1x%2 img %3x%4 | ")
                       .arg(frame.width())
                       .arg(frame.height())
                       .arg(image.width())
                       .arg(image.height()) +
                   (texts.isEmpty() ? QStringLiteral("no tiles") : texts.join(QStringLiteral(" | "))));
}

QStringList runVisualTest(Platform platform, double seconds)
{
    using platform::screencapture::PortalScreenCast;
    using platform::screencapture::ScreenCapture;
    const auto tree = std::make_shared<AtspiTree>();
    const MeetingPlatformProfile profile = *meetingPlatformProfile(platform, tree);
    QStringList report{QStringLiteral("Visual test ") + reportTime() + u' ' + rawValue(platform) +
                       QStringLiteral(" for ") + numberText(seconds) + u's'};
    report << QStringLiteral("Screen Recording: ") + boolText(ScreenCapture::allowed());
    const bool trusted = tree->trusted();
    report << QStringLiteral("Accessibility: ") + boolText(trusted);
    const AccessibilityTree::Hold publishing = trusted ? publishForRun(*tree, profile.apps) : AccessibilityTree::Hold{};
    WindowCapturer capturer(profile, ScreenCapture::open(), systemReaderClock(), PortalScreenCast::kept());
    const Clock::time_point start = Clock::now();
    while (seconds > secondsSinceStart(start)) {
        const std::vector<LocatedTile> tiles = profile.locateTiles();
        std::vector<VisualSpeakerSource::WindowGroup> groups;
        if (tiles.empty())
            groups.push_back({std::nullopt, {}});
        else
            for (VisualSpeakerSource::WindowGroup& group : VisualSpeakerSource::groupByWindow(tiles))
                if (group.first) // tiles whose window is not known are left out
                    groups.push_back(std::move(group));
        for (const VisualSpeakerSource::WindowGroup& group : groups)
            report << groupLine(capturer, group, profile);
        pause(visualPause);
    }
    return report;
}

} // namespace

QStringList tilesChanges(double seconds, const TilesPolling& polling)
{
    QStringList lines;
    QString previous;
    while (seconds > polling.elapsedSeconds()) {
        const Clock::time_point asked = Clock::now();
        const std::vector<LocatedTile> tiles = polling.locate();
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count();
        QStringList summaries;
        for (const LocatedTile& tile : tiles)
            summaries << tileSummary(tile);
        const QString text = summaries.join(QStringLiteral(" | "));
        if (text != previous) {
            lines << QStringLiteral("[+%1s, %2 ms] %3 tiles: %4")
                         .arg(static_cast<qint64>(polling.elapsedSeconds()))
                         .arg(took)
                         .arg(tiles.size())
                         .arg(text.isEmpty() ? QStringLiteral("none") : text);
            previous = text;
        }
        polling.pause();
    }
    return lines;
}

QString tileSummary(const LocatedTile& tile)
{
    return tile.name + QStringLiteral(" @") + wholeText(tile.frame.x()) + u',' + wholeText(tile.frame.y()) + u' ' +
           wholeText(tile.frame.width()) + u'x' + wholeText(tile.frame.height());
}

QString borderColor(const QRectF& rect, const std::uint8_t* pixels, int width, int height, int band)
{
    const QRectF r = rect.normalized();
    const auto minX = truncatedEdge(r.left());
    const auto minY = truncatedEdge(r.top());
    const auto maxX = truncatedEdge(r.left() + r.width());
    const auto maxY = truncatedEdge(r.top() + r.height());
    if (!minX || !minY || !maxX || !maxY || pixels == nullptr || width <= 0 || height <= 0 || band < 0)
        return QStringLiteral("-");
    const std::int64_t x0 = std::max<std::int64_t>(0, *minX);
    const std::int64_t x1 = std::min<std::int64_t>(width, *maxX);
    const std::int64_t y0 = std::max<std::int64_t>(0, *minY);
    const std::int64_t y1 = std::min<std::int64_t>(height, *maxY);
    const std::int64_t b = band;
    if (x0 + 2 * b >= x1 || y0 + 2 * b >= y1)
        return QStringLiteral("-");
    std::int64_t sums[3] = {0, 0, 0};
    std::int64_t count = 0;
    const auto add = [&](std::int64_t y, std::int64_t from, std::int64_t to) {
        for (std::int64_t x = from; x < to; ++x) {
            const std::uint8_t* pixel = pixels + (y * width + x) * 4;
            sums[0] += pixel[0];
            sums[1] += pixel[1];
            sums[2] += pixel[2];
        }
        count += to - from;
    };
    for (std::int64_t y = y0; y < y1; ++y) {
        if (y < y0 + b || y >= y1 - b) {
            add(y, x0, x1);
        } else {
            add(y, x0, x0 + b);
            add(y, x1 - b, x1);
        }
    }
    if (count == 0)
        return QStringLiteral("-");
    return QString::asprintf("#%02X%02X%02X", unsigned(sums[0] / count), unsigned(sums[1] / count),
                             unsigned(sums[2] / count));
}

HighlightRule relaxedRule(const HighlightRule& rule)
{
    return {rule.hueFrom, rule.hueTo, 0.15, 0.3};
}

QString tileScores(const QRectF& rect, const HighlightDetector::Bitmap& bitmap, const HighlightRule& rule)
{
    QStringList scores;
    const HighlightDetector::Tile tile{QString(), rect};
    for (const int band : bands)
        scores << QString::asprintf("%d:%.2f/%.2f", band, HighlightDetector::score(tile, bitmap, rule, band),
                                    HighlightDetector::score(tile, bitmap, relaxedRule(rule), band));
    return scores.join(u' ');
}

QString tileText(const LocatedTile& tile, const QRect& windowFrame, const QImage& image, const HighlightRule& rule)
{
    const double scale = double(image.width()) / windowFrame.width();
    const QRectF rect((tile.frame.x() - windowFrame.x()) * scale, (tile.frame.y() - windowFrame.y()) * scale,
                      tile.frame.width() * scale, tile.frame.height() * scale);
    const HighlightDetector::Bitmap bitmap{image.width(), image.height(), image.constBits()};
    return tile.name + u'[' + tileScores(rect, bitmap, rule) + QStringLiteral("] ") +
           borderColor(rect, image.constBits(), image.width(), image.height(), 1);
}

QString tenthsStamp(const QDateTime& moment)
{
    const QDateTime local = moment.toLocalTime();
    return local.toString(QStringLiteral("HH:mm:ss.")) + QString::number(local.time().msec() / 100);
}

std::optional<int> tilesTestIfRequested(const QStringList& arguments)
{
    const auto rest = argumentsAfter(arguments, QStringLiteral("--tiles-test"));
    if (!rest || rest->isEmpty())
        return std::nullopt;
    const std::optional<Platform> platform = platformFromRaw(rest->at(0));
    if (!platform)
        return std::nullopt;
    const double seconds = rest->size() > 1 ? strictNumber(rest->at(1)).value_or(10.0) : 10.0;
    const QString reportPath = reportLocation(QStringLiteral("tiles-test.txt"));
    if (!meetingPlatformProfile(*platform, nullptr))
        return writeReport(QStringLiteral("No profile for ") + rawValue(*platform) + u'\n', reportPath, 1);
    return runOffMainThread([&] { return writeReport(runTilesTest(*platform, seconds), reportPath, 0); });
}

std::optional<int> visualTestIfRequested(const QStringList& arguments)
{
    const auto rest = argumentsAfter(arguments, QStringLiteral("--visual-test"));
    if (!rest)
        return std::nullopt;
    const double seconds = !rest->isEmpty() ? strictNumber(rest->at(0)).value_or(60.0) : 60.0;
    const Platform platform = rest->size() > 1 ? platformFromRaw(rest->at(1)).value_or(Platform::Zoom) : Platform::Zoom;
    const QString reportPath = reportLocation(QStringLiteral("visual-test.txt"));
    if (!meetingPlatformProfile(platform, nullptr))
        return writeReport(QStringLiteral("No visual profile for ") + rawValue(platform) + u'\n', reportPath, 1);
    return runOffMainThread([&] { return writeReport(runVisualTest(platform, seconds), reportPath, 0); });
}

} // namespace TapSelfTest
