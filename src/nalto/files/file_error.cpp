#include "nalto/files/file_error.h"

#include <QFileInfo>
#include <cstring>

QString FileError::description() const
{
    const QString name = QFileInfo(path).fileName().isEmpty() ? path : QFileInfo(path).fileName();
    QString text = QStringLiteral("\u201C%1\u201D couldn't be %2").arg(name, action);
    if (code != 0)
        text += QStringLiteral(": %1").arg(QString::fromLocal8Bit(std::strerror(code)));
    return text + u'.';
}
