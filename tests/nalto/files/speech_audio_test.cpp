#include "nalto/files/speech_audio.h"

#include "file_test_util.h"
#include "nalto/files/audio_seal.h"
#include "nalto/files/sound_file.h"
#include "test_env.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <numbers>

using namespace filetest;

namespace {

constexpr int kCaf = SF_FORMAT_CAF | SF_FORMAT_FLOAT; // what the recorder writes
constexpr int kWav = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

// Writes frames interleaved by channel.
void writeSound(const QString& path, int rate, int channels, const std::vector<float>& samples, int format = kCaf)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    ASSERT_EQ(sf_writef_float(file, samples.data(), sf_count_t(samples.size() / size_t(channels))),
              sf_count_t(samples.size() / size_t(channels)));
    sf_close(file);
}

// `frames` frames of a sine at `hz`, amplitude 0.5, the same in every channel; with `opposite`,
// the second channel is the first turned upside down.
std::vector<float> sine(int rate, int channels, qint64 frames, double hz, bool opposite = false)
{
    std::vector<float> samples(size_t(frames) * size_t(channels));
    for (qint64 f = 0; f < frames; ++f) {
        const auto value = float(0.5 * std::sin(2 * std::numbers::pi * hz * double(f) / rate));
        for (int c = 0; c < channels; ++c)
            samples[size_t(f) * size_t(channels) + size_t(c)] = (opposite && c == 1) ? -value : value;
    }
    return samples;
}

// The amplitude of the component at `hz` (Goertzel), over samples at 16 kHz.
double amplitudeAt(std::span<const float> samples, double hz)
{
    const double w = 2 * std::numbers::pi * hz / SpeechAudio::sampleRate;
    const double coefficient = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (const float x : samples) {
        const double s = x + coefficient * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return 2 * std::sqrt(std::max(0.0, power)) / double(samples.size());
}

double rms(std::span<const float> samples)
{
    double sum = 0;
    for (const float x : samples)
        sum += double(x) * x;
    return std::sqrt(sum / double(samples.size()));
}

// The samples away from both ends, where the resampler's filter has whole input to work on.
std::span<const float> inner(const std::vector<float>& samples, size_t edge = 1600)
{
    return std::span<const float>(samples).subspan(edge, samples.size() - 2 * edge);
}

std::vector<float> readAll(const QString& path, const SpeechAudio::Range& range = SpeechAudio::Range{})
{
    const auto read = SpeechAudio::read(path, range);
    EXPECT_TRUE(read.ok()) << qPrintable(read.error().description());
    return read.ok() ? *read : std::vector<float>();
}

class SpeechAudioTest : public testing::Test {
protected:
    void SetUp() override { dir = testsupport::freshDir(); }
    QString dir;
};

} // namespace

TEST_F(SpeechAudioTest, GivesEverySourceAs16kMonoOfTheRoundedLengthWithItsToneKept)
{
    // Three seconds and a few frames, so that the length has to be rounded, over several blocks.
    const struct {
        int rate, channels;
        qint64 frames;
        double hz;
        int format;
        qint64 expected;
    } cases[] = {
        {8000, 1, 24007, 3000, kCaf, 48014},    {11025, 2, 33079, 2500, kWav, 48006},
        {16000, 1, 48011, 440, kCaf, 48011},    {16000, 2, 48011, 5000, kCaf, 48011},
        {22050, 1, 66157, 1000, kWav, 48005},   {44100, 2, 132307, 3000, kWav, 48003},
        {48000, 1, 144007, 440, kCaf, 48002},   {48000, 2, 144008, 6000, kCaf, 48003},
        {96000, 2, 288005, 7000, kCaf, 48001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " channels");
        const QString path = dir + "/tone.caf";
        writeSound(path, c.rate, c.channels, sine(c.rate, c.channels, c.frames, c.hz), c.format);
        const std::vector<float> out = readAll(path);
        ASSERT_EQ(qint64(out.size()), c.expected);
        // The tone is where it was and as loud (0.5); nothing else is there.
        EXPECT_NEAR(amplitudeAt(inner(out), c.hz), 0.5, 0.01);
        EXPECT_LT(amplitudeAt(inner(out), c.hz * 0.9), 0.01);
        EXPECT_NEAR(rms(inner(out)), 0.5 / std::sqrt(2.0), 0.01);
        // Up to its last samples: the resampler's tail is drained, not made up.
        EXPECT_NEAR(rms(std::span<const float>(out).last(160)), 0.5 / std::sqrt(2.0), 0.03);
        EXPECT_NEAR(rms(std::span<const float>(out).first(160)), 0.5 / std::sqrt(2.0), 0.03);
    }
}

TEST_F(SpeechAudioTest, FiltersToneAboveEightKilohertzInsteadOfFoldingIt)
{
    // 10 kHz cannot exist at 16 kHz; taking every third sample would fold it to 6 kHz.
    const QString path = dir + "/high.caf";
    writeSound(path, 48000, 2, sine(48000, 2, 48000 * 2, 10000));
    const std::vector<float> out = readAll(path);
    ASSERT_EQ(out.size(), 32000u);
    EXPECT_LT(amplitudeAt(inner(out), 6000), 0.001);
    EXPECT_LT(rms(inner(out)), 0.001);
}

TEST_F(SpeechAudioTest, AveragesChannelsSoOppositeOnesCancel)
{
    for (const int rate : {16000, 48000}) {
        const QString path = dir + "/opposite.caf";
        writeSound(path, rate, 2, sine(rate, 2, rate, 440, true));
        const std::vector<float> out = readAll(path);
        ASSERT_EQ(out.size(), 16000u) << rate;
        for (const float x : out)
            ASSERT_LT(std::abs(x), 1e-6f) << rate;
    }
}

TEST_F(SpeechAudioTest, Passes16kMonoThroughBitForBit)
{
    std::vector<float> samples(SpeechAudio::blockFrames * 2 + 123);
    for (float& x : samples)
        x = float(QRandomGenerator::global()->generateDouble() * 2 - 1);
    samples[0] = -0.0f;
    samples[1] = 1.0f;
    samples[2] = -1.0f;
    samples[3] = 1e-40f; // subnormal
    const QString path = dir + "/speech.caf";
    writeSound(path, 16000, 1, samples);
    const std::vector<float> out = readAll(path);
    ASSERT_EQ(out.size(), samples.size());
    EXPECT_EQ(std::memcmp(out.data(), samples.data(), samples.size() * sizeof(float)), 0);

    const std::vector<float> range = readAll(path, {1.5, 2.0});
    ASSERT_EQ(range.size(), 32000u);
    EXPECT_EQ(std::memcmp(range.data(), samples.data() + 24000, range.size() * sizeof(float)), 0);
}

TEST_F(SpeechAudioTest, ReadsARangeAsTheSameSliceOfTheWholeFile)
{
    // Each source: a tone with a slow sweep of loudness, so that a slice read from the wrong place
    // differs.
    const struct {
        int rate, channels;
        double start, duration;
        qint64 expected; // samples
    } cases[] = {
        {48000, 2, 1.25, 0.8, 12800},   {44100, 2, 0.75, 1.5, 24000}, {8000, 1, 2.0, 0.5, 8000},
        {16000, 2, 0.5, 1.0, 16000},    {48000, 1, 3.5, 10.0, 8000},  // cut at the end of the file
        {48000, 1, -1.0, 1.5, 8000},    // a start before the file is its start
        {48000, 1, 5.0, 1.0, 0},        // wholly after the end
        {48000, 1, 1.0, 0.0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz from " << c.start << " s for " << c.duration << " s");
        std::vector<float> samples = sine(c.rate, c.channels, qint64(c.rate) * 4, 700);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] *= float(0.2 + 0.8 * double(i) / double(samples.size()));
        const QString path = dir + "/swept.caf";
        writeSound(path, c.rate, c.channels, samples);
        const std::vector<float> whole = readAll(path);
        ASSERT_EQ(whole.size(), 64000u);
        const std::vector<float> part = readAll(path, {c.start, c.duration});
        ASSERT_EQ(qint64(part.size()), c.expected);
        // Away from the slice's own ends (the filter's reach there differs), the same samples.
        const auto offset = size_t(std::llround(std::max(0.0, c.start) * SpeechAudio::sampleRate));
        const size_t edge = 200;
        for (size_t k = edge; k + edge < part.size(); ++k)
            ASSERT_NEAR(part[k], whole[offset + k], 1e-4) << k;
    }
}

TEST_F(SpeechAudioTest, MissingUnreadableAndCutFilesAreErrors)
{
    const QString good = dir + "/good.caf";
    writeSound(good, 48000, 2, sine(48000, 2, 48000, 440));
    const QByteArray goodBytes = readFile(good);
    const QString wav = dir + "/good.wav";
    writeSound(wav, 44100, 2, sine(44100, 2, 44100, 440), kWav);

    const struct {
        const char* name;
        QByteArray bytes; // none: no file
        QString sentence;
    } cases[] = {
        {"gone.caf", {}, "\u201Cgone.caf\u201D couldn't be opened: No such file or directory."},
        {"notes.caf", "These are meeting notes, not sound.", "\u201Cnotes.caf\u201D isn't audio Nalto can read."},
        {"empty.caf", QByteArray(""), "\u201Cempty.caf\u201D isn't audio Nalto can read."},
        {"cut.caf", goodBytes.left(goodBytes.size() / 2), "\u201Ccut.caf\u201D is damaged, so its audio can't be read."},
        {"header.caf", goodBytes.left(40), "\u201Cheader.caf\u201D is damaged, so its audio can't be read."},
    };
    for (const auto& c : cases) {
        const QString path = dir + "/" + c.name;
        if (!c.bytes.isNull())
            writeFile(path, c.bytes);
        const auto read = SpeechAudio::read(path);
        ASSERT_FALSE(read.ok()) << c.name;
        EXPECT_EQ(read.error().description(), c.sentence) << c.name;
    }
    const auto missing = SpeechAudio::read(dir + "/gone.caf");
    ASSERT_NE(missing.error().as<FileError>(), nullptr);
    EXPECT_EQ(missing.error().as<FileError>()->code, ENOENT);
}

TEST_F(SpeechAudioTest, ReadsASealedRecordingInPlaceAsItsPlainFile)
{
    AudioSeal::Key key;
    key.bytes.fill(7);
    const QString plain = dir + "/remote.caf";
    const QString sealed = dir + "/remote.nlta";
    writeSound(plain, 48000, 2, sine(48000, 2, 48000 * 3 + 5, 440));
    // Small records, so that the decoder's reads cross many of them.
    ASSERT_TRUE(AudioSeal::sealFile(plain, sealed, key, 4096).ok());
    const std::vector<float> expected = readAll(plain);

    const auto file = SoundFile::openSealed(sealed, key);
    ASSERT_TRUE(file.ok()) << qPrintable(file.error().description());
    EXPECT_EQ((*file)->frames(), 48000 * 3 + 5);
    const auto whole = SpeechAudio::read(**file);
    ASSERT_TRUE(whole.ok()) << qPrintable(whole.error().description());
    EXPECT_EQ(*whole, expected);
    const auto range = SpeechAudio::read(**file, {1.0, 1.0});
    ASSERT_TRUE(range.ok());
    EXPECT_EQ(*range, readAll(plain, {1.0, 1.0}));
    EXPECT_EQ(entries(dir), QStringList({"remote.caf", "remote.nlta"})); // no clear copy anywhere

    // Another key, and a record altered in the middle: the sealed format's own errors.
    AudioSeal::Key other = key;
    other.bytes[0] = 8;
    EXPECT_EQ(SoundFile::openSealed(sealed, other).error(), FilesError(SealError::undecryptable));
    QByteArray bytes = readFile(sealed);
    const qsizetype middle = AudioSeal::headerSize + 40 * (4096 + 28) + 100;
    bytes[middle] = char(bytes[middle] ^ 0x10);
    writeFile(sealed, bytes);
    const auto altered = SoundFile::openSealed(sealed, key);
    ASSERT_TRUE(altered.ok());
    const auto read = SpeechAudio::read(**altered);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), FilesError(SealError::undecryptable));
    EXPECT_EQ(read.error().description(), "The recording's audio can't be decrypted.");
}
