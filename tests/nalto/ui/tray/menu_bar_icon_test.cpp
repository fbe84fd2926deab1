// The owl's moods and its blinking on a hand-moved clock.

#include "nalto/ui/tray/menu_bar_icon.h"

#include "manual_clock.h"

#include <gtest/gtest.h>

using namespace nalto::ui;
using namespace std::chrono_literals;

namespace {

class OwlTest : public ::testing::Test {
protected:
    testsupport::ManualClock clock{QDateTime(QDate(2026, 3, 10), QTime(10, 0), Qt::UTC)};
    std::vector<std::uint64_t> draws;
    int drawn = 0;
    MenuBarIcon icon{clock, [this] {
                         ++drawn;
                         return draws.empty() ? 0 : draws[static_cast<std::size_t>(drawn - 1) % draws.size()];
                     }};
};

TEST_F(OwlTest, WaitsSpanTwoToFourSecondsOverTheWholeDraw)
{
    EXPECT_EQ(MenuBarIcon::waitFor(0), 2000ms);
    EXPECT_EQ(MenuBarIcon::waitFor(MenuBarIcon::drawRange / 2), 3000ms);
    EXPECT_EQ(MenuBarIcon::waitFor(MenuBarIcon::drawRange), 4000ms);
}

TEST_F(OwlTest, AsleepAndWatchingNeverBlink)
{
    EXPECT_EQ(icon.imageName(), "OwlClosed");
    icon.setMood(OwlMood::watching);
    EXPECT_EQ(icon.imageName(), "OwlOpen");
    clock.advance(60s);
    EXPECT_EQ(icon.imageName(), "OwlOpen");
    EXPECT_FALSE(clock.nextDeadline().has_value());
    EXPECT_EQ(drawn, 0);
}

TEST_F(OwlTest, AThinkingOwlBlinksForASixthOfASecond)
{
    draws = {MenuBarIcon::drawRange / 4, MenuBarIcon::drawRange}; // 2.5 s, then 4 s
    int changes = 0;
    QObject::connect(&icon, &MenuBarIcon::imageChanged, [&] { ++changes; });
    icon.setMood(OwlMood::thinking);
    EXPECT_EQ(icon.imageName(), "OwlSquint");
    clock.advance(2499ms);
    EXPECT_FALSE(icon.blinking());
    clock.advance(1ms);
    EXPECT_TRUE(icon.blinking());
    EXPECT_EQ(icon.imageName(), "OwlClosed");
    clock.advance(159ms);
    EXPECT_TRUE(icon.blinking());
    clock.advance(1ms);
    EXPECT_FALSE(icon.blinking());
    EXPECT_EQ(icon.imageName(), "OwlSquint");
    // A fresh draw for the next wait: 4 s.
    clock.advance(3999ms);
    EXPECT_FALSE(icon.blinking());
    clock.advance(1ms);
    EXPECT_TRUE(icon.blinking());
    EXPECT_EQ(changes, 1 + 2 + 1);
}

TEST_F(OwlTest, WatchingMidBlinkOpensTheEyesAtOnceAndForGood)
{
    icon.setMood(OwlMood::thinking);
    clock.advance(2000ms);
    ASSERT_TRUE(icon.blinking());
    clock.advance(80ms);
    icon.setMood(OwlMood::watching);
    EXPECT_FALSE(icon.blinking());
    EXPECT_EQ(icon.imageName(), "OwlOpen");
    clock.advance(60s);
    EXPECT_EQ(icon.imageName(), "OwlOpen");
}

TEST_F(OwlTest, ThePicturesAreDrawn)
{
    for (const char* name : {"OwlClosed", "OwlOpen", "OwlSquint"}) {
        const QImage image = MenuBarIcon::image(QString::fromLatin1(name), 32);
        EXPECT_EQ(image.size(), QSize(32, 32));
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << name; // transparent around the owl
        EXPECT_GT(qAlpha(image.pixel(16, 20)), 0) << name;
    }
    EXPECT_NE(MenuBarIcon::image(QStringLiteral("OwlOpen"), 32), MenuBarIcon::image(QStringLiteral("OwlClosed"), 32));
    EXPECT_NE(MenuBarIcon::image(QStringLiteral("OwlSquint"), 32), MenuBarIcon::image(QStringLiteral("OwlOpen"), 32));
}

} // namespace
