#pragma once
// Every sentence the updater shows: its settings section, the update-required notice and the small
// windows of a check the user asked for.

#include <QString>

namespace brisko::UpdaterTexts {

QString updateAutomatically();       // "Update automatically"
QString updateAutomaticallyDetail(); // "Checks once a day, then downloads and installs new versions on its own."
QString checkButton();               // "Check for Updates…"
QString devBuild();                  // "Updates are off in development builds."
QString unconfigured();              // "Updates aren't set up in this build."
QString pendingInstall();            // "A new version is downloaded. It installs once nothing is recording …"
QString updateRequired();            // "Update required"
QString updateRequiredDetail();      // "This version is no longer supported. …"
QString sectionTitle();              // "Updates"

// The windows of a check the user asked for; `product` is the app's name, versions as the feed gives them.
QString checking();                                                          // "Checking for updates…"
QString upToDateTitle();                                                     // "You're up to date"
QString upToDateDetail(const QString& product, const QString& version);     // "Nalto 0.1.0 is the newest version."
QString updateFoundTitle(const QString& product);                            // "A new version of Nalto is available"
QString updateFoundDetail(const QString& product, const QString& newVersion, const QString& runningVersion);
QString installAndRelaunch();                                                // "Install and Relaunch"
QString later();                                                             // "Later"
QString installing();                                                        // "Downloading and checking the update…"
QString errorTitle();                                                        // "Couldn't update"
QString cancel();                                                            // "Cancel"
QString ok();                                                                // "OK"

} // namespace brisko::UpdaterTexts
