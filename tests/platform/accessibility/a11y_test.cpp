#include "platform/accessibility/a11y.h"

#include "services.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

#include <gtest/gtest.h>

#include <future>

using platform::accessibility::A11y;
using platform::accessibility::TreeSwitch;

namespace {

template <typename F>
auto offMain(F read)
{
    return std::async(std::launch::async, read).get();
}

void setStatus(const char* property, bool on)
{
    QDBusMessage call = QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set");
    call << QStringLiteral("org.a11y.Status") << QString::fromLatin1(property) << QVariant::fromValue(QDBusVariant(on));
    ASSERT_EQ(QDBusConnection::sessionBus().call(call).type(), QDBusMessage::ReplyMessage);
}

} // namespace

TEST(TreeSwitch, SwitchesTheTreesOnWhileHeldOnlyWhenTheyWereOff)
{
    NALTO_NEED_SERVICE(testsupport::atspi());
    ASSERT_TRUE(offMain([] { return A11y::trusted(); }));
    setStatus("IsEnabled", false);
    {
        const TreeSwitch::Hold first = offMain([] { return TreeSwitch::hold(); });
        EXPECT_TRUE(first.turnedOn);
        EXPECT_EQ(TreeSwitch::isEnabled(), true);
        {
            const TreeSwitch::Hold second = offMain([] { return TreeSwitch::hold(); });
            EXPECT_FALSE(second.turnedOn) << "one switch for every reader at once";
        }
        EXPECT_EQ(TreeSwitch::isEnabled(), true) << "still held by the first";
    }
    EXPECT_EQ(TreeSwitch::isEnabled(), false) << "back off with the last hold";

    // A screen reader turned everything on: a hold leaves its settings as they are.
    setStatus("ScreenReaderEnabled", true);
    setStatus("IsEnabled", true);
    {
        const TreeSwitch::Hold hold = offMain([] { return TreeSwitch::hold(); });
        EXPECT_FALSE(hold.turnedOn);
    }
    EXPECT_EQ(TreeSwitch::isEnabled(), true);
    setStatus("ScreenReaderEnabled", false);
    setStatus("IsEnabled", false);
}

TEST(A11y, ReadsNothingOfAnElementThatIsNotOnTheBus)
{
    NALTO_NEED_SERVICE(testsupport::atspi());
    const platform::accessibility::Element made(":1.999", "/org/a11y/atspi/accessible/1");
    EXPECT_EQ(offMain([&] { return A11y::name(made); }), std::nullopt);
    EXPECT_EQ(offMain([&] { return A11y::children(made); }), std::nullopt);
}
