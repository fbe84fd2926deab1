#pragma once
// An audio file open for reading (CAF, WAV and the other formats libsndfile reads), as float
// samples interleaved by frame: a plain file, a sealed one read in place with the recordings key, or
// a file's bytes in memory (nothing clear is written to disk).

#include "base/result.h"
#include "nalto/files/audio_seal.h"
#include "nalto/files/files_error.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <span>
#include <vector>

struct SF_INFO;

class SoundFile {
public:
    ~SoundFile();
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;

    // A missing or unopenable file is the file system's error; a file that is not audio is
    // SoundError::unreadable, and one whose audio is cut or malformed SoundError::damaged.
    static brisko::Result<std::unique_ptr<SoundFile>, FilesError> open(const QString& path);
    // The same for a sealed file; the sealed format's errors come first.
    static brisko::Result<std::unique_ptr<SoundFile>, FilesError> openSealed(const QString& path,
                                                                             const AudioSeal::Key& key);

    // The same for a whole file's bytes held in memory, read where they are; `name` stands for the
    // path in errors. When asked, the decoder's own message for bytes it cannot read.
    static brisko::Result<std::unique_ptr<SoundFile>, FilesError> openData(const QByteArray& bytes, const QString& name,
                                                                           QString* decoderMessage = nullptr);

    // Writes frames of float samples, interleaved by frame, as a new CAF file readable by its owner
    // only (0600): into "<path>.partial" first, renamed into place once complete. Nothing is left
    // at either path when writing fails.
    static brisko::Status<FilesError> writeCaf(const QString& path, double sampleRate, int channels,
                                               std::span<const float> samples);

    const QString& path() const { return m_path; }
    double sampleRate() const { return m_sampleRate; }
    int channels() const { return m_channels; }
    qint64 frames() const { return m_frames; }

    // Reads up to `count` frames from `first` on; fewer at the end of the file.
    brisko::Result<std::vector<float>, FilesError> read(qint64 first, qint64 count);
    // Reads up to into.size() / channels() whole frames from `first` on into `into`; returns the
    // frames read, fewer only at the end of the file.
    brisko::Result<qint64, FilesError> read(qint64 first, std::span<float> into);

private:
    SoundFile() = default;
    struct Handle;
    static std::unique_ptr<SoundFile> opened(std::unique_ptr<Handle> handle, const SF_INFO& info,
                                             const QString& path);
    std::unique_ptr<Handle> m_handle;
    QString m_path;
    double m_sampleRate = 0;
    int m_channels = 0;
    qint64 m_frames = 0;
};
