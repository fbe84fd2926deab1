// The live preview of a recording: its language and the languages it detects among, the log line, the
// names and terms it repairs with, and its place on the recording's tee.
#include "base/uuid_text.h"
#include "log_capture.h"
#include "nalto/capture/audio_tee.h"
#include "nalto/sessions/recording/recording_preview.h"
#include "nalto/store/meeting_session.h"
#include "nalto/system/app_settings.h"
#include "platform/defaults/user_defaults.h"
#include "test_env.h"

#include <QDir>

#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <map>

namespace {

using TL = TranscriptionLocale;
using Languages = std::vector<TranscriptionLocale>;

// A language that counts the frames it is given, per track.
class CountingLanguage : public LiveLanguage {
public:
    void start() override { started = true; }
    std::shared_future<void> stop() override
    {
        std::promise<void> done;
        done.set_value();
        return done.get_future().share();
    }
    WhisperTranscriber::ProbeTally::Counts tally(AudioTrack) const override { return {}; }
    void consume(const platform::audio::AudioBuffer& buffer, AudioTrack track) override
    {
        (track == AudioTrack::Mic ? mic : remote) += buffer.frameLength();
    }
    void gap(uint64_t, const platform::audio::AudioFormat&, AudioTrack) override {}
    void finish(AudioTrack) override {}

    std::atomic<bool> started = false;
    std::atomic<uint64_t> mic = 0;
    std::atomic<uint64_t> remote = 0;
};

class RecordingPreviewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        defaults = std::make_unique<platform::UserDefaults>(QDir(testsupport::freshDir()).filePath("Nalto.conf"));
    }

    static std::unique_ptr<MeetingSession> meeting(TL language)
    {
        auto result = std::make_unique<MeetingSession>(QUuid::createUuid(), Platform::Zoom,
                                                       QDateTime::currentDateTimeUtc(), language,
                                                       QStringLiteral("Zoom meeting"));
        result->setAttendeeNames({QStringLiteral("Anna Lind")});
        result->setParticipantNames({QStringLiteral("Bo Berg")});
        return result;
    }

    RecordingPreview::Environment environment()
    {
        return {[this](const Locale& locale, LiveTranscript*) {
                    auto language = std::make_shared<CountingLanguage>();
                    made[locale.identifier()] = language;
                    return language;
                },
                QStringLiteral("DE"), std::make_shared<SteadyDetectorClock>()};
    }

    std::unique_ptr<platform::UserDefaults> defaults;
    std::map<QString, std::shared_ptr<CountingLanguage>> made;
};

TEST_F(RecordingPreviewTest, TheLanguageShownAndTheLanguagesDetectedAmong)
{
    struct Case {
        const char* name;
        TL meeting;
        Languages enabled;
        TL usual;
        TL language;
        Languages candidates;
        const char* logged;
    };
    const std::vector<Case> cases{
        {"the meeting's own language", TL::frFR, {TL::enUS, TL::deDE}, TL::enUS, TL::frFR, {}, "fr-FR"},
        {"auto: the usual language first, at most three",
         TL::automatic,
         {TL::enUS, TL::deDE, TL::itIT, TL::plPL},
         TL::plPL,
         TL::plPL,
         {TL::plPL, TL::enUS, TL::deDE},
         "pl-PL, detecting"},
        {"auto without enabled languages", TL::automatic, {}, TL::enUS, TL::enUS, {}, "en-US"},
        {"auto with one language: one candidate, no detection", TL::automatic, {TL::deDE}, TL::enUS, TL::deDE,
         {TL::deDE}, "de-DE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto plan = RecordingPreview::plan(c.meeting, {c.enabled, c.usual}, QStringLiteral("DE"));
        ASSERT_TRUE(plan);
        EXPECT_EQ(plan->language, c.language);
        EXPECT_EQ(plan->candidates, c.candidates);

        const auto m = meeting(c.meeting);
        AudioTee tee;
        LogCapture log;
        auto preview = RecordingPreview::make(*m, tee, true, {c.enabled, c.usual}, *defaults, environment());
        ASSERT_TRUE(preview);
        EXPECT_EQ(preview->usual(), c.language);
        EXPECT_EQ(log.count(QStringLiteral("Session %1 live preview in %2").arg(brisko::uuidText(m->id()), c.logged)), 1)
            << log.messages().join('\n').toStdString();
        preview->stop().wait();
    }
}

TEST_F(RecordingPreviewTest, NoPreviewWhenLiveTranscriptionIsOff)
{
    const auto m = meeting(TL::enUS);
    AudioTee tee;
    LogCapture log;
    EXPECT_FALSE(RecordingPreview::make(*m, tee, false, {{TL::enUS}, TL::enUS}, *defaults, environment()));
    EXPECT_TRUE(tee.consumers().empty());
    EXPECT_TRUE(made.empty());
    EXPECT_TRUE(log.messages().isEmpty());
}

TEST_F(RecordingPreviewTest, ThePreviewHearsBothTracksFromTheFirstBufferAndRepairsWithTheMeetingsNames)
{
    defaults->set(AppSettings::Key::glossary, QStringLiteral("Kubernetes"));
    defaults->set(AppSettings::Key::userName, QStringLiteral("Me Myself"));
    const auto m = meeting(TL::enUS);
    AudioTee tee;
    auto preview = RecordingPreview::make(*m, tee, true, {{TL::enUS}, TL::enUS}, *defaults, environment());
    ASSERT_TRUE(preview);
    ASSERT_EQ(made.size(), 1u);
    const std::shared_ptr<CountingLanguage> language = made.begin()->second;
    EXPECT_FALSE(language->started) << "the recording starts the preview once capture runs";

    // Capture runs before the preview is started: nothing it delivers is lost.
    const platform::audio::AudioFormat format{48000, 1, platform::audio::SampleType::Float32, false};
    auto buffer = platform::audio::AudioBuffer::make(format, 4800);
    ASSERT_TRUE(buffer);
    buffer->setFrameLength(4800);
    tee.receive(*buffer, AudioTrack::Mic);
    tee.receive(*buffer, AudioTrack::Remote);
    preview->start();
    tee.receive(*buffer, AudioTrack::Remote);
    EXPECT_TRUE(language->started);
    // The preview's own thread passes the audio on.
    EXPECT_TRUE(QTest::qWaitFor([&] { return language->mic.load() == 4800u && language->remote.load() == 9600u; }, 10000))
        << language->mic.load() << " mic frames, " << language->remote.load() << " remote frames";

    LiveDictionary& dictionary = preview->state().transcript()->dictionary();
    EXPECT_EQ(dictionary.attendees, QStringList{"Anna Lind"});
    EXPECT_EQ(dictionary.participants, QStringList{"Bo Berg"});
    EXPECT_EQ(dictionary.userTerms(), QStringList{"Kubernetes"});
    // The dictionary is read afresh at each use.
    defaults->set(AppSettings::Key::glossary, QStringLiteral("Kubernetes\nPostgres"));
    EXPECT_EQ(dictionary.userTerms(), (QStringList{"Kubernetes", "Postgres"}));
    EXPECT_TRUE(RecordingPreview::ownNames(*defaults).contains(QStringLiteral("Me Myself")));
    preview->stop().wait();
}

} // namespace
