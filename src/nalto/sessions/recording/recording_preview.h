#pragma once
// The live preview of a recording: which language it shows, which it detects among, the names and
// terms it repairs its lines with, and its place on the recorder's tee. Main thread.

#include "nalto/live/live_preview.h"
#include "nalto/model/transcription_locale.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class AudioTee;
class MeetingSession;

namespace platform {
class UserDefaults;
}

namespace RecordingPreview {

// The user's languages, as the recording side holds them.
struct Languages {
    std::vector<TranscriptionLocale> enabled;
    TranscriptionLocale usual = TranscriptionLocale::enUS;
};

struct Plan {
    TranscriptionLocale language = TranscriptionLocale::enUS; // shown first, never automatic
    Locale locale;                                            // the language in the user's region
    // Only for a meeting held in "auto": the enabled languages with `language` first, at most three.
    std::vector<TranscriptionLocale> candidates;

    bool detecting() const { return candidates.size() >= 2; }
};

// The meeting's own language unless it is automatic, else the first enabled language with the usual
// one first, else English; none when that language has no engine locale in `region`.
std::optional<Plan> plan(TranscriptionLocale meetingLanguage, const Languages& languages,
                         const std::optional<QString>& region);

// The region of the system locale ("DE"), none when it names no territory.
std::optional<QString> systemRegion();

// The user's own names: the system's full user name, then the app's user name.
QStringList ownNames(const platform::UserDefaults& defaults);

// The meeting's attendees and participants as they are now, and the user's dictionary read from the
// "glossary" setting at each use.
std::shared_ptr<LiveDictionary> dictionary(const MeetingSession& meeting, platform::UserDefaults& defaults);

struct Environment {
    LivePreview::MakeLanguage makeLanguage;
    std::optional<QString> region;
    std::shared_ptr<DetectorClock> clock = std::make_shared<SteadyDetectorClock>();
};

// The preview of a meeting that is about to record, already on `tee` so that it gets every buffer of
// both tracks from the first one; none when live transcription is off or the language has no locale.
// Logs "Session <id> live preview in <language>[, detecting]".
std::shared_ptr<LivePreview> make(const MeetingSession& meeting, AudioTee& tee, bool liveTranscription,
                                  const Languages& languages, platform::UserDefaults& defaults,
                                  Environment environment);

} // namespace RecordingPreview
