// The streaming Whisper analyzer on a tiny random-weight model (its text is nonsense, its timing and
// flow are real), and the sharing and lingering of the live model.
#include "nalto/live/live_input.h"
#include "nalto/live/live_whisper.h"

#include "services.h"
#include "speech_model_files.h"
#include "test_env.h"
#include "whisper_model_writer.h"

#include "nalto/files/model_store.h"
#include "nalto/files/sound_file.h"
#include "nalto/transcription/whisper_speech.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using platform::audio::AudioBuffer;
using platform::audio::AudioFormat;
using platform::audio::SampleType;

namespace {

class LiveWhisperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        models = testsupport::freshDir(QStringLiteral("Models"));
        row = WhisperModels::modelRow(QUrl(QStringLiteral("https://models.test")), QStringLiteral("tiny-test"));
        const QString modelPath = ModelStore(models).path(row, row.files.front());
        ASSERT_TRUE(QDir().mkpath(QFileInfo(modelPath).path()));
        ASSERT_TRUE(testsupport::writeWhisperModel(QFile::encodeName(modelPath).toStdString()).ok());
        voicePath = QDir(models).filePath(QStringLiteral("silero.bin"));
        testsupport::writeSileroVadModel(QFile::encodeName(voicePath).toStdString());
    }

    std::shared_ptr<LiveWhisperModules> modules(std::chrono::milliseconds linger = 60s)
    {
        const std::string path = QFile::encodeName(voicePath).toStdString();
        return std::make_shared<LiveWhisperModules>(
            models, row,
            [path]() -> std::shared_ptr<const platform::speech::VoiceActivityModel> {
                auto loaded = platform::speech::VoiceActivityModel::load(path);
                EXPECT_TRUE(loaded.ok());
                return loaded ? std::make_shared<const platform::speech::VoiceActivityModel>(std::move(loaded).value())
                              : nullptr;
            },
            LiveWhisperModules::Options{1, linger, {}});
    }

    QString models;
    ModelRow row;
    QString voicePath;
};

// 20 s of spoken sentences with pauses, at 48 kHz mono.
std::vector<float> speech48k()
{
    const QDir dir(testsupport::freshDir(QStringLiteral("speech")));
    const QString wav = dir.filePath(QStringLiteral("speech.wav"));
    const QString out = dir.filePath(QStringLiteral("speech48k.wav"));
    EXPECT_EQ(testsupport::runCommand("espeak-ng",
                                      {"-v", "en-us", "-g", "40", "-w", wav,
                                       "Good morning everyone. Let us look at the plan for this week. "
                                       "The release moves to Thursday. Anna will check the numbers."},
                                      nullptr, 30000),
              0);
    EXPECT_EQ(testsupport::runCommand("sox", {wav, "-r", "48000", "-c", "1", out, "pad", "0", "20", "trim", "0", "20"},
                                      nullptr, 30000),
              0);
    auto file = SoundFile::open(out);
    EXPECT_TRUE(file.ok());
    auto samples = file.value()->read(0, file.value()->frames());
    EXPECT_TRUE(samples.ok());
    return samples.value();
}

// A lane's input that tells the analyzer how far behind the call it is: the whole audio is queued at
// once, so the lane is told a fixed lag instead of the queue's.
class InputBehind : public AnalyzerInput {
public:
    InputBehind(AnalyzerInput& input, double behind) : m_input(input), m_behind(behind) {}
    brisko::Result<std::optional<std::vector<float>>, TranscriptionError> next(std::stop_token stop) override
    {
        return m_input.next(stop);
    }
    std::optional<std::int64_t> startFrame() const override { return m_input.startFrame(); }
    double behind() const override { return m_behind; }

private:
    AnalyzerInput& m_input;
    double m_behind;
};

// The analyzer's results over the 20 s of speech, read by a lane `behind` seconds behind the call.
std::vector<AnalyzerResult> laneResults(LiveWhisperModules& shared, const std::vector<float>& audio, double behind)
{
    LiveFeed feed(30.0);
    const AudioFormat format{48000, 1, SampleType::Float32, false};
    for (std::size_t at = 0; at < audio.size(); at += 480) { // 10-ms buffers
        const AudioBuffer::Plane plane{const_cast<float*>(audio.data() + at), 480 * sizeof(float)};
        feed.push(*AudioBuffer::borrow(format, &plane, 1, 480));
    }
    feed.finish();
    LiveConverter converter({16000, 1, SampleType::Float32, false}, AudioTrack::Mic);
    LiveInput live(feed, converter, std::nullopt, {});
    InputBehind input(live, behind);

    std::vector<AnalyzerResult> results;
    auto analyzer = shared.makeAnalyzer({AnalyzerModuleKind::speech, Locale(QStringLiteral("en-US")), true},
                                        [&results](const AnalyzerResult& result) { results.push_back(result); });
    EXPECT_TRUE(analyzer.ok());
    if (!analyzer)
        return results;
    auto fed = analyzer.value()->analyzeSequence(input, {});
    EXPECT_TRUE(fed.ok());
    EXPECT_NEAR(fed ? fed.value().value_or(0) : 0, 20.0, 0.05);
    EXPECT_TRUE(analyzer.value()->finalizeAndFinishThroughEndOfInput({}).ok());
    return results;
}

TEST_F(LiveWhisperTest, ALaneOfSpeechGivesVolatileAndFinalResultsInsideTheAudio)
{
    const std::vector<float> audio = speech48k();
    ASSERT_EQ(audio.size(), 20u * 48000u);
    auto shared = modules();
    const std::vector<AnalyzerResult> results = laneResults(*shared, audio, 0.0);

    int volatiles = 0;
    int finals = 0;
    for (const AnalyzerResult& result : results) {
        (result.isFinal ? finals : volatiles) += 1;
        EXPECT_GE(result.start, 0.0);
        EXPECT_LE(result.end, 20.0 + 1e-6);
        EXPECT_LE(result.start, result.end);
        for (const TimedRun& run : result.runs) {
            ASSERT_TRUE(run.hasUsableTiming());
            EXPECT_GE(*run.start, result.start - 1e-6);
            EXPECT_LE(*run.end, result.end + 1e-6);
        }
        if (result.isFinal && !result.runs.empty()) {
            ASSERT_TRUE(result.languageProbability);
            EXPECT_GE(*result.languageProbability, 0.0);
            EXPECT_LE(*result.languageProbability, 1.0);
        }
    }
    EXPECT_GT(volatiles, 0);
    EXPECT_GT(finals, 0);
}

// A lane a pass or more behind the call leaves out its guesses while it catches up: its finals are
// those of a lane that keeps up, and come sooner.
TEST_F(LiveWhisperTest, ALaneBehindTheCallLeavesOutItsGuessesButNotItsFinals)
{
    const std::vector<float> audio = speech48k();
    auto shared = modules();
    const auto finalsOf = [](const std::vector<AnalyzerResult>& results) {
        std::vector<std::tuple<double, double, QString>> finals;
        for (const AnalyzerResult& result : results) {
            if (result.isFinal)
                finals.emplace_back(result.start, result.end, result.text());
        }
        return finals;
    };
    const std::vector<AnalyzerResult> keepingUp = laneResults(*shared, audio, 0.0);
    const std::vector<AnalyzerResult> behind = laneResults(*shared, audio, 1.0);
    EXPECT_TRUE(std::none_of(behind.begin(), behind.end(), [](const AnalyzerResult& r) { return !r.isFinal; }));
    EXPECT_FALSE(finalsOf(behind).empty());
    EXPECT_EQ(finalsOf(behind), finalsOf(keepingUp));
}

TEST_F(LiveWhisperTest, LanesShareOneModelThatLingersAfterTheLastOne)
{
    auto shared = modules(300ms);
    const AnalyzerModule module{AnalyzerModuleKind::speech, Locale(QStringLiteral("de-DE")), false};
    EXPECT_FALSE(shared->isLoaded());
    auto first = shared->makeAnalyzer(module, [](const AnalyzerResult&) {});
    auto second = shared->makeAnalyzer(module, [](const AnalyzerResult&) {});
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_TRUE(shared->isLoaded());
    first.value().reset();
    second.value().reset();
    EXPECT_TRUE(shared->isLoaded()); // lingering
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shared->isLoaded(); }, 5000));

    EXPECT_FALSE(shared->makeAnalyzer({AnalyzerModuleKind::dictation, module.locale, false},
                                      [](const AnalyzerResult&) {})
                     .ok());
    EXPECT_EQ(shared->speechEquivalent(Locale(QStringLiteral("de-DE"))), Locale(QStringLiteral("de-DE")));
    EXPECT_EQ(shared->dictationEquivalent(Locale(QStringLiteral("de-DE"))), std::nullopt);
    EXPECT_EQ(shared->assets(module).row->id, row.id);
}

} // namespace
