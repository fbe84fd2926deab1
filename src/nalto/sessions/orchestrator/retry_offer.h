#pragma once
// Whether Retry can transcribe a failed meeting again, and its help text: what it does, or why there
// is nothing for it to work on. Every place that offers Retry (the meeting page's failure notice, the
// meeting menus, the menu-bar panel's rows, the Today page) and the edit itself follow this one rule,
// so a Retry that cannot work is never offered as one that can. Main thread; it looks at the
// meeting's folder, a few file checks.

#include <QString>

class MeetingSession;

struct RetryOffer {
    bool available = false;
    QString help;

    friend bool operator==(const RetryOffer&, const RetryOffer&) = default;
};

// Retention deleted the audio: not available. The audio's files are gone from the meeting's folder
// under `root` (removed by hand, or lost with the folder): not available either. Otherwise available.
RetryOffer retryOffer(const MeetingSession& meeting, const QString& root);
// The same in the app's data directory.
RetryOffer retryOffer(const MeetingSession& meeting);
