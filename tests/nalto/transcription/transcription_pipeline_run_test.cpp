// One whole post-call run with the app's own template and real engines: tiny random-weight Whisper,
// Parakeet, Silero and diarization models (the last two ONNX files of the published exports' layout,
// made by diarization_reference.py) served from a loopback server into the test's Models folder, on a
// generated two-track meeting (espeak-ng voices on each track, and a quiet echo of the
// remote side in the mic track). The meeting is in English, so Parakeet serves both tracks once the
// background preparation has fetched it; Whisper, the fallback, is served for a run that reaches it.
#include "nalto/transcription/transcription_pipeline.h"

#include "https_server.h"
#include "log_capture.h"
#include "served_models.h"
#include "served_work.h"
#include "services.h"
#include "speech_model_files.h"
#include "test_env.h"
#include "whisper_model_writer.h"

#include "nalto/files/data_directory.h"
#include "nalto/system/app_settings.h"
#include "nalto/transcription/voice_gate.h"
#include "nalto/transcription/whisper_speech.h"
#include "platform/defaults/user_defaults.h"

#include <QDir>
#include <QFile>
#include <QSslConfiguration>
#include <QTest>

#include <gtest/gtest.h>


using testsupport::HttpsServer;
using testsupport::ServedFile;

namespace {

using transcriptiontest::readAll;
using transcriptiontest::served;

int run(const QString& program, const QStringList& arguments)
{
    return testsupport::runCommand(program, arguments, nullptr, 60000);
}

double seconds(const QString& file)
{
    QString duration;
    EXPECT_EQ(testsupport::runCommand("soxi", {"-D", file}, &duration, 30000), 0);
    return duration.trimmed().toDouble();
}

// A meeting of two tracks at 16 kHz: the remote side has two voices, one before and one after a
// pause; the user speaks in that pause, and the mic also hears the remote side, quietly.
struct Meeting {
    QString mic;
    QString remote;
    double seconds = 0;
};

Meeting generateMeeting()
{
    const QDir dir(testsupport::freshDir(QStringLiteral("meeting")));
    auto spoken = [&](const QString& name, const char* voice, const char* text) {
        const QString raw = dir.filePath(name + "-raw.wav");
        const QString wav = dir.filePath(name + ".wav");
        EXPECT_EQ(run("espeak-ng", {"-v", voice, "-w", raw, text}), 0);
        EXPECT_EQ(run("sox", {raw, "-r", "16000", "-c", "1", "-b", "16", wav}), 0);
        return wav;
    };
    const QString first = spoken("first", "en-us+m3", "Good morning everyone, thanks for joining the call about the budget.");
    const QString second = spoken("second", "en-us+f4", "Thanks. The numbers look better than we expected last month.");
    const QString mine = spoken("mine", "en-gb+m1", "Before we go on, I have one question about the hiring plan.");
    const double pause = seconds(mine) + 1.0;

    Meeting meeting;
    meeting.remote = dir.filePath("remote.wav");
    const QString gap = dir.filePath("gap.wav");
    EXPECT_EQ(run("sox", {"-n", "-r", "16000", "-c", "1", "-b", "16", gap, "trim", "0", QString::number(pause)}), 0);
    EXPECT_EQ(run("sox", {first, gap, second, meeting.remote}), 0);

    // The user's words in the pause, and under everything the remote side at a twentieth of its level.
    const QString placed = dir.filePath("mine-placed.wav");
    EXPECT_EQ(run("sox", {mine, placed, "pad", QString::number(seconds(first) + 0.5), "0"}), 0);
    meeting.mic = dir.filePath("mic.wav");
    EXPECT_EQ(run("sox", {"-m", "-v", "1", placed, "-v", "0.05", meeting.remote, meeting.mic}), 0);
    meeting.seconds = seconds(meeting.remote);
    return meeting;
}

class TranscriptionPipelineRunTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_networks = new QString(testsupport::freshDir(QStringLiteral("diarization-networks")));
        qputenv("NALTO_GGUF_PY", NALTO_GGUF_PY);
        s_made = testsupport::runCommand(NALTO_DIARIZATION_REFERENCE, {NALTO_CONVERTER, *s_networks}, nullptr, 300000) == 0;
    }
    static void TearDownTestSuite()
    {
        delete s_networks;
        s_networks = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_made) << "the reference networks could not be made";
        QString message;
        ASSERT_TRUE(server.start(&message)) << qPrintable(message);
        const QUrl base = server.url(QStringLiteral("/"));
        QSslConfiguration::setDefaultConfiguration(server.tlsConfiguration());
        defaults.set(AppSettings::Key::parakeetModelsBaseURL, base.toString());
        defaults.set(AppSettings::Key::whisperModelsBaseURL, base.toString());
        defaults.set(AppSettings::Key::diarizationModelsBaseURL, base.toString());
        ASSERT_TRUE(QDir(DataDirectory::modelsURL()).removeRecursively());

        const QDir written(testsupport::freshDir(QStringLiteral("written")));
        const QString whisper = written.filePath("whisper.bin");
        ASSERT_TRUE(testsupport::writeWhisperModel(QFile::encodeName(whisper).toStdString()).ok());
        serve(WhisperModels::appRow(defaults), whisper);
        const QString parakeet = written.filePath("parakeet.bin");
        // Three pieces and the blank: whatever piece the random weights pick has a probability of at
        // least a quarter, so no turn falls under the floor of unsure turns (0.2) and some are left.
        testsupport::ParakeetDimensions dimensions = testsupport::ParakeetDimensions::tiny();
        dimensions.vocab = 3;
        testsupport::writeParakeetModel(QFile::encodeName(parakeet).toStdString(), dimensions);
        serve(ParakeetModels::modelRow(base), parakeet);
        const QString silero = written.filePath("silero.bin");
        testsupport::writeSileroVadModel(QFile::encodeName(silero).toStdString());
        serve(VoiceGate::modelRow(base), silero);
        serveNetworks(base, "segmentation.onnx");
    }

    // The diarization rows' files: the segmentation network `segmentation` of the reference folder, and
    // the speaker-embedding network.
    void serveNetworks(const QUrl& base, const char* segmentation)
    {
        serve(AudioDiarizer::segmentationRow(base), QDir(*s_networks).filePath(segmentation));
        serve(AudioDiarizer::embeddingRow(base), QDir(*s_networks).filePath("embedding.onnx"));
    }

    TranscriptionPipeline measuredPipeline(const Meeting& meeting) const
    {
        TranscriptionPipeline pipeline = TranscriptionPipeline::appTemplate(defaults);
        pipeline.steps = std::make_shared<brisko::diagnostics::StepLog>();
        pipeline.audioSeconds = meeting.seconds;
        pipeline.activity = std::make_shared<brisko::diagnostics::ActivityLabel>(QStringLiteral("transcription"));
        return pipeline;
    }

    void serve(const ModelRow& row, const QString& path)
    {
        ServedFile file;
        file.body = readAll(path);
        servedModels.use(row.id, file.body);
        server.serve(row.files.front().url.path(), file);
    }

    static inline QString* s_networks = nullptr;
    static inline bool s_made = false;
    testsupport::ServedModels servedModels;
    platform::UserDefaults defaults{testsupport::freshDir(QStringLiteral("settings")) + QStringLiteral("/Nalto.ini")};
    HttpsServer server;
};

TEST_F(TranscriptionPipelineRunTest, AGeneratedMeetingRunsThroughEveryStepIntoTurnsInTimeOrder)
{
    const Meeting meeting = generateMeeting();
    ASSERT_GT(meeting.seconds, 10.0);

    // The background preparation fetches the Parakeet and voice-detector models, so that the run's
    // English tracks go to Parakeet, the mic track through the gate.
    ASSERT_FALSE(ParakeetModels::isReady(defaults));
    TranscriptionPipeline::prepareModelsInBackground(defaults);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ParakeetModels::isReady(defaults) && VoiceGate::isReady(defaults); }, 120000));

    TranscriptionPipeline pipeline = measuredPipeline(meeting);
    const auto output =
        served([&] { return pipeline.run(meeting.mic, meeting.remote, TranscriptionLocale::enUS); }, 540000);

    ASSERT_TRUE(output.ok()) << qPrintable(output.error().description());
    EXPECT_EQ(output->locale, TranscriptionLocale::enUS);
    const std::vector<brisko::diagnostics::MetricStep> steps = pipeline.steps->recorded();
    ASSERT_GE(steps.size(), 1u);
    EXPECT_EQ(steps[0].step, QStringLiteral("transcription"));
    EXPECT_EQ(steps[0].engine, QStringLiteral("parakeet"));
    // The remote side held speech for the random model to hear pieces in, so it was diarized.
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[1].step, QStringLiteral("diarization"));
    EXPECT_EQ(steps[1].engine, QStringLiteral("pyannote"));
    EXPECT_EQ(pipeline.activity->value(), QStringLiteral("transcription"));

    ASSERT_FALSE(output->segments.empty());
    bool speakerLabelled = false;
    for (std::size_t i = 0; i < output->segments.size(); ++i) {
        const MergedSegment& turn = output->segments[i];
        speakerLabelled = speakerLabelled || (turn.track == AudioTrack::Remote && turn.speaker.startsWith(u"Speaker "));
        EXPECT_FALSE(turn.text.trimmed().isEmpty());
        EXPECT_GE(turn.start, 0.0);
        EXPECT_LE(turn.end, meeting.seconds + 0.5);
        if (i > 0) {
            EXPECT_LE(output->segments[i - 1].start, turn.start);
        }
    }
    // The diarization networks labelled the remote side's turns.
    EXPECT_TRUE(speakerLabelled);
}

// A segmentation network of another layout than the published one's is fetched but refused: the
// meeting still gets its transcript, the remote side under its generic label, and the log says why.
TEST_F(TranscriptionPipelineRunTest, ARefusedDiarizationNetworkLeavesTheTranscriptUnlabelledAndLogsTheSentence)
{
    serveNetworks(server.url(QStringLiteral("/")), "wrong-op.onnx");
    const Meeting meeting = generateMeeting();
    TranscriptionPipeline::prepareModelsInBackground(defaults);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ParakeetModels::isReady(defaults) && VoiceGate::isReady(defaults); }, 120000));
    TranscriptionPipeline pipeline = measuredPipeline(meeting);
    LogCapture log;
    const auto output =
        served([&] { return pipeline.run(meeting.mic, meeting.remote, TranscriptionLocale::enUS); }, 540000);

    ASSERT_TRUE(output.ok()) << qPrintable(output.error().description());
    const std::vector<brisko::diagnostics::MetricStep> steps = pipeline.steps->recorded();
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].step, QStringLiteral("transcription"));
    ASSERT_FALSE(output->segments.empty());
    bool remote = false;
    for (const MergedSegment& turn : output->segments) {
        EXPECT_FALSE(turn.text.trimmed().isEmpty());
        if (turn.track == AudioTrack::Remote) {
            remote = true;
            EXPECT_EQ(turn.speaker, QStringLiteral("Them"));
        }
    }
    EXPECT_TRUE(remote);
    EXPECT_TRUE(log.messages().contains(QStringLiteral(
        "Diarization failed, keeping generic labels: The diarization model model.onnx cannot be used: it computes with "
        "the operation Relu, which the segmentation network does not use.")))
        << qPrintable(log.messages().join(u'\n'));
}

} // namespace
