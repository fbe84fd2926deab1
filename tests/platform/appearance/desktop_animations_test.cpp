// The desktop's animation setting through a settings portal on the tests' private bus: its first
// answer, its changes, and a portal that does not know the key.

#include "platform/appearance/desktop_animations.h"

#include "services.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>

namespace {

using platform::appearance::DesktopAnimations;

// The settings portal's reading side, on its own connection under the portal's name.
class SettingsPortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    explicit SettingsPortal(std::optional<bool> animations) : m_animations(animations)
    {
        m_bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this, QDBusConnection::ExportAllSlots);
        m_registered = m_bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }
    ~SettingsPortal() override
    {
        m_bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        QDBusConnection::disconnectFromBus(m_bus.name());
    }
    bool registered() const { return m_registered; }
    int reads() const { return m_reads; }

    void change(const QString& group, const QString& key, const QVariant& value)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                         QStringLiteral("org.freedesktop.portal.Settings"),
                                                         QStringLiteral("SettingChanged"));
        signal << group << key << QVariant::fromValue(QDBusVariant(value));
        m_bus.send(signal);
    }

public slots:
    // As the portal answers: the value inside a second variant.
    QDBusVariant Read(const QString& group, const QString& key)
    {
        ++m_reads;
        if (group != u"org.gnome.desktop.interface" || key != u"enable-animations" || !m_animations) {
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("Requested setting not found"));
            return {};
        }
        return QDBusVariant(QVariant::fromValue(QDBusVariant(*m_animations)));
    }

private:
    QDBusConnection m_bus = QDBusConnection::connectToBus(QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS")),
                                                          QStringLiteral("settings-portal"));
    std::optional<bool> m_animations;
    bool m_registered = false;
    int m_reads = 0;
};

TEST(DesktopAnimations, FollowsThePortalsSettingAndItsChanges)
{
    NALTO_NEED_SERVICE(testsupport::sessionBus());
    SettingsPortal portal(false);
    ASSERT_TRUE(portal.registered());
    DesktopAnimations animations(QDBusConnection::sessionBus());
    QSignalSpy changed(&animations, &DesktopAnimations::changed);
    EXPECT_TRUE(animations.enabled()) << "on until the portal answers";
    ASSERT_TRUE(changed.wait(10000));
    EXPECT_FALSE(animations.enabled());
    EXPECT_EQ(changed.takeFirst().at(0).toBool(), false);

    // Other settings and groups pass by; the key itself turns it back on.
    portal.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 1u);
    portal.change(QStringLiteral("org.gnome.desktop.a11y"), QStringLiteral("enable-animations"), true);
    portal.change(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"), true);
    ASSERT_TRUE(changed.wait(10000));
    EXPECT_TRUE(animations.enabled());
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.takeFirst().at(0).toBool(), true);
}

// A portal without the key, as on desktops that have no such setting: animations stay on and nothing
// is reported, also when the answer comes.
TEST(DesktopAnimations, APortalWithoutTheKeyLeavesThemOn)
{
    NALTO_NEED_SERVICE(testsupport::sessionBus());
    SettingsPortal portal(std::nullopt);
    ASSERT_TRUE(portal.registered());
    DesktopAnimations animations(QDBusConnection::sessionBus());
    QSignalSpy changed(&animations, &DesktopAnimations::changed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return portal.reads() == 1; }, 10000));
    // The refusal is on its way back before the answer to a later call on the same connections, and
    // is handled first.
    QDBusMessage ping = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
                                                       QStringLiteral("/org/freedesktop/portal/desktop"),
                                                       QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    QDBusPendingCallWatcher pong(QDBusConnection::sessionBus().asyncCall(ping, 10000));
    QSignalSpy ponged(&pong, &QDBusPendingCallWatcher::finished);
    ASSERT_TRUE(ponged.wait(10000));
    EXPECT_FALSE(pong.isError()) << qPrintable(pong.error().message());
    EXPECT_TRUE(animations.enabled());
    EXPECT_TRUE(changed.isEmpty());
}

} // namespace

#include "desktop_animations_test.moc"
