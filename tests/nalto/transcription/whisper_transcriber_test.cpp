#include "nalto/transcription/whisper_transcriber.h"

#include "https_server.h"
#include "log_capture.h"
#include "served_models.h"
#include "services.h"
#include "test_env.h"
#include "whisper_model_writer.h"

#include "nalto/files/model_store.h"
#include "nalto/files/sound_file.h"
#include "nalto/transcription/whisper_speech.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <map>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;

namespace {

// A sound file of `seconds` of a quiet tone at 16 kHz mono.
QString toneFile(const QString& name, double seconds)
{
    std::vector<float> samples(static_cast<std::size_t>(seconds * 16000));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.2f * float(std::sin(2 * M_PI * 220 * double(i) / 16000));
    const QString path = QDir(testsupport::freshDir(name)).filePath(name + QStringLiteral(".caf"));
    EXPECT_TRUE(SoundFile::writeCaf(path, 16000, 1, samples).ok());
    return path;
}

TimedRun run(double start, double end, const char* text, std::optional<double> confidence = std::nullopt)
{
    return TimedRun{start, end, QString::fromUtf8(text), confidence};
}

// Writes down every call it gets and answers from its script; calls may come from several threads.
struct Journal {
    QStringList entries;
    std::mutex lock;
    void note(const QString& entry)
    {
        std::lock_guard guard(lock);
        entries.push_back(entry);
    }
};

class ScriptedAnalyzer : public SpeechAnalyzer {
public:
    ScriptedAnalyzer(Journal& journal, ResultHandler handler, std::vector<AnalyzerResult> results,
                     std::optional<double> lastSample)
        : m_journal(journal)
        , m_handler(std::move(handler))
        , m_results(std::move(results))
        , m_lastSample(lastSample)
    {
    }

    brisko::Status<TranscriptionError> setContext(const QStringList& strings) override
    {
        m_journal.note(QStringLiteral("context ") + strings.join(u'|'));
        return {};
    }
    brisko::Result<std::optional<double>, TranscriptionError> analyzeSequence(AnalyzerInput& input,
                                                                               std::stop_token stop) override
    {
        std::size_t samples = 0;
        while (auto block = input.next(stop)) {
            if (!block.value())
                break;
            samples += block.value()->size();
        }
        m_journal.note(QStringLiteral("fed %1").arg(samples));
        return m_lastSample;
    }
    brisko::Status<TranscriptionError> finalizeAndFinish(double through, std::stop_token) override
    {
        m_journal.note(QStringLiteral("finish through %1").arg(through));
        deliver();
        return {};
    }
    brisko::Status<TranscriptionError> finalizeAndFinishThroughEndOfInput(std::stop_token) override
    {
        m_journal.note(QStringLiteral("finish at the end"));
        deliver();
        return {};
    }

private:
    void deliver()
    {
        for (const AnalyzerResult& result : m_results)
            m_handler(result);
    }

    Journal& m_journal;
    ResultHandler m_handler;
    std::vector<AnalyzerResult> m_results;
    std::optional<double> m_lastSample;
};

class ScriptedModules : public SpeechModules {
public:
    explicit ScriptedModules(Journal& journal) : m_journal(journal) {}

    std::map<QString, QString> speech{{"en-US", "en-US"}, {"de-AT", "de-DE"}};
    QStringList speechList{"en-US", "de-DE"};
    std::map<QString, QString> dictation;
    std::vector<AnalyzerResult> results;
    std::optional<double> lastSample = 2.0;

    std::optional<Locale> speechEquivalent(const Locale& locale) override { return find(speech, locale); }
    QStringList speechLocales() override { return speechList; }
    std::optional<Locale> dictationEquivalent(const Locale& locale) override { return find(dictation, locale); }
    SpeechModule assets(const AnalyzerModule& module) override { return {module.locale, std::nullopt}; }
    brisko::Result<std::unique_ptr<SpeechAnalyzer>, TranscriptionError>
    makeAnalyzer(const AnalyzerModule& module, SpeechAnalyzer::ResultHandler handler) override
    {
        m_journal.note(QStringLiteral("analyzer %1 %2%3")
                           .arg(module.kind == AnalyzerModuleKind::speech ? "speech" : "dictation",
                                module.locale.identifier(), module.languageEvidence ? " with evidence" : ""));
        return std::unique_ptr<SpeechAnalyzer>(
            std::make_unique<ScriptedAnalyzer>(m_journal, std::move(handler), results, lastSample));
    }
    std::shared_ptr<const void> hold() override
    {
        m_journal.note(QStringLiteral("hold"));
        return std::make_shared<int>(0);
    }

private:
    static std::optional<Locale> find(const std::map<QString, QString>& table, const Locale& locale)
    {
        const auto found = table.find(locale.identifier());
        return found == table.end() ? std::nullopt : std::optional<Locale>(Locale(found->second));
    }
    Journal& m_journal;
};

class ScriptedTranscription : public testing::Test {
protected:
    WhisperTranscriber::Dependencies dependencies()
    {
        return {modules,
                [this](const SpeechModule& module, std::stop_token) -> brisko::Result<bool, SpeechAssetsError> {
                    journal.note(QStringLiteral("assets ") + module.locale.identifier());
                    if (assetError)
                        return brisko::fail(*assetError);
                    return false; // not looked at
                },
                [] { return std::optional<QString>(QStringLiteral("AT")); }};
    }

    brisko::Result<std::vector<RawSegment>, TranscriptionError>
    transcribe(const QString& path, const char* locale,
               WhisperTranscriber::Engine engine = WhisperTranscriber::Engine::general, QStringList vocabulary = {})
    {
        WhisperTranscriber transcriber(engine, std::move(vocabulary), dependencies());
        return transcriber.transcribe(path, Locale(QString::fromUtf8(locale)), {});
    }

    Journal journal;
    std::shared_ptr<ScriptedModules> modules = std::make_shared<ScriptedModules>(journal);
    std::optional<SpeechAssetsError> assetError;
};

TEST_F(ScriptedTranscription, ChecksAssetsThenFeedsTheFileAndKeepsOnlyFinalResults)
{
    const QString file = toneFile(QStringLiteral("two-seconds"), 2);
    AnalyzerResult volatileGuess{{run(0, 1, "maybe")}, 0, 1, false, std::nullopt};
    AnalyzerResult first{{run(0.0, 0.4, "Hello", 0.9), run(0.4, 0.8, " there", 0.7), run(2.0, 2.5, " again", 0.5)},
                         0, 2.5, true, std::nullopt};
    modules->results = {volatileGuess, first};
    LogCapture log;

    const auto segments = transcribe(file, "de-AT", WhisperTranscriber::Engine::general, {"Nalto", "Brisko"});
    ASSERT_TRUE(segments) << segments.error().description().toStdString();
    EXPECT_EQ(journal.entries, (QStringList{"assets de-DE", "analyzer speech de-DE", "context Nalto|Brisko",
                                            "fed 32000", "finish through 2"}));
    // One final result, split at the pause of 1.2 s.
    ASSERT_EQ(segments->size(), 2u);
    EXPECT_EQ(segments->at(0).text, QStringLiteral("Hello there"));
    EXPECT_EQ(segments->at(1).text, QStringLiteral("again"));
    EXPECT_EQ(segments->at(1).start, 2.0);
    EXPECT_FALSE(segments->at(0).speaker.has_value());
    EXPECT_EQ(log.count(QStringLiteral("Transcribed two-seconds.caf: 2 segments")), 1);
}

TEST_F(ScriptedTranscription, WithoutALastSampleTimeTheAnalysisIsFinalisedThroughTheEndAndNoContextIsSet)
{
    const QString file = toneFile(QStringLiteral("plain"), 1);
    modules->lastSample = std::nullopt;
    ASSERT_TRUE(transcribe(file, "en-US"));
    EXPECT_EQ(journal.entries, (QStringList{"assets en-US", "analyzer speech en-US", "fed 16000", "finish at the end"}));
}

TEST_F(ScriptedTranscription, AnEmptyFileHasNoAudioBeforeAnyAnalyzerExists)
{
    const QString file = QDir(testsupport::freshDir(QStringLiteral("empty"))).filePath(QStringLiteral("empty.caf"));
    ASSERT_TRUE(SoundFile::writeCaf(file, 16000, 1, {}).ok());
    const auto segments = transcribe(file, "en-US");
    ASSERT_FALSE(segments);
    ASSERT_NE(segments.error().as<TranscriberError>(), nullptr);
    EXPECT_EQ(*segments.error().as<TranscriberError>(), TranscriberError::noAudio());
    EXPECT_EQ(journal.entries, QStringList{"assets en-US"});
}

TEST_F(ScriptedTranscription, AFailedAssetCheckEndsTheTranscriptionBeforeTheFileIsOpened)
{
    assetError = SpeechAssetsError::timedOut();
    const auto segments = transcribe(QStringLiteral("/nonexistent/mic.caf"), "en-US");
    ASSERT_FALSE(segments);
    EXPECT_EQ(segments.error().description(), QStringLiteral("The download took too long."));
    EXPECT_EQ(journal.entries, QStringList{"assets en-US"});
}

// Several files in one call: the assets checked once and the model held for all, an analyzer for each
// file in turn, and one result per file in the order of the files, whatever each file's fate.
TEST_F(ScriptedTranscription, FilesInOneCallAreHeldTogetherAndAnswerInTheirOrder)
{
    const QString one = toneFile(QStringLiteral("one-second"), 1);
    const QString empty = QDir(testsupport::freshDir(QStringLiteral("each-empty"))).filePath(QStringLiteral("empty.caf"));
    ASSERT_TRUE(SoundFile::writeCaf(empty, 16000, 1, {}).ok());
    const QString two = toneFile(QStringLiteral("two-seconds"), 2);
    modules->results = {AnalyzerResult{{run(0, 0.5, "Hello", 0.9)}, 0, 0.5, true, std::nullopt}};
    WhisperTranscriber transcriber(WhisperTranscriber::Engine::general, {}, dependencies());

    const Transcriber::Each each = transcriber.transcribeEach({one, empty, two}, Locale(QStringLiteral("en-US")), {});

    ASSERT_EQ(each.size(), 3u);
    ASSERT_TRUE(each[0]) << each[0].error().description().toStdString();
    EXPECT_EQ(each[0]->size(), 1u);
    ASSERT_FALSE(each[1]);
    ASSERT_NE(each[1].error().as<TranscriberError>(), nullptr);
    EXPECT_EQ(*each[1].error().as<TranscriberError>(), TranscriberError::noAudio());
    ASSERT_TRUE(each[2]) << each[2].error().description().toStdString();
    EXPECT_EQ(each[2]->size(), 1u);
    EXPECT_EQ(journal.entries, (QStringList{"assets en-US", "hold", "analyzer speech en-US", "fed 16000",
                                            "finish through 2", "analyzer speech en-US", "fed 32000",
                                            "finish through 2"}));

    // A locale no module serves, or a failed asset check, fails every file before any analyzer exists.
    journal.entries.clear();
    const Transcriber::Each unserved = transcriber.transcribeEach({one, two}, Locale(QStringLiteral("it-IT")), {});
    ASSERT_EQ(unserved.size(), 2u);
    for (const auto& result : unserved) {
        ASSERT_FALSE(result);
        ASSERT_NE(result.error().as<TranscriberError>(), nullptr);
        EXPECT_EQ(*result.error().as<TranscriberError>(), TranscriberError::unsupportedLocale(Locale(QStringLiteral("it-IT"))));
    }
    assetError = SpeechAssetsError::timedOut();
    const Transcriber::Each unchecked = transcriber.transcribeEach({one, two}, Locale(QStringLiteral("en-US")), {});
    ASSERT_EQ(unchecked.size(), 2u);
    for (const auto& result : unchecked) {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().description(), QStringLiteral("The download took too long."));
    }
    EXPECT_EQ(journal.entries, QStringList{"assets en-US"});
}

// The module each engine and locale ends up with; the speech transcriber is asked first for `general`.
TEST_F(ScriptedTranscription, TheModuleFollowsTheEngineAndTheLocalesEachModuleSupports)
{
    const QString file = toneFile(QStringLiteral("modules"), 1);
    modules->dictation = {{"pl-PL", "pl-PL"}, {"en-US", "en-GB"}};
    modules->speech["it-IT"] = "it-IT"; // equivalent, but missing from the supported list
    struct Case {
        WhisperTranscriber::Engine engine;
        const char* locale;
        const char* analyzer; // none: unsupportedLocale
    };
    const Case cases[] = {
        {WhisperTranscriber::Engine::general, "en-US", "analyzer speech en-US"},
        {WhisperTranscriber::Engine::general, "pl-PL", "analyzer dictation pl-PL"},
        {WhisperTranscriber::Engine::general, "it-IT", nullptr},
        {WhisperTranscriber::Engine::dictation, "en-US", "analyzer dictation en-GB"},
        {WhisperTranscriber::Engine::dictation, "de-AT", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        journal.entries.clear();
        const auto segments = transcribe(file, c.locale, c.engine);
        if (c.analyzer) {
            ASSERT_TRUE(segments);
            EXPECT_EQ(journal.entries.value(1), QString::fromUtf8(c.analyzer));
        } else {
            ASSERT_FALSE(segments);
            ASSERT_NE(segments.error().as<TranscriberError>(), nullptr);
            EXPECT_EQ(*segments.error().as<TranscriberError>(),
                      TranscriberError::unsupportedLocale(Locale(QString::fromUtf8(c.locale))));
            EXPECT_TRUE(journal.entries.isEmpty());
        }
    }
    EXPECT_EQ(WhisperTranscriber::supportedLocale(*modules, Locale(QStringLiteral("de-AT")))->identifier(),
              QStringLiteral("de-DE"));
}

TEST_F(ScriptedTranscription, AProbeTalliesItsResultsAndReturnsNoSegments)
{
    const QString file = toneFile(QStringLiteral("probe"), 1);
    // The user's region is Austria, so German resolves to de-AT, which the speech module serves as de-DE.
    modules->results = {
        AnalyzerResult{{run(0, 1, "Guten Tag", 0.8), run(1, 2, " zusammen", std::nullopt)}, 0, 2, true, 0.5},
        AnalyzerResult{{run(2, 3, "nicht final", 0.1)}, 2, 3, false, 0.5},
    };
    LogCapture log;
    const auto probed = WhisperTranscriber::probe(dependencies(), file, TranscriptionLocale::deDE);
    ASSERT_TRUE(probed) << probed.error().description().toStdString();
    EXPECT_EQ(probed->words, 3);
    ASSERT_TRUE(probed->meanConfidence.has_value());
    EXPECT_DOUBLE_EQ(*probed->meanConfidence, 0.8 * 0.5);
    EXPECT_EQ(journal.entries.value(1), QStringLiteral("analyzer speech de-DE with evidence"));
    EXPECT_EQ(log.count(QStringLiteral("Transcribed probe.caf: 0 segments")), 1);
}

TEST_F(ScriptedTranscription, AProbeForAutoFailsBeforeAnythingIsMade)
{
    const auto probed = WhisperTranscriber::probe(dependencies(), QStringLiteral("/nonexistent.caf"),
                                                  TranscriptionLocale::automatic);
    ASSERT_FALSE(probed);
    ASSERT_NE(probed.error().as<TranscriberError>(), nullptr);
    EXPECT_EQ(*probed.error().as<TranscriberError>(), TranscriberError::unsupportedLocale(Locale(QStringLiteral("auto"))));
    EXPECT_TRUE(journal.entries.isEmpty());
}

TEST(ProbeTally, CountsWordsAndWeighsConfidencesByWords)
{
    struct Case {
        const char* what;
        std::vector<TimedRun> runs;
        std::optional<double> languageProbability;
        qint64 words;
        double weight;
        std::optional<double> mean;
    };
    const Case cases[] = {
        {"a run without confidence adds words only", {run(0, 1, "one two", std::nullopt)}, std::nullopt, 2, 0, std::nullopt},
        {"a blank run adds nothing", {run(0, 1, "  \n ", 0.9)}, std::nullopt, 0, 0, std::nullopt},
        {"confidences are weighed by words",
         {run(0, 1, "one two three", 0.9), run(1, 2, " four", 0.5)},
         std::nullopt,
         4,
         4,
         (3 * 0.9 + 0.5) / 4},
        {"the language probability scales the evidence", {run(0, 1, "eins zwei", 0.8)}, 0.25, 2, 2, 0.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WhisperTranscriber::ProbeTally tally;
        tally.add(AnalyzerResult{c.runs, 0, 2, true, c.languageProbability});
        const auto counts = tally.read();
        EXPECT_EQ(counts.words, c.words);
        EXPECT_DOUBLE_EQ(counts.weight, c.weight);
        ASSERT_EQ(counts.meanConfidence().has_value(), c.mean.has_value());
        if (c.mean) {
            EXPECT_NEAR(*counts.meanConfidence(), *c.mean, 1e-12);
        }
    }
}

TEST(ProbeTally, ReadersSeeTheThreeCountersOfOneMomentWhileAWriterAdds)
{
    WhisperTranscriber::ProbeTally tally;
    // Each result adds one word with a confidence of 0.5 and two without.
    const AnalyzerResult result{{run(0, 1, "sure", 0.5), run(1, 2, " not sure", std::nullopt)}, 0, 2, true, std::nullopt};
    std::atomic<bool> done = false;
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i)
            tally.add(result);
        done = true;
    });
    while (!done) {
        const auto counts = tally.read();
        ASSERT_EQ(counts.words, qint64(counts.weight) * 3);
        ASSERT_DOUBLE_EQ(counts.weighted, counts.weight * 0.5);
    }
    writer.join();
    EXPECT_EQ(tally.read().words, 60000);
}

TEST(WhisperAnalyzerRuns, TokensBecomeRunsAndACharacterSplitOverTokensLandsWhole)
{
    platform::speech::WhisperSegment segment;
    // "ü" is two bytes, split over two tokens.
    segment.tokens = {{" Gr", 0.0, 0.2, 0.9f, 1},
                      {"\xC3", 0.2, 0.3, 0.5f, 2},
                      {"\xBC\xC3\x9F", 0.3, 0.5, 0.7f, 3},
                      {"", 0.5, 0.5, 0.1f, 4},
                      {"e", 0.5, 0.6, 0.8f, 5}};
    const std::vector<TimedRun> runs = WhisperAnalyzer::runs(segment);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0], run(0.0, 0.2, " Gr", double(0.9f)));
    EXPECT_EQ(runs[1].text, QString::fromUtf8("üß"));
    EXPECT_EQ(runs[1].start, 0.2);
    EXPECT_EQ(runs[1].end, 0.5);
    EXPECT_NEAR(*runs[1].confidence, 0.6, 1e-6);
    EXPECT_EQ(runs[2].text, QStringLiteral("e"));
}

// A model file that is gone or is no model fails the transcription with a sentence that names the
// speech model by what it is, never its file; the log keeps the file's own sentence.
TEST(WhisperModules, AModelThatWillNotLoadIsToldByWhatItIsNotByItsFile)
{
    const QString models = testsupport::freshDir(QStringLiteral("Models"));
    const ModelRow row = WhisperModels::modelRow(QUrl("https://h.test"));
    WhisperModules modules(models, row, 1);
    const QString path = ModelStore(models).path(row, row.files.front());
    const auto failure = [&] {
        auto loaded = modules.makeAnalyzer({AnalyzerModuleKind::speech, Locale(QStringLiteral("en-US")), false}, {});
        EXPECT_FALSE(loaded);
        return loaded ? QString() : loaded.error().description();
    };

    LogCapture log;
    EXPECT_EQ(failure(), "The speech model is missing from this computer.");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    file.close();
    const QString damaged = failure();
    EXPECT_TRUE(damaged == "The speech model on this computer is not a model Nalto can use."
                || damaged == "The speech model on this computer could not be loaded; it may be damaged or incomplete.")
        << qPrintable(damaged);
    EXPECT_FALSE(damaged.contains(QStringLiteral("ggml"))) << qPrintable(damaged);
    bool named = false;
    for (const QString& line : log.messages())
        named = named || line.contains(QStringLiteral("ggml-large-v3-turbo.bin"));
    EXPECT_TRUE(named) << log.messages().join('\n').toStdString();

    // Failures of another kind are told as they are.
    const platform::speech::Error other{platform::speech::Error::Kind::failed, "The speech engine could not transcribe this audio."};
    EXPECT_EQ(WhisperModels::loadFailure(other, row).message, other.message);
}

TEST(WhisperModules, SpeakEveryLocaleTheMeetingLanguagesResolveToAndOfferNoDictation)
{
    WhisperModules modules(testsupport::freshDir(QStringLiteral("Models")), WhisperModels::modelRow(QUrl("https://h.test")), 1);
    for (const char* identifier : {"en-US", "de-DE", "de-AT", "es-MX", "es-US", "fr-CA", "it-CH", "nb-NO", "pl-PL", "pt-PT", "pt-BR"}) {
        SCOPED_TRACE(identifier);
        const Locale locale{QString::fromUtf8(identifier)};
        EXPECT_EQ(WhisperTranscriber::supportedLocale(modules, locale)->identifier(), locale.identifier());
        EXPECT_FALSE(modules.dictationEquivalent(locale).has_value());
    }
    for (const char* identifier : {"en-GB", "ja-JP", "auto"})
        EXPECT_FALSE(WhisperTranscriber::supportedLocale(modules, Locale(QString::fromUtf8(identifier))).has_value()) << identifier;
    EXPECT_EQ(WhisperModels::languageCode(Locale(QStringLiteral("nb-NO"))), "no");
    EXPECT_EQ(WhisperModels::languageCode(Locale(QStringLiteral("pt-BR"))), "pt");

    const ModelRow row = WhisperModels::modelRow(QUrl("https://models.test/mirror/"));
    EXPECT_EQ(row.id, QStringLiteral("whisper-large-v3-turbo"));
    ASSERT_EQ(row.files.size(), 1);
    EXPECT_EQ(row.files[0].url.toString(),
              QStringLiteral("https://models.test/mirror/ggerganov/whisper.cpp/resolve/"
                             "5359861c739e955e79d9a303bcbc70fb988958b1/ggml-large-v3-turbo.bin"));
    EXPECT_EQ(row.files[0].size, 1624555275);
    EXPECT_EQ(row.files[0].sha256, QByteArray("1fc70f774d38eb169993ac391eea357ef47c88757ef72ee5943879b7e8e2bc69"));
    // A size the table does not hold has no address to fetch it from.
    const ModelRow unlisted = WhisperModels::modelRow(QUrl("https://models.test/mirror/"), QStringLiteral("tiny-test"));
    EXPECT_EQ(unlisted.id, QStringLiteral("whisper-tiny-test"));
    ASSERT_EQ(unlisted.files.size(), 1);
    EXPECT_EQ(unlisted.files[0].name, QStringLiteral("ggml-tiny-test.bin"));
    EXPECT_TRUE(unlisted.files[0].url.isEmpty());
    EXPECT_EQ(WhisperTranscriber::engineFromRaw(QStringLiteral("dictation")), WhisperTranscriber::Engine::dictation);
    EXPECT_EQ(WhisperTranscriber::rawValue(WhisperTranscriber::Engine::general), QStringLiteral("general"));
    EXPECT_FALSE(WhisperTranscriber::engineFromRaw(QStringLiteral("General")).has_value());
}

ModelRow tinyModelRow()
{
    return WhisperModels::modelRow(QUrl("https://models.test"), QStringLiteral("tiny-test"));
}

// Writes a tiny random-weight model where the Models folder `models` keeps `row`'s file.
bool writeTinyModel(const QString& models, const ModelRow& row)
{
    const QString modelPath = ModelStore(models).path(row, row.files.front());
    return QDir().mkpath(QFileInfo(modelPath).path()) &&
           testsupport::writeWhisperModel(QFile::encodeName(modelPath).toStdString()).ok();
}

// The real engine with a tiny random-weight model: its words are nonsense, their shape is real.
TEST(WhisperTranscriberEngine, TranscribesAGeneratedFileIntoSegmentsWhoseRunsLieInsideIt)
{
    const QString models = testsupport::freshDir(QStringLiteral("Models"));
    const ModelRow row = tinyModelRow();
    ASSERT_TRUE(writeTinyModel(models, row));

    const QDir dir(testsupport::freshDir(QStringLiteral("speech")));
    const QString wav = dir.filePath(QStringLiteral("speech.wav"));
    const QString file = dir.filePath(QStringLiteral("remote.wav"));
    ASSERT_EQ(testsupport::runCommand("espeak-ng", {"-v", "en-us", "-w", wav, "Good morning, this is the weekly planning call."},
                                      nullptr, 30000),
              0);
    ASSERT_EQ(testsupport::runCommand("sox", {wav, "-r", "44100", "-c", "2", file, "pad", "0", "2"}, nullptr, 30000), 0);

    std::atomic<int> checks = 0;
    WhisperTranscriber::Dependencies dependencies{
        std::make_shared<WhisperModules>(models, row, 2),
        [&checks](const SpeechModule& module, std::stop_token) -> brisko::Result<bool, SpeechAssetsError> {
            EXPECT_TRUE(module.row.has_value());
            ++checks;
            return true;
        },
        {}};
    WhisperTranscriber transcriber(WhisperTranscriber::Engine::general, {"Nalto"}, dependencies);
    LogCapture log;
    const auto segments = transcriber.transcribe(file, Locale(QStringLiteral("en-US")), {});
    ASSERT_TRUE(segments) << segments.error().description().toStdString();
    EXPECT_EQ(checks, 1);
    auto sound = SoundFile::open(file);
    ASSERT_TRUE(sound);
    const double duration = double(sound.value()->frames()) / sound.value()->sampleRate();
    ASSERT_FALSE(segments->empty());
    for (const RawSegment& segment : *segments) {
        EXPECT_FALSE(segment.text.isEmpty());
        for (const TimedRun& timed : segment.runs) {
            EXPECT_GE(*timed.start, 0);
            EXPECT_LE(*timed.end, duration + 1e-6);
            EXPECT_LE(*timed.start, *timed.end);
            ASSERT_TRUE(timed.confidence.has_value());
        }
    }
    EXPECT_EQ(log.count(QStringLiteral("Transcribed remote.wav: %1 segments").arg(segments->size())), 1);
}

// Two files in one call over one model give what each gives alone.
TEST(WhisperTranscriberEngine, FilesInOneCallGiveWhatEachGivesAlone)
{
    const QString models = testsupport::freshDir(QStringLiteral("Models"));
    const ModelRow row = tinyModelRow();
    ASSERT_TRUE(writeTinyModel(models, row));
    const QDir dir(testsupport::freshDir(QStringLiteral("speech")));
    const QString mic = dir.filePath(QStringLiteral("mic.wav"));
    const QString remote = dir.filePath(QStringLiteral("remote.wav"));
    ASSERT_EQ(testsupport::runCommand("espeak-ng", {"-v", "en-us", "-w", mic, "Thanks, two questions from my side."}, nullptr, 30000), 0);
    ASSERT_EQ(testsupport::runCommand("espeak-ng", {"-v", "en-gb", "-w", remote, "Good morning, this is the weekly planning call."},
                                      nullptr, 30000),
              0);
    WhisperTranscriber::Dependencies dependencies{
        std::make_shared<WhisperModules>(models, row, 2),
        [](const SpeechModule&, std::stop_token) -> brisko::Result<bool, SpeechAssetsError> { return true; }, {}};
    WhisperTranscriber transcriber(WhisperTranscriber::Engine::general, {}, dependencies);
    const Locale english(QStringLiteral("en-US"));

    const Transcriber::Each each = transcriber.transcribeEach({mic, remote}, english, {});

    ASSERT_EQ(each.size(), 2u);
    for (std::size_t i = 0; i < each.size(); ++i) {
        const QString& path = i == 0 ? mic : remote;
        SCOPED_TRACE(path.toStdString());
        const auto alone = transcriber.transcribe(path, english, {});
        ASSERT_TRUE(alone) << alone.error().description().toStdString();
        ASSERT_TRUE(each[i]) << each[i].error().description().toStdString();
        ASSERT_EQ(each[i]->size(), alone->size());
        for (std::size_t s = 0; s < alone->size(); ++s) {
            EXPECT_EQ(each[i]->at(s).text, alone->at(s).text);
            EXPECT_EQ(each[i]->at(s).start, alone->at(s).start);
            EXPECT_EQ(each[i]->at(s).end, alone->at(s).end);
        }
    }
}

// A model that is not in the folder can be had only online and from an https address.
TEST(WhisperModelInstall, AMissingModelIsOutOfReachOfflineOrAtAnAddressTheDownloadsRefuse)
{
    const QString models = testsupport::freshDir(QStringLiteral("Models"));
    struct Case {
        const char* name;
        const char* base;
        bool online;
        bool unreachable;
    };
    const Case cases[] = {
        {"online", "https://huggingface.co", true, false},
        {"offline", "https://huggingface.co", false, true},
        {"plain http", "http://mirror.example.org", true, true},
        {"no host", "https:", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ModelRow row = WhisperModels::modelRow(QUrl(QString::fromLatin1(c.base)));
        EXPECT_EQ(WhisperModels::missingAndUnreachable(models, row, c.online), c.unreachable);
    }
}

// The app's inventory fetches the Whisper row once, from below the base address.
TEST(WhisperModelInstall, TheAssetCheckInstallsTheWhisperModelOnce)
{
    testsupport::HttpsServer server;
    QString message;
    ASSERT_TRUE(server.start(&message)) << qPrintable(message);
    const QByteArray body(4096, 'w');
    testsupport::ServedFile served;
    served.body = body;
    const ModelRow servedRow = testsupport::servedRow(WhisperModels::modelRow(server.url(QStringLiteral("/"))), body);
    server.serve(servedRow.files.front().url.path(), served);
    const QString models = testsupport::freshDir(QStringLiteral("Models"));
    WhisperModules modules(models, servedRow, 1);
    platform::download::DownloadOptions options;
    options.tls = server.tlsConfiguration();
    ModelInventory inventory(
        models, [&modules](const Locale& locale) { return modules.assets({AnalyzerModuleKind::speech, locale, false}).row; },
        ModelInventory::defaultMaximum, options);
    AsyncGate gate;
    auto ensure = [&](const char* identifier) {
        auto result = std::async(std::launch::async, [&] {
            const Locale locale{QString::fromUtf8(identifier)};
            return SpeechAssets::ensure({inventory, [] { return std::vector<Locale>{}; }, gate},
                                        modules.assets({AnalyzerModuleKind::speech, locale, false}));
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.wait_for(0ms) == std::future_status::ready; }, 30000));
        return result.get();
    };
    for (const char* identifier : {"en-US", "fr-FR"}) {
        const auto installed = ensure(identifier);
        ASSERT_TRUE(installed) << installed.error().description().toStdString();
        EXPECT_TRUE(installed.value());
    }
    EXPECT_EQ(server.requests().size(), 1);
    const ModelRow row = modules.assets({AnalyzerModuleKind::speech, Locale(QStringLiteral("en-US")), false}).row.value();
    QFile model(ModelStore(models).path(row, row.files.front()));
    ASSERT_TRUE(model.open(QIODevice::ReadOnly));
    EXPECT_EQ(model.readAll(), body);
    // Once it is there, nothing has to be fetched: no notice even offline.
    EXPECT_FALSE(WhisperModels::missingAndUnreachable(models, row, false));
}

// Offline, a meeting's transcription fails with a sentence that names the model by what it is; the log
// keeps the file's name.
TEST(WhisperModelInstall, AnUnreachableServerFailsTheTranscriptionNamingTheSpeechModelNotItsFile)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QUrl base(QStringLiteral("https://127.0.0.1:%1/").arg(closed.serverPort()));
    closed.close();
    const QString models = testsupport::freshDir(QStringLiteral("Models"));
    const ModelRow row = WhisperModels::modelRow(base);
    auto modules = std::make_shared<WhisperModules>(models, row, 1);
    auto inventory = std::make_shared<ModelInventory>(
        models,
        [modules](const Locale& locale) { return modules->assets({AnalyzerModuleKind::speech, locale, false}).row; });
    AsyncGate gate;
    WhisperTranscriber::Dependencies dependencies{
        modules,
        [inventory, &gate](const SpeechModule& module, std::stop_token stop) {
            return SpeechAssets::ensure({*inventory, [] { return std::vector<Locale>{}; }, gate}, module, std::nullopt,
                                        stop);
        },
        [] { return std::optional<QString>(QStringLiteral("US")); }};
    WhisperTranscriber transcriber(WhisperTranscriber::Engine::general, {}, dependencies);
    LogCapture log;
    auto result = std::async(std::launch::async, [&] {
        return transcriber.transcribe(toneFile(QStringLiteral("offline"), 1), Locale(QStringLiteral("en-US")), {});
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.wait_for(0ms) == std::future_status::ready; }, 30000));
    const auto segments = result.get();

    ASSERT_FALSE(segments);
    EXPECT_EQ(segments.error().description(),
              QStringLiteral("The speech model (1.6 GB) could not be downloaded because its server can't be reached. "
                             "Check that this computer is connected to the internet."));
    bool named = false;
    for (const QString& line : log.messages())
        named = named || (line.contains(QStringLiteral("ggml-large-v3-turbo.bin could not be downloaded")));
    EXPECT_TRUE(named) << log.messages().join('\n').toStdString();
}

} // namespace
