// The shell's notices through the tests' own notification server on a private bus: the recording
// notice and its replacement, the copy of the chat message on the X11 clipboard (Xvfb), the
// connector's notices that stay side by side, and whether notifications can be shown at all.

#include "nalto/shell/notification_handler.h"

#include "platform/notifications/notification_center.h"

#include "notification_server.h"
#include "services.h"

#include <QClipboard>
#include <QDBusConnectionInterface>
#include <QGuiApplication>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using testsupport::NotificationServer;

const QString body =
    QStringLiteral("Let the others know. Click to copy a message for the chat, with a link explaining how Nalto works.");

class Notices : public ::testing::Test {
protected:
    void SetUp() override
    {
        NALTO_NEED_SERVICE(testsupport::sessionBus());
        server = std::make_unique<NotificationServer>();
        center = std::make_unique<platform::notifications::NotificationCenter>(QStringLiteral("Nalto"),
                                                                                 QStringLiteral("app.nalto"));
        NotificationHandler::Environment env;
        env.copy = [this](const QString& text, const QString& token) {
            QGuiApplication::clipboard()->setText(text);
            tokens << token;
        };
        handler = std::make_unique<NotificationHandler>(*center, env);
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    }
    // The server has the notices and the center has its answers.
    bool posted(size_t count, int answered)
    {
        return QTest::qWaitFor([&] { return server->notices().size() >= count && answers >= answered; }, 5000);
    }
    void postRecording(bool automatic, const std::optional<QString>& app)
    {
        handler->postRecordingNotice(automatic, app, [this](const std::optional<QString>&) { ++answers; });
    }
    int answers = 0;

    std::unique_ptr<NotificationServer> server;
    std::unique_ptr<platform::notifications::NotificationCenter> center;
    std::unique_ptr<NotificationHandler> handler;
    QStringList tokens;
};

TEST_F(Notices, ARecordingNoticeCarriesItsTitleBodyAndCopyAction)
{
    postRecording(false, std::nullopt);
    ASSERT_TRUE(posted(1, 1));
    postRecording(true, std::nullopt);
    ASSERT_TRUE(posted(2, 2));
    postRecording(true, QStringLiteral("Zoom"));
    ASSERT_TRUE(posted(3, 3));
    const auto& n = server->notices();
    EXPECT_EQ(n[0].title, "Nalto is transcribing");
    EXPECT_EQ(n[1].title, "Nalto started transcribing this call");
    EXPECT_EQ(n[2].title, "Nalto started transcribing Zoom");
    EXPECT_EQ(n[0].body, body);
    EXPECT_EQ(n[0].actions, (QStringList{"default", "", "copy-message", "Copy Message"}));
    // Each replaces the one before: one notice on screen, under one id.
    EXPECT_EQ(n[1].replaces, n[0].id);
    EXPECT_EQ(n[2].replaces, n[0].id);
    EXPECT_EQ(server->openCount(), 1);
    EXPECT_EQ(center->delivered().size(), 1u);
}

TEST_F(Notices, AClickOrCopyMessageCopiesAndTheConfirmationReplacesTheNotice)
{
    for (const QString& action : {QStringLiteral("default"), QStringLiteral("copy-message")}) {
        SCOPED_TRACE(qPrintable(action));
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        const size_t before = server->notices().size();
        const int answered = answers;
        postRecording(false, std::nullopt);
        ASSERT_TRUE(posted(before + 1, answered + 1));
        const uint id = server->notices().back().id;
        ASSERT_TRUE(server->invokeAction(id, action, QStringLiteral("token-") + action));
        ASSERT_TRUE(QTest::qWaitFor([&] { return server->notices().size() >= before + 2; }, 5000));
        const auto& confirmation = server->notices().back();
        EXPECT_EQ(confirmation.title, "Message copied");
        EXPECT_EQ(confirmation.body, "Paste it into the call's chat.");
        EXPECT_EQ(confirmation.replaces, id);
        EXPECT_EQ(server->openCount(), 1);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), NotificationHandler::chatMessage());
        EXPECT_EQ(tokens.back(), QStringLiteral("token-") + action);
    }
}

TEST_F(Notices, TheSystemClipboardTakesTheMessage)
{
    // The app's own clipboard path, without the test's copy hook: under X11 from the background.
    NotificationHandler plain(*center, {});
    plain.copyMessage();
    EXPECT_TRUE(QTest::qWaitFor([] { return QGuiApplication::clipboard()->text() == NotificationHandler::chatMessage(); },
                                2000));
}

TEST_F(Notices, ASignalFromAnotherSenderIsIgnored)
{
    postRecording(false, std::nullopt);
    ASSERT_TRUE(posted(1, 1));
    QDBusConnection other = QDBusConnection::connectToBus(
        QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS")), QStringLiteral("impostor"));
    const uint id = server->notices()[0].id;
    ASSERT_TRUE(testsupport::sendActionInvoked(other, id, QStringLiteral("copy-message")));
    // A call to the bus on the impostor's connection is answered only after its signal has been passed
    // on, so the server's own click below reaches the handler after the impostor's: once that click
    // is handled, the impostor's has been seen, and was ignored.
    ASSERT_TRUE(other.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus")).isValid());
    ASSERT_TRUE(server->invokeAction(id, QStringLiteral("copy-message"), QStringLiteral("token-server")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tokens.isEmpty(); }, 5000));
    EXPECT_EQ(tokens, QStringList{QStringLiteral("token-server")});
    EXPECT_EQ(QGuiApplication::clipboard()->text(), NotificationHandler::chatMessage());
    QDBusConnection::disconnectFromBus(QStringLiteral("impostor"));
}

TEST_F(Notices, RelayNoticesStaySideBySide)
{
    handler->postRelayNotice(QStringLiteral("Claude connected."));
    handler->postRelayNotice(QStringLiteral("Claude read a meeting."));
    ASSERT_TRUE(QTest::qWaitFor([&] { return center->delivered().size() == 2; }, 5000));
    EXPECT_EQ(server->notices()[0].replaces, 0u);
    EXPECT_EQ(server->notices()[1].replaces, 0u);
    EXPECT_EQ(server->notices()[0].title, "Nalto");
    EXPECT_EQ(server->notices()[1].body, "Claude read a meeting.");
    EXPECT_EQ(server->openCount(), 2);
    const auto delivered = center->delivered();
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_NE(delivered[0].identifier, delivered[1].identifier);
    EXPECT_TRUE(delivered[0].identifier.startsWith("relay-"));
}

TEST_F(Notices, WithoutAServerNotificationsAreOff)
{
    EXPECT_FALSE(handler->notificationsDenied());
    server->stop();
    EXPECT_TRUE(handler->notificationsDenied());
}

TEST(ChatMessage, PromisesOnlyWhatHoldsWithTheRemoteConnectorOn)
{
    const QString message = NotificationHandler::chatMessage();
    EXPECT_TRUE(message.startsWith("Heads-up: I'm transcribing this call with Nalto, only on my computer: no bot joins "
                                   "and the audio never leaves it. How it works: https://"));
    EXPECT_TRUE(message.endsWith("/recording"));
    EXPECT_FALSE(message.contains("cloud"));
}

} // namespace
