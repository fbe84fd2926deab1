#include "nalto/files/sound_file.h"

#include "nalto/files/file_ops.h"
#include "platform/posix/file_io.h"
#include "platform/posix/atomic_file.h"

#include <QFile>

#include <sndfile.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

struct SoundFile::Handle {
    SNDFILE* file = nullptr;
    // A sealed file's plaintext, read through libsndfile's virtual I/O, and the first failure
    // met there (libsndfile only sees a short read).
    std::unique_ptr<AudioSeal::Reader> sealed;
    sf_count_t position = 0;
    std::optional<FilesError> sealedError;
    ~Handle()
    {
        if (file)
            sf_close(file);
    }

    static sf_count_t length(void* user) { return static_cast<Handle*>(user)->sealed->size(); }

    static sf_count_t seek(sf_count_t offset, int whence, void* user)
    {
        auto* h = static_cast<Handle*>(user);
        const sf_count_t base = whence == SEEK_CUR ? h->position : whence == SEEK_END ? h->sealed->size() : 0;
        if (base + offset < 0)
            return -1;
        h->position = base + offset;
        return h->position;
    }

    static sf_count_t read(void* out, sf_count_t count, void* user)
    {
        auto* h = static_cast<Handle*>(user);
        const auto got = h->sealed->read(h->position, static_cast<char*>(out), count);
        if (!got) {
            if (!h->sealedError)
                h->sealedError = got.error();
            return 0;
        }
        h->position += *got;
        return *got;
    }

    static sf_count_t write(const void*, sf_count_t, void*) { return 0; }
    static sf_count_t tell(void* user) { return static_cast<Handle*>(user)->position; }

    // A whole file's bytes held in memory.
    QByteArray bytes;
    static sf_count_t bytesLength(void* user) { return static_cast<Handle*>(user)->bytes.size(); }
    static sf_count_t bytesSeek(sf_count_t offset, int whence, void* user)
    {
        auto* h = static_cast<Handle*>(user);
        const sf_count_t base = whence == SEEK_CUR ? h->position : whence == SEEK_END ? h->bytes.size() : 0;
        if (base + offset < 0)
            return -1;
        h->position = base + offset;
        return h->position;
    }
    static sf_count_t bytesRead(void* out, sf_count_t count, void* user)
    {
        auto* h = static_cast<Handle*>(user);
        const sf_count_t size = h->bytes.size();
        const sf_count_t n = h->position >= size ? 0 : std::min(count, size - h->position);
        if (n > 0)
            std::memcpy(out, h->bytes.constData() + h->position, size_t(n));
        h->position += n;
        return n;
    }
};

namespace {

// Why libsndfile refused to open a file that is there.
FilesError openFailure(const QString& path)
{
    if (sf_error(nullptr) == SF_ERR_MALFORMED_FILE)
        return SoundError::damaged(path);
    return SoundError::unreadable(path);
}

} // namespace

SoundFile::~SoundFile() = default;

brisko::Result<std::unique_ptr<SoundFile>, FilesError> SoundFile::open(const QString& path)
{
    platform::posix::FileHandle fd(platform::posix::openForReading(path));
    if (!fd.isOpen())
        return brisko::fail(FileOps::lastError(QStringLiteral("opened"), path));
    auto handle = std::make_unique<Handle>();
    SF_INFO info{};
    handle->file = sf_open_fd(fd.get(), SFM_READ, &info, SF_TRUE);
    if (!handle->file)
        return brisko::fail(openFailure(path));
    fd.release(); // the sound file closes it
    return opened(std::move(handle), info, path);
}

brisko::Status<FilesError> SoundFile::writeCaf(const QString& path, double sampleRate, int channels,
                                               std::span<const float> samples)
{
    const QString partial = platform::posix::partialPath(path);
    const int fd = platform::posix::createForWriting(partial, 0600, platform::posix::Creation::truncate);
    if (fd < 0)
        return brisko::fail(FileOps::lastError(QStringLiteral("created"), partial));
    SF_INFO info{};
    info.samplerate = static_cast<int>(sampleRate);
    info.channels = channels;
    info.format = SF_FORMAT_CAF | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (!file) {
        platform::posix::FileHandle(fd).close();
        platform::posix::removeFile(partial);
        return brisko::fail(FileError{QStringLiteral("written"), partial, EINVAL});
    }
    const sf_count_t frames = channels > 0 ? static_cast<sf_count_t>(samples.size()) / channels : 0;
    const bool written = sf_writef_float(file, samples.data(), frames) == frames;
    const bool closed = sf_close(file) == 0;
    if (!written || !closed) {
        platform::posix::removeFile(partial);
        return brisko::fail(FileError{QStringLiteral("written"), partial, EIO});
    }
    if (const int code = platform::posix::replaceWith(partial, path); code != 0)
        return brisko::fail(FileError{QStringLiteral("moved"), partial, code});
    return {};
}

brisko::Result<std::unique_ptr<SoundFile>, FilesError> SoundFile::openSealed(const QString& path,
                                                                             const AudioSeal::Key& key)
{
    auto reader = AudioSeal::Reader::open(path, key);
    if (!reader)
        return brisko::fail(reader.error());
    auto handle = std::make_unique<Handle>();
    handle->sealed = std::move(*reader);
    static SF_VIRTUAL_IO io{Handle::length, Handle::seek, Handle::read, Handle::write, Handle::tell};
    SF_INFO info{};
    handle->file = sf_open_virtual(&io, SFM_READ, &info, handle.get());
    if (!handle->file) {
        if (handle->sealedError)
            return brisko::fail(*handle->sealedError);
        return brisko::fail(openFailure(path));
    }
    return opened(std::move(handle), info, path);
}

brisko::Result<std::unique_ptr<SoundFile>, FilesError> SoundFile::openData(const QByteArray& bytes, const QString& name,
                                                                           QString* decoderMessage)
{
    auto handle = std::make_unique<Handle>();
    handle->bytes = bytes;
    static SF_VIRTUAL_IO io{Handle::bytesLength, Handle::bytesSeek, Handle::bytesRead, Handle::write, Handle::tell};
    SF_INFO info{};
    handle->file = sf_open_virtual(&io, SFM_READ, &info, handle.get());
    if (!handle->file) {
        if (decoderMessage)
            *decoderMessage = QString::fromUtf8(sf_strerror(nullptr));
        return brisko::fail(openFailure(name));
    }
    return opened(std::move(handle), info, name);
}

std::unique_ptr<SoundFile> SoundFile::opened(std::unique_ptr<Handle> handle, const SF_INFO& info, const QString& path)
{
    std::unique_ptr<SoundFile> sound(new SoundFile);
    sound->m_handle = std::move(handle);
    sound->m_path = path;
    sound->m_sampleRate = info.samplerate;
    sound->m_channels = info.channels;
    sound->m_frames = info.frames;
    return sound;
}

brisko::Result<qint64, FilesError> SoundFile::read(qint64 first, std::span<float> into)
{
    const auto count = qint64(into.size() / size_t(m_channels));
    Handle& h = *m_handle;
    if (sf_seek(h.file, first, SEEK_SET) < 0) {
        if (h.sealedError)
            return brisko::fail(*h.sealedError);
        return brisko::fail(FileError{QStringLiteral("read"), m_path, EIO});
    }
    const sf_count_t got = sf_readf_float(h.file, into.data(), count);
    if (h.sealedError)
        return brisko::fail(*h.sealedError);
    if (got < 0 || (got < count && sf_error(h.file) != SF_ERR_NO_ERROR))
        return brisko::fail(FileError{QStringLiteral("read"), m_path, EIO});
    return qint64(got);
}

brisko::Result<std::vector<float>, FilesError> SoundFile::read(qint64 first, qint64 count)
{
    std::vector<float> samples(static_cast<size_t>(count) * static_cast<size_t>(m_channels));
    const auto got = read(first, std::span<float>(samples));
    if (!got)
        return brisko::fail(got.error());
    samples.resize(static_cast<size_t>(*got) * static_cast<size_t>(m_channels));
    return samples;
}
