// The pipeline self-test: its options, the pipeline it builds and its report in process with scripted
// engines; the built program on a generated two-track meeting with tiny random-weight models installed
// in its Models folder, whose words are noise, so that its reports are checked for their form and for
// the engine and language they name.
#include "nalto/selftest/pipeline_test.h"
#include "nalto/selftest/tap_self_test.h"
#include "platform/defaults/user_defaults.h"

#include "elapsed_text.h"
#include "self_test_run.h"
#include "speech_fixture.h"
#include "test_env.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using namespace TapSelfTest;
using namespace selftesttest;

namespace {

// Answers each track file with the segments scripted for its name ("mic.caf", "remote.caf").
class ScriptedTranscriber : public Transcriber {
public:
    std::map<QString, std::vector<RawSegment>> answers;

    brisko::Result<std::vector<RawSegment>, TranscriptionError> transcribe(const QString& path, const Locale& locale,
                                                                          std::stop_token) override
    {
        std::lock_guard lock(m_lock);
        locales << locale.identifier();
        const auto found = answers.find(QFileInfo(path).fileName());
        return found == answers.end() ? std::vector<RawSegment>{} : found->second;
    }
    QStringList locales;

private:
    std::mutex m_lock;
};

RawSegment segment(double start, double end, const QString& text)
{
    return {start, end, text, std::nullopt, 0.9, {}};
}

// A meeting folder of two one-second CAF tracks of quiet noise.
QString trackFolder()
{
    const QString folder = testsupport::freshDir();
    for (const char* name : {"mic.caf", "remote.caf"})
        EXPECT_EQ(testsupport::runCommand("sox", {"-n", "-r", "16000", "-c", "1", "-e", "floating-point", "-b", "32",
                                                  "-t", "caf", folder + u'/' + name, "synth", "1", "whitenoise", "vol",
                                                  "0.01"}),
                  0);
    return folder;
}

const QRegularExpression comment(QStringLiteral(R"(^<!-- took \d+s, (\d+) segments, language (\S+) -->$)"));

} // namespace

TEST(PipelineTest, ReadsTheFolderTheLanguageAndTheSwitchInAnyOrder)
{
    platform::UserDefaults defaults(testsupport::freshDir(QStringLiteral("settings")) + QStringLiteral("/Nalto.ini"));
    struct Case {
        QStringList arguments;
        PipelineTestOptions options;
        TranscriptionLocale language;
    } cases[] = {
        {{"m"}, {"m", "en-US", false}, TranscriptionLocale::enUS},
        {{"m", "whisper"}, {"m", "en-US", true}, TranscriptionLocale::enUS},
        {{"m", "whisper", "de-DE"}, {"m", "de-DE", true}, TranscriptionLocale::deDE},
        {{"m", "de-DE", "whisper"}, {"m", "de-DE", true}, TranscriptionLocale::deDE},
        {{"m", "pt-BR", "de-DE"}, {"m", "pt-BR", false}, TranscriptionLocale::ptBR},
        {{"m", "xx"}, {"m", "xx", false}, TranscriptionLocale::automatic},
        {{"m", "auto"}, {"m", "auto", false}, TranscriptionLocale::automatic},
        {{"m", "en-us"}, {"m", "en-us", false}, TranscriptionLocale::automatic},
        // The other platform's word for its recogniser is only a language that names none here.
        {{"m", "apple"}, {"m", "apple", false}, TranscriptionLocale::automatic},
        {{"m", "Whisper"}, {"m", "Whisper", false}, TranscriptionLocale::automatic},
    };
    for (const Case& c : cases) {
        const auto options = pipelineTestOptions(c.arguments);
        ASSERT_TRUE(options);
        EXPECT_EQ(*options, c.options) << c.arguments.join(u' ').toStdString();
        EXPECT_EQ(pipelineTestLanguage(options->language), c.language) << c.arguments.join(u' ').toStdString();
    }
    EXPECT_FALSE(pipelineTestOptions({}));
    EXPECT_FALSE(pipelineTestIfRequested({"nalto", "--pipeline-test"}, defaults));
}

class PipelineTestInProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        defaults = std::make_unique<platform::UserDefaults>(testsupport::freshDir() + "/Nalto.conf");
        whisper = std::make_shared<ScriptedTranscriber>();
        whisper->answers["mic.caf"] = {segment(0.5, 2, "Ana is here.")};
        whisper->answers["remote.caf"] = {segment(3, 4.5, "Welcome, Ana.")};
        base.whisper = whisper;
        base.parakeetReady = [this] { return parakeetReady.load(); };
        base.prepareParakeet = [this] { ++preparations; };
        base.makeLoader = [] {
            return std::make_shared<ParakeetModels::Loader>(
                ParakeetModels::Source{}, [](const std::string&) -> brisko::Result<platform::speech::ParakeetModel, platform::speech::Error> {
                    return brisko::fail(platform::speech::Error{platform::speech::Error::Kind::failed, "not loaded here"});
                });
        };
        base.makeParakeet = [this](std::shared_ptr<ParakeetModels::Loader>, bool) {
            ++parakeetsMade;
            return whisper;
        };
        base.detectLanguage = [this](const QString&, const QString&, const std::vector<TranscriptionLocale>& offered,
                                     std::stop_token) {
            candidates = offered;
            return TranscriptionLocale::enUS;
        };
        base.region = [] { return std::optional<QString>(QStringLiteral("US")); };
        base.speechServes = [](const Locale&) { return true; };
        // What the test clears.
        base.participants = {"Anna"};
        base.attendees = {"Anna"};
        base.localUserNames = {"Robin"};
        base.speakerActivity = {SpeakerActivity{}};
        base.languages = {TranscriptionLocale::enUS};
        base.steps = std::make_shared<brisko::diagnostics::StepLog>();
        base.audioSeconds = 5;
    }

    QString run(const QStringList& arguments, bool whisperOnly = false)
    {
        const auto options = pipelineTestOptions(arguments);
        EXPECT_TRUE(options);
        return runPipelineTest(*options, pipelineTestPipeline(base, whisperOnly, *defaults));
    }

    std::unique_ptr<platform::UserDefaults> defaults;
    std::shared_ptr<ScriptedTranscriber> whisper;
    TranscriptionPipeline base;
    std::atomic<bool> parakeetReady{false};
    std::atomic<int> preparations{0};
    std::atomic<int> parakeetsMade{0};
    std::vector<TranscriptionLocale> candidates;
};

TEST_F(PipelineTestInProcess, BuildsThePipelineWithoutMeetingContextAndWithTheStoredDictionary)
{
    const auto eight = std::vector<TranscriptionLocale>{TranscriptionLocale::enUS, TranscriptionLocale::deDE,
                                                        TranscriptionLocale::esES, TranscriptionLocale::frFR,
                                                        TranscriptionLocale::itIT, TranscriptionLocale::nbNO,
                                                        TranscriptionLocale::plPL, TranscriptionLocale::ptBR};
    AppSettings::saveDictionaryLines(*defaults, {"Anna = Ana", "Nalto"});
    parakeetReady = true;
    TranscriptionPipeline pipeline = pipelineTestPipeline(base, false, *defaults);
    EXPECT_EQ(pipeline.glossary.lines, (QStringList{"Anna = Ana", "Nalto"}));
    EXPECT_TRUE(pipeline.participants.isEmpty() && pipeline.attendees.isEmpty() && pipeline.localUserNames.isEmpty());
    EXPECT_TRUE(pipeline.speakerActivity.empty());
    EXPECT_EQ(pipeline.languages, eight);
    EXPECT_FALSE(pipeline.steps || pipeline.audioSeconds || pipeline.activity || pipeline.transcriber);
    EXPECT_TRUE(pipeline.parakeetReady());

    // "whisper": Parakeet is never ready and never prepared, whatever the models folder holds.
    pipeline = pipelineTestPipeline(base, true, *defaults);
    parakeetReady = true;
    EXPECT_FALSE(pipeline.parakeetReady());
    pipeline.prepareParakeet();
    EXPECT_EQ(preparations, 0);

    defaults->remove(AppSettings::Key::glossary);
    EXPECT_TRUE(pipelineTestPipeline(base, false, *defaults).glossary.lines.isEmpty());
}

TEST_F(PipelineTestInProcess, ReportsTheCommentAndTheMarkdownTranscript)
{
    const QString folder = trackFolder();
    const QString report = run({folder});
    QStringList lines = report.split(u'\n');
    const QRegularExpressionMatch head = comment.match(lines[0]);
    ASSERT_TRUE(head.hasMatch()) << report.toStdString();
    EXPECT_EQ(head.captured(1), "2");
    EXPECT_EQ(head.captured(2), "en-US");
    EXPECT_EQ(lines[1], "# Pipeline test");
    EXPECT_TRUE(lines.contains("- **Platform:** Meeting")) << report.toStdString();
    EXPECT_TRUE(lines.contains("- **Speakers:** Me (microphone), Them (meeting audio)")) << report.toStdString();
    EXPECT_TRUE(lines.contains("**[00:00] Me:** Ana is here.")) << report.toStdString();
    EXPECT_TRUE(lines.contains("**[00:03] Them:** Welcome, Ana.")) << report.toStdString();
    EXPECT_TRUE(report.endsWith("Welcome, Ana.\n"));
    EXPECT_EQ(whisper->locales, (QStringList{"en-US", "en-US"}));
    EXPECT_EQ(parakeetsMade, 0);
    EXPECT_GE(preparations, 1) << "English without Parakeet ready asks for it";
}

TEST_F(PipelineTestInProcess, TheStoredDictionaryRepairsItsHeardFormsAndNoneRepairsNothing)
{
    const QString folder = trackFolder();
    AppSettings::saveDictionaryLines(*defaults, {"Anna = Ana"});
    QString report = run({folder});
    EXPECT_TRUE(report.contains("**[00:00] Me:** Anna is here.")) << report.toStdString();
    EXPECT_TRUE(report.contains("**[00:03] Them:** Welcome, Anna.")) << report.toStdString();

    defaults->remove(AppSettings::Key::glossary);
    report = run({folder});
    EXPECT_TRUE(report.contains("**[00:00] Me:** Ana is here.")) << report.toStdString();
    EXPECT_TRUE(report.contains("**[00:03] Them:** Welcome, Ana.")) << report.toStdString();
}

TEST_F(PipelineTestInProcess, TheLanguageIsTheOneAskedForOrDetectedAmongTheEight)
{
    const QString folder = trackFolder();
    QString report = run({folder, "whisper", "de-DE"}, true);
    EXPECT_TRUE(withoutElapsed(report).startsWith("<!-- took Ns, 2 segments, language de-DE -->\n")) << report.toStdString();
    EXPECT_EQ(whisper->locales.value(0), "de-DE");
    EXPECT_TRUE(candidates.empty());

    report = run({folder, "xx"});
    EXPECT_TRUE(withoutElapsed(report).startsWith("<!-- took Ns, 2 segments, language en-US -->\n")) << report.toStdString();
    EXPECT_EQ(candidates.size(), 8u);
    EXPECT_TRUE(report.contains("- **Language:** ")) << report.toStdString();
}

TEST_F(PipelineTestInProcess, AFolderWithoutTracksFailsInOneLine)
{
    EXPECT_EQ(run({testsupport::freshDir()}), "Failed: The meeting audio is empty.\n");
    EXPECT_EQ(run({testsupport::freshDir() + "/missing"}), "Failed: The meeting audio is empty.\n");
}

class PipelineTestProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        models.setUp();
        models.installWhisper();
        models.installDiarization();
        // A meeting whose remote side holds two voices around a pause, in which the user speaks.
        folder = testsupport::freshDir();
        const QString first = spoken(folder, "first", "en-us+m3", "Good morning everyone, thanks for joining.");
        const QString second = spoken(folder, "second", "en-us+f4", "The numbers look better than we expected.");
        const QString mine = spoken(folder, "mine", "en-gb+m1", "I have one question about the plan.");
        const QString remote = joined(folder, "remote", {first, second}, 3.0);
        const QString mic = joined(folder, "mic", {scratchSilence(1.5), mine}, 0.1);
        toCaf(remote, folder + "/remote.caf");
        toCaf(mic, folder + "/mic.caf");
        environment = QProcessEnvironment::systemEnvironment();
        // The engines' lines on standard error, to tell which engine ran.
        environment.insert("QT_LOGGING_RULES", "app.nalto.Transcription.info=true");
        environment.insert("QT_FORCE_STDERR_LOGGING", "1");
    }

    QString scratchSilence(double seconds)
    {
        const QString path = testsupport::freshDir() + "/silence.wav";
        EXPECT_EQ(testsupport::runCommand("sox", {"-n", "-r", "16000", "-c", "1", "-b", "16", path, "trim", "0",
                                                  QString::number(seconds)}),
                  0);
        return path;
    }

    // The report of a run on `arguments`, which ends with status 0; `log` gets its standard error.
    QString report(const QStringList& arguments, QString* log = nullptr)
    {
        QFile::remove(reportLocation("pipeline-test.md"));
        const NaltoRun run = runNalto(QStringList{"--pipeline-test"} + arguments, environment);
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        if (log)
            *log = QString::fromUtf8(run.err);
        return QString::fromUtf8(fileBytes(reportLocation("pipeline-test.md")));
    }

    // The report is the comment, then the Markdown transcript with one turn line per segment.
    static QString languageOf(const QString& report)
    {
        const QStringList lines = report.split(u'\n');
        const QRegularExpressionMatch head = comment.match(lines[0]);
        EXPECT_TRUE(head.hasMatch()) << report.toStdString();
        EXPECT_EQ(lines.value(1), "# Pipeline test") << report.toStdString();
        EXPECT_FALSE(lines.filter(QRegularExpression(R"(^- \*\*Speakers:\*\* Me \(microphone\), )")).isEmpty())
            << report.toStdString();
        const qsizetype turns = lines.filter(QRegularExpression(R"(^\*\*\[\d\d:\d\d\] )")).size();
        EXPECT_EQ(turns, head.captured(1).toInt()) << report.toStdString();
        EXPECT_TRUE(report.endsWith(u'\n'));
        return head.captured(2);
    }

    SpeechModels models;
    QString folder;
    QProcessEnvironment environment;
};

TEST_F(PipelineTestProgram, EnglishGoesToParakeetWhileItIsReady)
{
    models.installParakeet();
    models.installVoiceDetector();
    QString log;
    const QString report = this->report({folder}, &log);
    EXPECT_EQ(languageOf(report), "en-US");
    EXPECT_TRUE(log.contains("Parakeet transcribed mic.caf")) << log.toStdString();
    EXPECT_TRUE(log.contains("Parakeet transcribed remote.caf")) << log.toStdString();
    EXPECT_EQ(models.connections(), 0);
}

TEST_F(PipelineTestProgram, WhisperKeepsParakeetOutAndTheLanguageIsAskedOrDetected)
{
    // Parakeet is not there: a pipeline that wanted it would fetch it.
    QString log;
    QString report = this->report({folder, "whisper"}, &log);
    EXPECT_EQ(languageOf(report), "en-US");
    EXPECT_FALSE(log.contains("Parakeet")) << log.toStdString();
    EXPECT_TRUE(log.contains("Transcribed mic.caf")) << log.toStdString();

    report = this->report({folder, "whisper", "de-DE"}, &log);
    EXPECT_EQ(languageOf(report), "de-DE");
    EXPECT_TRUE(report.contains("- **Language:** Deutsch")) << report.toStdString();

    report = this->report({folder, "whisper", "xx"}, &log);
    EXPECT_TRUE(QStringList({"en-US", "de-DE", "es-ES", "fr-FR", "it-IT", "nb-NO", "pl-PL", "pt-BR"})
                    .contains(languageOf(report)))
        << report.toStdString();
    EXPECT_EQ(models.connections(), 0) << "nothing was fetched";

    EXPECT_EQ(this->report({testsupport::freshDir()}), "Failed: The meeting audio is empty.\n");
}
