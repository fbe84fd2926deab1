#pragma once
// What the tests of downloads serve and check: random bodies, their SHA-256 as the downloader
// words it, a file's modification time moved on as a later write would, and files left on disk.

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QRandomGenerator>
#include <QString>

#include <fcntl.h>
#include <sys/stat.h>

namespace testsupport {

// `size` bytes (a multiple of 4) from a seeded generator: the same seed gives the same bytes.
inline QByteArray randomBytes(qint64 size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

// Lower-case hex.
inline QByteArray sha256Hex(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// Moves the file's modification time one second on; false when the file cannot be stat'ed or touched.
inline bool touchLater(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    timespec times[2] = {st.st_atim, st.st_mtim};
    times[1].tv_sec += 1;
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

// Writes `bytes` as the whole file at `path`, making its folders; false when it could not.
inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() && file.flush();
}

} // namespace testsupport
