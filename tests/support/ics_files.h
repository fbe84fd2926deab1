#pragma once
// iCalendar files for the tests of the calendar stores: a VCALENDAR around the given components, with
// CRLF line ends as calendar servers write them.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

namespace testsupport {

inline QByteArray icsCalendar(const QByteArray& components, const QByteArray& header = {})
{
    QByteArray text = "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//Nalto tests//EN\n" + header + components
                      + "END:VCALENDAR\n";
    if (!text.endsWith('\n'))
        text += '\n';
    return text.replace("\r\n", "\n").replace("\n", "\r\n");
}

inline QByteArray icsEvent(const QByteArray& uid, const QByteArray& lines)
{
    QByteArray body = lines;
    if (!body.isEmpty() && !body.endsWith('\n'))
        body += '\n';
    return "BEGIN:VEVENT\nUID:" + uid + "\nDTSTAMP:20260101T000000Z\n" + body + "END:VEVENT\n";
}

// Writes `bytes` to folder/name (as a whole: written beside, then renamed over the old file).
inline bool writeFileReplacing(const QString& folder, const QString& name, const QByteArray& bytes)
{
    const QString path = QDir(folder).filePath(name);
    const QString partial = path + ".partial";
    {
        QFile file(partial);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            return false;
    }
    QFile::remove(path);
    return QFile::rename(partial, path);
}

} // namespace testsupport
