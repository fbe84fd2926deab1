#pragma once
// Every test process runs in a private world: a temporary root holds its data home (NALTO_DATA_HOME),
// config, cache, runtime folder and HOME, and it reaches no session bus but its own. Nothing a test
// does touches the real user's data, keyring or settings.

#include <QString>

namespace testsupport {

// Called once by the test main before the Qt application object exists.
void setUpPrivateEnvironment();
void tearDownPrivateEnvironment();

// The process's temporary root; folders below it are the test's to use.
QString testRoot();
// A fresh empty folder below the root.
QString freshDir(const QString& name = {});

// True when the run is CI's: a missing service is then a failure, not a skip.
bool inCi();

} // namespace testsupport
