#include "nalto/capture/capture_error.h"

QString CaptureError::description() const
{
    if (!sentence.isEmpty())
        return sentence;
    QString text = step + QStringLiteral(" failed with PipeWire error ") + QString::number(status);
    if (!reason.isEmpty())
        text += QStringLiteral(" (") + reason + QStringLiteral(")");
    return text + QStringLiteral(".");
}
