#include "nalto/files/files_error.h"

#include <QFileInfo>

QString describe(SealError error)
{
    switch (error) {
    case SealError::malformed:
        return QStringLiteral("The recording's audio file is damaged.");
    case SealError::unsupportedVersion:
        return QStringLiteral("The recording's audio was saved by a newer version of Nalto.");
    case SealError::undecryptable:
        break;
    }
    return QStringLiteral("The recording's audio can't be decrypted.");
}

QString KeyError::description() const
{
    if (kase == Case::keychain)
        return QStringLiteral("The keyring couldn't be read (%1).").arg(status);
    return QStringLiteral("The key that opens this recording's audio is no longer on this computer.");
}

QString SoundError::description() const
{
    const QString name = QFileInfo(path).fileName().isEmpty() ? path : QFileInfo(path).fileName();
    if (kase == Case::damaged)
        return QStringLiteral("\u201C%1\u201D is damaged, so its audio can't be read.").arg(name);
    return QStringLiteral("\u201C%1\u201D isn't audio Nalto can read.").arg(name);
}

QString FilesError::description() const
{
    return std::visit(
        [](const auto& error) -> QString {
            using T = std::decay_t<decltype(error)>;
            if constexpr (std::is_same_v<T, SealError>)
                return describe(error);
            else
                return error.description();
        },
        m_error);
}
