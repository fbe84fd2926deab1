#pragma once
// The speaker source that looks at the meeting window: twice a second it locates the participant
// tiles through the profile, captures each meeting window once, scores every tile's border band for
// the platform's speaking highlight, and reports who started and stopped speaking, and the roster of
// the tiles seen. Capture and scoring run on the source's worker thread (see PolledSource), never on
// the main thread.
//
// There is no hysteresis: a name speaks in exactly the cycles whose frame shows its highlight at or
// above the profile's threshold. A cycle whose window list or capture failed counts as one where
// nobody speaks; the failure is logged on the 1st, 60th, 120th … failure in a row, and a failed
// capture makes the next lookup read the window list again.

#include "nalto/speakers/polled_source.h"
#include "nalto/speakers/window_capturer.h"
#include "platform/screencapture/portal_screen_cast.h"

#include <optional>
#include <utility>
#include <vector>

class VisualSpeakerSource final : public PolledSource {
public:
    // A cycle every 0.5 s; a cycle that ran longer is followed by a pause of 0.05 s.
    static constexpr std::chrono::milliseconds cycle{500};
    static constexpr std::chrono::milliseconds shortestPause{50};
    // Every how many failures in a row one is logged (and the first).
    static constexpr int failureLogEvery = 60;

    // `shared` is the window shared through the desktop portal (the kept grant), used where the
    // display lists no meeting window (see WindowCapturer). Without a display to capture and without a
    // shared window (both none), start() logs that and the source stays silent.
    VisualSpeakerSource(MeetingPlatformProfile profile,
                        std::shared_ptr<platform::screencapture::ScreenCapture> screen =
                            platform::screencapture::ScreenCapture::open(),
                        std::shared_ptr<ReaderClock> clock = systemReaderClock(),
                        std::shared_ptr<platform::screencapture::ScreenCapture> shared =
                            platform::screencapture::PortalScreenCast::kept());

    void start(const QDateTime& since, ActivityCallback onActivity, RosterCallback onRoster) override;

    // Whether the meeting's windows can be captured, for the choice of reader: a display opens, or a
    // window shared through the desktop portal is kept. Where the meeting can only be shared through
    // the portal (WindowCapturer::needsSharedWindow) and no grant is kept, the desktop asks the user
    // to pick the window first. Call it once when the reader is chosen, on the main thread.
    static QCoro::Task<bool> prepareCapture(MeetingPlatformProfile profile);

    // The tiles grouped by their window rectangle (tiles without one form a group of their own):
    // groups in the order of their first tile, tiles in their order within a group.
    using WindowGroup = std::pair<std::optional<QRectF>, std::vector<LocatedTile>>;
    static std::vector<WindowGroup> groupByWindow(const std::vector<LocatedTile>& tiles);

    // The names of the tiles that show the highlight in this moment's frames of their windows.
    static brisko::Result<QSet<QString>, WindowCapturer::Error>
    speakingNames(const std::vector<LocatedTile>& tiles, WindowCapturer& capturer, const MeetingPlatformProfile& profile);

protected:
    Work makeWork() override;

private:
    MeetingPlatformProfile m_profile;
    std::shared_ptr<platform::screencapture::ScreenCapture> m_screen;
    std::shared_ptr<platform::screencapture::ScreenCapture> m_shared;
};
