#pragma once
// Small file helpers shared by the files tests.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <sys/stat.h>

#include <ostream>

// Readable QString values in test failures.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace filetest {

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Permission bits, or -1 when nothing is there.
inline int modeOf(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return static_cast<int>(st.st_mode & 07777);
}

inline QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// Points the data home at a fresh folder for one test and restores the previous one after.
class DataHome {
public:
    explicit DataHome(const QString& path) : m_saved(qgetenv("NALTO_DATA_HOME")), m_path(path)
    {
        qputenv("NALTO_DATA_HOME", QFile::encodeName(path));
    }
    ~DataHome() { qputenv("NALTO_DATA_HOME", m_saved); }
    DataHome(const DataHome&) = delete;
    DataHome& operator=(const DataHome&) = delete;
    const QString& path() const { return m_path; }
    QString group() const { return m_path + "/app.nalto/Data"; }
    QString older() const { return m_path + "/Nalto"; }

private:
    QByteArray m_saved;
    QString m_path;
};

} // namespace filetest
