#include "nalto/capture/mic_health.h"

#include "nalto/calendar/time_format.h"

double MicHealth::record(double at, double duration, float peak)
{
    if (peak >= 0.001f)
        audible += duration;
    double gap = at - startedAt - written;
    if (!(gap > 0.5))
        gap = 0;
    written += gap + duration;
    missing += gap;
    if (peak > 0) {
        signal += duration;
        lastSignalAt = at + duration;
    } else {
        // Exactly zero, or not a number: nothing was heard.
        missing += duration;
    }
    return gap;
}

std::optional<QString> MicHealth::warning(double now) const
{
    if (!(signal > 0))
        return QStringLiteral(
            "Your microphone picked up no audio, so this transcript has no \u201CMe\u201D lines. Check that Nalto "
            "has Microphone access in your system\u2019s privacy settings.");
    const double tail = now - startedAt - written;
    const double total = tail >= 0 ? missing + tail : missing;
    if (total >= 10.0)
        return QStringLiteral("Your microphone picked up nothing for ") + formatDuration(total) +
               QStringLiteral(" of this call; anything you said then is missing from the transcript.");
    return std::nullopt;
}
