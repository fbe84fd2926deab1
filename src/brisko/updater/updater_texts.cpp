#include "brisko/updater/updater_texts.h"

namespace brisko::UpdaterTexts {

QString updateAutomatically() { return QStringLiteral("Update automatically"); }
QString updateAutomaticallyDetail()
{
    return QStringLiteral("Checks once a day, then downloads and installs new versions on its own.");
}
QString checkButton() { return QStringLiteral("Check for Updates\u2026"); }
QString devBuild() { return QStringLiteral("Updates are off in development builds."); }
QString unconfigured() { return QStringLiteral("Updates aren't set up in this build."); }
QString pendingInstall()
{
    return QStringLiteral("A new version is downloaded. It installs once nothing is recording or being processed, "
                          "or when you quit.");
}
QString updateRequired() { return QStringLiteral("Update required"); }
QString updateRequiredDetail()
{
    return QStringLiteral("This version is no longer supported. Install the latest version to keep using it.");
}
QString sectionTitle() { return QStringLiteral("Updates"); }

QString checking() { return QStringLiteral("Checking for updates\u2026"); }
QString upToDateTitle() { return QStringLiteral("You're up to date"); }
QString upToDateDetail(const QString& product, const QString& version)
{
    return QStringLiteral("%1 %2 is the newest version.").arg(product, version);
}
QString updateFoundTitle(const QString& product)
{
    return QStringLiteral("A new version of %1 is available").arg(product);
}
QString updateFoundDetail(const QString& product, const QString& newVersion, const QString& runningVersion)
{
    return QStringLiteral("%1 %2 is ready to install. You have %3.").arg(product, newVersion, runningVersion);
}
QString installAndRelaunch() { return QStringLiteral("Install and Relaunch"); }
QString later() { return QStringLiteral("Later"); }
QString installing() { return QStringLiteral("Downloading and checking the update\u2026"); }
QString errorTitle() { return QStringLiteral("Couldn't update"); }
QString cancel() { return QStringLiteral("Cancel"); }
QString ok() { return QStringLiteral("OK"); }

} // namespace brisko::UpdaterTexts
