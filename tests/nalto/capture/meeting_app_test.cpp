#include "nalto/capture/audio_process.h"
#include "nalto/capture/meeting_app.h"

#include <gtest/gtest.h>

TEST(MeetingApp, MembershipNeedsTheWholeIdentityOrADotAfterIt)
{
    struct Case {
        const char* identity;
        const char* app; // "" for none
    } cases[] = {
        {"zoom", "Zoom"},
        {"us.zoom.Zoom", "Zoom"},
        {"us.zoom.Zoom.Helper", "Zoom"},
        {"us.zoom.ZoomX", ""},
        {"com.google.Chrome.Beta", "Google Chrome"},
        {"com.google.ChromeDev", ""},
        {"com.google.chrome", ""}, // case-sensitive
        {"chromium", "Google Chrome"},
        {"firefox-esr", "Firefox"},
        {"slack", "Slack"},
        {"", ""},
    };
    for (const Case& c : cases) {
        const auto app = MeetingApp::matching(QString::fromUtf8(c.identity));
        EXPECT_EQ(app ? app->name : QString(), QString::fromUtf8(c.app)) << c.identity;
    }
}

TEST(MeetingApp, TableKeepsItsOrderNamesAndPlatforms)
{
    const auto& table = MeetingApp::table();
    ASSERT_EQ(table.size(), 4u);
    EXPECT_EQ(table[0].name, "Zoom");
    EXPECT_EQ(table[0].platform, Platform::Zoom);
    EXPECT_EQ(table[1].name, "Google Chrome");
    EXPECT_EQ(table[1].platform, Platform::Meet);
    EXPECT_EQ(table[2].platform, Platform::Meet);
    EXPECT_EQ(table[3].name, "Slack");
    EXPECT_EQ(table[3].platform, Platform::SlackHuddle);
    EXPECT_EQ(table[3].diagnosticsName, "slack");
}

TEST(MeetingApp, PlatformRawText)
{
    EXPECT_EQ(platformFromRaw("meet"), Platform::Meet);
    EXPECT_EQ(platformFromRaw("Meet"), std::nullopt);
    EXPECT_EQ(platformFromRaw("slackHuddle"), Platform::SlackHuddle);
    EXPECT_EQ(platformFromStored("teams"), Platform::Unknown);
    EXPECT_EQ(rawValue(Platform::SlackHuddle), "slackHuddle");
}

TEST(MeetingApp, SourceLabelOfTheAppHoldingTheMicrophone)
{
    const int own = 4242;
    auto p = [](uint32_t id, int pid, const char* identity, bool in) {
        return AudioProcess{id, pid, QString::fromUtf8(identity), in, false};
    };
    struct Case {
        std::vector<AudioProcess> processes;
        const char* label;
    } cases[] = {
        {{}, "none"},
        {{p(1, own, "nalto", true)}, "none"},
        {{p(1, 10, "teams-for-linux", true)}, "teams"},
        {{p(1, 10, "some-player", true)}, "other"},
        {{p(1, 10, "zoom", false), p(2, 11, "slack", true)}, "slack"},
        // The table's order wins over the processes' order.
        {{p(1, 10, "chrome", true), p(2, 11, "zoom", true)}, "zoom"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MeetingApp::sourceLabel(c.processes, own), QString::fromUtf8(c.label));
}
