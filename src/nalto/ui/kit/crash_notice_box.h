#pragma once
// The question about crash and hang reports as the user sees it, for CrashReporting::startAtLaunch.

#include "nalto/metrics/crash_reporting.h"

namespace nalto::ui {

// A modal warning, raised and activated, with "Send" (the default), "Always Send" and "Don't Send".
// Main thread, with a QApplication.
CrashNotice::Answer showCrashNotice(int count);

} // namespace nalto::ui
