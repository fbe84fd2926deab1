#include "base/app_version.h"

#include "base/build_info.h"

bool isDevBuild()
{
    return BuildInfo::naltoBuildLabel[0] != '\0';
}

QString versionText()
{
    const QString label = QString::fromUtf8(BuildInfo::naltoBuildLabel);
    QString text = QStringLiteral("Nalto %1").arg(QString::fromUtf8(BuildInfo::version));
    if (!label.isEmpty())
        text += QStringLiteral(" (%1)").arg(label);
    return text;
}

std::optional<QString> versionLabel()
{
    const QString version = QString::fromUtf8(BuildInfo::version);
    if (version.isEmpty())
        return std::nullopt;
    const QString label = QString::fromUtf8(BuildInfo::naltoBuildLabel);
    return label.isEmpty() ? version : version + u'+' + label;
}
