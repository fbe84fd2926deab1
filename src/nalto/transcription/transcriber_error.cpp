#include "nalto/transcription/transcriber_error.h"

QString TranscriberError::description() const
{
    switch (kase) {
    case Case::unsupportedLocale:
        return QStringLiteral("On-device transcription does not support ") + locale.identifier()
               + QStringLiteral(" on this computer.");
    case Case::noAudio:
        return QStringLiteral("The meeting audio is empty.");
    }
    return {};
}
