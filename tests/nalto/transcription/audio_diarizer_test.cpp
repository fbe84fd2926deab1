// The app's diarizer end to end: tiny random networks of the published layout (built in PyTorch and
// exported to ONNX as the published files were) served from a loopback server at the rows' addresses,
// fetched into a Models folder of the test's own, and run on two espeak-ng voices taking turns.
#include "nalto/transcription/diarization.h"

#include "https_server.h"
#include "log_capture.h"
#include "served_models.h"
#include "served_work.h"
#include "services.h"
#include "test_env.h"

#include "nalto/files/model_store.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <set>

#include <gtest/gtest.h>

using testsupport::HttpsServer;
using testsupport::ServedFile;

namespace {

using transcriptiontest::readAll;
using transcriptiontest::served;

// The lines of diarization, without the model store's own (a checksum pinned on first download).
QStringList diarizationLines(const LogCapture& log)
{
    return log.messages().filter(QRegularExpression("^Diariz"));
}

class AudioDiarizerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_networks = new QString(testsupport::freshDir("diarization-networks"));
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
        const QUrl base = server.url(QString());
        source = {testsupport::freshDir("Models"), AudioDiarizer::segmentationRow(base), AudioDiarizer::embeddingRow(base), {}};
        source.options.tls = server.tlsConfiguration();
        serve(&source.segmentation, "segmentation.onnx");
        serve(&source.embedding, "embedding.onnx");
    }

    // The row's file is the network `name` of the reference folder, with its size and hash.
    void serve(ModelRow* row, const char* name)
    {
        ServedFile file;
        file.body = readAll(QDir(*s_networks).filePath(name));
        *row = testsupport::servedRow(*row, file.body);
        server.serve(row->files.front().url.path(), file);
    }

    AudioDiarizer diarizer() const
    {
        return AudioDiarizer([source = source] { return source; });
    }

    // Two espeak-ng voices taking turns, one file; `starts` gets where each turn begins.
    QString twoVoices(double* seconds) const
    {
        const QDir dir(testsupport::freshDir("two-voices"));
        const QStringList turns[] = {
            {"en-us+m3", "Good morning everyone, thanks for joining the call about the budget."},
            {"en-us+f4", "Thanks. I looked at the numbers yesterday and they look better than expected."},
            {"en-us+m3", "Great, then let us move on to the hiring plan for next quarter."},
        };
        QStringList parts;
        for (const QStringList& turn : turns) {
            const QString wav = dir.filePath(QStringLiteral("turn%1.wav").arg(parts.size()));
            EXPECT_EQ(testsupport::runCommand("espeak-ng", {"-v", turn[0], "-w", wav, turn[1]}, nullptr, 30000), 0);
            parts << wav;
        }
        const QString remote = dir.filePath("remote.wav");
        EXPECT_EQ(testsupport::runCommand("sox", parts + QStringList{"-r", "16000", "-c", "1", remote}, nullptr, 30000), 0);
        QString duration;
        EXPECT_EQ(testsupport::runCommand("soxi", {"-D", remote}, &duration, 30000), 0);
        *seconds = duration.trimmed().toDouble();
        return remote;
    }

    static inline QString* s_networks = nullptr;
    static inline bool s_made = false;
    HttpsServer server;
    AudioDiarizer::Source source;
};

TEST_F(AudioDiarizerTest, PreparesTheNetworksAndDiarizesTwoVoicesIntoLabelledTurns)
{
    {
        LogCapture log;
        const AudioDiarizer prepared = diarizer();
        served([&] { prepared.prepare(); });
        EXPECT_EQ(diarizationLines(log), QStringList{"Diarization models ready"}) << qPrintable(log.messages().join(u'\n'));
        const ModelStore store(source.modelsFolder);
        EXPECT_TRUE(store.isReady(source.segmentation));
        EXPECT_TRUE(store.isReady(source.embedding));
    }
    double seconds = 0;
    const QString remote = twoVoices(&seconds);
    ASSERT_GT(seconds, 10.0); // more than one window
    AudioDiarizer app = diarizer();
    const auto turns = served([&] { return app.diarize(remote, {}); });
    ASSERT_TRUE(turns.ok()) << qPrintable(turns.error().description());
    // Random weights say nothing of who speaks; what holds is the form: turns in order of start inside
    // the file, labels numbered by first appearance from "Speaker 1".
    std::set<QString> seen;
    for (std::size_t i = 0; i < turns->size(); ++i) {
        const SpeakerTurn& turn = (*turns)[i];
        EXPECT_GE(turn.start, 0.0);
        EXPECT_LT(turn.start, turn.end);
        EXPECT_LE(turn.end, seconds + 0.01);
        if (i > 0) {
            EXPECT_LE((*turns)[i - 1].start, turn.start);
        }
        if (!seen.contains(turn.speaker)) {
            EXPECT_EQ(turn.speaker, QStringLiteral("Speaker %1").arg(seen.size() + 1));
            seen.insert(turn.speaker);
        }
    }
}

TEST_F(AudioDiarizerTest, AFailedDownloadOnlyLogsAndTheNextCallTriesAgain)
{
    server.file(source.embedding.files.front().url.path()).status = 404;
    {
        LogCapture log;
        const AudioDiarizer prepared = diarizer();
        served([&] { prepared.prepare(); });
        ASSERT_EQ(diarizationLines(log).size(), 1);
        EXPECT_TRUE(diarizationLines(log).front().startsWith("Diarization models failed to download: "))
            << qPrintable(diarizationLines(log).front());
    }
    {
        LogCapture log;
        AudioDiarizer failing = diarizer();
        double seconds = 0;
        const QString remote = twoVoices(&seconds);
        const auto turns = served([&] { return PipelineDiarization::diarize(&failing, remote); });
        EXPECT_FALSE(turns.has_value());
        ASSERT_EQ(diarizationLines(log).size(), 1);
        EXPECT_TRUE(diarizationLines(log).front().startsWith("Diarization failed, keeping generic labels: "));
    }
    server.file(source.embedding.files.front().url.path()).status = 200;
    LogCapture log;
    const AudioDiarizer prepared = diarizer();
    served([&] { prepared.prepare(); });
    EXPECT_EQ(diarizationLines(log), QStringList{"Diarization models ready"});
}

// A network file of another layout is fetched (its bytes are what the row pins) but refused when
// loaded: the speakers keep their generic labels, and the log says why in the loader's sentence.
TEST_F(AudioDiarizerTest, ANetworkOfAnotherLayoutKeepsTheGenericLabelsAndLogsWhy)
{
    serve(&source.segmentation, "wrong-op.onnx");
    AudioDiarizer refusing = diarizer();
    double seconds = 0;
    const QString remote = twoVoices(&seconds);
    LogCapture log;
    const auto turns = served([&] { return PipelineDiarization::diarize(&refusing, remote); });
    EXPECT_FALSE(turns.has_value());
    const QStringList lines = diarizationLines(log);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines.front(), QStringLiteral("Diarization failed, keeping generic labels: The diarization model model.onnx "
                                            "cannot be used: it computes with the operation Relu, which the "
                                            "segmentation network does not use."));
}

TEST_F(AudioDiarizerTest, AFileThatCannotBeReadIsTheFilesError)
{
    AudioDiarizer app = diarizer();
    const auto turns = served([&] { return app.diarize(testsupport::freshDir("none") + "/remote.caf", {}); });
    ASSERT_FALSE(turns.ok());
    EXPECT_NE(std::get_if<FilesError>(&turns.error().cause), nullptr);
}

} // namespace
