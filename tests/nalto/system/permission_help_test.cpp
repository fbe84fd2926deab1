// Permission help: the help page's sections, the "Why?" link, the desktop's settings panes as
// argument lists (nothing is started), the web-link opener, and microphone access on the test's
// private PipeWire.

#include "nalto/system/microphone_access.h"
#include "nalto/system/permission_help.h"

#include "base/build_info.h"
#include "capture_fixture.h"
#include "services.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <utility>
#include <vector>

namespace {


TEST(PermissionHelpTest, RawValuesAndHelpAddresses)
{
    const std::pair<PermissionHelp, const char*> cases[] = {
        {PermissionHelp::microphone, "microphone"},       {PermissionHelp::systemAudio, "system-audio"},
        {PermissionHelp::calendar, "calendar"},           {PermissionHelp::notifications, "notifications"},
        {PermissionHelp::accessibility, "accessibility"}, {PermissionHelp::screenRecording, "screen-recording"},
    };
    const QString host = QString::fromUtf8(BuildInfo::webHost);
    for (const auto& [permission, raw] : cases) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(rawValue(permission), QString::fromLatin1(raw));
        EXPECT_EQ(permissionHelp(QString::fromLatin1(raw)), permission);
        EXPECT_EQ(helpURL(permission).toString(), "https://" + host + "/permissions#" + raw);
    }
    for (const char* other : {"", "systemAudio", "Microphone", "screen recording"})
        EXPECT_EQ(permissionHelp(QString::fromLatin1(other)), std::nullopt) << other;
}

TEST(PermissionHelpTest, WhyLink)
{
    const PermissionWhyLink link{PermissionHelp::systemAudio};
    const QString host = QString::fromUtf8(BuildInfo::webHost);
    EXPECT_EQ(link.label(), "Why?");
    EXPECT_EQ(link.url(), helpURL(PermissionHelp::systemAudio));
    EXPECT_EQ(link.toolTip(), "What Nalto does with this permission, on " + host);
    EXPECT_EQ(link.html(), "<a href=\"https://" + host + "/permissions#system-audio\">Why?</a>");
}

// What the openers were asked to do.
struct Opened {
    std::vector<std::pair<QString, QStringList>> programs;
    std::vector<QUrl> urls;
    bool programsStart = true;

    DesktopOpeners openers()
    {
        return {[this](const QString& program, const QStringList& arguments) {
                    programs.emplace_back(program, arguments);
                    return programsStart;
                },
                [this](const QUrl& url) {
                    urls.push_back(url);
                    return true;
                }};
    }
};

TEST(PermissionHelpTest, SettingsPanesPerDesktop)
{
    struct Case {
        const char* desktop;
        PermissionHelp permission;
        const char* program; // nullptr: the help page opens
        QStringList arguments;
    };
    const Case cases[] = {
        {"GNOME", PermissionHelp::microphone, "gnome-control-center", {"microphone"}},
        {"GNOME", PermissionHelp::systemAudio, "gnome-control-center", {"sound"}},
        {"ubuntu:GNOME", PermissionHelp::accessibility, "gnome-control-center", {"universal-access"}},
        {"GNOME", PermissionHelp::notifications, "gnome-control-center", {"notifications"}},
        {"GNOME", PermissionHelp::calendar, nullptr, {}},
        {"GNOME", PermissionHelp::screenRecording, nullptr, {}},
        {"KDE", PermissionHelp::microphone, "systemsettings", {"kcm_pulseaudio"}},
        {"KDE", PermissionHelp::systemAudio, "systemsettings", {"kcm_pulseaudio"}},
        {"kde", PermissionHelp::accessibility, "systemsettings", {"kcm_access"}},
        {"KDE", PermissionHelp::notifications, "systemsettings", {"kcm_notifications"}},
        {"KDE", PermissionHelp::screenRecording, nullptr, {}},
        {"XFCE", PermissionHelp::microphone, nullptr, {}},
        {"", PermissionHelp::accessibility, nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.desktop) + " " + rawValue(c.permission).toStdString());
        Opened opened;
        openSettings(c.permission, QString::fromLatin1(c.desktop), opened.openers());
        if (c.program) {
            ASSERT_EQ(opened.programs.size(), 1u);
            EXPECT_EQ(opened.programs[0].first, QString::fromLatin1(c.program));
            EXPECT_EQ(opened.programs[0].second, c.arguments);
            EXPECT_TRUE(opened.urls.empty());
        } else {
            EXPECT_TRUE(opened.programs.empty());
            ASSERT_EQ(opened.urls.size(), 1u);
            EXPECT_EQ(opened.urls[0], helpURL(c.permission));
        }
    }
}

TEST(PermissionHelpTest, SettingsProgramThatDoesNotStartOpensTheHelpPage)
{
    Opened opened;
    opened.programsStart = false;
    openSettings(PermissionHelp::microphone, QStringLiteral("GNOME"), opened.openers());
    EXPECT_EQ(opened.programs.size(), 1u);
    ASSERT_EQ(opened.urls.size(), 1u);
    EXPECT_EQ(opened.urls[0], helpURL(PermissionHelp::microphone));
}

TEST(PermissionHelpTest, OpenURLStringOpensOnlyWebLinks)
{
    const std::pair<const char*, bool> cases[] = {
        {"https://nalto.app/recording", true},
        {"http://example.com/a?b=c#d", true},
        {"HTTPS://Example.com/", true},
        {"", false},
        {"   ", false},
        {"not a url", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone", false},
        {"mailto:someone@example.com", false},
        {"https://", false},
        {"https:///path-only", false},
    };
    for (const auto& [text, opens] : cases) {
        SCOPED_TRACE(text);
        std::vector<QUrl> urls;
        openURLString(QString::fromLatin1(text), [&](const QUrl& url) {
            urls.push_back(url);
            return true;
        });
        EXPECT_EQ(urls.size(), opens ? 1u : 0u);
    }
}

TEST(MicrophoneAccessTest, GrantedWhenPipeWireOpensTheSource)
{
    NALTO_NEED_SERVICE(testsupport::pipewire());
    const auto mic = capturetest::virtualMic(QStringLiteral("access-mic"));
    ASSERT_TRUE(mic);
    ASSERT_TRUE(capturetest::waitFor([] {
        QString out;
        return testsupport::runCommand("pw-metadata", {"0", "default.audio.source"}, &out, 3000) == 0 &&
               out.contains("access-mic");
    }));
    const auto access = requestMicrophoneAccess();
    EXPECT_TRUE(access.ok()) << (access.ok() ? "" : qPrintable(access.error().refusal.text));
}

TEST(MicrophoneAccessTest, RefusalIsMicrophoneDenied)
{
    const auto access = requestMicrophoneAccess([]() -> brisko::Status<platform::audio::PipeWireError> {
        return brisko::fail(platform::audio::PipeWireError{-EACCES, QStringLiteral("Permission denied")});
    });
    ASSERT_FALSE(access.ok());
    EXPECT_EQ(access.error().kind, PermissionsError::Kind::microphoneDenied);
    EXPECT_EQ(access.error().refusal.number, -EACCES);
    EXPECT_EQ(access.error().description(),
              "Nalto needs microphone access to record your side of the meeting. "
              "Allow Nalto to use the microphone in your desktop's privacy settings.");
}

} // namespace
