#pragma once
// The menu-bar panel's words, chosen from what the recording coordinator reports: the status header's
// title, detail and tooltip, the capture warning, the background-work line, the permission notice,
// the language menu and the chat message. Pure functions, main thread or any.

#include "nalto/model/recording_phase.h"
#include "nalto/model/transcription_locale.h"

#include <QString>

#include <optional>
#include <vector>

namespace nalto::ui {

// What the status header is made from: the coordinator's fields and whether the app may read other
// windows' accessibility trees now.
struct StatusInputs {
    RecordingPhase phase;
    bool isPaused = false;
    bool autoRecordEnabled = true;
    bool micStalled = false;
    bool remoteSilent = false;
    bool speakersNeedAccessibility = false;
    bool accessibilityTrusted = true;
    std::optional<QString> captureDescription;
};

// "Ready", "Paused", "Transcribing" or "Transcription could not start".
QString statusTitle(const StatusInputs& in);
// The line that says more: the failure's message, the idle hint, a pause or a capture warning, else
// the capture description (none when there is none).
std::optional<QString> statusDetail(const StatusInputs& in);
// Recording, not paused, and the microphone stalled, the other side silent, or speakers cannot be named.
bool hasCaptureWarning(const StatusInputs& in);
// The capture description beside the title while recording runs without a warning; else none.
std::optional<QString> inlineCaptureNote(const StatusInputs& in);
// The idle header's tooltip.
QString idleToolTip(bool autoRecordEnabled);

// "Finishing 1 transcript in the background. …" or the plural with the count, for a queue of at least one:
// the dashboard's count line with the rest of the sentence.
QString backgroundWorkText(qsizetype queued);

// Which permission the notice asks for, if any: accessibility first, then screen recording.
enum class PermissionNotice { none, accessibility, screenRecording };
PermissionNotice permissionNotice(bool speakerNamesEnabled, bool visualSpeakersEnabled, bool accessibilityTrusted,
                                  bool screenCaptureAllowed);
QString permissionNoticeText(PermissionNotice notice);
// The panel's line while no speech model is on the computer and none can be fetched.
QString speechModelNoticeText();

// The language menu's options: the enabled languages, with "Auto" first when there are two or more.
std::vector<TranscriptionLocale> languageOptions(const std::vector<TranscriptionLocale>& enabled);
// "Language: Auto", the menu button's accessible name.
QString languageAccessibleName(TranscriptionLocale selected);

// The one message for the call's chat that says the user is transcribing.
QString chatMessage();
// The tooltip of "Copy Message": the page's address without its scheme.
QString copyMessageToolTip();

} // namespace nalto::ui
