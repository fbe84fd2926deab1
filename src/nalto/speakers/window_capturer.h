#pragma once
// Finds the window that shows a meeting and captures single frames of it, for the visual speaker
// source. It keeps a list of the meeting app's windows so that the display's window list is read at
// most every 5 s in steady state (at most once a second while lookups miss, and at once after a
// failed capture). Used by one thread at a time: the source's worker.
//
// Under Wayland a meeting app may run as a native Wayland window, which the display's list never
// holds. With a window shared through the desktop portal (`shared`), a list without any of the
// meeting app's windows falls back to that one window: it stands for every tile group, and takes the
// group's window rectangle as its frame, so tiles are placed relative to the window they lie in (the
// accessibility frames of a Wayland window are relative to it). A lost grant fails the list read.

#include "nalto/speakers/meeting_platform_profile.h"
#include "nalto/speakers/polled_source.h"
#include "platform/screencapture/screen_capture.h"

#include <QImage>
#include <QRectF>
#include <QSize>

#include <memory>
#include <optional>
#include <vector>

class WindowCapturer {
public:
    using Window = platform::screencapture::Window;
    using Error = platform::screencapture::Error;
    using ScreenCapture = platform::screencapture::ScreenCapture;

    // A list younger than this is used as it is.
    static constexpr std::chrono::seconds listLifetime{5};
    // After a lookup missed, a list older than this is read again.
    static constexpr std::chrono::seconds missRefresh{1};
    // How far a window's frame may lie from a tile's window rectangle in each of x, y, width, height.
    static constexpr double matchTolerance = 2.0;

    // `screen` is the display (none without one); `shared` the window shared through the portal, if any.
    WindowCapturer(const MeetingPlatformProfile& profile, std::shared_ptr<platform::screencapture::ScreenCapture> screen,
                   std::shared_ptr<ReaderClock> clock,
                   std::shared_ptr<platform::screencapture::ScreenCapture> shared = nullptr);

    // The window for a tile's window rectangle: the closest match within the tolerance, else the
    // largest window whose title holds one of the profile's hints (also when no rectangle is given);
    // none when neither exists. Fails when the window list cannot be read.
    brisko::Result<std::optional<Window>, Error> window(const std::optional<QRectF>& rect);
    // One frame of the window at the profile's capture scale.
    brisko::Result<QImage, Error> capture(const Window& window);
    // Reads the window list when forced or when it is older than `listLifetime`: the meeting app's
    // windows larger than 100 × 60, in the display's order. A failed read keeps the list as it was.
    brisko::Result<void, Error> refresh(bool force);
    // The next lookup reads the window list again.
    void forgetList();

    const std::vector<Window>& windows() const { return m_windows; }
    // Whether the list is the shared window's rather than the display's.
    bool usesSharedWindow() const { return m_usesShared; }

    // Whether the user should be asked to share the meeting window through the portal: a Wayland
    // session whose display (none, or XWayland's) lists no window of the meeting app.
    static bool needsSharedWindow(const MeetingPlatformProfile& profile, platform::screencapture::ScreenCapture* screen);

    // The frame size asked for a window: each side times the scale, truncated, at least 1.
    static QSize captureSize(const QRect& frame, double scale);
    // The index of the window closest in size to `rect` among those within the tolerance; on equal
    // distance the earlier one.
    static std::optional<size_t> bestMatch(const std::vector<Window>& windows, const QRectF& rect);
    // The index of the largest window whose title holds one of the hints (case-sensitive); on equal
    // areas the earlier one.
    static std::optional<size_t> largestTitled(const std::vector<Window>& windows, const QStringList& hints);

private:
    // The windows of `apps` larger than 100 × 60 among those listed.
    static std::vector<Window> ownedWindows(const std::vector<AccessibilityInspector::App>& apps,
                                            std::vector<Window> listed);

    std::vector<AccessibilityInspector::App> m_apps;
    QStringList m_titleHints;
    double m_captureScale;
    std::shared_ptr<platform::screencapture::ScreenCapture> m_screen;
    std::shared_ptr<ReaderClock> m_clock;
    std::shared_ptr<platform::screencapture::ScreenCapture> m_shared;
    bool m_usesShared = false;
    std::vector<Window> m_windows;
    std::optional<ReaderClock::TimePoint> m_lastLookup; // none: never read, or forgotten
};
