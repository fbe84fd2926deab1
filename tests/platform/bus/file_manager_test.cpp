#include "platform/bus/file_manager.h"

#include "services.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The file manager's D-Bus face on the private session bus: records each ShowItems call and answers it.
class FileManagerStandIn : public QDBusVirtualObject {
public:
    FileManagerStandIn()
        : m_bus(QDBusConnection::connectToBus(QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS")),
                                              QStringLiteral("file-manager-stand-in")))
    {
        running = m_bus.isConnected() && m_bus.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), this)
                  && m_bus.registerService(QStringLiteral("org.freedesktop.FileManager1"));
    }
    ~FileManagerStandIn() override
    {
        m_bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
        m_bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
        QDBusConnection::disconnectFromBus(QStringLiteral("file-manager-stand-in"));
    }
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != "org.freedesktop.FileManager1" || message.member() != "ShowItems")
            return false;
        calls << message.arguments();
        connection.send(message.createReply());
        return true;
    }

    bool running = false;
    QList<QVariantList> calls;

private:
    QDBusConnection m_bus;
};

} // namespace

TEST(RevealInFileManager, AsksTheFileManagerElseOpensTheFolder)
{
    NALTO_NEED_SERVICE(testsupport::sessionBus());
    QList<QUrl> opened;
    const auto openUrl = [&](const QUrl& url) {
        opened << url;
        return true;
    };
    {
        FileManagerStandIn fileManager;
        ASSERT_TRUE(fileManager.running);
        platform::bus::revealInFileManager(QDBusConnection::sessionBus(), "/tmp/saved/Nalto Claude Plugin.zip", "token-9",
                                           openUrl);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !fileManager.calls.isEmpty(); }, 10000));
        EXPECT_EQ(fileManager.calls[0],
                  (QVariantList{QStringList{"file:///tmp/saved/Nalto Claude Plugin.zip"}, QString("token-9")}));
    }
    // No file manager on the bus: the folder opens (and only for this call).
    platform::bus::revealInFileManager(QDBusConnection::sessionBus(), "/tmp/saved/Nalto Claude Plugin.zip", {}, openUrl);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, 10000));
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile("/tmp/saved")});
}
