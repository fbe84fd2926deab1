// What's New over a real settings file: which launches mark notes as due, from which version; the
// version rules; which changelog sections a range lists and under which subtitle.

#include "nalto/ui/settings/whats_new.h"

#include "nalto/system/app_settings.h"
#include "platform/defaults/user_defaults.h"

#include "test_env.h"

#include <QDir>

#include <cstdint>
#include <tuple>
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
        LaunchCase{"NoVersionTouchesNothing", v1, {}, {}, true, false, {}, v1, {}, {}},
        LaunchCase{"DevelopmentBuildWithoutRecordTouchesNothing", {}, {}, {}, true, true, v2, {}, {}, {}},
        LaunchCase{"UpdateFrom132To140", QStringLiteral("1.3.2"), {}, {}, true, false, QStringLiteral("1.4.0"),
                   QStringLiteral("1.4.0"), QStringLiteral("1.4.0"), QStringLiteral("1.3.2")},
        LaunchCase{"SecondUpdateKeepsTheOldestStart", QStringLiteral("1.4.0"), QStringLiteral("1.4.0"),
                   QStringLiteral("1.3.2"), true, false, QStringLiteral("1.5.0"), QStringLiteral("1.5.0"),
                   QStringLiteral("1.5.0"), QStringLiteral("1.3.2")},
        LaunchCase{"PendingWithoutStartStartsJustBelowIt", QStringLiteral("1.4.0"), QStringLiteral("1.4.0"), {}, true,
                   false, QStringLiteral("1.5.0"), QStringLiteral("1.5.0"), QStringLiteral("1.5.0"),
                   QStringLiteral("1.3.999999")},
        LaunchCase{"PendingThatDoesNotReadHasNoStart", QStringLiteral("1.4.0"), QStringLiteral("beta"), {}, true, false,
                   QStringLiteral("1.5.0"), QStringLiteral("1.5.0"), QStringLiteral("1.5.0"), {}},
        LaunchCase{"DowngradeIsRecordedLikeAnUpdate", QStringLiteral("1.5.0"), {}, {}, true, false,
                   QStringLiteral("1.4.0"), QStringLiteral("1.4.0"), QStringLiteral("1.4.0"), QStringLiteral("1.5.0")},
        LaunchCase{"AnotherTextOfTheSameVersionIsRecorded", QStringLiteral("1.4"), {}, {}, true, false,
                   QStringLiteral("1.4.0"), QStringLiteral("1.4.0"), QStringLiteral("1.4.0"), QStringLiteral("1.4")}),
    [](const ::testing::TestParamInfo<LaunchCase>& info) { return std::string(info.param.name); });

// --- The version rules.

using Parts = std::optional<std::vector<std::int64_t>>;

TEST(VersionRules, ReadsWholeSignedDecimalPiecesThatFit)
{
    const std::vector<std::pair<QString, Parts>> cases{
        {QStringLiteral("1.4.2"), std::vector<std::int64_t>{1, 4, 2}},
        {QStringLiteral("2"), std::vector<std::int64_t>{2}},
        {QStringLiteral("1..2"), std::vector<std::int64_t>{1, 2}},
        {QStringLiteral(".1.2."), std::vector<std::int64_t>{1, 2}},
        {QStringLiteral("+3"), std::vector<std::int64_t>{3}},
        {QStringLiteral("1.-2"), std::vector<std::int64_t>{1, -2}},
        {QStringLiteral("9223372036854775807"), std::vector<std::int64_t>{INT64_MAX}},
        {QStringLiteral("-9223372036854775808"), std::vector<std::int64_t>{INT64_MIN}},
        {QStringLiteral("9223372036854775808"), std::nullopt},
        {QStringLiteral("1.1234567890123456789012345"), std::nullopt}, // a 25-digit piece
        {QStringLiteral("1.0000000000000000000000002"), std::vector<std::int64_t>{1, 2}}, // 25 digits that fit
        {QString(), std::nullopt},
        {QStringLiteral("."), std::nullopt},
        {QStringLiteral("1.4b"), std::nullopt},
        {QStringLiteral("1.4.0-beta"), std::nullopt},
        {QStringLiteral("Unreleased"), std::nullopt},
        {QStringLiteral(" 1"), std::nullopt},
        {QStringLiteral("+"), std::nullopt},
        {QStringLiteral("\u0661"), std::nullopt}, // an Arabic-Indic digit
    };
    for (const auto& [text, parts] : cases)
        EXPECT_EQ(AppInfo::versionParts(text), parts) << qPrintable(text);
}

TEST(VersionRules, ComparesWithMissingPositionsAsZero)
{
    const auto parts = [](const char* text) { return *AppInfo::versionParts(QString::fromLatin1(text)); };
    EXPECT_EQ(AppInfo::compareVersions(parts("1.4"), parts("1.4.0")), 0);
    EXPECT_LT(AppInfo::compareVersions(parts("1.3.999999"), parts("1.4")), 0);
    EXPECT_GT(AppInfo::compareVersions(parts("1.10"), parts("1.9.9")), 0);
    EXPECT_LT(AppInfo::compareVersions(parts("1.4.0.-1"), parts("1.4")), 0);
}

TEST(VersionRules, TheVersionJustBelowLowersTheLastPartAboveZero)
{
    const std::vector<std::pair<std::vector<std::int64_t>, std::optional<QString>>> cases{
        {{1, 4, 2}, QStringLiteral("1.4.1")},
        {{1, 4, 0}, QStringLiteral("1.3.999999")},
        {{2, 0, 0}, QStringLiteral("1.999999.999999")},
        {{1, 0, 0}, QStringLiteral("0.999999.999999")},
        {{0, 0}, std::nullopt},
        {{0, -1}, std::nullopt},
    };
    for (const auto& [parts, below] : cases)
        EXPECT_EQ(AppInfo::versionJustBelow(parts), below) << (below ? qPrintable(*below) : "none");
}

TEST(VersionRules, APlaceholderIsNoPlainVersion)
{
    EXPECT_TRUE(AppInfo::isPlainVersion(QStringLiteral("1.3.2")));
    EXPECT_FALSE(AppInfo::isPlainVersion(QStringLiteral("1.3.999999")));
    EXPECT_FALSE(AppInfo::isPlainVersion(QStringLiteral("1.4b")));
}

// --- The sections a range lists.

using nalto::ui::ChangelogSection;

std::vector<ChangelogSection> changelog(std::initializer_list<const char*> versions)
{
    std::vector<ChangelogSection> sections;
    for (const char* version : versions)
        sections.push_back({QString::fromLatin1(version), std::nullopt, {QStringLiteral("Entry")}});
    return sections;
}

QStringList versions(const std::vector<ChangelogSection>& sections)
{
    QStringList listed;
    for (const auto& section : sections)
        listed << section.version;
    return listed;
}

struct SectionsCase {
    const char* name;
    std::optional<QString> from;
    QString to;
    bool devBuild;
    QStringList listed;
};

class WhatsNewSections : public ::testing::TestWithParam<SectionsCase> {};

TEST_P(WhatsNewSections, ListsTheRangeInFileOrder)
{
    const SectionsCase& c = GetParam();
    // Newest first, as the file has it: one newer than anything running, an unreadable title, and
    // the unreleased notes.
    const auto all = changelog({"Unreleased", "1.6.0", "1.5.0", "1.4.0-beta", "1.4.0", "1.3.2", "1.3.0"});
    EXPECT_EQ(versions(WhatsNew::sections(all, c.from, c.to, c.devBuild)), c.listed);
}

const QString s150 = QStringLiteral("1.5.0");
const QString s140 = QStringLiteral("1.4.0");

INSTANTIATE_TEST_SUITE_P(
    Ranges, WhatsNewSections,
    ::testing::Values(
        SectionsCase{"NoLowerEndListsTheNewestNotAboveTheRunningVersion", {}, s140, false, {s140}},
        SectionsCase{"UpdateListsEverythingAboveTheLowerEnd", QStringLiteral("1.3.2"), s150, false, {s150, s140}},
        SectionsCase{"APlaceholderLowerEndIncludesItsVersion", QStringLiteral("1.3.999999"), s150, false, {s150, s140}},
        SectionsCase{"DowngradeListsTheNewestNotAboveTheRunningVersion", s150, s140, false, {s140}},
        SectionsCase{"TheSameVersionInAnotherTextListsOneSection", QStringLiteral("1.4"), s140, false, {s140}},
        SectionsCase{"UnreleasedOnlyInADevelopmentBuild", QStringLiteral("1.4.0"), s150, true,
                     {QStringLiteral("Unreleased"), s150}},
        SectionsCase{"UnreleasedPassesEveryLowerEnd", QStringLiteral("1.9"), s150, true, {QStringLiteral("Unreleased")}},
        SectionsCase{"UnreadableLowerEndCountsAsNone", QStringLiteral("abc"), s150, false, {s150}},
        SectionsCase{"UnreadableUpperEndListsNoNumberedSection", QStringLiteral("1.3.0"), QStringLiteral("next"), false,
                     {}},
        SectionsCase{"UnreadableUpperEndStillListsUnreleasedInADevelopmentBuild", {}, QStringLiteral("next"), true,
                     {QStringLiteral("Unreleased")}}),
    [](const ::testing::TestParamInfo<SectionsCase>& info) { return std::string(info.param.name); });

TEST(WhatsNewSubtitle, NamesThePlainLowerEndAndTheShownVersion)
{
    using nalto::ui::WhatsNewRange;
    const std::vector<std::tuple<WhatsNewRange, std::optional<QString>, QString>> cases{
        {{QStringLiteral("1.3.2"), s140}, s140, QStringLiteral("Updated from 1.3.2 to 1.4.0")},
        {{QStringLiteral("1.3.2"), s140}, QStringLiteral("1.4.0+dev"), QStringLiteral("Updated from 1.3.2 to 1.4.0+dev")},
        {{std::nullopt, s140}, s140, QStringLiteral("Version 1.4.0")},
        {{QStringLiteral("1.3.999999"), s150}, s150, QStringLiteral("Version 1.5.0")},
        {{QStringLiteral("abc"), s150}, s150, QStringLiteral("Version 1.5.0")},
        {{s150, s140}, s140, QStringLiteral("Updated from 1.5.0 to 1.4.0")},
        {{std::nullopt, s140}, std::nullopt, QStringLiteral("Version 1.4.0")},
    };
    for (const auto& [range, label, subtitle] : cases)
        EXPECT_EQ(WhatsNew::subtitle(range, label), subtitle);
}

} // namespace
