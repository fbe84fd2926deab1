// The Parakeet engine over real sound files: with a scripted recogniser for the rules around the
// model (regions, padding, tokens, cleaning, gating), and with a tiny random-weight model for the
// speech engine itself.
#include "nalto/transcription/parakeet_transcriber.h"

#include "elapsed_text.h"
#include "log_capture.h"
#include "sound_file_writer.h"
#include "speech_model_files.h"
#include "test_env.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <numbers>
#include <random>

namespace {

using Region = ParakeetTranscriber::Region;
using Token = ParakeetTranscriber::Token;
constexpr std::size_t frame = ParakeetTranscriber::frameSamples;

// Audio frame by frame: '#' a voiced 0.1-s frame (a tone well above the threshold), '.' silence.
std::vector<float> frames(const std::string& pattern, std::size_t tail = 0)
{
    std::vector<float> samples;
    for (const char c : pattern) {
        for (std::size_t i = 0; i < frame; ++i)
            samples.push_back(c == '#' ? float(0.1 * std::sin(2 * std::numbers::pi * 300 * double(i) / 16000)) : 0.0f);
    }
    samples.resize(samples.size() + tail, 0.0f);
    return samples;
}

// A 16 kHz mono float WAV file holding `samples`.
QString soundFile(const std::vector<float>& samples, const char* name = "track.wav")
{
    const QString path = QDir(testsupport::freshDir(QStringLiteral("parakeet"))).filePath(QString::fromLatin1(name));
    transcriptiontest::writeSpeechWav(path, samples);
    return path;
}

RawSegment segment(const char* text, std::vector<TimedRun> runs = {})
{
    return RawSegment{1, 2, QString::fromUtf8(text), std::nullopt, 0.5, std::move(runs)};
}

TimedRun run(double start, const char* text, double confidence = 0.9)
{
    return TimedRun{start, start + 0.1, QString::fromUtf8(text), confidence};
}

// A recogniser that answers every buffer with the same tokens and remembers what it was given; its
// loads are counted.
struct ScriptedRecogniser {
    std::vector<Token> tokens;
    std::optional<platform::speech::Error> failure;
    std::vector<std::vector<float>> buffers;
    int loads = 0;
    std::mutex lock;

    ParakeetTranscriber::Models models()
    {
        return [this](std::stop_token) -> brisko::Result<ParakeetTranscriber::Decode, ParakeetModels::LoadError> {
            ++loads;
            return ParakeetTranscriber::Decode(
                [this](std::span<const float> samples, std::stop_token) -> brisko::Result<std::vector<Token>, platform::speech::Error> {
                    std::lock_guard guard(lock);
                    buffers.emplace_back(samples.begin(), samples.end());
                    if (failure)
                        return brisko::fail(*failure);
                    return tokens;
                });
        };
    }
};

// A gate that drops everything and counts its calls.
struct RecordingGate {
    int calls = 0;
    std::size_t samples = 0;
    std::vector<RawSegment> given;

    ParakeetTranscriber::Gate gate()
    {
        return [this](std::vector<RawSegment> segments, std::span<const float> audio, std::stop_token) {
            ++calls;
            samples = audio.size();
            given = std::move(segments);
            return std::vector<RawSegment>{};
        };
    }
};

const Locale english(QStringLiteral("en-US"));

} // namespace

TEST(ParakeetSpeechRegions, FollowTheFramesEnergy)
{
    const std::string fourteen(14, '.');
    const std::string fifteen(15, '.');
    const struct {
        const char* name;
        std::vector<float> samples;
        std::vector<Region> regions;
    } cases[] = {
        {"14 unvoiced frames apart: one region", frames("#####" + fourteen + "#####" + std::string(20, '.')),
         {{0, 24 * frame + 3200}}},
        {"15 unvoiced frames apart: two regions", frames("#####" + fifteen + "#####" + std::string(20, '.')),
         {{0, 5 * frame + 3200}, {20 * frame - 3200, 25 * frame + 3200}}},
        {"a burst at 0.1 s starts at sample 0", frames(".###" + std::string(20, '.')), {{0, 4 * frame + 3200}}},
        {"later speech is padded by 0.2 s before it", frames("..........##" + std::string(20, '.')),
         {{10 * frame - 3200, 12 * frame + 3200}}},
        {"the end is counted from the 15th unvoiced frame's end, even a short one",
         frames("....##" + fourteen, 800), {{4 * frame - 3200, 20 * frame + 800 - 24000 + 3200}}},
        {"speech running to the end", frames("....###"), {{4 * frame - 3200, 7 * frame}}},
        {"fewer than 15 unvoiced frames at the end", frames("....###" + fourteen), {{4 * frame - 3200, 21 * frame}}},
        {"no voiced frame", frames(std::string(40, '.')), {}},
        {"no samples", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParakeetTranscriber::speechRegions(c.samples), c.regions);
    }
}

TEST(ParakeetSpeechRegions, AVoicedFrameHasARootMeanSquareOf0004OrMore)
{
    for (const auto& [level, voiced] : {std::pair{0.0041f, true}, std::pair{0.0039f, false}}) {
        std::vector<float> samples(40 * frame, 0.0f);
        std::fill_n(samples.begin() + 10 * frame, frame, level); // a constant level is its own RMS
        EXPECT_EQ(ParakeetTranscriber::speechRegions(samples).size(), voiced ? 1u : 0u) << level;
    }
}

// A long region is cut in the middle of the quietest frame of the last 10 s of each 50-s window.
TEST(ParakeetWindows, CutLongRegionsAtTheirQuietestFrameNearEachWindowsEnd)
{
    constexpr std::size_t second = 16000;
    static_assert(ParakeetTranscriber::windowSamples == 50 * second);
    std::vector<float> samples(130 * second, 0.2f);
    const auto quiet = [&](std::size_t at, float level) { std::fill_n(samples.begin() + at, frame, level); };
    quiet(46 * second, 0.0f);
    quiet(43 * second, 0.01f);    // quieter than the rest, louder than the frame at 46 s
    quiet(35 * second, 0.0f);     // silent, but before the last 10 s of the window
    quiet(93 * second + frame / 2, 0.0f); // on the grid of the second window, which starts mid-frame
    const std::size_t firstCut = 46 * second + frame / 2;
    const std::size_t secondCut = 93 * second + frame;
    const struct {
        const char* name;
        Region region;
        std::vector<Region> windows;
    } cases[] = {
        {"50 s or less is one window", {10 * second, 60 * second}, {{10 * second, 60 * second}}},
        {"longer: cut near the end of each window", {0, 130 * second},
         {{0, firstCut}, {firstCut, secondCut}, {secondCut, 130 * second}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Region> windows = ParakeetTranscriber::windows(samples, c.region);
        EXPECT_EQ(windows, c.windows);
        for (const Region& window : windows)
            EXPECT_LE(window.end - window.start, ParakeetTranscriber::windowSamples);
    }
}

TEST(ParakeetRuns, SkipBlanksAndMakeTheWordMarkOneSpace)
{
    const std::vector<Token> tokens{
        {"\u2581hel", 0.5, 0.6, 0.9f}, {"lo", 0.6, 0.7, 0.8f}, {"<blank>", 0.7, 0.8, 1.0f}, {"<pad>", 0.8, 0.9, 1.0f},
        {"", 0.9, 1.0, 1.0f},         {"\u2581\u2581x", 1.0, 1.1, 0.5f}, {"a\u2581", 1.1, 1.2, 0.25f},
    };
    const std::vector<TimedRun> expected{
        {2.5, 2.6, QStringLiteral(" hel"), double(0.9f)}, {2.6, 2.7, QStringLiteral("lo"), double(0.8f)},
        {3.0, 3.1, QStringLiteral(" \u2581x"), 0.5},      {3.1, 3.2, QStringLiteral("a\u2581"), 0.25},
    };
    const std::vector<TimedRun> runs = ParakeetTranscriber::runs(tokens, 2.0);
    ASSERT_EQ(runs.size(), expected.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].text, expected[i].text) << i;
        EXPECT_DOUBLE_EQ(*runs[i].start, *expected[i].start) << i;
        EXPECT_DOUBLE_EQ(*runs[i].end, *expected[i].end) << i;
        EXPECT_EQ(runs[i].confidence, expected[i].confidence) << i;
    }
}

TEST(ParakeetCleaning, DropsFillersAndWordlessSegmentsAndTrimsLeadingPunctuation)
{
    const struct {
        const char* name;
        RawSegment segment;
        std::optional<RawSegment> cleaned; // none: dropped
    } cases[] = {
        {"only um and uh with punctuation", segment("Um, uh... UM?"), std::nullopt},
        {"every filler", segment("uhm hmm mm mhm er erm ah"), std::nullopt},
        {"um with a real word stays unchanged", segment("um, yes um"), segment("um, yes um")},
        {"a leading comma and blank go", segment(", so", {run(1, ","), run(1.1, " so")}), segment("so", {run(1.1, " so")})},
        {"leading punctuation runs go, the rest stays",
         segment("... - right, .", {run(1, "."), run(1.1, ".."), run(1.2, " -"), run(1.3, " right"), run(1.4, ","), run(1.5, " .")}),
         segment("right, .", {run(1.3, " right"), run(1.4, ","), run(1.5, " .")})},
        {"digits only", segment("42, 7.5%"), std::nullopt},
        {"nothing but blanks", segment("  "), std::nullopt},
        {"an inner apostrophe keeps one word", segment("um'uh"), segment("um'uh")},
        {"another script's letters are words", segment("¿Qué?"), segment("Qué?")},
        {"a leading symbol is no punctuation", segment("$5 apples"), segment("$5 apples")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParakeetTranscriber::cleaned(c.segment), c.cleaned);
    }
}

TEST(ParakeetTranscriber, RefusesOtherLanguagesBeforeLoadingAndFileWithoutAudio)
{
    const QString silent = soundFile(std::vector<float>(16000, 0.0f));
    const QString empty = soundFile({}, "empty.wav");
    const struct {
        const char* name;
        const char* locale;
        QString path;
        std::optional<TranscriberError> error;
        int loads;
    } cases[] = {
        {"German", "de-DE", silent, TranscriberError::unsupportedLocale(Locale(QStringLiteral("de-DE"))), 0},
        {"no language", "", silent, TranscriberError::unsupportedLocale(Locale()), 0},
        {"an empty file", "en-US", empty, TranscriberError::noAudio(), 1},
        {"British English, silent", "en-GB", silent, std::nullopt, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedRecogniser recogniser;
        RecordingGate gate;
        ParakeetTranscriber transcriber(recogniser.models(), true, gate.gate());
        const auto result = transcriber.transcribe(c.path, Locale(QString::fromLatin1(c.locale)), {});
        EXPECT_EQ(recogniser.loads, c.loads);
        if (c.error) {
            ASSERT_FALSE(result);
            ASSERT_NE(result.error().as<TranscriberError>(), nullptr);
            EXPECT_EQ(*result.error().as<TranscriberError>(), *c.error);
        } else {
            ASSERT_TRUE(result) << qPrintable(result.error().description());
            EXPECT_TRUE(result->empty());
        }
    }
}

TEST(ParakeetTranscriber, ASilentMicTrackGivesNoSegmentsAndNoError)
{
    const QString path = soundFile(std::vector<float>(5 * 16000, 0.0f), "mic.wav");
    ScriptedRecogniser recogniser;
    recogniser.tokens = {{"\u2581never", 0.1, 0.2, 0.9f}};
    RecordingGate gate;
    LogCapture log;
    ParakeetTranscriber transcriber(recogniser.models(), true, gate.gate());

    const auto result = transcriber.transcribe(path, english, {});
    ASSERT_TRUE(result) << qPrintable(result.error().description());
    EXPECT_TRUE(result->empty());
    EXPECT_TRUE(recogniser.buffers.empty()); // no region, nothing decoded
    EXPECT_EQ(gate.calls, 1);                // the empty list still passes the gate
    EXPECT_EQ(withoutElapsed(log.messages()).count(QStringLiteral("Parakeet transcribed mic.wav: 0 segments in Ns")), 1)
        << qPrintable(log.messages().join(u'\n'));
}

TEST(ParakeetTranscriber, PadsAShortRegionToOneSecondAndOffsetsItsRunsByTheRegionsStartOnly)
{
    // 3 s of silence, 0.5 s of speech, 3 s of silence: the region is 0.9 s long from 2.8 s on.
    std::vector<float> samples = frames(std::string(30, '.') + "#####" + std::string(30, '.'));
    const QString path = soundFile(samples, "mic.wav");
    ScriptedRecogniser recogniser;
    recogniser.tokens = {{"\u2581hel", 0.1, 0.3, 0.75f}, {"<blank>", 0.3, 0.4, 1.0f}, {"lo", 0.3, 0.5, 0.25f}};
    ParakeetTranscriber transcriber(recogniser.models(), true,
                                    [](std::vector<RawSegment> segments, std::span<const float>, std::stop_token) { return segments; });

    const auto result = transcriber.transcribe(path, english, {});
    ASSERT_TRUE(result) << qPrintable(result.error().description());
    ASSERT_EQ(recogniser.buffers.size(), 1u);
    const std::vector<float>& buffer = recogniser.buffers.front();
    const std::size_t start = 30 * frame - 3200;
    const std::size_t length = 5 * frame + 2 * 3200;
    ASSERT_EQ(buffer.size(), 16000u);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + std::ptrdiff_t(length), samples.begin() + std::ptrdiff_t(start)));
    EXPECT_TRUE(std::all_of(buffer.begin() + std::ptrdiff_t(length), buffer.end(), [](float s) { return s == 0.0f; }));

    ASSERT_EQ(result->size(), 1u);
    const RawSegment& heard = result->front();
    EXPECT_EQ(heard.text, QStringLiteral("hello"));
    ASSERT_EQ(heard.runs.size(), 2u);
    EXPECT_DOUBLE_EQ(*heard.runs[0].start, 2.8 + 0.1);
    EXPECT_DOUBLE_EQ(*heard.runs[1].end, 2.8 + 0.5);
    EXPECT_DOUBLE_EQ(heard.start, 2.9);
    EXPECT_FALSE(heard.speaker);
}

// The mic track is cut into regions and gated; the remote track is decoded whole and never gated.
TEST(ParakeetTranscriber, TheMicInstanceGatesAndTheRemoteOneDoesNot)
{
    const std::vector<float> samples = frames("..####" + std::string(20, '.') + "####" + std::string(20, '.'));
    const QString path = soundFile(samples);
    for (const bool mic : {true, false}) {
        SCOPED_TRACE(mic ? "mic" : "remote");
        ScriptedRecogniser recogniser;
        recogniser.tokens = {{"\u2581yes", 0.2, 0.4, 0.9f}};
        RecordingGate gate;
        ParakeetTranscriber transcriber(recogniser.models(), mic, gate.gate());

        const auto result = transcriber.transcribe(path, english, {});
        ASSERT_TRUE(result) << qPrintable(result.error().description());
        EXPECT_EQ(recogniser.buffers.size(), mic ? 2u : 1u);
        EXPECT_EQ(gate.calls, mic ? 1 : 0);
        if (mic) {
            EXPECT_EQ(gate.samples, samples.size());
            EXPECT_EQ(gate.given.size(), 2u); // one segment per region: their runs lie 2 s apart
            EXPECT_TRUE(result->empty());     // what the gate kept
        } else {
            EXPECT_EQ(recogniser.buffers.front().size(), samples.size());
            ASSERT_EQ(result->size(), 1u);
            EXPECT_EQ(result->front().text, QStringLiteral("yes"));
        }
    }
}

TEST(ParakeetTranscriber, AFailingRegionEndsTheCallWithItsError)
{
    const QString path = soundFile(frames("..####" + std::string(20, '.') + "####"));
    ScriptedRecogniser recogniser;
    recogniser.failure = platform::speech::Error{platform::speech::Error::Kind::failed, "The speech engine could not transcribe the audio."};
    RecordingGate gate;
    ParakeetTranscriber transcriber(recogniser.models(), true, gate.gate());

    const auto result = transcriber.transcribe(path, english, {});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().description(), QStringLiteral("The speech engine could not transcribe the audio."));
    EXPECT_EQ(recogniser.buffers.size(), 1u); // the second region is never decoded
    EXPECT_EQ(gate.calls, 0);
}

namespace {

// The speech engine with a tiny random-weight Parakeet model, for the remote track (no gate).
class ParakeetEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string path = (testsupport::freshDir(QStringLiteral("model")) + QStringLiteral("/parakeet.bin")).toStdString();
        testsupport::writeParakeetModel(path);
        auto loaded = platform::speech::ParakeetModel::load(path);
        ASSERT_TRUE(loaded) << loaded.error().message;
        model = std::make_shared<const platform::speech::ParakeetModel>(std::move(loaded).value());
    }

    // Decodes through the engine, remembering each buffer's length.
    ParakeetTranscriber::Models models()
    {
        return [this](std::stop_token) -> brisko::Result<ParakeetTranscriber::Decode, ParakeetModels::LoadError> {
            return ParakeetTranscriber::Decode([this, decode = ParakeetTranscriber::decoding(model)](
                                                   std::span<const float> samples, std::stop_token stop) {
                lengths.push_back(samples.size());
                return decode(samples, stop);
            });
        };
    }

    // `seconds` of tone bursts under light noise: half a second of tone in every second.
    static std::vector<float> bursts(double seconds)
    {
        std::mt19937 random(7);
        std::normal_distribution<float> noise(0.0f, 1.0f);
        std::vector<float> samples(std::size_t(seconds * 16000));
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const bool tone = (i % 16000) < 8000;
            samples[i] = (tone ? 0.5f * std::sin(2.0f * std::numbers::pi_v<float> * 220.0f * float(i) / 16000.0f) : 0.0f) +
                         (tone ? 0.05f : 0.005f) * noise(random);
        }
        return samples;
    }

    std::shared_ptr<const platform::speech::ParakeetModel> model;
    std::vector<std::size_t> lengths;
};

std::vector<TimedRun> allRuns(const std::vector<RawSegment>& segments)
{
    std::vector<TimedRun> runs;
    for (const RawSegment& segment : segments)
        runs.insert(runs.end(), segment.runs.begin(), segment.runs.end());
    return runs;
}

} // namespace

TEST_F(ParakeetEngineTest, AFiveSecondFileDecodesWithEveryRunInsideIt)
{
    const QString path = soundFile(bursts(5));
    ParakeetTranscriber transcriber(models(), false, {});

    const auto result = transcriber.transcribe(path, english, {});
    ASSERT_TRUE(result) << qPrintable(result.error().description());
    const std::vector<TimedRun> runs = allRuns(*result);
    EXPECT_FALSE(runs.empty());
    for (const TimedRun& heard : runs) {
        EXPECT_GE(*heard.start, 0.0) << qPrintable(heard.text);
        EXPECT_LE(*heard.start, *heard.end) << qPrintable(heard.text);
        EXPECT_LE(*heard.end, 5.0) << qPrintable(heard.text);
    }
}

TEST_F(ParakeetEngineTest, ASeventySecondRegionIsDecodedInWindowsWhoseRunsAscendAcrossTheSeam)
{
    const QString path = soundFile(bursts(70));
    ParakeetTranscriber transcriber(models(), false, {});

    const auto result = transcriber.transcribe(path, english, {});
    ASSERT_TRUE(result) << qPrintable(result.error().description());
    ASSERT_EQ(lengths.size(), 2u);
    EXPECT_LE(lengths[0], ParakeetTranscriber::windowSamples);
    EXPECT_EQ(lengths[0] + lengths[1], 70u * 16000u);
    const double seam = double(lengths[0]) / 16000;

    const std::vector<TimedRun> runs = allRuns(*result);
    int before = 0;
    int after = 0;
    double previous = 0;
    for (const TimedRun& heard : runs) {
        EXPECT_GE(*heard.start, previous) << qPrintable(heard.text);
        EXPECT_LE(*heard.end, 70.0) << qPrintable(heard.text);
        previous = *heard.start;
        (*heard.start < seam ? before : after) += 1;
    }
    EXPECT_GT(before, 0);
    EXPECT_GT(after, 0);
}
