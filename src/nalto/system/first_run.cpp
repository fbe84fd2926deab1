#include "nalto/system/first_run.h"

#include "platform/defaults/user_defaults.h"

#include <QStringList>
#include <QVariant>

namespace FirstRun {
namespace {

// An optional minus sign and decimal digits, nothing else.
bool isIntegerText(const QString& text)
{
    const qsizetype digitsFrom = text.startsWith(u'-') ? 1 : 0;
    if (text.size() == digitsFrom)
        return false;
    for (qsizetype i = digitsFrom; i < text.size(); ++i) {
        if (text.at(i) < u'0' || text.at(i) > u'9')
            return false;
    }
    return true;
}

} // namespace

std::optional<Step> stepFromRaw(qint64 raw)
{
    if (raw < 0 || raw >= qint64(allSteps.size()))
        return std::nullopt;
    return allSteps[size_t(raw)];
}

std::set<Step> finishedSteps(const platform::UserDefaults& defaults)
{
    const QStringList stored = AppSettings::setupFinishedSteps(defaults);
    std::set<Step> steps;
    for (const QString& element : stored) {
        if (!isIntegerText(element))
            return {};
        bool inRange = false;
        const qint64 raw = element.toLongLong(&inRange); // an integer too long for 64 bits makes no step
        if (const auto step = inRange ? stepFromRaw(raw) : std::nullopt)
            steps.insert(*step);
    }
    return steps;
}

void saveFinishedSteps(platform::UserDefaults& defaults, const std::set<Step>& steps)
{
    QStringList raw;
    for (Step step : steps)
        raw.append(QString::number(int(step)));
    defaults.set(finishedStepsKey, raw);
}

Step firstUnfinishedStep(std::set<Step> finished, bool signedIn)
{
    if (signedIn)
        finished.insert(Step::signIn);
    for (Step step : allSteps) {
        if (!finished.contains(step))
            return step;
    }
    return Step::welcome;
}

} // namespace FirstRun

SetupState::SetupState(platform::UserDefaults& defaults, QObject* parent) : QObject(parent), m_defaults(defaults)
{
}

void SetupState::setStep(FirstRun::Step step)
{
    if (step == m_step)
        return;
    m_step = step;
    emit stepChanged();
}

void SetupState::finishStep()
{
    std::set<FirstRun::Step> finished = FirstRun::finishedSteps(m_defaults);
    finished.insert(m_step);
    FirstRun::saveFinishedSteps(m_defaults, finished);
    if (const auto next = FirstRun::stepFromRaw(qint64(m_step) + 1))
        setStep(*next);
}

void SetupState::stepBack()
{
    if (const auto previous = FirstRun::stepFromRaw(qint64(m_step) - 1))
        setStep(*previous);
}

void SetupState::startAtFirstUnfinishedStep(bool signedIn)
{
    setStep(FirstRun::firstUnfinishedStep(FirstRun::finishedSteps(m_defaults), signedIn));
}

void SetupState::setPendingInvite(const std::optional<QUrl>& invite)
{
    if (invite == m_pendingInvite)
        return;
    m_pendingInvite = invite;
    emit pendingInviteChanged();
}
