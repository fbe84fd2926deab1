#include "nalto/capture/audio_process.h"

#include "capture_fixture.h"

#include <gtest/gtest.h>

using platform::audio::RegistryObject;
using platform::audio::RegistrySnapshot;
using capturetest::meetingApp;

namespace {

RegistryObject client(uint32_t id, int pid)
{
    RegistryObject o{id, "Client", {}, {}};
    if (pid)
        o.props.insert("pipewire.sec.pid", QString::number(pid));
    return o;
}

RegistryObject stream(uint32_t id, uint32_t clientId, bool output, bool running, bool monitor = false)
{
    RegistryObject o{id, "Node", {}, running ? "running" : "idle"};
    o.props.insert("client.id", QString::number(clientId));
    o.props.insert("media.class", output ? "Stream/Output/Audio" : "Stream/Input/Audio");
    if (monitor)
        o.props.insert("stream.capture.sink", "true");
    return o;
}

const std::map<int, QString> names = {{100, "chrome"}, {200, "zoom"}, {300, "slack"}, {400, "nalto"}, {500, "pw-cat"}};

QString identityOf(int32_t pid)
{
    auto it = names.find(pid);
    return it == names.end() ? QString() : it->second;
}

} // namespace

TEST(AudioProcess, ReadsClientsWithStreamsFromARegistrySnapshot)
{
    RegistrySnapshot s;
    s.objects = {
        client(30, 200), stream(31, 30, true, true), stream(32, 30, false, true),  // zoom: plays and records
        client(40, 500), stream(41, 40, false, true, true),                         // records a speaker's monitor
        client(50, 0), stream(51, 50, true, true),                                  // no pid from the socket
        client(60, 300),                                                            // no audio stream at all
        client(70, 100), stream(71, 70, true, false),                               // idle output
    };
    const auto list = AudioProcess::fromSnapshot(s, identityOf);
    const std::vector<AudioProcess> expected = {
        {30, 200, "zoom", true, true},
        {40, 500, "pw-cat", false, false},
        {70, 100, "chrome", false, false},
    };
    EXPECT_EQ(list, expected);
}

TEST(CaptureTarget, ChoosesTheFirstMeetingAppInTableOrderThatHoldsTheMicrophone)
{
    auto p = [](uint32_t id, int pid, bool in, bool out = false) {
        return AudioProcess{id, pid, identityOf(pid), in, out};
    };
    struct Case {
        const char* what;
        std::vector<AudioProcess> processes;
        std::vector<uint32_t> own;
        CaptureTarget target;
    } cases[] = {
        {"chrome: one object records, three idle",
         {p(57, 100, false), p(12, 100, true), p(40, 100, false), p(33, 100, false)},
         {},
         CaptureTarget::processes({12, 33, 40, 57}, meetingApp("Google Chrome"))},
        {"zoom wins over chrome in any order",
         {p(5, 100, true), p(9, 200, true), p(7, 200, false)},
         {},
         CaptureTarget::processes({7, 9}, meetingApp("Zoom"))},
        {"slack only plays", {p(3, 300, false, true)}, {8}, CaptureTarget::systemWide({8})},
        {"our own process records but is no meeting app", {p(8, 400, true)}, {8}, CaptureTarget::systemWide({8})},
        {"nothing at all", {}, {}, CaptureTarget::systemWide({})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CaptureTarget::choose(c.processes, c.own), c.target) << c.what;
}

TEST(CaptureTarget, Descriptions)
{
    const std::vector<AudioProcess> list = {{41, 812, "zoom", true, true}, {42, 815, "zoom", false, false}};
    EXPECT_EQ(CaptureTarget::processes({42, 41}, meetingApp("Zoom")).description(), "processes([41, 42], app: Zoom)");
    EXPECT_EQ(CaptureTarget::systemWide({7}).description(), "systemWide(excluding: [7])");
    EXPECT_EQ(CaptureTarget::processes({41, 42, 43}, meetingApp("Zoom")).logDescription(list),
              "Zoom: 812 zoom out in, 815 zoom, ? ?");
    EXPECT_EQ(CaptureTarget::systemWide({7}).logDescription(list), "all system audio except 1 process(es)");
    EXPECT_EQ(AudioProcess::objectIDs(meetingApp("Zoom"), {{9, 1, "zoom", false, false}, {3, 2, "us.zoom.Zoom", 0, 0},
                                                    {5, 3, "chrome", 1, 1}}),
              (std::vector<uint32_t>{3, 9}));
}

TEST(WebKitOwner, HelpersBelongToTheAppUpTheirParentChain)
{
    // pid → (parent, identity)
    const std::map<int32_t, std::pair<int32_t, QString>> table = {
        {900, {800, "WebKitWebProcess"}}, {800, {700, "WebKitNetworkProcess"}}, {700, {1, "epiphany"}},
        {950, {1, "WebKitGPUProcess"}},
    };
    std::vector<int32_t> asked;
    auto parent = [&](int32_t pid) {
        asked.push_back(pid);
        auto it = table.find(pid);
        return it == table.end() ? 0 : it->second.first;
    };
    auto identity = [&](int32_t pid) {
        auto it = table.find(pid);
        return it == table.end() ? QString() : it->second.second;
    };
    EXPECT_EQ(WebKitOwner::match(900, "WebKitWebProcess", parent, identity), "epiphany");
    EXPECT_EQ(WebKitOwner::match(950, "WebKitGPUProcess", parent, identity), "WebKitGPUProcess");
    asked.clear();
    EXPECT_EQ(WebKitOwner::match(700, "zoom", parent, identity), "zoom");
    EXPECT_TRUE(asked.empty()); // no look-up for an ordinary process
    EXPECT_FALSE(WebKitOwner::isWebKitHelper("WebKitX"));

    capturetest::LogLines log("app.nalto.MeetingAppDetector");
    EXPECT_TRUE(WebKitOwner::logUnmatched(950, "WebKitGPUProcess", ""));
    EXPECT_FALSE(WebKitOwner::logUnmatched(950, "WebKitGPUProcess", ""));
    EXPECT_EQ(log.lines(), QStringList{"WebKit helper 950 (WebKitGPUProcess) named nothing matches no running app"});
}

TEST(ProcessIdentity, SandboxIdFromTheControlGroupsElseTheExecutablesName)
{
    const struct {
        const char* what;
        QString controlGroups;
        QString executable;
        QString identity;
    } cases[] = {
        {"Flatpak scope", "0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-flatpak-us.zoom.Zoom-4711.scope\n",
         "/app/extra/zoom/zoom", "us.zoom.Zoom"},
        {"Snap unit", "0::/user.slice/user-1000.slice/user@1000.service/app.slice/snap.slack.slack-1a2b.scope\n",
         "/snap/slack/current/usr/lib/slack/slack", "slack"},
        {"Snap name anywhere in the list", "0::/app.slice/app-gnome-org.snap.Tool-99.scope\n", "/usr/bin/tool",
         "Tool-99"},
        {"plain process", "0::/user.slice/user-1000.slice/session-2.scope\n", "/usr/lib/chromium/chromium", "chromium"},
        {"replaced executable", "0::/\n", "/usr/bin/zoom (deleted)", "zoom"},
        {"nothing readable", "", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(identityFrom(c.controlGroups, c.executable), c.identity) << c.what;
}
