#include "nalto/speakers/visual_speaker_source.h"

#include "base/log.h"
#include "nalto/speakers/highlight_detector.h"

VisualSpeakerSource::VisualSpeakerSource(MeetingPlatformProfile profile,
                                         std::shared_ptr<platform::screencapture::ScreenCapture> screen,
                                         std::shared_ptr<ReaderClock> clock,
                                         std::shared_ptr<platform::screencapture::ScreenCapture> shared)
    : PolledSource(nullptr, std::move(clock), Schedule{std::chrono::milliseconds(0), cycle, true, shortestPause}, {},
                   QStringLiteral("Visual speaker detection started for %1").arg(rawValue(profile.platform)),
                   QStringLiteral("Visual speaker detection stopped")),
      m_profile(std::move(profile)), m_screen(std::move(screen)), m_shared(std::move(shared))
{
}

void VisualSpeakerSource::start(const QDateTime& since, ActivityCallback onActivity, RosterCallback onRoster)
{
    if (!m_screen && !m_shared) {
        qCInfo(Log::speakers(), "Screen Recording not granted; visual speaker detection unavailable");
        return;
    }
    PolledSource::start(since, std::move(onActivity), std::move(onRoster));
}

QCoro::Task<bool> VisualSpeakerSource::prepareCapture(MeetingPlatformProfile profile)
{
    using platform::screencapture::PortalScreenCast;
    const std::shared_ptr<platform::screencapture::ScreenCapture> screen = platform::screencapture::ScreenCapture::open();
    if (!WindowCapturer::needsSharedWindow(profile, screen.get()))
        co_return screen != nullptr;
    const brisko::Result<void, QString> kept = co_await PortalScreenCast::keepGrant();
    if (!kept)
        qCInfo(Log::speakers(), "Window sharing for visual speaker detection unavailable: %s",
               qUtf8Printable(kept.error()));
    co_return screen != nullptr || kept.ok();
}

std::vector<VisualSpeakerSource::WindowGroup> VisualSpeakerSource::groupByWindow(const std::vector<LocatedTile>& tiles)
{
    std::vector<WindowGroup> groups;
    for (const LocatedTile& tile : tiles) {
        const auto group = std::find_if(groups.begin(), groups.end(),
                                        [&](const WindowGroup& g) { return g.first == tile.windowFrame; });
        if (group == groups.end())
            groups.push_back({tile.windowFrame, {tile}});
        else
            group->second.push_back(tile);
    }
    return groups;
}

brisko::Result<QSet<QString>, WindowCapturer::Error>
VisualSpeakerSource::speakingNames(const std::vector<LocatedTile>& tiles, WindowCapturer& capturer,
                                   const MeetingPlatformProfile& profile)
{
    QSet<QString> speaking;
    for (const WindowGroup& group : groupByWindow(tiles)) {
        auto window = capturer.window(group.first);
        if (!window)
            return brisko::fail(window.error());
        if (!*window)
            continue;
        const QRect frame = (*window)->frame;
        if (frame.width() < 1 || frame.height() < 1)
            continue;
        auto captured = capturer.capture(**window);
        if (!captured) {
            capturer.forgetList();
            return brisko::fail(captured.error());
        }
        QImage image = std::move(*captured);
        if (image.width() <= 0 || image.height() <= 0)
            continue;
        if (image.format() != QImage::Format_RGBA8888_Premultiplied)
            image.convertTo(QImage::Format_RGBA8888_Premultiplied);
        if (image.isNull() || image.bytesPerLine() != qsizetype(image.width()) * 4)
            continue;
        const HighlightDetector::Bitmap bitmap{image.width(), image.height(), image.constBits()};
        const double scale = double(image.width()) / frame.width();
        for (const LocatedTile& tile : group.second) {
            const QRectF rect((tile.frame.x() - frame.x()) * scale, (tile.frame.y() - frame.y()) * scale,
                              tile.frame.width() * scale, tile.frame.height() * scale);
            if (HighlightDetector::score({tile.name, rect}, bitmap, profile.highlight, profile.bandWidth)
                >= profile.threshold)
                speaking.insert(tile.name);
        }
    }
    return speaking;
}

PolledSource::Work VisualSpeakerSource::makeWork()
{
    struct State {
        SpeakerState speakers;
        int failures = 0;
        WindowCapturer capturer;
    };
    auto state = std::make_shared<State>(State{{}, 0, WindowCapturer(m_profile, m_screen, clock(), m_shared)});
    return {[state, profile = m_profile, clock = clock()](const QDateTime& since, ReportDelivery& delivery) {
                const std::vector<LocatedTile> tiles = profile.locateTiles ? profile.locateTiles()
                                                                           : std::vector<LocatedTile>{};
                QSet<QString> names;
                for (const LocatedTile& tile : tiles)
                    names.insert(tile.name);
                state->speakers.addToRoster(names, delivery);
                QSet<QString> speaking;
                if (!tiles.empty()) {
                    auto scored = speakingNames(tiles, state->capturer, profile);
                    if (scored) {
                        speaking = std::move(*scored);
                        state->failures = 0;
                    } else {
                        ++state->failures;
                        if (state->failures == 1 || state->failures % failureLogEvery == 0)
                            qCCritical(Log::speakers(), "Window capture failed (%dx): %s", state->failures,
                                       qUtf8Printable(scored.error().message));
                    }
                }
                const double at = static_cast<double>(since.msecsTo(clock->currentDateTime())) / 1000.0;
                state->speakers.report(at, names, speaking, delivery);
            },
            {}};
}
