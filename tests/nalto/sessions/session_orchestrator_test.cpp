// The recording coordinator over a real store file and a settings file in the test's private data
// root: its start values and settings, the language it starts with, the phase and the gate.
#include "../store/store_fixture.h"
#include "nalto/sessions/orchestrator/session_orchestrator.h"
#include "platform/defaults/user_defaults.h"
#include "settings_file.h"

#include <QSignalSpy>

namespace {

using Kind = nalto::summaries::SummaryModel::State::Kind;
using Phase = SessionOrchestrator::Phase;
using StartFailure = SessionOrchestrator::StartFailure;
using Field = SessionOrchestrator::Field;

class SessionOrchestratorTest : public StoreFixture {
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        settingsPath = testsupport::freshDir() + QStringLiteral("/settings.conf");
        store = std::make_unique<SessionStore>(context());
    }

    // The settings file holds exactly `lines` when the coordinator is made.
    std::unique_ptr<SessionOrchestrator> make(const QByteArray& lines = {})
    {
        defaults.reset();
        EXPECT_TRUE(testsupport::writeSettingsFile(settingsPath, lines));
        defaults = std::make_unique<platform::UserDefaults>(settingsPath);
        SessionOrchestrator::Services services;
        services.store = store.get();
        services.defaults = defaults.get();
        return std::make_unique<SessionOrchestrator>(std::move(services));
    }

    QString settingsPath;
    std::unique_ptr<SessionStore> store;
    std::unique_ptr<platform::UserDefaults> defaults;
};

TEST_F(SessionOrchestratorTest, StartsIdleWithEmptyQueuesAndTheDefaultSettings)
{
    auto c = make();
    EXPECT_TRUE(c->phase().isIdle());
    EXPECT_FALSE(c->recordingGate()->state());
    EXPECT_TRUE(c->processingQueue().empty());
    EXPECT_TRUE(c->needsLeftoverSealing());
    EXPECT_EQ(c->autoPolicy(), (AutoRecordPolicy{3, 8, 0, 0, false}));
    EXPECT_EQ(c->autoTimer(), nullptr);

    EXPECT_TRUE(c->autoRecordEnabled());
    EXPECT_TRUE(c->speakerNamesEnabled());
    EXPECT_TRUE(c->calendarMatchingEnabled());
    EXPECT_TRUE(c->recordingReminderEnabled());
    EXPECT_TRUE(c->callRemindersEnabled());
    EXPECT_FALSE(c->visualSpeakersEnabled());
    EXPECT_FALSE(c->summariesEnabled());
    EXPECT_FALSE(c->summariesOnBattery());
    EXPECT_FALSE(c->liveTranscriptionEnabled());
    EXPECT_EQ(c->enabledLanguages(), std::vector{TranscriptionLocale::enUS});
    EXPECT_EQ(c->selectedLocale(), TranscriptionLocale::enUS);
    EXPECT_EQ(c->usualLanguage(), TranscriptionLocale::enUS);
}

TEST_F(SessionOrchestratorTest, ReadsTheStoredSettings)
{
    auto c = make("autoRecord=false\nspeakerNames=false\ncalendarMatching=false\nrecordingReminder=false\n"
                  "callReminders=false\nvisualSpeakers=true\nsummariesEnabled=true\nsummariesOnBattery=true\n"
                  "liveTranscription=true\nusualLanguage=de-DE");
    EXPECT_FALSE(c->autoRecordEnabled());
    EXPECT_FALSE(c->speakerNamesEnabled());
    EXPECT_FALSE(c->calendarMatchingEnabled());
    EXPECT_FALSE(c->recordingReminderEnabled());
    EXPECT_FALSE(c->callRemindersEnabled());
    EXPECT_TRUE(c->visualSpeakersEnabled());
    EXPECT_TRUE(c->summariesEnabled());
    EXPECT_TRUE(c->summariesOnBattery());
    EXPECT_TRUE(c->liveTranscriptionEnabled());
    EXPECT_EQ(c->usualLanguage(), TranscriptionLocale::deDE);
}

TEST(InitialLocale, KeepsAStoredCandidateElseTakesTheFirst)
{
    using enum TranscriptionLocale;
    const struct {
        TranscriptionLocale stored;
        std::vector<TranscriptionLocale> enabled;
        TranscriptionLocale expected;
    } cases[] = {
        {automatic, {enUS, deDE}, automatic}, // auto is a candidate with two languages
        {automatic, {deDE}, deDE},            // ... but not with one
        {deDE, {enUS, deDE}, deDE},
        {frFR, {enUS, deDE}, automatic},      // not enabled: the first candidate
        {frFR, {deDE}, deDE},
        {enUS, {enUS}, enUS},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SessionOrchestrator::initialLocale(c.stored, c.enabled), c.expected)
            << rawValue(c.stored).toStdString() << " among " << c.enabled.size();
}

TEST_F(SessionOrchestratorTest, StartsWithTheStoredLanguageOnlyWhenItIsACandidate)
{
    const struct {
        QByteArray lines;
        TranscriptionLocale expected;
    } cases[] = {
        {"transcriptionLocale=auto\nenabledLanguages=en-US, de-DE", TranscriptionLocale::automatic},
        {"transcriptionLocale=auto\nenabledLanguages=de-DE", TranscriptionLocale::deDE},
        {"transcriptionLocale=fr-FR\nenabledLanguages=en-US, de-DE", TranscriptionLocale::automatic},
        {"transcriptionLocale=fr-FR\nenabledLanguages=de-DE", TranscriptionLocale::deDE},
        {"transcriptionLocale=klingon\nenabledLanguages=en-US, de-DE", TranscriptionLocale::automatic},
    };
    for (const auto& c : cases)
        EXPECT_EQ(make(c.lines)->selectedLocale(), c.expected) << c.lines.constData();
}

TEST(RecordingPhase, IsEqualOnlyWithTheSameCaseAndPayload)
{
    const QDateTime t = QDateTime::fromSecsSinceEpoch(1'750'000'000, Qt::UTC);
    EXPECT_EQ(Phase::idle(), Phase::idle());
    EXPECT_EQ(Phase::recording(t), Phase::recording(t));
    EXPECT_NE(Phase::recording(t), Phase::recording(t.addSecs(1)));
    EXPECT_EQ(Phase::failed("No mic", StartFailure::microphone), Phase::failed("No mic", StartFailure::microphone));
    EXPECT_NE(Phase::failed("No mic", StartFailure::microphone), Phase::failed("No mic", StartFailure::other));
    EXPECT_NE(Phase::failed("No mic", StartFailure::other), Phase::failed("No tap", StartFailure::other));
    EXPECT_NE(Phase::failed("", StartFailure::other), Phase::idle());
}

TEST_F(SessionOrchestratorTest, AnnouncesOnlyARealChangeOfThePhase)
{
    auto c = make();
    QSignalSpy spy(c.get(), &SessionOrchestrator::changed);
    const QDateTime t = QDateTime::fromSecsSinceEpoch(1'750'000'000, Qt::UTC);
    c->setPhase(Phase::idle());
    EXPECT_EQ(spy.count(), 0);
    c->setPhase(Phase::recording(t));
    c->setPhase(Phase::recording(t));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<Field>(), Field::phase);
    c->setPhase(Phase::recording(t.addSecs(5)));
    EXPECT_EQ(spy.count(), 2);
}

TEST_F(SessionOrchestratorTest, GateIsOpenWhileAStartRunsOrARecordingRuns)
{
    auto c = make();
    c->setIsStarting(true);
    EXPECT_TRUE(c->phase().isIdle());
    EXPECT_TRUE(c->recordingGate()->state());

    c->setPhase(Phase::failed("The microphone isn't available.", StartFailure::microphone));
    c->setIsStarting(false);
    EXPECT_FALSE(c->recordingGate()->state());

    c->setPhase(Phase::recording(QDateTime::currentDateTimeUtc()));
    EXPECT_TRUE(c->recordingGate()->state());
    c->setPhase(Phase::idle());
    EXPECT_FALSE(c->recordingGate()->state());
}

} // namespace
