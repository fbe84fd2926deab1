#pragma once
// The two failures every transcriber reports alike: a language it cannot handle on this computer, and
// a recording without audio. The capture side uses `noAudio` too: a microphone that offers no usable
// format gives the same sentence as a recording without audio.

#include "nalto/model/locale.h"

#include <QString>

struct TranscriberError {
    enum class Case { unsupportedLocale, noAudio };
    Case kase = Case::noAudio;
    Locale locale; // the locale asked for, for Case::unsupportedLocale

    static TranscriberError unsupportedLocale(const Locale& locale) { return {Case::unsupportedLocale, locale}; }
    static TranscriberError noAudio() { return {Case::noAudio, {}}; }

    // "On-device transcription does not support de-AT on this computer." (the locale's identifier as
    // it is) or "The meeting audio is empty."
    QString description() const;
    friend bool operator==(const TranscriberError&, const TranscriberError&) = default;
};
