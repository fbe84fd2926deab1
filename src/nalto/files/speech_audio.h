#pragma once
// A recorded file as the speech engines take it: 16 kHz mono float. Channels are averaged and the
// result resampled with libsoxr (high quality), a block of the source at a time, so a long
// recording never sits in memory at its own rate. Audio already at 16 kHz mono passes through
// unchanged, sample for sample.
//
// A span of `n` source frames at rate `r` gives exactly round(n × 16000 / r) samples.

#include "base/result.h"
#include "nalto/files/files_error.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <vector>

class SoundFile;

class SpeechAudio {
public:
    SpeechAudio() = delete;

    static constexpr double sampleRate = 16000;
    // Source frames read at a time.
    static constexpr qint64 blockFrames = 65536;

    // A span of the file in seconds from its start, cut to the file: what lies before its start
    // or after its end is left out.
    struct Range {
        double start = 0;
        double duration = std::numeric_limits<double>::infinity();
    };

    // round(frames × 16000 / rate).
    static qint64 outputLength(qint64 frames, double rate);

    // Hands the 16 kHz samples of the range to `sink` in order, a block at a time.
    using Sink = std::function<void(std::span<const float> samples)>;
    static brisko::Status<FilesError> stream(SoundFile& file, const Range& range, const Sink& sink);

    // The range (or the whole file) as one buffer.
    static brisko::Result<std::vector<float>, FilesError> read(SoundFile& file, const Range& range);
    static brisko::Result<std::vector<float>, FilesError> read(SoundFile& file);
    // The same for a plain file at `path`.
    static brisko::Result<std::vector<float>, FilesError> read(const QString& path, const Range& range);
    static brisko::Result<std::vector<float>, FilesError> read(const QString& path);
};
