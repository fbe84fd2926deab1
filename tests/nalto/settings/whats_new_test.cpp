// What's New at launch, over a real settings file: which launches mark notes as due, from which version.

#include "nalto/settings/whats_new.h"

#include "nalto/system/app_settings.h"
#include "platform/defaults/user_defaults.h"

#include "test_env.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

struct LaunchCase {
    const char* name;
    std::optional<QString> lastLaunched;
    std::optional<QString> pendingTo;   // "whatsNewVersion" already due
    std::optional<QString> pendingFrom; // "whatsNewFromVersion" with it
    bool returningUser;
    bool devBuild;
    std::optional<QString> running;
    // Expected afterwards.
    std::optional<QString> lastAfter;
    std::optional<QString> toAfter;
    std::optional<QString> fromAfter;
};

class WhatsNewLaunch : public ::testing::TestWithParam<LaunchCase> {};

TEST_P(WhatsNewLaunch, MarksNotesDueOnlyForAnotherVersion)
{
    const LaunchCase& c = GetParam();
    platform::UserDefaults defaults(QDir(testsupport::freshDir()).filePath("settings.conf"));
    if (c.lastLaunched)
        defaults.set(WhatsNew::lastLaunchedVersionKey, *c.lastLaunched);
    if (c.pendingTo)
        defaults.set(AppSettings::Key::whatsNewVersion, *c.pendingTo);
    if (c.pendingFrom)
        defaults.set(AppSettings::Key::whatsNewFromVersion, *c.pendingFrom);

    WhatsNew::recordLaunch(defaults, c.returningUser, c.devBuild, c.running);

    EXPECT_EQ(defaults.stringValue(WhatsNew::lastLaunchedVersionKey), c.lastAfter);
    EXPECT_EQ(defaults.stringValue(AppSettings::Key::whatsNewVersion), c.toAfter);
    EXPECT_EQ(defaults.stringValue(AppSettings::Key::whatsNewFromVersion), c.fromAfter);
}

const QString v1 = QStringLiteral("1.0.0");
const QString v2 = QStringLiteral("1.1.0");
const QString v3 = QStringLiteral("1.2.0");

INSTANTIATE_TEST_SUITE_P(
    Launches, WhatsNewLaunch,
    ::testing::Values(
        LaunchCase{"FirstRunOnlyRecordsTheVersion", {}, {}, {}, false, false, v2, v2, {}, {}},
        LaunchCase{"ReturningUserWithoutRecordGetsNotesWithNoLowerBound", {}, {}, {}, true, false, v2, v2, v2, {}},
        LaunchCase{"SameVersionChangesNothing", v2, {}, {}, true, false, v2, v2, {}, {}},
        LaunchCase{"UpdateListsChangesSinceTheLastVersion", v1, {}, {}, true, false, v2, v2, v2, v1},
        LaunchCase{"AnUnseenRangeKeepsItsStart", v2, v2, v1, true, false, v3, v3, v3, v1},
        LaunchCase{"DevelopmentBuildTouchesNothing", v1, {}, {}, true, true, v2, v1, {}, {}},
        LaunchCase{"NoVersionTouchesNothing", v1, {}, {}, true, false, {}, v1, {}, {}}),
    [](const ::testing::TestParamInfo<LaunchCase>& info) { return std::string(info.param.name); });

} // namespace
