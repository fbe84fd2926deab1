#include "platform/speech/speech_engine.h"

#include "services.h"
#include "test_env.h"
#include "whisper_model_writer.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QMutex>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <numeric>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

using namespace platform::speech;

namespace {

std::vector<char> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::vector<char> bytes(std::size_t(std::max<std::streamoff>(in.tellg(), 0)));
    in.seekg(0);
    in.read(bytes.data(), std::streamsize(bytes.size()));
    return bytes;
}

std::string writeBytes(const std::string& path, const char* data, std::size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data, std::streamsize(size));
    return path;
}

std::string writeModel(const QString& name, const testsupport::WhisperModelSize& size = {}, std::uint64_t seed = 1)
{
    const std::string path = QDir(testsupport::freshDir("models")).filePath(name).toStdString();
    const auto written = testsupport::writeWhisperModel(path, size, seed);
    EXPECT_TRUE(written.ok()) << (written.ok() ? "" : written.error());
    return path;
}

// A sentence spoken by espeak-ng, as 16 kHz mono floats.
std::vector<float> spokenSamples(const QString& text)
{
    const QDir dir(testsupport::freshDir("audio"));
    const QString wav = dir.filePath("speech.wav");
    const QString raw = dir.filePath("speech.f32");
    EXPECT_EQ(testsupport::runCommand("espeak-ng", {"-v", "en-us", "-w", wav, text}, nullptr, 30000), 0);
    EXPECT_EQ(testsupport::runCommand("sox", {wav, "-r", "16000", "-c", "1", "-e", "floating-point", "-b", "32", "-t", "raw", raw},
                                      nullptr, 30000),
              0);
    const std::vector<char> bytes = readBytes(raw.toStdString());
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

void expectSameTranscript(const Transcript& a, const Transcript& b)
{
    EXPECT_EQ(a.language, b.language);
    EXPECT_EQ(a.languageProbabilities, b.languageProbabilities);
    ASSERT_EQ(a.segments.size(), b.segments.size());
    for (std::size_t s = 0; s < a.segments.size(); ++s) {
        const WhisperSegment& x = a.segments[s];
        const WhisperSegment& y = b.segments[s];
        EXPECT_EQ(x.text, y.text);
        EXPECT_EQ(x.start, y.start);
        EXPECT_EQ(x.end, y.end);
        ASSERT_EQ(x.tokens.size(), y.tokens.size());
        for (std::size_t t = 0; t < x.tokens.size(); ++t) {
            EXPECT_EQ(x.tokens[t].id, y.tokens[t].id);
            EXPECT_EQ(x.tokens[t].text, y.tokens[t].text);
            EXPECT_EQ(x.tokens[t].start, y.tokens[t].start);
            EXPECT_EQ(x.tokens[t].end, y.tokens[t].end);
            EXPECT_EQ(x.tokens[t].probability, y.tokens[t].probability);
        }
    }
}

// One small random-weight model and one spoken sentence, shared by the tests of a process.
class WhisperTranscription : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        auto loaded = WhisperModel::load(writeModel("ggml-test.bin"));
        ASSERT_TRUE(loaded.ok()) << loaded.error().message;
        s_model.emplace(std::move(loaded.value()));
        s_speech = spokenSamples("The quarterly budget review starts at nine. Please bring the figures for March.");
        ASSERT_GT(s_speech.size(), 16000u);
    }
    static void TearDownTestSuite() { s_model.reset(); }

    static TranscribeOptions english()
    {
        TranscribeOptions options;
        options.language = "en";
        options.threads = 1;
        return options;
    }

    static std::optional<WhisperModel> s_model;
    static std::vector<float> s_speech;
};

std::optional<WhisperModel> WhisperTranscription::s_model;
std::vector<float> WhisperTranscription::s_speech;

TEST(WhisperModelFile, TheSameSeedWritesTheSameModelWhichLoads)
{
    const std::string first = writeModel("first.bin", {}, 7);
    const std::string again = writeModel("again.bin", {}, 7);
    const std::string other = writeModel("other.bin", {}, 8);
    EXPECT_EQ(readBytes(first), readBytes(again));
    EXPECT_NE(readBytes(first), readBytes(other));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(first + ".partial")));

    auto multilingual = WhisperModel::load(first);
    ASSERT_TRUE(multilingual.ok()) << multilingual.error().message;
    EXPECT_TRUE(multilingual->isMultilingual());

    testsupport::WhisperModelSize englishOnly;
    englishOnly.vocab = 51864;
    auto english = WhisperModel::load(writeModel("english.bin", englishOnly));
    ASSERT_TRUE(english.ok()) << english.error().message;
    EXPECT_FALSE(english->isMultilingual());
}

TEST(WhisperModelFile, NamedSizesHaveThePublishedDimensions)
{
    const auto base = testsupport::WhisperModelSize::named("base");
    ASSERT_TRUE(base.has_value());
    EXPECT_EQ(base->audioState, 512);
    EXPECT_EQ(base->textState, 512);
    EXPECT_EQ(base->audioLayers, 6);
    EXPECT_EQ(base->textLayers, 6);
    EXPECT_EQ(base->audioHeads, 8);
    EXPECT_EQ(base->vocab, 51865);
    EXPECT_EQ(testsupport::WhisperModelSize::named("base.en")->vocab, 51864);
    EXPECT_EQ(testsupport::WhisperModelSize::named("large-v3")->vocab, 51866);
    EXPECT_EQ(testsupport::WhisperModelSize::named("large-v3")->mels, 128);
    EXPECT_FALSE(testsupport::WhisperModelSize::named("huge").has_value());
    EXPECT_FALSE(testsupport::WhisperModelSize::named("large-v3.en").has_value());
}

// A file cut anywhere, or altered so that its parts no longer add up, is refused as damaged; the
// engine on its own takes a file cut after its vocabulary for an empty model.
TEST(WhisperModelFile, ACutOrAlteredFileIsRefused)
{
    const std::string whole = writeModel("whole.bin");
    const std::vector<char> bytes = readBytes(whole);
    // The header (magic and 11 numbers), the mel filters (two counts and 80 × 201 floats), then the
    // vocabulary: a count and each word's length and bytes.
    const std::size_t filtersEnd = 48 + 8 + 80 * 201 * 4;
    std::size_t vocabularyEnd = filtersEnd + 4;
    std::int32_t words = 0;
    std::memcpy(&words, bytes.data() + filtersEnd, 4);
    for (std::int32_t i = 0; i < words; ++i) {
        std::int32_t length = 0;
        std::memcpy(&length, bytes.data() + vocabularyEnd, 4);
        vocabularyEnd += 4 + std::size_t(length);
    }
    // The last tensor is decoder.ln.bias: three numbers, one extent, its name and 64 floats.
    const std::size_t lastTensor = bytes.size() - (12 + 4 + 15 + 64 * 4);
    ASSERT_EQ(std::string(bytes.data() + lastTensor + 16, 15), "decoder.ln.bias");

    struct Cut {
        const char* what;
        std::size_t keep;
    };
    const Cut cuts[] = {
        {"inside the header", 20},
        {"inside the mel filters", filtersEnd - 100},
        {"inside the vocabulary", filtersEnd + 5000},
        {"after the vocabulary", vocabularyEnd},
        {"inside the first tensor's header", vocabularyEnd + 10},
        {"inside the first tensor's data", vocabularyEnd + 100},
        {"without the last tensor", lastTensor},
        {"inside the last tensor", bytes.size() - 1},
    };
    const std::string dir = testsupport::freshDir("cut").toStdString();
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.what);
        const std::string path = writeBytes(dir + "/model.bin", bytes.data(), cut.keep);
        auto loaded = WhisperModel::load(path);
        ASSERT_FALSE(loaded.ok());
        EXPECT_EQ(loaded.error().kind, Error::Kind::unreadable);
        EXPECT_TRUE(loaded.error().message.ends_with("could not be loaded; it may be damaged or incomplete.")) << loaded.error().message;
    }

    struct Change {
        const char* what;
        std::size_t offset;
        std::int32_t value;
    };
    const Change changes[] = {
        {"a vocabulary smaller than the engine's special tokens need", 4, 1000},
        {"text and audio widths that differ", 4 + 6 * 4, 32},
        {"a tensor of five dimensions", vocabularyEnd, 5},
        {"a tensor of a type the engine no longer reads", vocabularyEnd + 8, 4},
        {"a word longer than the file", filtersEnd + 4, 1 << 30},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        std::vector<char> altered = bytes;
        std::memcpy(altered.data() + change.offset, &change.value, sizeof change.value);
        const std::string path = writeBytes(dir + "/model.bin", altered.data(), altered.size());
        auto loaded = WhisperModel::load(path);
        ASSERT_FALSE(loaded.ok());
        EXPECT_EQ(loaded.error().kind, Error::Kind::unreadable);
    }

    // A tensor written twice in place of another: the count adds up, the names do not.
    std::vector<char> repeated(bytes.begin(), bytes.begin() + std::ptrdiff_t(lastTensor));
    const std::size_t secondLast = lastTensor - (12 + 4 + 17 + 64 * 4);
    ASSERT_EQ(std::string(bytes.data() + secondLast + 16, 17), "decoder.ln.weight");
    repeated.insert(repeated.end(), bytes.begin() + std::ptrdiff_t(secondLast), bytes.begin() + std::ptrdiff_t(lastTensor));
    auto loaded = WhisperModel::load(writeBytes(dir + "/model.bin", repeated.data(), repeated.size()));
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().kind, Error::Kind::unreadable);
}

TEST(WhisperModelFile, AnotherKindOfFileIsNoWhisperModel)
{
    const QDir dir(testsupport::freshDir("other"));
    const QString wav = dir.filePath("tone.wav");
    ASSERT_EQ(testsupport::runCommand("sox", {"-n", "-r", "16000", "-c", "1", wav, "synth", "1", "sine", "440"}, nullptr, 30000), 0);
    const std::string gguf = writeBytes(dir.filePath("chat.gguf").toStdString(), "GGUF\3\0\0\0\0\0\0\0", 12);
    for (const std::string& path : {wav.toStdString(), gguf}) {
        SCOPED_TRACE(path);
        auto loaded = WhisperModel::load(path);
        ASSERT_FALSE(loaded.ok());
        EXPECT_EQ(loaded.error().kind, Error::Kind::notAModel);
        EXPECT_TRUE(loaded.error().message.ends_with("is not a Whisper speech model.")) << loaded.error().message;
    }
}

// The model's times are predictions: with random weights they fall anywhere in a 30-second window,
// also past the end of a short audio or before the time given last.
TEST_F(WhisperTranscription, TokensLieInsideTheAudioInOrderWithTheirProbabilities)
{
    std::vector<float> tone(24000);
    for (std::size_t i = 0; i < tone.size(); ++i) {
        tone[i] = 0.4f * float(std::sin(2 * M_PI * 440 * double(i) / 16000));
    }
    std::vector<float> twoWindows;
    while (twoWindows.size() < 35 * 16000) {
        twoWindows.insert(twoWindows.end(), s_speech.begin(), s_speech.end());
    }
    struct Audio {
        const char* what;
        std::vector<float> samples;
    };
    const Audio audios[] = {
        {"a spoken sentence", s_speech},
        {"a second and a half of tone", tone},
        {"a second of silence", std::vector<float>(16000, 0.0f)},
        {"35 seconds of speech", twoWindows},
    };
    std::size_t tokens = 0;
    for (const Audio& audio : audios) {
        SCOPED_TRACE(audio.what);
        auto transcript = s_model->transcribe(audio.samples, english());
        ASSERT_TRUE(transcript.ok()) << transcript.error().message;
        EXPECT_EQ(transcript->language, "en");
        EXPECT_TRUE(transcript->languageProbabilities.empty()) << "a forced language is not detected";
        const double length = double(audio.samples.size()) / 16000;
        double previousEnd = 0;
        for (const WhisperSegment& segment : transcript->segments) {
            EXPECT_GE(segment.start, previousEnd);
            EXPECT_LE(segment.start, segment.end);
            EXPECT_LE(segment.end, length);
            std::string joined;
            double tokenEnd = segment.start;
            for (const WhisperToken& token : segment.tokens) {
                EXPECT_GE(token.start, tokenEnd) << token.text;
                EXPECT_LE(token.start, token.end) << token.text;
                EXPECT_LE(token.end, segment.end) << token.text;
                EXPECT_GE(token.probability, 0.0f) << token.text;
                EXPECT_LE(token.probability, 1.0f) << token.text;
                // Special tokens (end of text, languages, timestamps) come after the 50257 words.
                EXPECT_GE(token.id, 0);
                EXPECT_LT(token.id, 50257) << token.text;
                joined += token.text;
                tokenEnd = token.end;
                ++tokens;
            }
            EXPECT_EQ(joined, segment.text);
            previousEnd = segment.end;
        }
    }
    EXPECT_GT(tokens, 0u);
}

TEST_F(WhisperTranscription, TheSameAudioGivesTheSameTranscript)
{
    auto first = s_model->transcribe(s_speech, english());
    auto second = s_model->transcribe(s_speech, english());
    ASSERT_TRUE(first.ok() && second.ok());
    expectSameTranscript(*first, *second);
}

TEST_F(WhisperTranscription, TwoThreadsShareOneModelWithTheResultsOfEachAlone)
{
    const std::vector<float> other = spokenSamples("Seven green boxes arrived on Tuesday afternoon.");
    auto aloneFirst = s_model->transcribe(s_speech, english());
    auto aloneSecond = s_model->transcribe(other, english());
    ASSERT_TRUE(aloneFirst.ok() && aloneSecond.ok());

    std::optional<brisko::Result<Transcript, Error>> togetherFirst;
    std::optional<brisko::Result<Transcript, Error>> togetherSecond;
    {
        std::jthread a([&] { togetherFirst.emplace(s_model->transcribe(s_speech, english())); });
        std::jthread b([&] { togetherSecond.emplace(s_model->transcribe(other, english())); });
    }
    ASSERT_TRUE(togetherFirst->ok() && togetherSecond->ok());
    expectSameTranscript(**togetherFirst, *aloneFirst);
    expectSameTranscript(**togetherSecond, *aloneSecond);
}

TEST_F(WhisperTranscription, AStopEndsTheTranscriptionAsCancelled)
{
    // Two minutes of speech: several 30-second windows, each encoded and decoded in many steps.
    std::vector<float> longSpeech;
    while (longSpeech.size() < 120 * 16000) {
        longSpeech.insert(longSpeech.end(), s_speech.begin(), s_speech.end());
    }

    std::stop_source before;
    before.request_stop();
    auto stoppedBefore = s_model->transcribe(longSpeech, english(), before.get_token());
    ASSERT_FALSE(stoppedBefore.ok());
    EXPECT_EQ(stoppedBefore.error().kind, Error::Kind::cancelled);

    std::stop_source during;
    std::jthread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        during.request_stop();
    });
    auto stoppedDuring = s_model->transcribe(longSpeech, english(), during.get_token());
    ASSERT_FALSE(stoppedDuring.ok()) << "the transcription ended before the stop";
    EXPECT_EQ(stoppedDuring.error().kind, Error::Kind::cancelled);
    EXPECT_EQ(stoppedDuring.error().message, "The transcription was cancelled.");

    auto detectStopped = s_model->detectLanguage(s_speech, 1, before.get_token());
    ASSERT_FALSE(detectStopped.ok());
    EXPECT_EQ(detectStopped.error().kind, Error::Kind::cancelled);
}

TEST_F(WhisperTranscription, APromptReachesTheDecoder)
{
    TranscribeOptions prompted = english();
    prompted.initialPrompt = "Quarterly budget, Nalto, March figures.";
    auto plain = s_model->transcribe(s_speech, english());
    auto withPrompt = s_model->transcribe(s_speech, prompted);
    ASSERT_TRUE(plain.ok() && withPrompt.ok());
    std::string plainText;
    std::string promptedText;
    for (const auto& segment : plain->segments) plainText += segment.text;
    for (const auto& segment : withPrompt->segments) promptedText += segment.text;
    // Random weights: the prompt cannot make the text better, only different.
    EXPECT_NE(plainText, promptedText);
}

// The model knows 99 languages; the engine's list has one more, which such a model has no token for.
TEST_F(WhisperTranscription, DetectionGivesTheModelsOwnLanguagesSummingToOne)
{
    auto detected = s_model->detectLanguage(s_speech, 1);
    ASSERT_TRUE(detected.ok()) << detected.error().message;
    EXPECT_EQ(detected->size(), 99u);
    EXPECT_TRUE(detected->contains("en"));
    EXPECT_TRUE(detected->contains("su"));
    EXPECT_FALSE(detected->contains("yue"));
    double sum = 0;
    for (const auto& [language, probability] : *detected) {
        EXPECT_GE(probability, 0.0f) << language;
        EXPECT_LE(probability, 1.0f) << language;
        sum += probability;
    }
    EXPECT_NEAR(sum, 1.0, 1e-4);

    TranscribeOptions automatic = english();
    automatic.language.clear();
    auto transcript = s_model->transcribe(s_speech, automatic);
    ASSERT_TRUE(transcript.ok()) << transcript.error().message;
    EXPECT_EQ(transcript->languageProbabilities, *detected);
    const auto best = std::max_element(detected->begin(), detected->end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    EXPECT_EQ(transcript->language, best->first);
}

// The quick read a live window gets: one segment from one pass of the encoder, no more tokens for the
// audio's length than a whole window may hold (this model's text window allows 28 per 30 s), and the
// language shares read off that same pass, the same as a detection of their own.
TEST_F(WhisperTranscription, AOneSegmentReadIsShortAndGivesTheDetectionsShares)
{
    auto detected = s_model->detectLanguage(s_speech, 1);
    ASSERT_TRUE(detected.ok()) << detected.error().message;

    TranscribeOptions quick = english();
    quick.decoding = Decoding::greedy;
    quick.oneSegment = true;
    quick.languageShares = true;
    auto transcript = s_model->transcribe(s_speech, quick);
    ASSERT_TRUE(transcript.ok()) << transcript.error().message;
    ASSERT_EQ(transcript->segments.size(), 1u);
    const double seconds = double(s_speech.size()) / 16000;
    EXPECT_LE(double(transcript->segments.front().tokens.size()), std::ceil(28 * seconds / 30));
    EXPECT_EQ(transcript->language, "en");
    ASSERT_EQ(transcript->languageProbabilities.size(), detected->size());
    for (const auto& [language, probability] : *detected) {
        EXPECT_NEAR(transcript->languageProbabilities.at(language), probability, 1e-5) << language;
    }

    quick.languageShares = false;
    auto withoutShares = s_model->transcribe(s_speech, quick);
    ASSERT_TRUE(withoutShares.ok());
    EXPECT_TRUE(withoutShares->languageProbabilities.empty());
    EXPECT_EQ(withoutShares->segments.front().text, transcript->segments.front().text);
}

TEST_F(WhisperTranscription, ALanguageTheModelLacksIsRefused)
{
    testsupport::WhisperModelSize englishOnly;
    englishOnly.vocab = 51864;
    auto english = WhisperModel::load(writeModel("english.bin", englishOnly));
    ASSERT_TRUE(english.ok());

    struct Case {
        const char* what;
        const WhisperModel* model;
        const char* language;
        const char* sentence;
    };
    const Case cases[] = {
        {"English only, German asked", &*english, "de", "This speech model knows English only and cannot transcribe \u201cde\u201d."},
        {"no such code", &*s_model, "xx", "This speech model does not know the language \u201cxx\u201d."},
        {"a code past the model's 99", &*s_model, "yue", "This speech model does not know the language \u201cyue\u201d."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TranscribeOptions options = WhisperTranscription::english();
        options.language = c.language;
        auto transcript = c.model->transcribe(s_speech, options);
        ASSERT_FALSE(transcript.ok());
        EXPECT_EQ(transcript.error().kind, Error::Kind::language);
        EXPECT_EQ(transcript.error().message, c.sentence);
    }

    auto detected = english->detectLanguage(s_speech, 1);
    ASSERT_FALSE(detected.ok());
    EXPECT_EQ(detected.error().kind, Error::Kind::language);

    auto englishTranscript = english->transcribe(s_speech, WhisperTranscription::english());
    ASSERT_TRUE(englishTranscript.ok()) << englishTranscript.error().message;
    EXPECT_EQ(englishTranscript->language, "en");
}

TEST_F(WhisperTranscription, NoAudioGivesNoSegments)
{
    auto transcript = s_model->transcribe({}, english());
    ASSERT_TRUE(transcript.ok()) << transcript.error().message;
    EXPECT_TRUE(transcript->segments.empty());
    EXPECT_EQ(transcript->language, "en");
}

// The engine's lines reach our log category (at debug level), never the process's stderr.
TEST(WhisperEngineLog, EngineLinesGoToTheTranscriptionCategoryNotStderr)
{
    const std::string model = writeModel("logged.bin");

    struct Line {
        QString category;
        QtMsgType type;
        QString text;
    };
    static QMutex mutex;
    static std::vector<Line> lines;
    lines.clear();
    QLoggingCategory::setFilterRules(QStringLiteral("app.nalto.Transcription.debug=true"));
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
        QMutexLocker guard(&mutex);
        lines.push_back({QString::fromUtf8(context.category), type, text});
    });

    const std::string errPath = testsupport::freshDir("stderr").toStdString() + "/stderr.txt";
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    const int captured = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(captured, STDERR_FILENO);
    close(captured);
    {
        auto loaded = WhisperModel::load(model);
        EXPECT_TRUE(loaded.ok());
        if (loaded.ok()) {
            TranscribeOptions options;
            options.language = "en";
            EXPECT_TRUE(loaded->transcribe(std::vector<float>(16000, 0.0f), options).ok());
        }
    }
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());

    const std::vector<char> err = readBytes(errPath);
    EXPECT_TRUE(err.empty()) << std::string(err.begin(), err.end());
    QMutexLocker guard(&mutex);
    bool sawLoader = false;
    for (const Line& line : lines) {
        EXPECT_EQ(line.category, "app.nalto.Transcription") << line.text.toStdString();
        EXPECT_EQ(line.type, QtDebugMsg) << line.text.toStdString();
        EXPECT_FALSE(line.text.contains('\n')) << "one line per message";
        sawLoader = sawLoader || line.text.startsWith("whisper_model_load: ");
    }
    EXPECT_TRUE(sawLoader) << "the loader's lines were not logged";
}

} // namespace
