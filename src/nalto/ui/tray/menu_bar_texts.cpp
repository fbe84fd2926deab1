#include "nalto/ui/tray/menu_bar_texts.h"

#include "nalto/ui/kit/count_texts.h"
#include "nalto/system/permission_help.h"

#include <QUrl>

namespace nalto::ui {

QString statusTitle(const StatusInputs& in)
{
    switch (in.phase.kind()) {
    case RecordingPhase::Kind::idle:
        return QStringLiteral("Ready");
    case RecordingPhase::Kind::recording:
        return in.isPaused ? QStringLiteral("Paused") : QStringLiteral("Transcribing");
    case RecordingPhase::Kind::failed:
        break;
    }
    return QStringLiteral("Transcription could not start");
}

std::optional<QString> statusDetail(const StatusInputs& in)
{
    if (in.phase.isFailed())
        return in.phase.message();
    if (in.phase.isIdle())
        return in.autoRecordEnabled ? QStringLiteral("starts with your next call")
                                    : QStringLiteral("start before the meeting begins");
    if (in.isPaused)
        return QStringLiteral("Nothing is captured until you resume.");
    if (in.micStalled)
        return QStringLiteral("Your microphone is not delivering audio; reconnecting…");
    if (in.remoteSilent)
        return QStringLiteral("Nalto hasn't heard anyone else in this call yet. If others are speaking, their side "
                              "isn't being captured.");
    if (in.speakersNeedAccessibility && !in.accessibilityTrusted)
        return QStringLiteral("Speakers won't be named: Nalto doesn't have Accessibility access.");
    return in.captureDescription;
}

bool hasCaptureWarning(const StatusInputs& in)
{
    return in.phase.isRecording() && !in.isPaused &&
           (in.micStalled || in.remoteSilent || (in.speakersNeedAccessibility && !in.accessibilityTrusted));
}

std::optional<QString> inlineCaptureNote(const StatusInputs& in)
{
    if (in.phase.isRecording() && !in.isPaused && !hasCaptureWarning(in))
        return in.captureDescription;
    return std::nullopt;
}

QString idleToolTip(bool autoRecordEnabled)
{
    return autoRecordEnabled ? QStringLiteral("Transcription starts when a meeting app opens your microphone.")
                             : QStringLiteral("Automatic start is off in Settings → Transcription.");
}

QString backgroundWorkText(qsizetype queued)
{
    return ui::processingCountText(static_cast<int>(queued)).value_or(QString()) +
           QStringLiteral(" in the background. You can start another.");
}

PermissionNotice permissionNotice(bool speakerNamesEnabled, bool visualSpeakersEnabled, bool accessibilityTrusted,
                                  bool screenCaptureAllowed)
{
    if (speakerNamesEnabled && !accessibilityTrusted)
        return PermissionNotice::accessibility;
    if (speakerNamesEnabled && visualSpeakersEnabled && !screenCaptureAllowed)
        return PermissionNotice::screenRecording;
    return PermissionNotice::none;
}

QString permissionNoticeText(PermissionNotice notice)
{
    switch (notice) {
    case PermissionNotice::accessibility:
        return QStringLiteral("Speaker names are off: Nalto needs Accessibility access.");
    case PermissionNotice::screenRecording:
        return QStringLiteral("Detecting who is speaking on screen is off: Nalto needs Screen Recording access.");
    case PermissionNotice::none:
        break;
    }
    return {};
}

QString speechModelNoticeText()
{
    return QStringLiteral("The speech model isn't on this computer and can't be downloaded now, so a recording "
                          "can't be transcribed. Connect to the internet first.");
}

std::vector<TranscriptionLocale> languageOptions(const std::vector<TranscriptionLocale>& enabled)
{
    std::vector<TranscriptionLocale> options;
    if (enabled.size() >= 2)
        options.push_back(TranscriptionLocale::automatic);
    options.insert(options.end(), enabled.begin(), enabled.end());
    return options;
}

QString languageAccessibleName(TranscriptionLocale selected)
{
    return QStringLiteral("Language: ") + languageName(selected);
}

QString chatMessage()
{
    // Worded to hold in every setting: with the remote connector on, AI apps in the cloud may read the
    // transcript, so the message promises only what stays true, that the audio never leaves.
    static const QString message =
        QStringLiteral("Heads-up: I'm transcribing this call with Nalto, only on my computer: no bot joins and "
                       "the audio never leaves it. How it works: ") +
        recordingPageURL();
    return message;
}

QString copyMessageToolTip()
{
    const QUrl page(recordingPageURL());
    const QString withoutScheme = page.toString(QUrl::RemoveScheme).mid(2); // drops the "//" too
    return QStringLiteral("Copy a message for the call's chat, with a link to ") + withoutScheme +
           QStringLiteral(". Others on the call can't see that Nalto is transcribing.");
}

} // namespace nalto::ui
