#pragma once
// The speaker reader of a recording: the choice of reader for the call's platform and the user's
// settings, whether the app lacks the accessibility bus all readers need, and the start of the reader
// with the recording's handlers. Main thread.

#include "nalto/model/meeting_platform.h"
#include "nalto/speakers/speaker_activity_source.h"

#include <QDateTime>

#include <functional>
#include <memory>
#include <optional>

class AccessibilityTree;

namespace SpeakerReading {

struct Settings {
    bool speakerNames = true;
    bool visualSpeakers = false;
};

struct Environment {
    // Whether captured frames of other windows may be read; asks nobody.
    std::function<bool()> screenCaptureAllowed;
    // Whether the accessibility bus answers.
    std::function<bool()> accessibilityTrusted;
    // The reader of a choice; none when it cannot be made here.
    std::function<std::unique_ptr<SpeakerActivitySource>(const SpeakerReaderChoice&)> makeReader;
    // Asks, without waiting, for what capturing the platform's meeting window needs: where only the
    // desktop's window sharing can show it and no grant is kept, the desktop's dialog. The answer counts
    // from the next choice on. Called on the main thread with each choice while visual reading is on.
    std::function<void(Platform)> prepareCapture;
};

struct Started {
    std::unique_ptr<SpeakerActivitySource> source; // none when no reader suits the call
    // The new value of the accessibility warning; none leaves it as it is.
    std::optional<bool> needsAccessibility;
};

// Chooses and starts the reader (its `at` counted from `since`). A reader is started even without the
// accessibility bus; it then reports nothing, and the error "Accessibility not granted; speakers won't
// be named on this <platform> call" is logged. Nothing is chosen, and the warning stays, with speaker
// names off or on a call of no known platform; without a reader maker nothing is started.
Started start(Platform platform, const QDateTime& since, const Settings& settings, const Environment& environment,
              SpeakerActivitySource::ActivityCallback onActivity, SpeakerActivitySource::RosterCallback onRoster);

// The readers over the accessibility bus, which is also what `accessibilityTrusted` asks (it waits for
// the bus: call it off the main thread). Screen capture is allowed while the display opens or a shared
// window is kept (it connects to the display: call it off the main thread too); the window-sharing
// dialog is asked for once at a time.
Environment busEnvironment();

// The app's readers over `tree`; the visual reader captures the display and a kept shared window.
std::unique_ptr<SpeakerActivitySource> makeReader(const SpeakerReaderChoice& choice,
                                                  std::shared_ptr<AccessibilityTree> tree);

} // namespace SpeakerReading
