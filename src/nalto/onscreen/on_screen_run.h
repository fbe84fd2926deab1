#pragma once
// The parts of an On-screen run that the meeting store keeps: how one attachment was read, and the
// fingerprint that tells whether the stored On screen text still matches the meeting's attachments.

#include "nalto/onscreen/on_screen_reader.h"

#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

namespace OnScreenRun {

// How one attachment was read in a run.
struct Read {
    QUuid id; // the attachment
    std::optional<OnScreenReader::Engine> engine;
    std::optional<QString> engineName;
    std::optional<OnScreenReader::Failure> failure;
    double megapixels = 0;
    int characters = 0;

    bool operator==(const Read&) const = default;
};

// SHA-256 over the sorted upper-case UUID texts joined with ",", its first 8 bytes as 16 lowercase
// hexadecimal digits; the same for any order of the input.
QString fingerprint(const QList<QUuid>& attachments);

} // namespace OnScreenRun
