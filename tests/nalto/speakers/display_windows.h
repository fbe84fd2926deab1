#pragma once
// What the window-capture and visual-source tests share: a fixture app's window as the display
// lists it, and a profile whose tile locator counts its calls.

#include "atspi_fixture_app.h"
#include "nalto/speakers/meeting_platform_profile.h"
#include "platform/screencapture/screen_capture.h"

#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <functional>
#include <optional>

// The app's window once the display lists it and `ready` holds for it; none after 20 s.
inline std::optional<platform::screencapture::Window>
listedWindow(platform::screencapture::ScreenCapture& screen, FixtureApp& app,
             const std::function<bool(const platform::screencapture::Window&)>& ready = {})
{
    const int pid = static_cast<int>(app.process().processId());
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 20000) {
        if (const auto all = screen.windows(); all.ok())
            for (const auto& w : *all)
                if (w.pid == pid && (!ready || ready(w)))
                    return w;
        QThread::msleep(50);
    }
    return std::nullopt;
}

// A profile for `platform` whose locator finds one tile without a window frame and counts its calls.
inline MeetingPlatformProfile countingProfile(Platform platform, std::atomic<int>& located)
{
    MeetingPlatformProfile profile;
    profile.platform = platform;
    profile.locateTiles = [&located] {
        ++located;
        return std::vector<LocatedTile>{{"Anna Lind", QRectF(0, 0, 200, 150), std::nullopt}};
    };
    return profile;
}
