#pragma once
// An audio file open for reading (CAF, WAV and the other formats libsndfile reads), as float
// samples interleaved by frame.

#include "base/result.h"
#include "nalto/files/files_error.h"

#include <QString>

#include <memory>
#include <vector>

class SoundFile {
public:
    ~SoundFile();
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;

    static brisko::Result<std::unique_ptr<SoundFile>, FilesError> open(const QString& path);

    const QString& path() const { return m_path; }
    double sampleRate() const { return m_sampleRate; }
    int channels() const { return m_channels; }
    qint64 frames() const { return m_frames; }

    // Reads up to `count` frames from `first` on; fewer at the end of the file.
    brisko::Result<std::vector<float>, FilesError> read(qint64 first, qint64 count);

private:
    SoundFile() = default;
    struct Handle;
    std::unique_ptr<Handle> m_handle;
    QString m_path;
    double m_sampleRate = 0;
    int m_channels = 0;
    qint64 m_frames = 0;
};
