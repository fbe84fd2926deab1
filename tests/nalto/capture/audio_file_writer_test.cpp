#include "nalto/capture/audio_file_writer.h"
#include "nalto/capture/audio_tee.h"

#include "capture_fixture.h"
#include "services.h"

#include <QDir>
#include <QFileInfo>

#include <sndfile.h>

#include <gtest/gtest.h>

using namespace capturetest;

namespace {

struct Paths {
    QString dir = testsupport::freshDir("rec");
    QString mic = QDir(dir).filePath("mic.caf");
    QString remote = QDir(dir).filePath("remote.caf");
};

float maxAbs(const std::vector<float>& v, size_t from = 0, size_t to = SIZE_MAX)
{
    float m = 0;
    for (size_t i = from; i < std::min(to, v.size()); ++i)
        m = std::max(m, std::fabs(v[i]));
    return m;
}

} // namespace

TEST(AudioFileWriter, ConversionCapacity)
{
    struct Case {
        uint32_t frames;
        double in, out;
        std::optional<uint32_t> capacity;
    } cases[] = {
        {4800, 48000, 16000, 1632u},
        {4410, 44100, 48000, 4832u},
        {0, 48000, 48000, 32u},
        {4294967295u, 8000, 48000, std::nullopt},
        {100, 0, 48000, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AudioFileWriter::conversionCapacity(c.frames, c.in, c.out), c.capacity) << c.frames << " " << c.in;
}

TEST(AudioFileWriter, OpensInTheFirstFormatAndConvertsALaterRateOnce)
{
    Paths p;
    LogLines log;
    {
        AudioFileWriter writer({{AudioTrack::Mic, p.mic}, {AudioTrack::Remote, p.remote}});
        writer.consume(sine(mono(48000), 48000, 440), AudioTrack::Mic);
        uint64_t at = 0;
        for (int i = 0; i < 10; ++i) { // one second at 44.1 kHz in ten buffers
            writer.consume(sine(mono(44100), 4410, 440, at), AudioTrack::Mic);
            at += 4410;
        }
        writer.finishAll();
        EXPECT_EQ(writer.firstFailure(), std::nullopt);
    }
    const TrackFile mic = readTrack(p.mic);
    ASSERT_TRUE(mic.ok);
    EXPECT_EQ(mic.sampleRate, 48000);
    EXPECT_EQ(mic.channels, 1);
    EXPECT_EQ(mic.format & SF_FORMAT_TYPEMASK, SF_FORMAT_CAF);
    EXPECT_EQ(mic.format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT);
    // The resampler holds back a little at the end of a stream it never sees end.
    EXPECT_NEAR(double(mic.frames()), 96000.0, 1000.0);
    EXPECT_GT(toneLevel({mic.samples.begin() + 60000, mic.samples.begin() + 90000}, 48000, 440), 0.4);
    EXPECT_EQ(log.count(QString::fromUtf8("mic track now converting 44100.000000 Hz \u2192 48000.000000 Hz")), 1)
        << log.lines().join('\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(p.remote)); // a track that got no buffer has no file
}

TEST(AudioFileWriter, AFileStillOpenReadsBackToWithinASecondOfWhatWasWritten)
{
    // A process killed mid-recording never closes its files: what is on disk must read as audio.
    Paths p;
    AudioFileWriter writer({{AudioTrack::Mic, p.mic}});
    constexpr uint64_t written = 5 * 48000;
    for (uint64_t at = 0; at < written; at += 4800)
        writer.consume(sine(mono(48000), 4800, 440, at), AudioTrack::Mic);
    size_t seen = 0;
    EXPECT_TRUE(waitFor([&] {
        const TrackFile open = readTrack(p.mic);
        seen = open.ok ? open.frames() : 0;
        return seen + 48000 >= written;
    })) << "read back " << seen << " of " << written << " frames";
    EXPECT_LE(seen, written);
    writer.finishAll();
    EXPECT_EQ(readTrack(p.mic).frames(), written);
}

TEST(AudioFileWriter, PausedSpanIsWrittenAsSilenceThroughTheTee)
{
    Paths p;
    {
        AudioTee tee;
        auto writer = std::make_shared<AudioFileWriter>(std::map<AudioTrack, QString>{{AudioTrack::Mic, p.mic}});
        tee.add(writer);
        tee.receive(sine(mono(48000), 4800, 440, 0), AudioTrack::Mic);
        tee.setPaused(true);
        tee.receive(sine(mono(48000), 4800, 440, 4800), AudioTrack::Mic);
        tee.setPaused(false);
        tee.receive(sine(mono(48000), 4800, 440, 9600), AudioTrack::Mic);
        tee.finish(AudioTrack::Mic);
    }
    const TrackFile mic = readTrack(p.mic);
    ASSERT_EQ(mic.frames(), 14400u);
    EXPECT_GT(maxAbs(mic.samples, 0, 4800), 0.4f);
    EXPECT_EQ(maxAbs(mic.samples, 4800, 9600), 0.0f);
    EXPECT_GT(maxAbs(mic.samples, 9600, 14400), 0.4f);
}

TEST(AudioFileWriter, GapsAreWrittenAsSilenceOfTheFileBeforeTheBufferThatFollows)
{
    Paths p;
    LogLines log;
    const AudioFormat stereo{48000, 2, SampleType::Float32, true};
    {
        AudioFileWriter writer({{AudioTrack::Mic, p.mic}, {AudioTrack::Remote, p.remote}});
        writer.consume(sine(mono(48000), 4800, 440), AudioTrack::Mic);
        writer.gap(110400, mono(48000), AudioTrack::Mic);
        writer.consume(sine(mono(48000), 4800, 440, 4800), AudioTrack::Mic);
        // A gap before the first buffer; a later gap in another rate is a second of the file's.
        writer.gap(480, stereo, AudioTrack::Remote);
        writer.consume(sine(stereo, 4800, 440), AudioTrack::Remote);
        writer.gap(44100, mono(44100), AudioTrack::Remote);
        writer.consume(sine(mono(44100), 4410, 440), AudioTrack::Remote);
        writer.finishAll();
        EXPECT_EQ(writer.firstFailure(), std::nullopt);
    }
    const TrackFile mic = readTrack(p.mic);
    ASSERT_EQ(mic.frames(), 120000u);
    EXPECT_GT(maxAbs(mic.samples, 0, 4800), 0.4f);
    EXPECT_EQ(maxAbs(mic.samples, 4800, 115200), 0.0f);
    EXPECT_GT(maxAbs(mic.samples, 115200), 0.4f);
    EXPECT_EQ(log.count("Mic resumed after 2.3 s; padding with silence"), 1) << log.lines().join('\n').toStdString();

    const TrackFile remote = readTrack(p.remote);
    ASSERT_EQ(remote.sampleRate, 48000);
    ASSERT_GT(remote.frames(), 480u + 4800u + 48000u);
    EXPECT_EQ(maxAbs(remote.samples, 0, 480 * 2), 0.0f);
    EXPECT_GT(maxAbs(remote.samples, 480 * 2, 5280 * 2), 0.4f);
    EXPECT_EQ(maxAbs(remote.samples, 5280 * 2, 53280 * 2), 0.0f);
    EXPECT_EQ(log.count("Tap resumed after 1.0 s; padding with silence"), 1);
}

TEST(AudioFileWriter, AFailedTrackStopsAloneAndIsReported)
{
    Paths p;
    const QString unwritable = QDir(p.dir).filePath("missing-folder/remote.caf");
    AudioFileWriter writer({{AudioTrack::Mic, p.mic}, {AudioTrack::Remote, unwritable}});
    writer.consume(sine(AudioFormat{48000, 2, SampleType::Float32, true}, 480, 440), AudioTrack::Remote);
    writer.consume(sine(mono(48000), 480, 440), AudioTrack::Mic);
    waitFor([&] { return writer.failure(AudioTrack::Remote).has_value(); });
    QDir().mkpath(QFileInfo(unwritable).path()); // the folder appears: the failed track still stays failed
    writer.consume(sine(AudioFormat{48000, 2, SampleType::Float32, true}, 480, 440), AudioTrack::Remote);
    writer.consume(sine(mono(48000), 480, 440, 480), AudioTrack::Mic);
    writer.finishAll();
    const auto failure = writer.firstFailure();
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->description().startsWith(QString::fromUtf8("Creating \u201Cremote.caf\u201D failed"))) 
        << failure->description().toStdString();
    EXPECT_EQ(writer.failure(AudioTrack::Mic), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(unwritable));
    EXPECT_EQ(readTrack(p.mic).frames(), 960u);
}

TEST(AudioFileWriter, ATrackWithoutALocationFailsOnItsFirstBuffer)
{
    Paths p;
    AudioFileWriter writer({{AudioTrack::Mic, p.mic}});
    writer.consume(sine(mono(48000), 480, 440), AudioTrack::Remote);
    writer.finishAll();
    ASSERT_TRUE(writer.failure(AudioTrack::Remote));
    EXPECT_EQ(writer.failure(AudioTrack::Remote)->description(), QString::fromUtf8("The file doesn\u2019t exist."));
}

TEST(AudioFileWriter, FinishedTrackIgnoresLateBuffersAndFinishingAgainChangesNothing)
{
    Paths p;
    AudioFileWriter writer({{AudioTrack::Mic, p.mic}, {AudioTrack::Remote, p.remote}});
    writer.consume(sine(mono(48000), 4800, 440), AudioTrack::Mic);
    writer.finish(AudioTrack::Mic);
    ASSERT_EQ(readTrack(p.mic).frames(), 4800u); // closed: readable in full

    QFile::remove(p.mic);
    writer.consume(sine(mono(48000), 4800, 440), AudioTrack::Mic);
    writer.finishAll();
    writer.finishAll();
    EXPECT_FALSE(QFileInfo::exists(p.mic)); // not reopened or recreated
    EXPECT_EQ(writer.firstFailure(), std::nullopt);
}

TEST(AudioFileWriter, ConvertsIntegerAndChannelChanges)
{
    Paths p;
    {
        AudioFileWriter writer({{AudioTrack::Remote, p.remote}});
        const AudioFormat stereo{48000, 2, SampleType::Float32, true};
        writer.consume(sine(stereo, 4800, 1000), AudioTrack::Remote);
        writer.consume(sine(mono(48000), 4800, 1000, 4800), AudioTrack::Remote);
        writer.consume(sine(AudioFormat{48000, 2, SampleType::Int16, true}, 4800, 1000, 9600), AudioTrack::Remote);
        writer.finishAll();
        EXPECT_EQ(writer.firstFailure(), std::nullopt);
    }
    const TrackFile remote = readTrack(p.remote);
    EXPECT_EQ(remote.channels, 2);
    ASSERT_EQ(remote.frames(), 14400u);
    std::vector<float> right;
    for (size_t f = 0; f < remote.frames(); ++f)
        right.push_back(remote.samples[f * 2 + 1]);
    EXPECT_GT(toneLevel(right, 48000, 1000), 0.45); // one continuous tone across all three formats
}

TEST(AudioFileWriter, AStalledDiskCountsOverflowsAndKeepsTheTimeline)
{
    Paths p;
    LogLines log;
    AudioFileWriter writer({{AudioTrack::Mic, p.mic}}, AudioFileWriter::RingSize{4, 4800 * 4});
    writer.setWritingHeld(true);
    for (int i = 0; i < 10; ++i) // one second in ten buffers; four fit in the ring
        writer.consume(sine(mono(48000), 4800, 440, uint64_t(i) * 4800), AudioTrack::Mic);
    EXPECT_EQ(writer.overflows(), 6u);
    writer.setWritingHeld(false);
    writer.consume(sine(mono(48000), 4800, 440, 48000), AudioTrack::Mic);
    writer.finishAll();
    const TrackFile mic = readTrack(p.mic);
    EXPECT_EQ(mic.frames(), 52800u); // 4 written, 6 as silence, 1 written
    EXPECT_EQ(maxAbs(mic.samples, 19200, 48000), 0.0f);
    EXPECT_GT(maxAbs(mic.samples, 48000), 0.4f);
    EXPECT_EQ(log.count("Writing mic track fell behind"), 1);
}
