#include "nalto/transcription/transcriber_error.h"

QString transcriberErrorMessage(TranscriberError error, const QString& locale)
{
    switch (error) {
    case TranscriberError::UnsupportedLocale:
        return QStringLiteral("Transcription isn't available for %1.").arg(locale);
    case TranscriberError::NoAudio:
        return QStringLiteral("The meeting audio is empty.");
    }
    return {};
}
