#include "nalto/sessions/orchestrator/interrupted_runs.h"

#include "base/log.h"
#include "nalto/files/file_ops.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace InterruptedRuns {

namespace {

QString markPath(const QString& sessionFolder)
{
    return sessionFolder + u'/' + QLatin1StringView(fileName);
}

} // namespace

int count(const QString& sessionFolder)
{
    QFile file(markPath(sessionFolder));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    bool ok = false;
    const int runs = file.read(32).trimmed().toInt(&ok);
    return ok && runs > 0 ? runs : 0;
}

void begin(const QString& sessionFolder)
{
    if (!QFileInfo(sessionFolder).isDir())
        return;
    const QByteArray text = QByteArray::number(count(sessionFolder) + 1);
    if (auto written = FileOps::writeAtomically(markPath(sessionFolder), text); !written.ok())
        qCWarning(Log::storage(), "Could not note the processing run in %s: %s", qUtf8Printable(sessionFolder),
                  qUtf8Printable(written.error().description()));
}

void end(const QString& sessionFolder)
{
    QFile::remove(markPath(sessionFolder));
}

} // namespace InterruptedRuns
