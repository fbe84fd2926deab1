#pragma once
// The first-run setup's steps, which of them the user has finished (kept in the user defaults across
// launches, so an interrupted setup resumes where it stopped), the rule that picks the step to show,
// and SetupState, the one object the setup window, the menu bar and the launch check share.

#include "nalto/system/app_settings.h"

#include <QLatin1StringView>
#include <QObject>
#include <QUrl>
#include <array>
#include <optional>
#include <set>

namespace platform {
class UserDefaults;
}

namespace FirstRun {
Q_NAMESPACE

// In their fixed order; the raw values are what the defaults keep.
enum class Step { welcome = 0, signIn = 1, choices = 2, diagnostics = 3, ready = 4 };
Q_ENUM_NS(Step)

inline constexpr std::array<Step, 5> allSteps{Step::welcome, Step::signIn, Step::choices, Step::diagnostics,
                                              Step::ready};
// Any number outside 0 to 4 makes no step.
std::optional<Step> stepFromRaw(qint64 raw);

// The finished steps' raw values as decimal texts, ascending, each once.
inline constexpr QLatin1StringView finishedStepsKey = AppSettings::Key::setupFinishedSteps;

// What the defaults hold. Absent, no list, or a list with any element that is no integer text: no
// step finished; integers that make no step are skipped.
std::set<Step> finishedSteps(const platform::UserDefaults& defaults);
void saveFinishedSteps(platform::UserDefaults& defaults, const std::set<Step>& steps);

// The first step not finished, counting sign-in as finished for a signed-in user; welcome again when
// every step is finished.
Step firstUnfinishedStep(std::set<Step> finished, bool signedIn);

} // namespace FirstRun

// The step the setup window shows. Main thread only.
class SetupState : public QObject {
    Q_OBJECT
    Q_PROPERTY(FirstRun::Step step READ step WRITE setStep NOTIFY stepChanged)
public:
    // Starts at welcome; `defaults` keeps the finished steps and must outlive this object.
    explicit SetupState(platform::UserDefaults& defaults, QObject* parent = nullptr);

    FirstRun::Step step() const { return m_step; }
    void setStep(FirstRun::Step step);

    // Records the shown step as finished and moves to the next one; ready stays ready.
    void finishStep();
    // Moves to the step before; welcome stays welcome. Finished steps stay finished.
    void stepBack();
    // Where every opening of the setup starts: the first step not finished, as the defaults hold them
    // now, for the account's sign-in state now.
    void startAtFirstUnfinishedStep(bool signedIn);

    // An invitation link the app received while nobody was signed in, kept for the setup's sign-in;
    // none by default.
    const std::optional<QUrl>& pendingInvite() const { return m_pendingInvite; }
    void setPendingInvite(const std::optional<QUrl>& invite);

signals:
    void stepChanged();
    void pendingInviteChanged();

private:
    platform::UserDefaults& m_defaults;
    FirstRun::Step m_step = FirstRun::Step::welcome;
    std::optional<QUrl> m_pendingInvite;
};
