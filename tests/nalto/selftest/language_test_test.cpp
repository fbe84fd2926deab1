// The language self-test: its lines in process over a scripted module table and inventory, and the
// built program on espeak-ng speech with the tiny random-weight multilingual model in its Models folder.
// The model's words are noise, so the program's report is checked for its form and order.
#include "nalto/selftest/language_test.h"
#include "nalto/selftest/tap_self_test.h"

#include "nalto/files/sound_file.h"
#include "platform/defaults/user_defaults.h"

#include "elapsed_text.h"
#include "self_test_run.h"
#include "speech_fixture.h"
#include "test_env.h"

#include <QDir>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <mutex>

using namespace TapSelfTest;
using namespace selftesttest;

namespace {

// What a scripted analyzer was fed.
struct Fed {
    AnalyzerModuleKind kind;
    QString locale;
    qint64 samples = 0;
};

class ScriptedAnalyzer : public SpeechAnalyzer {
public:
    ScriptedAnalyzer(std::vector<TimedRun> runs, ResultHandler results, std::function<void(qint64)> fed)
        : m_runs(std::move(runs))
        , m_results(std::move(results))
        , m_fed(std::move(fed))
    {
    }
    brisko::Status<TranscriptionError> setContext(const QStringList&) override { return {}; }
    brisko::Result<std::optional<double>, TranscriptionError> analyzeSequence(AnalyzerInput& input,
                                                                               std::stop_token stop) override
    {
        qint64 samples = 0;
        for (;;) {
            auto block = input.next(stop);
            if (!block)
                return brisko::fail(block.error());
            if (!block.value())
                break;
            samples += qint64(block.value()->size());
        }
        m_fed(samples);
        return std::optional<double>();
    }
    brisko::Status<TranscriptionError> finalizeAndFinish(double, std::stop_token stop) override
    {
        return finalizeAndFinishThroughEndOfInput(stop);
    }
    brisko::Status<TranscriptionError> finalizeAndFinishThroughEndOfInput(std::stop_token) override
    {
        if (!m_runs.empty())
            m_results(AnalyzerResult{m_runs, 0, 2, true, std::nullopt});
        return {};
    }

private:
    std::vector<TimedRun> m_runs;
    ResultHandler m_results;
    std::function<void(qint64)> m_fed;
};

// A module table: the speech module serves the locales of `speech` with the runs given there, the
// dictation module Polish alone when asked, and its first `dictationFailures` analyzers fail.
class ScriptedModules : public SpeechModules {
public:
    QStringList speechOrder{"pl-PL", "en-US", "de-DE"};
    std::map<QString, std::vector<TimedRun>> speech;
    bool polishDictation = true;
    int dictationFailures = 0;
    QString failure = QString(300, u'x');
    std::vector<TimedRun> dictationRuns{{0.0, 1.0, "jeden dwa trzy", 0.9}};
    mutable std::mutex lock;
    std::vector<Fed> fed;

    std::optional<Locale> speechEquivalent(const Locale& locale) override
    {
        return speech.count(locale.identifier()) ? std::optional(locale) : std::nullopt;
    }
    QStringList speechLocales() override { return speechOrder; }
    std::optional<Locale> dictationEquivalent(const Locale& locale) override
    {
        return polishDictation && locale.identifier() == "pl-PL" ? std::optional(locale) : std::nullopt;
    }
    SpeechModule assets(const AnalyzerModule& module) override
    {
        return {module.locale, ModelRow{module.kind == AnalyzerModuleKind::speech ? "speech" : "dictation", {}}};
    }
    brisko::Result<std::unique_ptr<SpeechAnalyzer>, TranscriptionError>
    makeAnalyzer(const AnalyzerModule& module, SpeechAnalyzer::ResultHandler results) override
    {
        if (module.kind == AnalyzerModuleKind::dictation && dictationFailures > 0) {
            --dictationFailures;
            return brisko::fail(TranscriptionError(
                platform::speech::Error{platform::speech::Error::Kind::failed, failure.toStdString()}));
        }
        const std::vector<TimedRun> runs =
            module.kind == AnalyzerModuleKind::dictation ? dictationRuns : speech[module.locale.identifier()];
        return std::unique_ptr<SpeechAnalyzer>(std::make_unique<ScriptedAnalyzer>(
            runs, std::move(results), [this, module](qint64 samples) {
                std::lock_guard guard(lock);
                fed.push_back({module.kind, module.locale.identifier(), samples});
            }));
    }
};

class ScriptedInventory : public SpeechAssetInventory {
public:
    QStringList installed{"pl-PL", "en-US"};
    brisko::Result<QList<Locale>, SpeechAssetsError> reservedLocales() override
    {
        return QList<Locale>{Locale("pl-PL"), Locale("en-US")};
    }
    int maximumReservedLocales() override { return 6; }
    bool release(const Locale&) override { return false; }
    brisko::Result<bool, SpeechAssetsError> reserve(const Locale&) override { return true; }
    bool isInstalled(const SpeechModule& module) override
    {
        return module.row && module.row->id == "speech" && installed.contains(module.locale.identifier());
    }
    brisko::Result<std::optional<SpeechAssets::Operation>, SpeechAssetsError>
    installationRequest(const SpeechModule&) override
    {
        return std::optional<SpeechAssets::Operation>([](std::stop_token) { return SpeechAssets::Status{}; });
    }
};

// `seconds` of a quiet tone as a 16 kHz mono CAF file; its path.
QString recording(const QString& folder, const QString& name, double seconds)
{
    std::vector<float> samples(size_t(seconds * 16000));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.1f * float(std::sin(double(i) * 0.05));
    const QString path = folder + u'/' + name;
    EXPECT_TRUE(SoundFile::writeCaf(path, 16000, 1, samples).ok());
    return path;
}

QStringList probesIn(const QString& root)
{
    return QDir(root + "/Scratch").entryList({"probe-*"}, QDir::Files);
}

class LanguageTestScripted : public ::testing::Test {
protected:
    void SetUp() override
    {
        modules = std::make_shared<ScriptedModules>();
        modules->speech["pl-PL"] = {{0.0, 1.0, "a b c d e f g h i j k l m n o", 0.7}};
        modules->speech["en-US"] = {{0.0, 1.0, "one two three four five", std::nullopt}};
        modules->speech["de-DE"] = {};
        environment.speech.modules = modules;
        environment.speech.assetCheck = [](const SpeechModule&, std::stop_token) {
            return brisko::Result<bool, SpeechAssetsError>(true);
        };
        environment.inventory = std::make_shared<ScriptedInventory>();
        environment.dictationLocales = {"pl-PL", "de-AT"};
        environment.root = testsupport::freshDir();
        folder = testsupport::freshDir();
    }

    std::shared_ptr<ScriptedModules> modules;
    LanguageTestEnvironment environment;
    QString folder;
};

const QRegularExpression header(QStringLiteral(R"(^Language test \d{4}-\d\d-\d\d \d\d:\d\d:\d\d \+0000 (.*)$)"));

TEST_F(LanguageTestScripted, PolishDictationBringsItsStatusAndTwoPlainRunsTheFirstFailing)
{
    modules->dictationFailures = 1;
    const QString path = recording(folder, "ten.caf", 10);
    const QStringList lines = runLanguageTest(path, environment);
    ASSERT_EQ(lines.size(), 12) << lines.join(u'\n').toStdString();
    ASSERT_TRUE(header.match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_EQ(header.match(lines[0]).captured(1), path);
    const QString full = "SpeechError 6 (failed): " + modules->failure;
    EXPECT_EQ(withoutElapsed(lines.mid(1, 10)),
              (QStringList{"Dictation module supports: de-AT pl-PL", "Whisper supports: de-DE en-US pl-PL",
                           "Installed: en-US pl-PL | reserved: pl-PL en-US of 6",
                           "pl status none: supported, timeRange: supported, timeRange+confidence: supported",
                           "pl plain #1 failed: SpeechError 6: " + modules->failure + " | " + full.left(200),
                           "pl plain #2: 1 segments, 3 words", "Whisper locale for pl-PL: pl-PL | speechEquivalent: pl-PL",
                           "pl-PL: 15 words, mean confidence 0.700", "en-US: 5 words, mean confidence n/a",
                           "Choice: pl-PL in Ns"}));
    EXPECT_EQ(withoutElapsed(lines[11]), "Detector over windows: pl-PL in Ns");
    EXPECT_TRUE(probesIn(environment.root).isEmpty()) << probesIn(environment.root).join(u' ').toStdString();

    // A 10-s recording is probed whole, by the plain run and by both candidates.
    std::lock_guard guard(modules->lock);
    ASSERT_GE(modules->fed.size(), 3u);
    EXPECT_EQ(modules->fed[0].kind, AnalyzerModuleKind::dictation);
    for (const Fed& fed : std::vector(modules->fed.begin(), modules->fed.begin() + 3))
        EXPECT_EQ(fed.samples, 160000) << fed.locale.toStdString();
}

TEST_F(LanguageTestScripted, ProbesHoldTheFirstFortyFiveSecondsOfALongerRecording)
{
    const QString path = recording(folder, "fifty.caf", 50);
    const QStringList lines = runLanguageTest(path, environment);
    ASSERT_EQ(lines.size(), 12) << lines.join(u'\n').toStdString();
    std::lock_guard guard(modules->lock);
    ASSERT_GE(modules->fed.size(), 4u);
    for (const Fed& fed : std::vector(modules->fed.begin(), modules->fed.begin() + 4))
        EXPECT_EQ(fed.samples, 45 * 16000) << fed.locale.toStdString();
    EXPECT_TRUE(probesIn(environment.root).isEmpty());
}

TEST_F(LanguageTestScripted, WithoutPolishTheNilLineTheFailedProbeAndNoChoice)
{
    modules->polishDictation = false;
    modules->speech.erase("pl-PL");
    environment.dictationLocales.clear();
    const QStringList lines = runLanguageTest(recording(folder, "ten.caf", 10), environment);
    ASSERT_EQ(lines.size(), 10) << lines.join(u'\n').toStdString();
    EXPECT_EQ(withoutElapsed(lines.mid(1)), (QStringList{"Dictation module supports: ", "Whisper supports: de-DE en-US pl-PL",
                                         "Installed: en-US pl-PL | reserved: pl-PL en-US of 6",
                                         "pl: SpeechModules::dictationEquivalent(pl-PL) returned nil",
                                         "Whisper locale for pl-PL: none | speechEquivalent: nil",
                                         "pl-PL: failed: On-device transcription does not support pl-PL on this computer.",
                                         "en-US: 5 words, mean confidence n/a", "Choice: auto in Ns",
                                         "Detector over windows: en-US in Ns"}));
}

TEST_F(LanguageTestScripted, AnUnreadableRecordingFailsBothPlainRunsThenTheTestAndLeavesNoProbe)
{
    platform::UserDefaults defaults(testsupport::freshDir(QStringLiteral("settings")) + QStringLiteral("/Nalto.ini"));
    const QString path = scratchFile("notes.caf", "not audio at all");
    const QStringList lines = runLanguageTest(path, environment);
    ASSERT_EQ(lines.size(), 8) << lines.join(u'\n').toStdString();
    const QString sentence = "\u201Cnotes.caf\u201D isn't audio Nalto can read.";
    const QString full = "SoundError 0 (unreadable " + path + "): " + sentence;
    EXPECT_EQ(lines[5], "pl plain #1 failed: SoundError 0: " + sentence + " | " + full.left(200));
    EXPECT_EQ(lines[6], "pl plain #2 failed: SoundError 0: " + sentence + " | " + full.left(200));
    EXPECT_EQ(lines[7], "Failed: " + sentence);
    EXPECT_TRUE(modules->fed.empty());

    // An empty recording has no excerpt to make.
    const QStringList empty = runLanguageTest(recording(folder, "empty.caf", 0), environment);
    ASSERT_EQ(empty.size(), 8) << empty.join(u'\n').toStdString();
    EXPECT_TRUE(empty[5].startsWith("pl plain #1 failed: TranscriberError 1: The meeting audio is empty. | "))
        << empty[5].toStdString();
    EXPECT_EQ(empty[7], "Failed: The meeting audio is empty.");
    EXPECT_TRUE(probesIn(environment.root).isEmpty());
    EXPECT_FALSE(languageTestIfRequested({"nalto", "--language-test"}, defaults));
}

// The built program with the tiny multilingual model installed.
class LanguageTestProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        models.setUp();
        folder = testsupport::freshDir();
    }

    QStringList language(const QString& path) { return programReport({"--language-test", path}, "language-test.txt"); }

    SpeechModels models;
    QString folder;
};

TEST_F(LanguageTestProgram, WritesEveryLineInOrderAndLeavesNoProbe)
{
    models.installWhisper();
    // Shorter than the ten seconds the detector needs, so that the run transcribes the two candidate
    // probes only (the detector's own sixteen take minutes under the sanitizers); whole-recording probes
    // are checked in process above.
    const QString spokenPolish = spoken(folder, "polish", "pl", "Dzień dobry, to jest krótki test rozpoznawania mowy.");
    const QString path = folder + "/nine.wav";
    ASSERT_EQ(testsupport::runCommand("sox", {spokenPolish, path, "pad", "0", "9", "trim", "0", "9"}), 0);

    const QStringList lines = language(path);
    ASSERT_EQ(lines.size(), 10) << lines.join(u'\n').toStdString();
    EXPECT_EQ(header.match(lines[0]).captured(1), path) << lines[0].toStdString();
    EXPECT_EQ(lines[1], "Dictation module supports: ");
    ASSERT_TRUE(lines[2].startsWith("Whisper supports: ")) << lines[2].toStdString();
    const QStringList supported = lines[2].mid(18).split(u' ');
    QStringList sortedSupported = supported;
    std::sort(sortedSupported.begin(), sortedSupported.end());
    EXPECT_EQ(supported, sortedSupported);
    for (const char* identifier : {"en-US", "de-DE", "es-ES", "fr-FR", "it-IT", "nb-NO", "pl-PL", "pt-BR"})
        EXPECT_TRUE(supported.contains(identifier)) << identifier;
    EXPECT_TRUE(QRegularExpression(R"(^Installed: en-US( [a-z]{2}-[A-Z]{2}){7} \| reserved: ([a-z]{2}-[A-Z]{2}( |))* of 6$)")
                    .match(lines[3])
                    .hasMatch())
        << lines[3].toStdString();
    EXPECT_EQ(lines[4], "pl: SpeechModules::dictationEquivalent(pl-PL) returned nil");
    EXPECT_EQ(lines[5], "Whisper locale for pl-PL: pl-PL | speechEquivalent: pl-PL");
    EXPECT_TRUE(QRegularExpression(R"(^pl-PL: \d+ words, mean confidence (0\.\d{3}|1\.000|n/a)$)").match(lines[6]).hasMatch())
        << lines[6].toStdString();
    EXPECT_TRUE(QRegularExpression(R"(^en-US: \d+ words, mean confidence (0\.\d{3}|1\.000|n/a)$)").match(lines[7]).hasMatch())
        << lines[7].toStdString();
    const QRegularExpressionMatch choice = QRegularExpression(R"(^Choice: (auto|pl-PL|en-US) in (\d+)s$)").match(lines[8]);
    ASSERT_TRUE(choice.hasMatch()) << lines[8].toStdString();
    const QRegularExpressionMatch detector =
        QRegularExpression(R"(^Detector over windows: (en-US) in (\d+)s$)").match(lines[9]);
    ASSERT_TRUE(detector.hasMatch()) << lines[9].toStdString();
    EXPECT_GE(detector.captured(2).toInt(), choice.captured(2).toInt());
    EXPECT_TRUE(probesIn(DataDirectory::root()).isEmpty()) << probesIn(DataDirectory::root()).join(u' ').toStdString();
    EXPECT_EQ(models.connections(), 0);
}

TEST_F(LanguageTestProgram, AnUnreadableRecordingEndsWithTheFailureAndStatusZero)
{
    const QStringList lines = language(scratchFile("notes.caf", "not audio at all"));
    ASSERT_EQ(lines.size(), 6) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines[4], "pl: SpeechModules::dictationEquivalent(pl-PL) returned nil");
    EXPECT_EQ(lines[5], "Failed: \u201Cnotes.caf\u201D isn't audio Nalto can read.");
    EXPECT_TRUE(probesIn(DataDirectory::root()).isEmpty());
}

} // namespace
