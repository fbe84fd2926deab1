#pragma once
// A user-defaults file as a user or an older version left it, written and read as bytes, so tests see
// what the file holds rather than what a defaults object kept in memory.

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>

namespace testsupport {

// The whole file becomes `lines` under the [General] group. Close every defaults object on the file
// first: one still open writes its own view back when it goes. QSettings keeps a parsed file cached by
// path and reads it again only when its size or modification time changed; two writes of the same
// size within one tick of the file system's clock would look unchanged, so each write moves the time on.
inline bool writeSettingsFile(const QString& path, const QByteArray& lines)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    if (file.write("[General]\n" + lines + "\n") < 0 || !file.flush())
        return false;
    static QDateTime stamp = QDateTime::currentDateTimeUtc().addSecs(-100000);
    stamp = stamp.addSecs(1);
    return file.setFileTime(stamp, QFileDevice::FileModificationTime);
}

// The file's bytes; empty when it cannot be read.
inline QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace testsupport
