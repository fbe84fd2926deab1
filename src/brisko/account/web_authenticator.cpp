#include "brisko/account/web_authenticator.h"

#include <QCoroSignal>

namespace brisko {

DesktopWebAuthenticator::DesktopWebAuthenticator(Opener open, platform::clock::Clock& clock, QObject* parent)
    : QObject(parent), m_open(std::move(open)), m_timer(clock.makeTimer())
{
    connect(m_timer.get(), &platform::clock::Timer::timeout, this, &DesktopWebAuthenticator::cancel);
}

DesktopWebAuthenticator::~DesktopWebAuthenticator() = default;

QCoro::Task<Result<std::optional<QString>, QString>> DesktopWebAuthenticator::authenticate(QUrl url, QString)
{
    using Outcome = Result<std::optional<QString>, QString>;
    if (m_waiting)
        co_return Outcome(fail(QStringLiteral("Another sign-in is waiting in the browser. Finish or cancel it first.")));
    if (!m_open(url))
        co_return Outcome(fail(QStringLiteral(
            "The sign-in page couldn't be opened: no web browser could be started. Set a default web browser and try again.")));
    m_waiting = true;
    emit waitingChanged(true);
    m_timer->start(std::chrono::duration_cast<std::chrono::milliseconds>(waitLimit));
    std::optional<QString> callback = co_await qCoro(this, &DesktopWebAuthenticator::ended);
    co_return Outcome(std::move(callback));
}

bool DesktopWebAuthenticator::deliver(const QString& callback)
{
    if (!m_waiting)
        return false;
    m_waiting = false;
    m_timer->stop();
    emit waitingChanged(false);
    emit ended(callback);
    return true;
}

void DesktopWebAuthenticator::cancel()
{
    if (!m_waiting)
        return;
    m_waiting = false;
    m_timer->stop();
    emit waitingChanged(false);
    emit ended(std::nullopt);
}

} // namespace brisko
