#pragma once
// A live reader of who is speaking in a meeting window, and the rule that picks one for a recording.

#include "nalto/model/meeting_platform.h"
#include "nalto/speakers/speaker_activity.h"

#include <QDateTime>
#include <QSet>
#include <QString>

#include <functional>

// Started once, stopped once. The callbacks run on the source's own worker thread, one at a time and
// never both at once; no receiver may count on a particular thread. `onActivity` gets one change each
// (its `at` counted from `since`); `onRoster` gets every participant name seen so far, whenever that
// set grew. A cycle under way when stop() is called may still deliver; later ones do not run.
class SpeakerActivitySource {
public:
    using ActivityCallback = std::function<void(const SpeakerActivity&)>;
    using RosterCallback = std::function<void(const QSet<QString>&)>;

    virtual ~SpeakerActivitySource() = default;

    virtual void start(const QDateTime& since, ActivityCallback onActivity, RosterCallback onRoster) = 0;
    virtual void stop() = 0;

protected:
    SpeakerActivitySource() = default;
    SpeakerActivitySource(const SpeakerActivitySource&) = default;
    SpeakerActivitySource& operator=(const SpeakerActivitySource&) = default;
};

// Which reader a recording starts.
enum class SpeakerReader {
    none,
    visual,      // scores the speaking highlight of video tiles in captured frames
    slackHuddle, // reads the huddle through the accessibility tree
    zoom,        // reads Zoom's tiles through the accessibility tree
    tileRoster,  // reads Meet's tiles for the roster only
};

struct SpeakerReaderChoice {
    SpeakerReader reader = SpeakerReader::none;
    // The platform whose window profile the reader uses: the meeting's own for the visual reader,
    // Meet for the roster reader; none for the others.
    std::optional<Platform> profile;

    friend bool operator==(const SpeakerReaderChoice&, const SpeakerReaderChoice&) = default;
};

// Nothing while the "speakerNames" setting is off; the visual reader when "visualSpeakers" is on,
// screen capture is allowed and the platform has a window profile (Zoom and Meet do); otherwise the
// platform's own reader, and none for an unknown platform.
SpeakerReaderChoice chooseSpeakerReader(Platform platform, bool speakerNames, bool visualSpeakers,
                                        bool screenCaptureAllowed);
