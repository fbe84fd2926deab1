// The notification center against the tests' notification server on a private session bus: what
// it keeps of the notices it posted, and which answers it believes.

#include "platform/notifications/notification_center.h"

#include "bus_order.h"
#include "notification_server.h"
#include "services.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using platform::notifications::Notice;
using platform::notifications::NotificationCenter;
using testsupport::NotificationServer;

Notice notice(const QString& identifier)
{
    Notice n;
    n.identifier = identifier;
    n.category = QStringLiteral("cat");
    n.title = QStringLiteral("Title ") + identifier;
    n.body = QStringLiteral("Body");
    n.actions = {{QStringLiteral("default"), QString()}, {QStringLiteral("go"), QStringLiteral("Go")}};
    n.userInfo = {{QStringLiteral("k"), identifier}};
    return n;
}

// Posts and waits for the outcome; none on success, else the error's sentence.
std::optional<QString> post(NotificationCenter& center, const Notice& n)
{
    bool answered = false;
    std::optional<QString> outcome;
    center.add(n, [&](std::optional<QString> error) {
        answered = true;
        outcome = std::move(error);
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return answered; }, 5000));
    return outcome;
}

QStringList identifiers(const std::vector<Notice>& notices)
{
    QStringList ids;
    for (const Notice& n : notices)
        ids << n.identifier;
    return ids;
}

TEST(NotificationCenter, KeepsWhatItPostedUntilTheServerClosesIt)
{
    NALTO_NEED_SERVICE(testsupport::sessionBus());
    NotificationServer server;
    ASSERT_TRUE(server.isRunning());
    NotificationCenter center(QStringLiteral("Nalto"), QStringLiteral("app.nalto"));
    ASSERT_EQ(post(center, notice("a")), std::nullopt);
    ASSERT_EQ(post(center, notice("b")), std::nullopt);
    EXPECT_EQ(identifiers(center.delivered()), (QStringList{"a", "b"}));
    // Nothing of the app's own bookkeeping went to the server.
    for (const testsupport::NotifyCall& call : server.notices())
        EXPECT_FALSE(call.hints.contains("k"));

    center.remove({QStringLiteral("a")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.closeRequests().empty(); }, 5000));
    EXPECT_EQ(identifiers(center.delivered()), QStringList{"b"});
    EXPECT_EQ(server.closeRequests(), std::vector<uint>{server.notices()[0].id});
}

TEST(NotificationCenter, AnswersOnlyForItsOwnNoticesAndOnlyFromTheServer)
{
    NALTO_NEED_SERVICE(testsupport::sessionBus());
    NotificationServer server;
    NotificationCenter center(QStringLiteral("Nalto"), QStringLiteral("app.nalto"));
    QSignalSpy responded(&center, &NotificationCenter::responded);
    ASSERT_EQ(post(center, notice("a")), std::nullopt);
    const uint id = server.notices().back().id;

    struct Case {
        const char* what;
        std::function<void()> send;
        QString sender; // whose messages the center has all had once the case is judged
        int responses;
    };
    QDBusConnection other = QDBusConnection::connectToBus(
        QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS")), QStringLiteral("impostor"));
    const QString serverName = QString::fromLatin1(NotificationCenter::serviceName);
    const std::vector<Case> cases{
        {"an id this process never posted", [&] { server.invokeAction(id + 100, "go"); }, serverName, 0},
        {"another connection", [&] { testsupport::sendActionInvoked(other, id, "go"); }, other.baseService(), 0},
        {"the server", [&] { server.invokeAction(id, "go"); }, serverName, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        responded.clear();
        c.send();
        ASSERT_TRUE(testsupport::awaitMessagesFrom(QDBusConnection::sessionBus(), c.sender));
        ASSERT_EQ(responded.count(), c.responses);
    }
    const Notice answered = responded.front().at(0).value<Notice>();
    EXPECT_EQ(answered.identifier, "a");
    EXPECT_EQ(answered.userInfo.value("k").toString(), "a");
    EXPECT_EQ(responded.front().at(1).toString(), "go");
    QDBusConnection::disconnectFromBus(QStringLiteral("impostor"));
}

TEST(NotificationCenter, ANewRunKnowsNoneAndTheOldOneClosedItsNotices)
{
    NALTO_NEED_SERVICE(testsupport::sessionBus());
    NotificationServer server;
    auto first = std::make_unique<NotificationCenter>(QStringLiteral("Nalto"), QStringLiteral("app.nalto"));
    ASSERT_EQ(post(*first, notice("a")), std::nullopt);
    first.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.openCount() == 0; }, 5000));

    NotificationCenter second(QStringLiteral("Nalto"), QStringLiteral("app.nalto"));
    QSignalSpy responded(&second, &NotificationCenter::responded);
    EXPECT_TRUE(second.delivered().empty());
    server.invokeAction(server.notices().front().id, "go");
    ASSERT_TRUE(testsupport::awaitMessagesFrom(QDBusConnection::sessionBus(), QString::fromLatin1(NotificationCenter::serviceName)));
    EXPECT_EQ(responded.count(), 0);
}

TEST(NotificationCenter, WithoutAServerTheAddFailsWithASentence)
{
    NALTO_NEED_SERVICE(testsupport::sessionBus());
    NotificationCenter center(QStringLiteral("Nalto"), QStringLiteral("app.nalto"));
    const std::optional<QString> error = post(center, notice("a"));
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(error->isEmpty());
    EXPECT_TRUE(center.delivered().empty());
}

TEST(NotificationCenter, ANoticeWithTheIdentifierOfOneOnScreenReplacesIt)
{
    NALTO_NEED_SERVICE(testsupport::sessionBus());
    NotificationServer server;
    NotificationCenter center(QStringLiteral("Nalto"), QStringLiteral("app.nalto"));
    ASSERT_EQ(post(center, notice("a")), std::nullopt);
    ASSERT_EQ(post(center, notice("b")), std::nullopt);
    Notice again = notice("a");
    again.title = QStringLiteral("Again");
    ASSERT_EQ(post(center, again), std::nullopt);
    ASSERT_EQ(server.notices().size(), 3u);
    EXPECT_EQ(server.notices()[0].replaces, 0u);
    EXPECT_EQ(server.notices()[1].replaces, 0u);
    EXPECT_EQ(server.notices()[2].replaces, server.notices()[0].id);
    EXPECT_EQ(server.openCount(), 2);
    const std::vector<Notice> delivered = center.delivered();
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(identifiers(delivered), (QStringList{"a", "b"}));
    for (const Notice& n : delivered) {
        if (n.identifier == "a") {
            EXPECT_EQ(n.title, "Again");
        }
    }
    // Once closed, the identifier starts afresh.
    center.remove({QStringLiteral("a")});
    ASSERT_EQ(post(center, notice("a")), std::nullopt);
    EXPECT_EQ(server.notices().back().replaces, 0u);
}

TEST(NotificationCenter, AnActivationTokenGoesWithTheActionItCameFor)
{
    NALTO_NEED_SERVICE(testsupport::sessionBus());
    NotificationServer server;
    NotificationCenter center(QStringLiteral("Nalto"), QStringLiteral("app.nalto"));
    QSignalSpy responded(&center, &NotificationCenter::responded);
    ASSERT_EQ(post(center, notice("a")), std::nullopt);
    const uint id = server.notices().back().id;
    server.invokeAction(id, "go", QStringLiteral("token-1"));
    ASSERT_TRUE(responded.wait(5000));
    EXPECT_EQ(responded.back().at(2).toString(), "token-1");
    // A later action without a token of its own does not reuse the old one.
    server.invokeAction(id, "go");
    ASSERT_TRUE(responded.wait(5000));
    EXPECT_EQ(responded.back().at(2).toString(), "");
}

} // namespace
