// Global shortcuts through Debian's real xdg-desktop-portal with the tests' own backend, and on a bus
// whose portal offers no global shortcuts.

#include "platform/shortcuts/global_shortcuts.h"

#include "services.h"
#include "shortcuts_portal.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

using platform::shortcuts::GlobalShortcuts;

TEST(GlobalShortcuts, BindsWithoutPreferredKeysAndHearsAPress)
{
    NALTO_NEED_SERVICE(testsupport::sessionBus());
    testsupport::ShortcutsPortal portal;
    if (!portal.ready()) {
        if (portal.missingBinary() && !testsupport::inCi())
            GTEST_SKIP() << qPrintable(portal.message());
        FAIL() << qPrintable(portal.message());
    }
    GlobalShortcuts shortcuts;
    QSignalSpy bound(&shortcuts, &GlobalShortcuts::bound);
    QSignalSpy unavailable(&shortcuts, &GlobalShortcuts::unavailable);
    QSignalSpy activated(&shortcuts, &GlobalShortcuts::activated);
    shortcuts.bind({{QStringLiteral("start"), QStringLiteral("Start Transcribing")},
                    {QStringLiteral("open-latest"), QStringLiteral("Open Latest Meeting")}});
    ASSERT_TRUE(bound.wait(10000)) << (unavailable.isEmpty() ? "" : qPrintable(unavailable.front().at(0).toString()));
    EXPECT_EQ(bound.front().at(0).toStringList(), (QStringList{"start", "open-latest"}));
    EXPECT_TRUE(shortcuts.isBound());
    ASSERT_EQ(portal.bound().size(), 2);
    EXPECT_EQ(portal.bound()[0], (QPair<QString, QString>{"start", "Start Transcribing"}));
    EXPECT_EQ(portal.bound()[1], (QPair<QString, QString>{"open-latest", "Open Latest Meeting"}));

    ASSERT_TRUE(portal.press(QStringLiteral("start")));
    ASSERT_TRUE(activated.wait(5000));
    EXPECT_EQ(activated.front().at(0).toString(), "start");
}

TEST(GlobalShortcuts, WithoutTheInterfaceNothingIsBound)
{
    NALTO_NEED_SERVICE(testsupport::sessionBus());
    // A bus on which nothing answers for the portal's name at all.
    QDBusConnection nowhere = QDBusConnection::connectToBus(QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS")),
                                                            QStringLiteral("no-portal"));
    GlobalShortcuts shortcuts(nowhere);
    QSignalSpy unavailable(&shortcuts, &GlobalShortcuts::unavailable);
    QSignalSpy bound(&shortcuts, &GlobalShortcuts::bound);
    shortcuts.bind({{QStringLiteral("start"), QStringLiteral("Start Transcribing")}});
    ASSERT_TRUE(unavailable.wait(30000));
    EXPECT_EQ(unavailable.size(), 1);
    EXPECT_TRUE(bound.isEmpty());
    EXPECT_FALSE(shortcuts.isBound());
}

} // namespace
