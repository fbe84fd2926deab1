#include "nalto/files/session_audio.h"

#include "base/uuid_text.h"
#include "nalto/files/audio_key.h"
#include "nalto/files/data_directory.h"
#include "nalto/files/file_ops.h"
#include "platform/posix/file_io.h"
#include "nalto/files/sound_file.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace {

using Status = SessionAudio::Status;

const char* const kTracks[] = {"mic", "remote"};

Status fromFileOps(const FileOps::Status& status)
{
    if (!status)
        return brisko::fail(status.error());
    return {};
}

// Opens the sealed file and reads every record with the key, discarding the plaintext.
Status verifySealed(const QString& path, const AudioSeal::Key& key)
{
    const platform::posix::FileHandle file(platform::posix::openForReading(path));
    if (!file.isOpen())
        return brisko::fail(FileOps::lastError(QStringLiteral("opened"), path));
    return AudioSeal::verify(key, file.get());
}

void appendLittleEndian(QByteArray& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xff));
}

} // namespace

void SessionAudio::Prepared::removeScratch() const
{
    for (const QString& path : scratch)
        QFile::remove(path);
}

brisko::Result<SessionAudio::Prepared, FilesError> SessionAudio::prepare(const QUuid& id, const QString& root,
                                                                         const KeyProvider& key)
{
    Prepared prepared;
    const QString folder = DataDirectory::sessionFolder(id, root);
    auto failWith = [&prepared](const FilesError& error) -> brisko::Result<Prepared, FilesError> {
        prepared.removeScratch();
        return brisko::fail(error);
    };
    for (const char* track : kTracks) {
        const QString plain = folder + u'/' + QLatin1String(track) + QStringLiteral(".caf");
        const QString sealed = folder + u'/' + QLatin1String(track) + QStringLiteral(".nlta");
        QString path = plain;
        if (!FileOps::exists(plain) && FileOps::exists(sealed)) {
            if (const DataDirectory::Status ready = DataDirectory::prepare(root); !ready)
                return failWith(ready.error());
            path = root + QStringLiteral("/Scratch/") + brisko::uuidText(id) + u'-' + QLatin1String(track) +
                   QStringLiteral(".caf");
            prepared.scratch << path;
            const auto k = key();
            if (!k)
                return failWith(k.error());
            if (const Status opened = AudioSeal::unsealFile(sealed, path, *k); !opened)
                return failWith(opened.error());
        }
        (track == kTracks[0] ? prepared.micURL : prepared.remoteURL) = path;
    }
    return prepared;
}

brisko::Result<std::unique_ptr<SoundFile>, FilesError> SessionAudio::openTrack(const QUuid& id, const QString& root,
                                                                               const QString& track,
                                                                               const KeyProvider& key)
{
    const QString folder = DataDirectory::sessionFolder(id, root);
    const QString plain = folder + u'/' + track + QStringLiteral(".caf");
    const QString sealed = folder + u'/' + track + QStringLiteral(".nlta");
    auto opened = SoundFile::open(plain);
    // The plain file goes once its sealed copy is in place, so a plain file missing now may have
    // been sealed since the folder was looked at.
    const FileError* missing = opened ? nullptr : opened.error().as<FileError>();
    if (!missing || missing->code != ENOENT || !FileOps::exists(sealed))
        return opened;
    const auto k = key();
    if (!k)
        return brisko::fail(k.error());
    return SoundFile::openSealed(sealed, *k);
}

SessionAudio::Status SessionAudio::seal(const QUuid& session, const QString& root, const KeyProvider& key)
{
    const QString folder = DataDirectory::sessionFolder(session, root);
    for (const char* track : kTracks) {
        const QString plain = folder + u'/' + QLatin1String(track) + QStringLiteral(".caf");
        const QString sealed = folder + u'/' + QLatin1String(track) + QStringLiteral(".nlta");
        if (!FileOps::exists(plain))
            continue;
        const auto k = key();
        if (!k)
            return brisko::fail(k.error());
        // A sealed file left by an earlier run replaces the plain track only once it is known to
        // open with the key in use; one cut short by a crash, or sealed with a key that is gone, is
        // sealed again from the plain file, which is the only good copy until then.
        bool keep = false;
        if (FileOps::exists(sealed)) {
            const Status verified = verifySealed(sealed, *k);
            if (!verified && !verified.error().as<SealError>())
                return verified;
            keep = verified.ok();
        }
        if (!keep) {
            if (const Status done = AudioSeal::sealFile(plain, sealed, *k, AudioSeal::standardChunkSize); !done)
                return done;
        }
        if (const Status removed = fromFileOps(FileOps::removeItem(plain)); !removed)
            return removed;
    }
    return {};
}

QString SessionAudio::voiceSampleURL(const QUuid& session, const QString& label)
{
    const QByteArray digest = QCryptographicHash::hash(label.toUtf8(), QCryptographicHash::Sha256);
    return DataDirectory::sessionFolder(session, DataDirectory::root()) + QStringLiteral("/Samples/") +
           QString::fromLatin1(digest.left(12).toHex()) + QStringLiteral(".nlta");
}

bool SessionAudio::hasUnsealedAudio(const QUuid& session)
{
    const QString folder = DataDirectory::sessionFolder(session, DataDirectory::root());
    return FileOps::exists(folder + QStringLiteral("/mic.caf")) || FileOps::exists(folder + QStringLiteral("/remote.caf"));
}

bool SessionAudio::hasTracks(const QUuid& session, const QString& root)
{
    const QString folder = DataDirectory::sessionFolder(session, root);
    for (const char* track : kTracks)
        for (const char* extension : {".caf", ".nlta"})
            if (FileOps::exists(folder + u'/' + QLatin1String(track) + QLatin1String(extension)))
                return true;
    return false;
}

bool SessionAudio::hasVoiceSamples(const QUuid& session)
{
    return FileOps::exists(DataDirectory::sessionFolder(session, DataDirectory::root()) + QStringLiteral("/Samples"));
}

void SessionAudio::emptyScratch()
{
    const QString scratch = DataDirectory::scratchURL();
    const QStringList names =
        QDir(scratch).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        // The tag is the folder's own mark (excluded from backups), not something left in it.
        if (name == QLatin1String("CACHEDIR.TAG"))
            continue;
        (void)FileOps::removeItem(scratch + u'/' + name);
    }
}

SessionAudio::Status SessionAudio::saveVoiceSamples(const QUuid& session, const QString& audio, const Spans& spans,
                                                    const KeyProvider& key)
{
    const QString folder = DataDirectory::sessionFolder(session, DataDirectory::root());
    if (!FileOps::isFolder(folder))
        return {};
    const QString samples = folder + QStringLiteral("/Samples");
    (void)FileOps::removeItem(samples);
    if (const Status made = fromFileOps(FileOps::makeFolders(samples, 0700)); !made)
        return made;
    if (!FileOps::exists(audio) || spans.empty())
        return {};

    auto file = SoundFile::open(audio);
    if (!file)
        return brisko::fail(file.error());
    const auto k = key();
    if (!k)
        return brisko::fail(k.error());
    for (const auto& [label, span] : spans) {
        // Never longer than a sample may be, whoever worked out the span.
        const double end = std::min(span.end, span.start + maxSampleSeconds);
        const auto clip = sampleClip(**file, span.start, end);
        if (!clip)
            return brisko::fail(clip.error());
        if (!clip->has_value())
            continue;
        const auto sealed = AudioSeal::seal(**clip, *k, AudioSeal::standardChunkSize);
        if (!sealed)
            return brisko::fail(sealed.error());
        const QString path = voiceSampleURL(session, label);
        if (const FileOps::Status written = FileOps::writeAtomically(path, *sealed, 0600); !written)
            return brisko::fail(FileError{QStringLiteral("saved"), path, written.error().code});
    }
    return {};
}

brisko::Result<std::optional<QByteArray>, FilesError> SessionAudio::sampleClip(SoundFile& file, double start, double end)
{
    const double rate = file.sampleRate();
    // Frame positions are worked out in floating point and only then made whole, so that a span
    // far outside the file (or not a number) can never overflow the conversion.
    if (std::isnan(end) || file.channels() <= 0)
        return std::optional<QByteArray>();
    const double from = (std::isnan(start) || start < 0) ? 0.0 : start;
    const double firstFrame = std::trunc(from * rate);
    const double lastFrame = std::min(double(file.frames()), std::trunc(end * rate));
    if (!(firstFrame < lastFrame))
        return std::optional<QByteArray>();
    const auto first = static_cast<qint64>(firstFrame);
    const auto last = static_cast<qint64>(lastFrame);

    const auto frames = file.read(first, last - first);
    if (!frames)
        return brisko::fail(frames.error());
    const int channels = file.channels();
    const size_t count = frames->size() / size_t(channels);
    if (count == 0)
        return std::optional<QByteArray>();
    std::vector<int16_t> samples(count);
    for (size_t i = 0; i < count; ++i) {
        double sum = 0;
        for (int c = 0; c < channels; ++c)
            sum += (*frames)[i * size_t(channels) + size_t(c)];
        double mean = sum / channels;
        if (std::isnan(mean))
            mean = 0;
        samples[i] = static_cast<int16_t>(std::clamp(mean, -1.0, 1.0) * 32767.0);
    }
    return std::optional<QByteArray>(wav(samples, static_cast<uint32_t>(rate)));
}

QByteArray SessionAudio::wav(const std::vector<int16_t>& samples, uint32_t sampleRate)
{
    const auto dataSize = static_cast<uint32_t>(samples.size() * 2);
    QByteArray out;
    out.reserve(44 + qsizetype(dataSize));
    out.append("RIFF");
    appendLittleEndian(out, 36 + dataSize, 4);
    out.append("WAVEfmt ");
    appendLittleEndian(out, 16, 4);
    appendLittleEndian(out, 1, 2); // PCM
    appendLittleEndian(out, 1, 2); // mono
    appendLittleEndian(out, sampleRate, 4);
    appendLittleEndian(out, sampleRate * 2, 4);
    appendLittleEndian(out, 2, 2);
    appendLittleEndian(out, 16, 2);
    out.append("data");
    appendLittleEndian(out, dataSize, 4);
    for (const int16_t sample : samples)
        appendLittleEndian(out, static_cast<uint16_t>(sample), 2);
    return out;
}
