#include "nalto/capture/meeting_profiles.h"

#include "nalto/capture/audio_process.h"
#include "nalto/capture/meet_tile_locator.h"
#include "nalto/capture/meeting_app.h"
#include "nalto/speakers/zoom_tiles.h"

#include <algorithm>

std::optional<MeetingPlatformProfile> meetingPlatformProfile(Platform platform, std::shared_ptr<AccessibilityTree> tree)
{
    switch (platform) {
    case Platform::Zoom: {
        const AccessibilityInspector::App zoom = meetingAppNamed(QStringLiteral("Zoom"));
        return MeetingPlatformProfile{
            Platform::Zoom, {zoom}, {QStringLiteral("Zoom Meeting"), QStringLiteral("Zoom Webinar")},
            HighlightRule{95, 165, 0.45, 0.45}, 0.15, 0.5, 3,
            [tree, zoom] { return ZoomTiles::locateTiles(*tree, zoom); }};
    }
    case Platform::Meet: {
        const std::vector<AccessibilityInspector::App> browsers = MeetTileLocator::meetBrowsers();
        return MeetingPlatformProfile{
            Platform::Meet, browsers, {QStringLiteral("Meet")}, HighlightRule{195, 235, 0.25, 0.5}, 0.5, 1.0, 2,
            [tree, browsers] { return MeetTileLocator::locateTiles(*tree, browsers, QStringLiteral("Meet")); }};
    }
    case Platform::SlackHuddle:
    case Platform::Unknown:
        return std::nullopt;
    }
    return std::nullopt;
}

AccessibilityInspector::App meetingAppNamed(const QString& rowName)
{
    const auto& table = MeetingApp::table();
    const auto row = std::find_if(table.begin(), table.end(), [&](const MeetingApp& app) { return app.name == rowName; });
    Q_ASSERT(row != table.end());
    const MeetingApp app = *row;
    return {app.diagnosticsName, [app](int pid) { return app.matches(processIdentity(pid)); }};
}
