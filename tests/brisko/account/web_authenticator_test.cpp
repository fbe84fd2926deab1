#include "brisko/account/web_authenticator.h"

#include "manual_clock.h"
#include "task_wait.h"

#include <QTimeZone>
#include <gtest/gtest.h>

using namespace brisko;

namespace {

using Answer = Result<std::optional<QString>, QString>;

struct Browser {
    bool starts = true;
    QList<QUrl> opened;
};

} // namespace

TEST(DesktopWebAuthenticator, WaitsForTheLinkTheDesktopHandsOver)
{
    testsupport::ManualClock clock{QDateTime(QDate(2026, 3, 1), QTime(9, 0), QTimeZone::utc())};
    Browser browser;
    DesktopWebAuthenticator authenticator([&](const QUrl& url) { browser.opened << url; return browser.starts; }, clock);
    QList<bool> waiting;
    QObject::connect(&authenticator, &DesktopWebAuthenticator::waitingChanged, [&](bool now) { waiting << now; });

    EXPECT_FALSE(authenticator.deliver("nalto://signin?code=early&state=s"));
    auto task = authenticator.authenticate(QUrl("https://account.example.com/signin/apple"), "nalto");
    ASSERT_EQ(browser.opened, (QList<QUrl>{QUrl("https://account.example.com/signin/apple")}));
    EXPECT_TRUE(authenticator.isWaiting());
    // A second browser step while one waits is refused; the first goes on.
    const auto second = testsupport::finish(authenticator.authenticate(QUrl("https://account.example.com/x"), "nalto"));
    ASSERT_TRUE(second && !second->ok());
    EXPECT_TRUE(authenticator.isWaiting());

    EXPECT_TRUE(authenticator.deliver("nalto://signin?code=c&state=s"));
    const auto answer = testsupport::finish(std::move(task));
    ASSERT_TRUE(answer && answer->ok());
    EXPECT_EQ(**answer, std::optional<QString>("nalto://signin?code=c&state=s"));
    EXPECT_FALSE(authenticator.isWaiting());
    EXPECT_EQ(waiting, (QList<bool>{true, false}));
    EXPECT_FALSE(authenticator.deliver("nalto://signin?code=late&state=s"));
}

TEST(DesktopWebAuthenticator, CancelAndTheTimeOutCloseTheStep)
{
    testsupport::ManualClock clock{QDateTime(QDate(2026, 3, 1), QTime(9, 0), QTimeZone::utc())};
    DesktopWebAuthenticator authenticator([](const QUrl&) { return true; }, clock);
    struct Case {
        const char* what;
        std::function<void()> end;
    };
    const QList<Case> cases{
        {"cancel", [&] { authenticator.cancel(); }},
        {"ten minutes", [&] { clock.advance(std::chrono::minutes(10)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto task = authenticator.authenticate(QUrl("https://account.example.com/signin/apple"), "nalto");
        clock.advance(std::chrono::minutes(9));
        ASSERT_TRUE(authenticator.isWaiting());
        c.end();
        const auto answer = testsupport::finish(std::move(task));
        ASSERT_TRUE(answer && answer->ok());
        EXPECT_EQ(**answer, std::nullopt);
        EXPECT_FALSE(authenticator.isWaiting());
    }
    // The timer of an ended step does not cut the next one short.
    auto task = authenticator.authenticate(QUrl("https://account.example.com/signin/apple"), "nalto");
    clock.advance(std::chrono::minutes(9));
    EXPECT_TRUE(authenticator.isWaiting());
    authenticator.cancel();
    testsupport::finish(std::move(task));
}

TEST(DesktopWebAuthenticator, NoBrowserIsAFailureNotACancel)
{
    testsupport::ManualClock clock{QDateTime(QDate(2026, 3, 1), QTime(9, 0), QTimeZone::utc())};
    DesktopWebAuthenticator authenticator([](const QUrl&) { return false; }, clock);
    const auto answer = testsupport::finish(authenticator.authenticate(QUrl("https://account.example.com/"), "nalto"));
    ASSERT_TRUE(answer);
    ASSERT_FALSE(answer->ok());
    EXPECT_TRUE(answer->error().contains("web browser"));
    EXPECT_FALSE(authenticator.isWaiting());
}
