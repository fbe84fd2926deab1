// The voice gate: its per-segment test, its fall-through while the detector model is missing or
// failing (the model fetched from a loopback server into a Models folder of the test's own), and the
// speech engine's detector with a tiny random-weight Silero model.
#include "nalto/transcription/voice_gate.h"

#include "https_server.h"
#include "log_capture.h"
#include "served_models.h"
#include "sound_file_writer.h"
#include "speech_model_files.h"
#include "test_env.h"

#include "nalto/files/speech_audio.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <numbers>

using testsupport::HttpsServer;
using testsupport::ServedFile;

namespace {

RawSegment segment(double start, double end)
{
    return RawSegment{start, end, QStringLiteral("words"), std::nullopt, std::nullopt, {}};
}

// Twenty chunks of silence with `voiced` at the given chunk indices.
std::vector<float> probabilities(std::initializer_list<std::pair<int, float>> voiced, std::size_t count = 20)
{
    std::vector<float> chunks(count, 0.0f);
    for (const auto& [index, p] : voiced)
        chunks[std::size_t(index)] = p;
    return chunks;
}

QStringList gateLines(const LogCapture& log)
{
    return log.messages().filter(QRegularExpression(QStringLiteral("^Voice ")));
}

} // namespace

TEST(VoiceGateKeepVoiced, KeepsASegmentWithVoiceWithinAThirdOfASecond)
{
    const RawSegment oneToTwo = segment(1.0, 2.0); // tests chunks 2 (⌊0.7/0.256⌋) to 8 (⌊2.3/0.256⌋)
    const RawSegment early = segment(0.1, 0.2);    // ⌊−0.2/0.256⌋ = −1, raised to 0
    const struct {
        const char* name;
        RawSegment segment;
        std::vector<float> probabilities;
        bool kept;
    } cases[] = {
        {"voice in chunk 2", oneToTwo, probabilities({{2, 0.9f}}), true},
        {"voice in chunk 8", oneToTwo, probabilities({{8, 0.9f}}), true},
        {"voice in chunk 1 only", oneToTwo, probabilities({{1, 0.9f}}), false},
        {"voice in chunk 9 only", oneToTwo, probabilities({{9, 0.9f}}), false},
        {"a start at 0.1 s tests from chunk 0", early, probabilities({{0, 0.9f}}), true},
        {"a start at 0.1 s, voice past its reach", early, probabilities({{2, 0.9f}}), false},
        {"0.3 keeps", oneToTwo, probabilities({{5, 0.3f}}), true},
        {"0.29 drops", oneToTwo, probabilities({{5, 0.29f}}), false},
        {"past the analysed audio survives", segment(1.4, 2.0), probabilities({}, 4), true},
        {"reaching into the analysed audio is tested", segment(1.3, 2.0), probabilities({}, 4), false},
        {"no probabilities keep all", oneToTwo, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<RawSegment> kept = VoiceGate::keepVoiced({c.segment}, c.probabilities, VoiceGate::chunkSeconds);
        EXPECT_EQ(kept.size(), c.kept ? 1u : 0u);
    }
}

TEST(VoiceGateKeepVoiced, KeepsTheOrderAndEverySegmentWithoutAChunkLength)
{
    const std::vector<RawSegment> segments{segment(0, 1), segment(3, 4), segment(6, 7), segment(9, 9.5)};
    const std::vector<float> chunks = probabilities({{1, 0.5f}, {24, 0.5f}}, 40);
    EXPECT_EQ(VoiceGate::keepVoiced(segments, chunks, VoiceGate::chunkSeconds),
              (std::vector<RawSegment>{segments[0], segments[2]}));
    EXPECT_EQ(VoiceGate::keepVoiced(segments, chunks, 0), segments);
    EXPECT_EQ(VoiceGate::keepVoiced(segments, chunks, -0.256), segments);
}

TEST(VoiceGateChunks, AreTheLargestOfEachEightWindowsTheLastFromWhatIsLeft)
{
    std::vector<float> windows(19, 0.1f);
    windows[3] = 0.8f;  // chunk 0
    windows[15] = 0.6f; // chunk 1
    windows[17] = 0.4f; // chunk 2, of three windows
    EXPECT_EQ(VoiceGate::chunkProbabilities(windows), (std::vector<float>{0.8f, 0.6f, 0.4f}));
    EXPECT_TRUE(VoiceGate::chunkProbabilities({}).empty());
}

namespace {

// The detector model on a loopback server, a Models folder of the test's own, a downloader over it
// that reports as the app's does, and a scripted detector.
class VoiceGateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString message;
        ASSERT_TRUE(server.start(&message)) << qPrintable(message);
        source = ParakeetModels::Source{testsupport::freshDir(QStringLiteral("Models")),
                                        VoiceGate::modelRow(server.url(QString())), {}};
        source.options.tls = server.tlsConfiguration();
        const std::string written = (testsupport::freshDir(QStringLiteral("vad")) + QStringLiteral("/vad.bin")).toStdString();
        testsupport::writeSileroVadModel(written);
        QFile model(QString::fromStdString(written));
        ASSERT_TRUE(model.open(QIODevice::ReadOnly));
        ServedFile file;
        file.body = model.readAll();
        source.row = testsupport::servedRow(source.row, file.body);
        server.serve(source.row.files.front().url.path(), file);
    }

    VoiceGate::Gate gate()
    {
        return VoiceGate::Gate([this] { return source; }, downloader, [this](const std::string& path) { return detector(path); });
    }

    // Fetches the model into the folder (serving the server meanwhile).
    void makeReady()
    {
        auto future = std::async(std::launch::async, [this] { return ParakeetModels::makeAvailable(source); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 30000));
        ASSERT_TRUE(future.get());
    }

    brisko::Result<VoiceGate::Detect, platform::speech::Error> detector(const std::string& path)
    {
        ++detectorsMade;
        EXPECT_EQ(QString::fromStdString(path), ParakeetModels::modelPath(source));
        if (makeFails)
            return brisko::fail(*makeFails);
        return VoiceGate::Detect([this](std::span<const float> samples,
                                        std::stop_token) -> brisko::Result<std::vector<float>, platform::speech::Error> {
            analysed = samples.size();
            if (processFails)
                return brisko::fail(*processFails);
            return windows;
        });
    }

    HttpsServer server;
    ParakeetModels::Source source;
    ParakeetModels::Downloader downloader{&VoiceGate::reportDownload};
    std::optional<platform::speech::Error> makeFails;
    std::optional<platform::speech::Error> processFails;
    // Two calls to the gate while its model is not ready: both let the segments through unchanged and
    // say nothing; the first starts the one download (held at its start meanwhile), the second none.
    void expectFetchedOnceWhileSegmentsPassUnchanged(qsizetype before);

    std::vector<float> windows;
    std::atomic<int> detectorsMade = 0;
    std::size_t analysed = 0;
};

const std::vector<RawSegment> micSegments{segment(0.5, 1.0), segment(3.0, 3.5), segment(6.0, 7.0)};

} // namespace

// Ready is the store's checked download: a model file that is merely there counts as missing.
TEST_F(VoiceGateTest, AMissingModelLetsEverythingThroughSilentlyAndIsFetchedOnce)
{
    for (const bool fileAlone : {false, true}) {
        SCOPED_TRACE(fileAlone ? "the file alone" : "nothing there");
        ASSERT_TRUE(QDir(source.modelsFolder).removeRecursively());
        const qsizetype before = server.requests().size();
        if (fileAlone) {
            ASSERT_TRUE(QDir().mkpath(ModelStore(source.modelsFolder).folder(source.row)));
            QFile placed(ParakeetModels::modelPath(source));
            ASSERT_TRUE(placed.open(QIODevice::WriteOnly));
            placed.write(server.file(source.row.files.front().url.path()).body);
        }
        expectFetchedOnceWhileSegmentsPassUnchanged(before);
    }
}

void VoiceGateTest::expectFetchedOnceWhileSegmentsPassUnchanged(qsizetype before)
{
    server.file(source.row.files.front().url.path()).stallAfter = 1000;
    LogCapture log;
    const VoiceGate::Gate voiceGate = gate();

    EXPECT_EQ(voiceGate.filter(micSegments, std::vector<float>(16000 * 8, 0.0f)), micSegments);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests().size() == before + 1; }, 30000));
    EXPECT_TRUE(downloader.downloading());
    // A second call while the download runs returns at once and starts no other.
    EXPECT_EQ(voiceGate.filter(micSegments, std::vector<float>(16000 * 8, 0.0f)), micSegments);
    // Read on the downloader's queue: the second call's turn there has come and gone.
    EXPECT_TRUE(downloader.downloading());
    EXPECT_EQ(server.requests().size(), before + 1);
    EXPECT_EQ(detectorsMade, 0);
    EXPECT_TRUE(gateLines(log).isEmpty()) << qPrintable(gateLines(log).join(u'\n'));

    server.resumeStalled();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !gateLines(log).isEmpty() && !downloader.downloading(); }, 30000));
    EXPECT_EQ(server.requests().size(), before + 1) << "one download in all";
    EXPECT_EQ(gateLines(log), QStringList{QStringLiteral("Voice detector downloaded; mic lines with no voice are dropped from now on")});
    EXPECT_TRUE(ModelStore(source.modelsFolder).isReady(source.row));
}

TEST_F(VoiceGateTest, AFailedDownloadIsLoggedAndTriedAgainByTheNextCall)
{
    server.file(source.row.files.front().url.path()).status = 404;
    LogCapture log;
    const VoiceGate::Gate voiceGate = gate();
    EXPECT_EQ(voiceGate.filter(micSegments, {}), micSegments);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !gateLines(log).isEmpty() && !downloader.downloading(); }, 30000));
    ASSERT_EQ(gateLines(log).size(), 1);
    EXPECT_TRUE(gateLines(log).front().startsWith(QStringLiteral("Voice detector download failed: ")))
        << qPrintable(gateLines(log).front());

    server.file(source.row.files.front().url.path()).status = 200;
    EXPECT_EQ(voiceGate.filter(micSegments, {}), micSegments);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ModelStore(source.modelsFolder).isReady(source.row); }, 30000));
    EXPECT_EQ(server.requests().size(), 2);
}

TEST_F(VoiceGateTest, ADetectorThatFailsKeepsEverySegmentAndSaysWhy)
{
    makeReady();
    const platform::speech::Error refused{platform::speech::Error::Kind::unreadable, "The voice model is damaged."};
    const platform::speech::Error failed{platform::speech::Error::Kind::failed, "The voice activity detector could not process the audio."};
    const struct {
        const char* name;
        std::optional<platform::speech::Error> make;
        std::optional<platform::speech::Error> process;
        const char* line; // none: nothing logged
    } cases[] = {
        {"the detector cannot be made", refused, std::nullopt,
         "Voice gate unavailable, keeping every mic segment: The voice model is damaged."},
        {"processing fails", std::nullopt, failed,
         "Voice gate unavailable, keeping every mic segment: The voice activity detector could not process the audio."},
        {"processing is stopped", std::nullopt, platform::speech::Error{platform::speech::Error::Kind::cancelled, "Stopped."}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeFails = c.make;
        processFails = c.process;
        LogCapture log;
        EXPECT_EQ(gate().filter(micSegments, std::vector<float>(16000 * 8, 0.0f)), micSegments);
        EXPECT_EQ(gateLines(log), c.line ? QStringList{QString::fromUtf8(c.line)} : QStringList{});
    }
}

TEST_F(VoiceGateTest, AReadyModelDropsTheSegmentsWithoutVoiceAndCountsThem)
{
    makeReady();
    // Windows of 512 samples: voice around the first segment (0.5 s is window 15) and the last (6 s is
    // window 187), none within 0.3 s of the second.
    windows.assign(250, 0.05f);
    windows[15] = 0.9f;
    windows[190] = 0.6f;
    const std::vector<float> audio(250 * 512, 0.0f);
    LogCapture log;
    const VoiceGate::Gate voiceGate = gate();

    EXPECT_EQ(voiceGate.filter(micSegments, audio), (std::vector<RawSegment>{micSegments[0], micSegments[2]}));
    EXPECT_EQ(analysed, audio.size());
    EXPECT_EQ(gateLines(log), QStringList{QStringLiteral("Voice gate dropped 1 of 3 mic segments with no voice")});

    LogCapture none;
    EXPECT_TRUE(voiceGate.filter({}, audio).empty());
    windows.assign(250, 0.9f);
    EXPECT_EQ(voiceGate.filter(micSegments, audio), micSegments);
    EXPECT_EQ(detectorsMade, 2); // no segments: no detector
    EXPECT_TRUE(gateLines(none).isEmpty()) << qPrintable(gateLines(none).join(u'\n'));
}

// The speech engine's detector with a tiny random-weight Silero model, over a generated file read as
// the transcriber reads it.
TEST(VoiceGateEngine, GivesOneValuePerQuarterSecondChunkOfAFile)
{
    const QString folder = testsupport::freshDir(QStringLiteral("vad"));
    const std::string model = (folder + QStringLiteral("/vad.bin")).toStdString();
    testsupport::writeSileroVadModel(model);
    const QString path = folder + QStringLiteral("/mic.wav");
    std::vector<float> written(std::size_t(3.3 * 16000));
    for (std::size_t i = 0; i < written.size(); ++i)
        written[i] = float(0.3 * std::sin(2 * std::numbers::pi * 220 * double(i) / 16000));
    transcriptiontest::writeSpeechWav(path, written);

    const auto samples = SpeechAudio::read(path);
    ASSERT_TRUE(samples) << qPrintable(samples.error().description());
    auto detect = VoiceGate::engineDetector()(model);
    ASSERT_TRUE(detect) << detect.error().message;
    const auto windows = (*detect)(*samples, {});
    ASSERT_TRUE(windows) << windows.error().message;
    const std::vector<float> chunks = VoiceGate::chunkProbabilities(*windows);
    EXPECT_EQ(chunks.size(), (samples->size() + 4095) / 4096); // 3.3 s: 12 whole chunks and a short one
    for (const float p : chunks) {
        EXPECT_GE(p, 0.0f);
        EXPECT_LE(p, 1.0f);
    }
}
