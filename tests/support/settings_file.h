#pragma once
// A user-defaults file as a user or an older version left it, written and read as bytes, so tests see
// what the file holds rather than what a defaults object kept in memory.

#include <QByteArray>
#include <QFile>
#include <QString>

namespace testsupport {

// The whole file becomes `lines` under the [General] group. Close every defaults object on the file
// first: one still open writes its own view back when it goes.
inline bool writeSettingsFile(const QString& path, const QByteArray& lines)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write("[General]\n" + lines + "\n") >= 0;
}

// The file's bytes; empty when it cannot be read.
inline QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace testsupport
