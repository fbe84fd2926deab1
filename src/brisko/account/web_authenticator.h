#pragma once
// The browser step of a sign-in. On this desktop the sign-in page opens in the user's own browser
// (xdg-open, or the OpenURI portal inside a sandbox, through the opener given), and the page ends by
// sending the browser to an address on the app's own scheme. The desktop starts the app's handler
// for that scheme, which hands the address to the running app; its link router gives it to the
// waiting authenticator (deliver()). A browser cannot tell that the user gave up: cancel() and a
// time-out of ten minutes stand for that, and both end the wait with no address.

#include "base/result.h"
#include "platform/clock/clock.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace brisko {

class WebAuthenticator {
public:
    virtual ~WebAuthenticator() = default;
    // The address on `callbackScheme` that ended the sign-in, as handed over; none when the user
    // closed the step (cancel, time-out); or the failure's sentence when the browser step could not
    // run at all.
    virtual QCoro::Task<Result<std::optional<QString>, QString>> authenticate(QUrl url, QString callbackScheme) = 0;
};

class DesktopWebAuthenticator : public QObject, public WebAuthenticator {
    Q_OBJECT
public:
    // Opens a page in the user's browser; false when no browser could be started.
    using Opener = std::function<bool(const QUrl&)>;
    static constexpr std::chrono::minutes waitLimit{10};

    // `clock` times the wait and must outlive the authenticator.
    DesktopWebAuthenticator(Opener open, platform::clock::Clock& clock, QObject* parent = nullptr);
    ~DesktopWebAuthenticator() override;

    QCoro::Task<Result<std::optional<QString>, QString>> authenticate(QUrl url, QString callbackScheme) override;

    bool isWaiting() const { return m_waiting; }
    // Ends the wait with this address; false, and nothing happens, when no sign-in waits.
    bool deliver(const QString& callback);
    // Ends the wait with no address, as a closed sign-in; nothing happens when none waits.
    void cancel();

signals:
    void waitingChanged(bool waiting);
    // Internal: the end of the wait.
    void ended(std::optional<QString> callback);

private:
    Opener m_open;
    std::unique_ptr<platform::clock::Timer> m_timer;
    bool m_waiting = false;
};

} // namespace brisko
