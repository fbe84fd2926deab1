// The transcription and diarization self-tests: options, engine choice and report lines in process with
// scripted engines; the built program on espeak-ng speech with tiny random-weight models installed in
// its Models folder. The models' words are noise, so the program's reports are checked for their form.
#include "nalto/selftest/tap_self_test.h"
#include "nalto/selftest/transcribe_test.h"
#include "platform/defaults/user_defaults.h"

#include "self_test_run.h"
#include "speech_fixture.h"
#include "test_env.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace TapSelfTest;
using namespace selftesttest;

namespace {

class ScriptedTranscriber : public Transcriber {
public:
    brisko::Result<std::vector<RawSegment>, TranscriptionError> result = std::vector<RawSegment>{};
    QString path;
    QString locale;

    brisko::Result<std::vector<RawSegment>, TranscriptionError> transcribe(const QString& file, const Locale& language,
                                                                          std::stop_token) override
    {
        path = file;
        locale = language.identifier();
        return result;
    }
};

class ScriptedDiarizer : public Diarizer {
public:
    brisko::Result<std::vector<SpeakerTurn>, DiarizationError> result = std::vector<SpeakerTurn>{};

    brisko::Result<std::vector<SpeakerTurn>, DiarizationError> diarize(const QString&, std::stop_token) override
    {
        return result;
    }
};

// What the scripted engines were asked to make.
struct Made {
    QString engine; // "general", "dictation", "parakeet" or "parakeet-split"
    QStringList vocabulary;
};

TranscribeTestEngines scriptedEngines(Made* made)
{
    TranscribeTestEngines engines;
    engines.whisper = [made](WhisperTranscriber::Engine engine, const QStringList& vocabulary) {
        *made = {WhisperTranscriber::rawValue(engine), vocabulary};
        return std::make_unique<ScriptedTranscriber>();
    };
    engines.parakeet = [made](bool split) {
        *made = {split ? QStringLiteral("parakeet-split") : QStringLiteral("parakeet"), {}};
        return std::make_unique<ScriptedTranscriber>();
    };
    return engines;
}

const QRegularExpression header(QStringLiteral(R"(^Transcribe self-test \d{4}-\d\d-\d\d \d\d:\d\d:\d\d \+0000 (.*)$)"));
const QRegularExpression timed(QStringLiteral(R"(^ *-?\d+\.\d\d- *-?\d+\.\d\d (.*)$)"));

// The lines after the header and "Took" lines of a report are timed lines, as many as the count says.
void expectTimedLines(const QStringList& lines, const QString& tookPattern)
{
    ASSERT_GE(lines.size(), 2) << lines.join(u'\n').toStdString();
    const QRegularExpressionMatch took = QRegularExpression(tookPattern).match(lines[1]);
    ASSERT_TRUE(took.hasMatch()) << lines[1].toStdString();
    EXPECT_EQ(lines.size() - 2, took.captured(1).toInt()) << lines.join(u'\n').toStdString();
    for (const QString& line : lines.mid(2))
        EXPECT_TRUE(timed.match(line).hasMatch()) << line.toStdString();
}

} // namespace

TEST(TranscribeTest, TimedLinesKeepSevenCharactersOrWiden)
{
    struct Case {
        double start;
        double end;
        QString text;
        QString line;
    } cases[] = {
        {1.5, 12.25, "Hello", "   1.50-  12.25 Hello"},
        {0, 0, "", "   0.00-   0.00 "},
        {9999.99, 10000, "edge", "9999.99-10000.00 edge"},
        {12345.5, 12346, "wide", "12345.50-12346.00 wide"},
        {-1.5, 0.125, "x", "  -1.50-   0.12 x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(timedLine(c.start, c.end, c.text), c.line);
}

TEST(TranscribeTest, ReadsTheOptionsInAnyOrderAndChoosesTheEngine)
{
    platform::UserDefaults defaults(testsupport::freshDir(QStringLiteral("settings")) + QStringLiteral("/Nalto.ini"));
    struct Case {
        QStringList arguments;
        TranscribeTestOptions options;
        Made made;
    } cases[] = {
        {{"a.wav"}, {"a.wav", "en-US", "general", {}}, {"general", {}}},
        {{"a.wav", "general", "de-DE", "--prompt", " Alpha, Beta,,Gamma "},
         {"a.wav", "de-DE", "general", {"Alpha", "Beta", "Gamma"}},
         {"general", {"Alpha", "Beta", "Gamma"}}},
        {{"a.wav", "--prompt", " Alpha, Beta,,Gamma ", "de-DE"},
         {"a.wav", "de-DE", "general", {"Alpha", "Beta", "Gamma"}},
         {"general", {"Alpha", "Beta", "Gamma"}}},
        // The prompt itself is five characters with a hyphen, so it is the language too.
        {{"a.wav", "--prompt", "ab-cd"}, {"a.wav", "ab-cd", "general", {"ab-cd"}}, {"general", {"ab-cd"}}},
        {{"a.wav", "fr-FR", "de-DE", "en-GB"}, {"a.wav", "fr-FR", "general", {}}, {"general", {}}},
        {{"a.wav", "e\u0301n-US"}, {"a.wav", "e\u0301n-US", "general", {}}, {"general", {}}},
        {{"a.wav", "en-USA", "de_DE"}, {"a.wav", "en-US", "general", {}}, {"general", {}}},
        // Modes are written exactly; the first one counts.
        {{"a.wav", "General", "parakeet"}, {"a.wav", "en-US", "parakeet", {}}, {"parakeet", {}}},
        {{"a.wav", "Dictation"}, {"a.wav", "en-US", "general", {}}, {"general", {}}},
        {{"a.wav", "parakeet-split", "parakeet"}, {"a.wav", "en-US", "parakeet-split", {}}, {"parakeet-split", {}}},
        // Dictation shows the terms but runs without them.
        {{"a.wav", "dictation", "--prompt", "Alpha"}, {"a.wav", "en-US", "dictation", {"Alpha"}}, {"dictation", {}}},
        {{"a.wav", "--prompt"}, {"a.wav", "en-US", "general", {}}, {"general", {}}},
        {{"a.wav", "--prompt", " , \t,"}, {"a.wav", "en-US", "general", {}}, {"general", {}}},
        {{"a.wav", "--prompt", "A", "--prompt", "B"}, {"a.wav", "en-US", "general", {"A"}}, {"general", {"A"}}},
    };
    for (const Case& c : cases) {
        const auto options = transcribeTestOptions(c.arguments);
        ASSERT_TRUE(options) << c.arguments.join(u' ').toStdString();
        EXPECT_EQ(*options, c.options) << c.arguments.join(u' ').toStdString();
        Made made;
        EXPECT_TRUE(transcribeTestTranscriber(*options, scriptedEngines(&made)));
        EXPECT_EQ(made.engine, c.made.engine) << c.arguments.join(u' ').toStdString();
        EXPECT_EQ(made.vocabulary, c.made.vocabulary) << c.arguments.join(u' ').toStdString();
    }
    EXPECT_FALSE(transcribeTestOptions({}));
    // The flag with nothing after it takes nothing over.
    EXPECT_FALSE(transcribeTestIfRequested({"nalto", "--transcribe-test"}, defaults));
    EXPECT_FALSE(diarizeTestIfRequested({"nalto", "--diarize-test"}, defaults));
}

TEST(TranscribeTest, ReportsTheHeaderTheCountAndOneLinePerSegment)
{
    ScriptedTranscriber transcriber;
    transcriber.result = std::vector<RawSegment>{{1.5, 12.25, "Hello", {}, {}, {}}, {12345.5, 12346, "later", {}, {}, {}}};
    const TranscribeTestOptions options{"rel/a b.wav", "xx-YY", "general", {"say \"hi\"", "back\\slash"}};
    const QStringList lines = runTranscribeTest(options, transcriber);
    EXPECT_EQ(transcriber.path, "rel/a b.wav");
    EXPECT_EQ(transcriber.locale, "xx-YY") << "the language goes on as given";
    ASSERT_EQ(lines.size(), 4);
    const QRegularExpressionMatch first = header.match(lines[0]);
    ASSERT_TRUE(first.hasMatch()) << lines[0].toStdString();
    EXPECT_EQ(first.captured(1), R"(rel/a b.wav xx-YY general prompt=["say \"hi\"", "back\\slash"])");
    EXPECT_EQ(lines[1], "Took 0s, 2 segments");
    EXPECT_EQ(lines[2], "   1.50-  12.25 Hello");
    EXPECT_EQ(lines[3], "12345.50-12346.00 later");

    const TranscribeTestOptions plain{"a.wav", "en-US", "general", {}};
    transcriber.result = std::vector<RawSegment>{};
    EXPECT_EQ(runTranscribeTest(plain, transcriber).mid(1), QStringList{"Took 0s, 0 segments"});
    EXPECT_TRUE(runTranscribeTest(plain, transcriber)[0].endsWith(" a.wav en-US general prompt=[]"));

    transcriber.result = brisko::fail(TranscriptionError(TranscriberError::noAudio()));
    EXPECT_EQ(runTranscribeTest(plain, transcriber).mid(1), QStringList{"Failed: The meeting audio is empty."});
}

TEST(TranscribeTest, DiarizationListsTheSpeakersSortedAndOneLinePerTurn)
{
    ScriptedDiarizer diarizer;
    diarizer.result = std::vector<SpeakerTurn>{{0, 1.5, "Speaker 2"}, {1.5, 3, "Speaker 10"}, {3, 4, "Speaker 2"}};
    QStringList lines = runDiarizeTest("two.wav", diarizer);
    ASSERT_EQ(lines.size(), 5);
    EXPECT_TRUE(QRegularExpression(R"(^Diarize self-test \d{4}-\d\d-\d\d \d\d:\d\d:\d\d \+0000 two.wav$)").match(lines[0]).hasMatch())
        << lines[0].toStdString();
    EXPECT_EQ(lines.mid(1), (QStringList{"Took 0s, 3 turns, speakers: Speaker 10, Speaker 2", "   0.00-   1.50 Speaker 2",
                                         "   1.50-   3.00 Speaker 10", "   3.00-   4.00 Speaker 2"}));

    diarizer.result = std::vector<SpeakerTurn>{};
    EXPECT_EQ(runDiarizeTest("two.wav", diarizer).mid(1), QStringList{"Took 0s, 0 turns, speakers: "});

    diarizer.result = brisko::fail(DiarizationError{platform::speech::Error{platform::speech::Error::Kind::cancelled, "Stopped."}});
    EXPECT_EQ(runDiarizeTest("two.wav", diarizer).mid(1), QStringList{"Failed: Stopped."});
}

class TranscribeTestProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        models.setUp();
        folder = testsupport::freshDir();
    }

    QStringList transcribe(const QStringList& arguments)
    {
        return programReport(QStringList{QStringLiteral("--transcribe-test")} + arguments,
                             QStringLiteral("transcribe-test.txt"));
    }

    SpeechModels models;
    QString folder;
};

TEST_F(TranscribeTestProgram, TranscribesAFileWithWhisperIntoTimedLines)
{
    models.installWhisper();
    const QString hello = spoken(folder, "hello", "en-us", "Hello, this is a short test of the transcription.");

    QStringList lines = transcribe({hello});
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(header.match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(u' ' + hello + " en-US general prompt=[]")) << lines[0].toStdString();
    expectTimedLines(lines, R"(^Took \d+s, (\d+) segments$)");

    lines = transcribe({hello, "general", "de-DE", "--prompt", " Alpha, Beta,,Gamma "});
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines[0].endsWith(u' ' + hello + R"( de-DE general prompt=["Alpha", "Beta", "Gamma"])"))
        << lines[0].toStdString();
    expectTimedLines(lines, R"(^Took \d+s, (\d+) segments$)");
    EXPECT_EQ(models.connections(), 0) << "every model was there";
}

TEST_F(TranscribeTestProgram, EveryFailureIsOneLineAndTheRunStillEndsWell)
{
    const QString hello = spoken(folder, "hello", "en-us", "Hello there.");
    const QString empty = folder + "/empty.wav";
    ASSERT_EQ(testsupport::runCommand("sox", {"-n", "-r", "16000", "-c", "1", "-b", "16", empty, "trim", "0", "0"}), 0);

    // Without models, each engine fails in one line of its own (it cannot reach the models' address, or
    // finds too little space for the download).
    for (const QString& mode : {QStringLiteral("general"), QStringLiteral("parakeet")}) {
        const QStringList lines = transcribe({hello, mode});
        ASSERT_EQ(lines.size(), 2) << lines.join(u'\n').toStdString();
        EXPECT_TRUE(lines[1].startsWith("Failed: ")) << lines[1].toStdString();
    }

    models.installWhisper();
    struct Case {
        QStringList arguments;
        QString failure;
    } cases[] = {
        {{hello, "dictation"}, "Failed: On-device transcription does not support en-US on this computer."},
        {{empty}, "Failed: The meeting audio is empty."},
        {{folder + "/missing.wav"}, "Failed: "},
        {{scratchFile("zero.wav", {})}, "Failed: "},
    };
    for (const Case& c : cases) {
        const QStringList lines = transcribe(c.arguments);
        ASSERT_EQ(lines.size(), 2) << lines.join(u'\n').toStdString();
        EXPECT_TRUE(lines[1].startsWith(c.failure)) << lines[1].toStdString();
    }
}

TEST_F(TranscribeTestProgram, ParakeetSplitAtPausesGivesAtLeastTheSegmentsOfTheWholeFile)
{
    models.installParakeet();
    models.installVoiceDetector();
    const QString first = spoken(folder, "first", "en-us", "Good morning everyone.");
    const QString second = spoken(folder, "second", "en-us", "The numbers look better this month.");
    const QString paused = joined(folder, "paused", {first, second}, 2.0);

    const auto segments = [&](const QString& mode) {
        const QStringList lines = transcribe({paused, mode});
        EXPECT_TRUE(lines.value(0).contains(" en-US " + mode + " prompt=[]")) << lines.value(0).toStdString();
        expectTimedLines(lines, R"(^Took \d+s, (\d+) segments$)");
        return lines.size() - 2;
    };
    const qsizetype whole = segments("parakeet");
    const qsizetype split = segments("parakeet-split");
    EXPECT_GE(split, whole);
    EXPECT_EQ(models.connections(), 0);
}

TEST_F(TranscribeTestProgram, DiarizesTwoVoicesIntoTurnsAndSortedSpeakers)
{
    models.installDiarization();
    const QString first = spoken(folder, "first", "en-us+m3", "Good morning everyone, thanks for joining the call about the budget.");
    const QString second = spoken(folder, "second", "en-us+f4", "Thanks. The numbers look better than we expected last month.");
    const QString both = joined(folder, "both", {first, second, first}, 0.5);

    const QStringList lines = programReport({QStringLiteral("--diarize-test"), both}, QStringLiteral("diarize-test.txt"));
    ASSERT_GE(lines.size(), 2) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(QRegularExpression(R"(^Diarize self-test \d{4}-\d\d-\d\d \d\d:\d\d:\d\d \+0000 )").match(lines[0]).hasMatch());
    EXPECT_TRUE(lines[0].endsWith(u' ' + both));
    expectTimedLines(lines, R"(^Took \d+s, (\d+) turns, speakers: .*$)");
    // The speakers are the turns' labels, each once, sorted as text.
    QStringList labels;
    for (const QString& line : lines.mid(2))
        if (const QString label = timed.match(line).captured(1); !labels.contains(label))
            labels << label;
    std::sort(labels.begin(), labels.end());
    const QString took = lines[1];
    EXPECT_EQ(took.mid(took.indexOf(": ") + 2), labels.join(", ")) << took.toStdString();
    EXPECT_EQ(models.connections(), 0);

    // A file that is not there is the engine's failure, in one line.
    const QStringList missing =
        programReport({QStringLiteral("--diarize-test"), folder + "/missing.wav"}, QStringLiteral("diarize-test.txt"));
    ASSERT_EQ(missing.size(), 2);
    EXPECT_TRUE(missing[1].startsWith("Failed: ")) << missing[1].toStdString();
}
