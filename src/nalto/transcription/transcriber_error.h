#pragma once
// Failures of a file transcriber. The capture side uses `noAudio` too: a microphone that offers no
// usable format gives the same sentence as a recording without audio.

#include <QString>

enum class TranscriberError { UnsupportedLocale, NoAudio };

QString transcriberErrorMessage(TranscriberError error, const QString& locale = {});
