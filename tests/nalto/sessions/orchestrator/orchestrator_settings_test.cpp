// The coordinator's settings: each setter's key and effect, the waiting work that turning summaries
// off empties, and the languages that follow the enabled ones.
#include "orchestrator_fixture.h"

namespace {

using namespace orchestratortest;

class SettingsTest : public OrchestratorFixture {};

TEST_F(SettingsTest, SettersWriteTheirKeyAndApplyTheirEffectAlsoForTheSameValue)
{
    auto& c = make("");
    QSignalSpy spy(&c, &SessionOrchestrator::changed);
    c.setAutoRecordEnabled(true);
    EXPECT_TRUE(settingsText().contains(QStringLiteral("autoRecord=true")));
    EXPECT_EQ(c.recording().autoPolicy(), (AutoRecordPolicy{3, 8, 0, 0, false}));
    EXPECT_EQ(spy.count(), 0) << "an equal value is stored silently";

    trace->clear();
    c.setCalendarMatchingEnabled(true);
    c.setCallRemindersEnabled(false);
    c.setSummariesOnBattery(false);
    c.setLiveTranscriptionEnabled(true);
    c.setSummariesEnabled(true);
    EXPECT_EQ(*trace, (std::vector<std::string>{"restartReminders", "restartReminders", "drain", "prepare 1 live",
                                                 "download"}));
    EXPECT_TRUE(c.work().passes().summaryQueue().empty()) << "turning summaries on queues nothing";
    const QString written = settingsText();
    for (const char* key : {"calendarMatching=true", "callReminders=false", "summariesOnBattery=false",
                            "liveTranscription=true", "summariesEnabled=true"})
        EXPECT_TRUE(written.contains(QLatin1String(key))) << key;
}

TEST_F(SettingsTest, TurningSummariesOffEmptiesTheWaitingWorkInOrder)
{
    auto& c = make();
    auto first = spokenMeeting();
    auto second = spokenMeeting();
    attach(second, AttachmentKind::Image, 3, 1);
    save();
    c.work().passes().enqueueSummary(first, false);
    c.work().passes().enqueueSummary(second, true);
    c.work().passes().enqueueOnScreen(second, true);
    QSignalSpy spy(&c, &SessionOrchestrator::changed);
    QSignalSpy workSpy(&c.work().passes(), &MeetingPasses::changed);
    c.setSummariesEnabled(false);
    std::vector<Field> fields;
    for (const auto& signal : spy)
        fields.push_back(signal.at(0).value<Field>());
    EXPECT_EQ(fields, (std::vector<Field>{Field::summariesEnabled}));
    using Work = MeetingPasses::Field;
    std::vector<Work> workFields;
    for (const auto& signal : workSpy)
        workFields.push_back(signal.at(0).value<Work>());
    EXPECT_EQ(workFields,
              (std::vector<Work>{Work::summaryQueue, Work::onScreenQueue, Work::summaryOnBattery, Work::onScreenOnBattery}));
    EXPECT_TRUE(c.work().passes().summaryQueue().empty());
    EXPECT_TRUE(c.work().passes().onScreenQueue().empty());
    EXPECT_TRUE(c.work().passes().summaryOnBattery().isEmpty());
    EXPECT_TRUE(c.work().passes().onScreenOnBattery().isEmpty());
    EXPECT_TRUE(c.work().passes().summaryHeldSince().isEmpty());
    EXPECT_TRUE(c.work().passes().onScreenHeldSince().isEmpty());
}

TEST_F(SettingsTest, TheMeetingAndUsualLanguagesFollowTheEnabledOnes)
{
    using enum TranscriptionLocale;
    auto& c = make("");
    c.setEnabledLanguages({enUS, deDE});
    EXPECT_EQ(c.selectedLocale(), enUS) << "a language that stays enabled stays chosen";
    c.setSelectedLocale(automatic);
    c.setEnabledLanguages({enUS});
    EXPECT_EQ(c.selectedLocale(), enUS) << "auto is no choice with one language";
    EXPECT_TRUE(settingsText().contains(QStringLiteral("transcriptionLocale=en-US")));

    c.setEnabledLanguages({deDE, frFR});
    c.setUsualLanguage(frFR);
    c.setEnabledLanguages({enUS, deDE});
    EXPECT_EQ(c.usualLanguage(), enUS) << "the first enabled language, in the fixed order";
    EXPECT_TRUE(settingsText().contains(QStringLiteral("usualLanguage=en-US")));

    // An empty list would leave no usual language: English alone is kept instead.
    c.setUsualLanguage(deDE);
    c.setEnabledLanguages({});
    EXPECT_EQ(c.enabledLanguages(), std::vector{enUS});
    EXPECT_EQ(c.usualLanguage(), enUS);
    EXPECT_EQ(c.selectedLocale(), enUS);
}

} // namespace
