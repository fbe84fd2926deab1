#pragma once
// A meeting's audio files after the recording: the two tracks as plain files for playback and
// transcription (sealed tracks are opened into Scratch copies), sealing the finished tracks, one
// short sealed voice sample per speaker of the other side, and emptying Scratch at start-up.
//
//   Sessions/{ID}/{mic,remote}.caf        plain track, from the recording until sealed
//   Sessions/{ID}/{mic,remote}.nlta       sealed track
//   Scratch/{ID}-{mic,remote}.caf         a plain copy opened from the sealed track
//   Sessions/{ID}/Samples/{hash}.nlta     sealed voice sample (WAV), hash = SHA-256 of the label,
//                                         first 12 bytes in lower-case hex
//
// Tracks are always handled mic first, then remote. The key comes from a provider that is asked
// only when a file is actually sealed, opened or checked.

#include "base/result.h"
#include "nalto/files/audio_seal.h"
#include "nalto/files/files_error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class SoundFile;

class SessionAudio {
public:
    SessionAudio() = delete;

    using Status = brisko::Status<FilesError>;
    using KeyProvider = std::function<brisko::Result<AudioSeal::Key, KeyError>()>;

    static constexpr double maxSampleSeconds = 8.0;

    struct Prepared {
        QString micURL;      // the file to read for the mic track (may not exist)
        QString remoteURL;   // the file to read for the remote track (may not exist)
        QStringList scratch; // copies made for this preparation

        // Removes the copies; failures are ignored.
        void removeScratch() const;
    };

    // A plain track wins over a sealed one; a sealed track alone is opened into Scratch. A failure
    // removes every copy made so far before it is returned.
    static brisko::Result<Prepared, FilesError> prepare(const QUuid& id, const QString& root, const KeyProvider& key);

    // One track ("mic" or "remote") open for reading in place: its plain file when there is one,
    // else its sealed file read with the key, with no clear copy anywhere. With neither file, the
    // plain file's error; the key is asked only for a sealed file.
    static brisko::Result<std::unique_ptr<SoundFile>, FilesError> openTrack(const QUuid& id, const QString& root,
                                                                            const QString& track,
                                                                            const KeyProvider& key);

    // For each track with a plain file: seals it when no sealed file exists; when one exists, keeps
    // it only if it opens with the current key and seals the plain file again otherwise. The plain
    // file is removed once a sealed copy has been verified. The first error ends the run and leaves
    // that track's plain file (and the later tracks) in place.
    static Status seal(const QUuid& session, const QString& root, const KeyProvider& key);

    // A speaker label and the span of its voice sample, in seconds from the start of the recording:
    // the speaker's longest remote turn, cut to maxSampleSeconds, as the speakers' voiceSampleSpans
    // rule gives it.
    struct Span {
        double start = 0;
        double end = 0;
    };
    using Spans = std::map<QString, Span>;

    // Rewrites the meeting's Samples folder (0700) from the remote track: one sealed WAV (0600) per
    // span. Nothing when the meeting folder is gone; an empty folder when the track is missing or
    // there are no spans. The first failure ends the run; samples written before it stay.
    static Status saveVoiceSamples(const QUuid& session, const QString& audio, const Spans& spans,
                                   const KeyProvider& key);

    static QString voiceSampleURL(const QUuid& session, const QString& label);
    static bool hasUnsealedAudio(const QUuid& session);
    // Whether either track is in the meeting's folder under `root`, plain or sealed: something for
    // a new transcription to read.
    static bool hasTracks(const QUuid& session, const QString& root);
    static bool hasVoiceSamples(const QUuid& session);

    // Removes everything directly inside Scratch but its backup-exclusion tag; failures ignored.
    static void emptyScratch();

    // The frames from start to end (seconds) mixed down to mono 16-bit, as a WAV; none when the
    // span holds no frames. Throws the file's read error.
    static brisko::Result<std::optional<QByteArray>, FilesError> sampleClip(SoundFile& file, double start, double end);

    // RIFF/WAVE, PCM, mono, 16-bit little-endian at the given rate.
    static QByteArray wav(const std::vector<int16_t>& samples, uint32_t sampleRate);
};
