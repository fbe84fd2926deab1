#pragma once
// The app's side of diagnostics: the one hub of the process, made with the app's identity values,
// and the crash notice that asks what to do with crash and hang reports found while the user has not
// yet said whether to share diagnostics.

#include "brisko/diagnostics/diagnostics.h"

#include <QString>

#include <chrono>
#include <functional>

// The question about waiting reports, over one hub. The asker shows the notice and gives the
// answer; tests give their own instead of a window.
class CrashNotice {
public:
    enum class Answer { send, alwaysSend, dontSend };
    using Asker = std::function<Answer(int count)>;

    static constexpr std::chrono::milliseconds delay{3000};

    CrashNotice(brisko::diagnostics::Diagnostics& hub, Asker asker);

    // In `delay` from now on the main thread, askToSend(count); each call schedules one question.
    void scheduleAsk(int count);
    // Shows the notice when it is still wanted (no notice open, consent unasked, reports waiting,
    // uploads not blocked for a developer build) and carries out the answer.
    void askToSend(int count);
    // A notice is on screen.
    bool asking() const { return m_asking; }

    // "Nalto quit unexpectedly or stopped responding" for one report, else "Nalto had N problems
    // since it last ran".
    static QString messageText(int count);
    static QString informativeText();

private:
    brisko::diagnostics::Diagnostics& m_hub;
    Asker m_asker;
    bool m_asking = false;
};

namespace CrashReporting {

// The process's hub, made on first use from any thread: the service's address from the settings
// (a built-in https address by default), the data root's Diagnostics folder, the prefix
// "diagnostics", the app's version, whether this is a developer build and the log "app.nalto".
brisko::diagnostics::Diagnostics& shared();
// The notice over the shared hub, asking with the window given at launch. Main thread.
CrashNotice& notice();
// What the app gives the hub as onReportsWhileUnasked.
void scheduleAsk(int count);
// Sharing is granted and the organisation's policy does not forbid it.
bool isSharing();
// Once launch has finished: the question to the app, asked with `asker` (the UI's notice), then the
// hub's start.
void startAtLaunch(CrashNotice::Asker asker);

} // namespace CrashReporting
