#pragma once
// What of one finished meeting is searchable, in the form search results show it: the turns with
// speaker renames applied and short same-speaker fragments joined, and the plain lines of the summary
// and the on-screen notes (still carrying "@ME": the user's name goes in when rows are written, so a
// new name leaves documents and their stamps unchanged). The stamp, a SHA-256 over every field,
// tells cheaply whether a meeting's indexed rows are current.

#include "nalto/model/audio_track.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>
#include <vector>

struct SearchDocument {
    struct Turn {
        QString speaker;
        AudioTrack track = AudioTrack::Remote;
        double start = 0; // seconds from the start of the recording
        QString text;
        bool operator==(const Turn&) const = default;
    };
    struct Screen {
        QString text;
        std::optional<double> start; // absent when the note has no time
        bool operator==(const Screen&) const = default;
    };

    QUuid id;
    QDateTime startedAt;
    std::vector<Turn> turns;
    QStringList summary;
    std::vector<Screen> screens;

    bool operator==(const SearchDocument&) const = default;

    // 64 lowercase hexadecimal digits; equal documents give equal stamps.
    QString stamp() const;
};

// Seconds since 2001-01-01 00:00:00 UTC, the time base of the index file, and back.
double referenceSeconds(const QDateTime& moment);
QDateTime fromReferenceSeconds(double seconds);

// The shortest decimal text that reads back as the same double, always with a fraction or an
// exponent: 1.0, 12.5, 3600.0.
QString numberText(double value);
