#include "platform/defaults/user_defaults.h"
#include "settings_file.h"
#include "test_env.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using platform::UserDefaults;

TEST(UserDefaults, AbsentValuesReadAsTheUsualDefaults)
{
    UserDefaults defaults;
    EXPECT_TRUE(defaults.filePath().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")));
    EXPECT_FALSE(defaults.boolValue("autoRecord"));
    EXPECT_TRUE(defaults.boolValue("autoRecord", true));
    EXPECT_EQ(defaults.integerValue("missing"), 0);
    EXPECT_EQ(defaults.doubleValue("missing"), 0.0);
    EXPECT_FALSE(defaults.stringValue("missing").has_value());
}

TEST(UserDefaults, ValuesSurviveARoundTripThroughTheFile)
{
    const QString path = testsupport::freshDir() + "/Nalto.conf";
    {
        UserDefaults defaults(path);
        defaults.set("showInDock", true);
        defaults.set("summaryModel", "small");
        defaults.set("retentionHours", 12);
        defaults.set("brisko.mcp.enabled", false);
        defaults.sync();
    }
    UserDefaults again(path);
    EXPECT_TRUE(again.boolValue("showInDock"));
    EXPECT_EQ(again.stringValue("summaryModel"), QString("small"));
    EXPECT_EQ(again.integerValue("retentionHours"), 12);
    EXPECT_TRUE(again.contains("brisko.mcp.enabled"));
    EXPECT_FALSE(again.boolValue("brisko.mcp.enabled", true));
}

TEST(UserDefaults, ReportsChangesButNotSameValueWrites)
{
    UserDefaults defaults(testsupport::freshDir() + "/Nalto.conf");
    QSignalSpy spy(&defaults, &UserDefaults::changed);
    defaults.set("autoRecord", true);
    defaults.set("autoRecord", true);
    defaults.remove("autoRecord");
    defaults.remove("autoRecord");
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(0).at(0).toString(), "autoRecord");
}

TEST(UserDefaults, TypedBooleanReadTakesOnlyTrueAndFalse)
{
    const QString path = testsupport::freshDir() + "/Nalto.conf";
    const struct {
        const char* stored;
        std::optional<bool> typed;
        bool plain; // the lenient read others rely on stays as it was
    } cases[] = {
        {"true", true, true},   {"false", false, false}, {"NO", std::nullopt, false}, {"yes", std::nullopt, true},
        {"1", std::nullopt, true}, {"TRUE", std::nullopt, true}, {"", std::nullopt, false},
        {"@Invalid()", std::nullopt, false}, {"true, false", std::nullopt, false},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(testsupport::writeSettingsFile(path, QByteArray("autoRecord=") + c.stored));
        UserDefaults defaults(path);
        EXPECT_EQ(defaults.typedBoolValue("autoRecord"), c.typed) << c.stored;
        EXPECT_EQ(defaults.boolValue("autoRecord"), c.plain) << c.stored;
    }
    UserDefaults defaults(path);
    EXPECT_EQ(defaults.typedBoolValue("missing"), std::nullopt);
    defaults.set("autoRecord", false);
    EXPECT_EQ(defaults.typedBoolValue("autoRecord"), false);
    defaults.set("retentionHours", 0);
    EXPECT_EQ(defaults.typedBoolValue("retentionHours"), std::nullopt);
}
