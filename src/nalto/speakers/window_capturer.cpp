#include "nalto/speakers/window_capturer.h"

#include "platform/screencapture/portal_screen_cast.h"

#include <algorithm>
#include <cmath>

WindowCapturer::WindowCapturer(const MeetingPlatformProfile& profile,
                               std::shared_ptr<platform::screencapture::ScreenCapture> screen,
                               std::shared_ptr<ReaderClock> clock,
                               std::shared_ptr<platform::screencapture::ScreenCapture> shared)
    : m_apps(profile.apps), m_titleHints(profile.windowTitleHints), m_captureScale(profile.captureScale),
      m_screen(std::move(screen)), m_clock(std::move(clock)), m_shared(std::move(shared))
{
}

std::vector<WindowCapturer::Window> WindowCapturer::ownedWindows(const std::vector<AccessibilityInspector::App>& apps,
                                                                 std::vector<Window> listed)
{
    std::vector<Window> kept;
    for (Window& window : listed) {
        if (window.frame.width() <= 100 || window.frame.height() <= 60 || window.pid <= 0)
            continue;
        const bool owned = std::any_of(apps.begin(), apps.end(),
                                       [&](const AccessibilityInspector::App& app) { return app.owns(window.pid); });
        if (owned)
            kept.push_back(std::move(window));
    }
    return kept;
}

bool WindowCapturer::needsSharedWindow(const MeetingPlatformProfile& profile,
                                       platform::screencapture::ScreenCapture* screen)
{
    if (!platform::screencapture::PortalScreenCast::waylandSession())
        return false;
    if (!screen)
        return true;
    auto listed = screen->windows();
    if (!listed)
        return true;
    return ownedWindows(profile.apps, std::move(*listed)).empty();
}

brisko::Result<void, WindowCapturer::Error> WindowCapturer::refresh(bool force)
{
    const auto now = m_clock->now();
    if (!force && m_lastLookup && now - *m_lastLookup < listLifetime)
        return {};
    std::optional<brisko::Result<std::vector<Window>, Error>> listed;
    std::vector<Window> kept;
    if (m_screen) {
        listed = m_screen->windows();
        if (*listed)
            kept = ownedWindows(m_apps, std::move(**listed));
    }
    if (kept.empty() && m_shared) {
        // The meeting app shows no X window: its window is the one shared through the portal.
        auto shared = m_shared->windows();
        if (!shared)
            return brisko::fail(shared.error());
        m_windows = std::move(*shared);
        m_usesShared = true;
        m_lastLookup = now;
        return {};
    }
    if (!listed)
        return brisko::fail(Error{Error::Kind::listFailed, QStringLiteral("No display is open to list windows.")});
    if (!*listed)
        return brisko::fail(listed->error());
    m_windows = std::move(kept);
    m_usesShared = false;
    m_lastLookup = now;
    return {};
}

void WindowCapturer::forgetList()
{
    m_lastLookup.reset();
}

brisko::Result<std::optional<WindowCapturer::Window>, WindowCapturer::Error>
WindowCapturer::window(const std::optional<QRectF>& rect)
{
    if (auto refreshed = refresh(false); !refreshed)
        return brisko::fail(refreshed.error());
    if (m_usesShared) {
        if (m_windows.empty())
            return std::optional<Window>();
        Window window = m_windows.front();
        // A rectangle the accessibility tree got wrong (not finite, or beyond any screen) is ignored.
        const auto sane = [](double value) { return std::isfinite(value) && std::abs(value) < 1e6; };
        if (rect && rect->isValid() && sane(rect->x()) && sane(rect->y()) && sane(rect->width())
            && sane(rect->height()))
            window.frame = rect->toAlignedRect();
        return std::optional<Window>(std::move(window));
    }
    if (rect) {
        if (const auto match = bestMatch(m_windows, *rect))
            return std::optional<Window>(m_windows[*match]);
        if (!m_lastLookup || m_clock->now() - *m_lastLookup > missRefresh) {
            if (auto refreshed = refresh(true); !refreshed)
                return brisko::fail(refreshed.error());
            if (const auto match = bestMatch(m_windows, *rect))
                return std::optional<Window>(m_windows[*match]);
        }
    }
    if (const auto titled = largestTitled(m_windows, m_titleHints))
        return std::optional<Window>(m_windows[*titled]);
    return std::optional<Window>();
}

brisko::Result<QImage, WindowCapturer::Error> WindowCapturer::capture(const Window& window)
{
    // The window comes from the list last read: the shared window's or the display's.
    ScreenCapture* source = m_usesShared ? m_shared.get() : m_screen.get();
    if (!source)
        return brisko::fail(Error{Error::Kind::windowGone, QStringLiteral("No display is open to capture the window.")});
    return source->capture(window, captureSize(window.frame, m_captureScale));
}

QSize WindowCapturer::captureSize(const QRect& frame, double scale)
{
    const auto side = [scale](int points) {
        const double scaled = std::trunc(points * scale);
        return scaled >= 1 ? static_cast<int>(std::min(scaled, 65535.0)) : 1;
    };
    return {side(frame.width()), side(frame.height())};
}

std::optional<size_t> WindowCapturer::bestMatch(const std::vector<Window>& windows, const QRectF& rect)
{
    std::optional<size_t> best;
    double bestDistance = 0;
    for (size_t i = 0; i < windows.size(); ++i) {
        const QRect& f = windows[i].frame;
        if (std::abs(f.x() - rect.x()) > matchTolerance || std::abs(f.y() - rect.y()) > matchTolerance
            || std::abs(f.width() - rect.width()) > matchTolerance
            || std::abs(f.height() - rect.height()) > matchTolerance)
            continue;
        const double distance = std::abs(f.width() - rect.width()) + std::abs(f.height() - rect.height());
        if (!best || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

std::optional<size_t> WindowCapturer::largestTitled(const std::vector<Window>& windows, const QStringList& hints)
{
    std::optional<size_t> best;
    qint64 bestArea = 0;
    for (size_t i = 0; i < windows.size(); ++i) {
        const auto& title = windows[i].title;
        if (!title || !std::any_of(hints.begin(), hints.end(), [&](const QString& hint) {
                return title->contains(hint, Qt::CaseSensitive);
            }))
            continue;
        const qint64 area = qint64(windows[i].frame.width()) * windows[i].frame.height();
        if (!best || area > bestArea) {
            best = i;
            bestArea = area;
        }
    }
    return best;
}
