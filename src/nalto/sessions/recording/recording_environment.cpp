#include "nalto/sessions/recording/recording_environment.h"

namespace RecordingNotice {

QString title(bool automatic, const std::optional<QString>& appName)
{
    if (!automatic)
        return QStringLiteral("Nalto is transcribing");
    return QStringLiteral("Nalto started transcribing ") + appName.value_or(QStringLiteral("this call"));
}

QString body()
{
    return QStringLiteral(
        "Let the others know. Click to copy a message for the chat, with a link explaining how Nalto works.");
}

} // namespace RecordingNotice
