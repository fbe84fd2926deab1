#include "nalto/files/sound_file.h"

#include "nalto/files/file_ops.h"

#include <QFile>

#include <sndfile.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

struct SoundFile::Handle {
    SNDFILE* file = nullptr;
    ~Handle()
    {
        if (file)
            sf_close(file);
    }
};

SoundFile::~SoundFile() = default;

brisko::Result<std::unique_ptr<SoundFile>, FilesError> SoundFile::open(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return brisko::fail(FileOps::lastError(QStringLiteral("opened"), path));
    SF_INFO info{};
    SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    if (!file) {
        ::close(fd);
        // Not audio libsndfile can read: the file is there but unreadable as sound.
        return brisko::fail(FileError{QStringLiteral("opened"), path, EINVAL});
    }
    std::unique_ptr<SoundFile> sound(new SoundFile);
    sound->m_handle = std::make_unique<Handle>();
    sound->m_handle->file = file;
    sound->m_path = path;
    sound->m_sampleRate = info.samplerate;
    sound->m_channels = info.channels;
    sound->m_frames = info.frames;
    return sound;
}

brisko::Result<std::vector<float>, FilesError> SoundFile::read(qint64 first, qint64 count)
{
    if (sf_seek(m_handle->file, first, SEEK_SET) < 0)
        return brisko::fail(FileError{QStringLiteral("read"), m_path, EIO});
    std::vector<float> samples(static_cast<size_t>(count) * static_cast<size_t>(m_channels));
    const sf_count_t got = sf_readf_float(m_handle->file, samples.data(), count);
    if (got < 0 || (got < count && sf_error(m_handle->file) != SF_ERR_NO_ERROR))
        return brisko::fail(FileError{QStringLiteral("read"), m_path, EIO});
    samples.resize(static_cast<size_t>(got) * static_cast<size_t>(m_channels));
    return samples;
}
