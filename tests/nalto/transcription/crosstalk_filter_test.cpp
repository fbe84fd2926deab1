// Mic segments that echo the remote side dropped: measured in real sound files made with sox.
#include "nalto/transcription/crosstalk_filter.h"

#include "log_capture.h"
#include "nalto/files/sound_file.h"
#include "services.h"
#include "test_env.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

using CrosstalkFilter::Measured;

constexpr double toneRms = 0.5 / 1.4142135623730951; // a sine at half of full scale

RawSegment segment(double start, double end, const char* text = "x")
{
    return RawSegment{start, end, QString::fromUtf8(text), std::nullopt, std::nullopt, {}};
}

// One second per entry, 48 kHz stereo: a speech-level tone burst, a copy 30 dB down, or silence.
enum class Second { loud, quiet, silent };

QString micFile(const std::vector<Second>& seconds, const QString& name)
{
    const QDir dir(testsupport::freshDir("crosstalk"));
    QStringList parts;
    for (size_t i = 0; i < seconds.size(); ++i) {
        const QString part = dir.filePath(QStringLiteral("part%1.wav").arg(i));
        QStringList args{"-n", "-r", "48000", "-c", "2", "-b", "16", part};
        if (seconds[i] == Second::silent)
            args << "trim" << "0" << "1";
        else
            args << "synth" << "1" << "sine" << "300" << "vol" << "0.5";
        if (seconds[i] == Second::quiet)
            args << "vol" << "-30dB";
        EXPECT_EQ(testsupport::runCommand("sox", args, nullptr, 30000), 0);
        parts << part;
    }
    const QString path = dir.filePath(name);
    EXPECT_EQ(testsupport::runCommand("sox", parts << path, nullptr, 30000), 0);
    return path;
}


TEST(CrosstalkFilter, DropsTheQuietMicSegmentCoveredByRemoteSpeech)
{
    // Loud speech of the user at 0, 2, 6 and 8 s; the remote side speaks from 3.8 to 7.2 s, and the mic
    // hears it quietly from 4 to 5 s.
    using enum Second;
    const QString path = micFile({loud, silent, loud, silent, quiet, silent, loud, silent, loud, silent}, "mic.wav");
    const std::vector<RawSegment> mic{segment(0, 1, "mine"), segment(2, 3, "mine too"), segment(4, 5, "echo"),
                                      segment(6, 7, "over them"), segment(8, 9, "last")};
    const std::vector<RawSegment> remote{segment(3.8, 5.5, "theirs"), segment(5.5, 7.2, "theirs again")};
    LogCapture log;
    const std::vector<RawSegment> kept = CrosstalkFilter::apply(mic, remote, path);
    EXPECT_EQ(kept, (std::vector<RawSegment>{mic[0], mic[1], mic[3], mic[4]}));
    EXPECT_EQ(log.count("Crosstalk filter dropped 1 of 5 mic segments"), 1) << log.messages().join('\n').toStdString();
}

TEST(CrosstalkFilter, LeavesTheMicSegmentsAsTheyAreWithoutRemoteSpeechOrARecording)
{
    using enum Second;
    const QString path = micFile({loud, quiet, loud, loud}, "mic.wav");
    const std::vector<RawSegment> mic{segment(0, 1), segment(1, 2), segment(2, 3), segment(3, 4)};
    const std::vector<RawSegment> remote{segment(0, 4)};
    const QString missing = QDir(testsupport::freshDir("none")).filePath("mic.wav");
    const struct {
        const char* what;
        std::vector<RawSegment> remote;
        QString path;
    } cases[] = {
        {"no remote segments", {}, path},
        {"no recording", remote, missing},
    };
    for (const auto& c : cases) {
        LogCapture log;
        EXPECT_EQ(CrosstalkFilter::apply(mic, c.remote, c.path), mic) << c.what;
        EXPECT_TRUE(log.messages().isEmpty()) << c.what << ": " << log.messages().join('\n').toStdString();
    }
    EXPECT_TRUE(CrosstalkFilter::apply({}, remote, path).empty());
}

TEST(CrosstalkFilter, AZeroLengthSegmentStaysAndOnePastTheEndIsSilent)
{
    using enum Second;
    const QString path = micFile({loud, loud, quiet, loud}, "mic.wav");
    const std::vector<RawSegment> mic{segment(0, 1), segment(1, 2), segment(2.5, 2.5), segment(3, 4), segment(10, 11)};
    const std::vector<RawSegment> remote{segment(2, 3), segment(10, 11)};
    EXPECT_EQ(CrosstalkFilter::apply(mic, remote, path), (std::vector<RawSegment>{mic[0], mic[1], mic[2], mic[3]}));
}

TEST(CrosstalkFilter, MeasuresEveryChannelAtTheFilesOwnRate)
{
    const QDir dir(testsupport::freshDir("levels"));
    const QString tone = dir.filePath("tone.wav");
    const QString oneSided = dir.filePath("one-sided.wav");
    ASSERT_EQ(testsupport::runCommand("sox", {"-n", "-r", "48000", "-c", "2", "-b", "16", tone, "synth", "2", "sine", "300",
                                              "vol", "0.5"}),
              0);
    ASSERT_EQ(testsupport::runCommand("sox", {tone, oneSided, "remix", "1", "0"}), 0);
    auto both = SoundFile::open(tone);
    auto left = SoundFile::open(oneSided);
    ASSERT_TRUE(both && left);
    const struct {
        const char* what;
        SoundFile& file;
        double start;
        double end;
        double level;
    } cases[] = {
        {"one second", **both, 0.5, 1.5, toneRms},
        {"before the start is cut", **both, -1, 1, toneRms},
        {"past the end is cut", **both, 1, 5, toneRms},
        {"only past the end", **both, 3, 4, 0},
        {"an end before the start", **both, 1.5, 0.5, 0},
        {"no duration", **both, 1, 1, 0},
        {"half a frame", **both, 1, 1 + 0.5 / 48000, 0},
        {"a silent channel counts", **left, 0, 2, toneRms / 1.4142135623730951},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(CrosstalkFilter::rms(c.file, c.start, c.end), c.level, 2e-3) << c.what;
}

TEST(CrosstalkFilter, CoverageOfRemoteSpeech)
{
    const struct {
        const char* what;
        RawSegment mic;
        std::vector<RawSegment> remote;
        double overlap;
    } cases[] = {
        {"none", segment(0, 10), {segment(10, 12)}, 0},
        {"partly", segment(0, 10), {segment(-2, 3), segment(8, 9)}, 0.4},
        {"overlapping remote segments each count, capped at 1", segment(0, 10), {segment(0, 8), segment(2, 10)}, 1},
        {"zero duration", segment(5, 5), {segment(0, 10)}, 0},
        {"negative duration", segment(6, 5), {segment(0, 10)}, 0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(CrosstalkFilter::remoteOverlap(c.mic, c.remote), c.overlap) << c.what;
}

TEST(CrosstalkFilter, DecidesFromTheLevelsOfSpeechFreeOfTheRemoteSide)
{
    // Segments named by their index; `measured` pairs a level with a coverage.
    struct Level {
        float rms;
        double overlap;
    };
    const auto kept = [](const std::vector<Level>& levels) {
        std::vector<Measured> measured;
        for (size_t i = 0; i < levels.size(); ++i)
            measured.push_back(Measured{segment(double(i), double(i) + 1, std::to_string(i).c_str()), levels[i].rms,
                                        levels[i].overlap});
        std::vector<int> indices;
        for (const RawSegment& s : CrosstalkFilter::filter(measured))
            indices.push_back(s.text.toInt());
        return indices;
    };
    const struct {
        const char* what;
        std::vector<Level> levels;
        std::vector<int> kept;
    } cases[] = {
        {"two segments always stay", {{1, 0}, {0, 1}}, {0, 1}},
        // Ten pooled levels 1..10: the reference is the ninth smallest (9), the threshold 2.7.
        {"ten pooled levels: the ninth smallest",
         {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}, {9, 0}, {10, 0}, {2.6f, 1}, {2.8f, 1}},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11}},
        // Three pooled levels 1, 5, 9: the reference is the second smallest (5), the threshold 1.5.
        {"three pooled levels: the second smallest", {{9, 0}, {1, 0.2}, {5, 0}, {1.4f, 1}, {1.6f, 1}}, {0, 1, 2, 4}},
        {"covered 0.6 is dropped, 0.59 is not", {{1, 0}, {1, 0}, {0.1f, 0.6}, {0.1f, 0.59}}, {0, 1, 3}},
        {"a loud segment fully covered stays", {{1, 0}, {1, 0}, {1, 1}}, {0, 1, 2}},
        // Every segment covered 0.25 or more: all of them form the pool (reference 1, threshold 0.3).
        {"the pool is everything when nothing is free", {{1, 0.25}, {1, 0.9}, {0.2f, 0.9}}, {0, 1}},
        {"a silent pool drops nothing", {{0, 0}, {0, 0}, {0, 1}, {0, 0.9}}, {0, 1, 2, 3}},
        {"a level at the threshold stays", {{1, 0}, {1, 0}, {0.3f, 1}, {0.29f, 1}}, {0, 1, 2}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kept(c.levels), c.kept) << c.what;
}

} // namespace
