#include "nalto/files/session_audio.h"

#include "base/uuid_text.h"
#include "nalto/files/audio_key.h"
#include "file_test_util.h"
#include "nalto/files/data_directory.h"
#include "nalto/files/sound_file.h"
#include "platform/keychain/secret_items.h"
#include "services.h"
#include "test_env.h"

#include <QtEndian>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cerrno>
#include <cmath>

using namespace filetest;

namespace {

const QUuid kMeeting = QUuid::fromString(QStringLiteral("{0b5c3a44-2f0e-4d7b-9a61-3c2e8f1d7a90}"));
const QString kId = QStringLiteral("0B5C3A44-2F0E-4D7B-9A61-3C2E8F1D7A90");

AudioSeal::Key fixedKey(unsigned char fill)
{
    AudioSeal::Key key;
    key.bytes.fill(fill);
    return key;
}

SessionAudio::KeyProvider providerOf(const AudioSeal::Key& key, int* calls = nullptr)
{
    return [key, calls]() -> brisko::Result<AudioSeal::Key, KeyError> {
        if (calls)
            ++*calls;
        return key;
    };
}

// A float CAF file, frames interleaved by channel.
void writeCaf(const QString& path, int rate, int channels, const std::vector<float>& samples)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_CAF | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    sf_writef_float(file, samples.data(), sf_count_t(samples.size() / size_t(channels)));
    sf_close(file);
}

std::vector<float> tone(int rate, double seconds, int channels = 1)
{
    std::vector<float> samples(size_t(rate * seconds) * size_t(channels));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(0.5 * std::sin(double(i / size_t(channels)) * 0.05));
    return samples;
}

int16_t sampleAt(const QByteArray& wav, int index)
{
    return qFromLittleEndian<int16_t>(wav.constData() + 44 + 2 * index);
}

class MeetingAudio : public testing::Test {
protected:
    void SetUp() override
    {
        home = std::make_unique<DataHome>(testsupport::freshDir());
        root = home->group();
        folder = root + "/Sessions/" + kId;
        QDir().mkpath(folder);
        work = testsupport::freshDir();
    }
    QString track(const char* name) const { return folder + "/" + name; }

    std::unique_ptr<DataHome> home;
    QString root, folder, work;
};

} // namespace

TEST(SessionAudioFormat, WritesTheWavHeader)
{
    const QByteArray empty = SessionAudio::wav({}, 48000);
    EXPECT_EQ(empty.size(), 44);
    EXPECT_EQ(empty.left(4), "RIFF");
    EXPECT_EQ(qFromLittleEndian<uint32_t>(empty.constData() + 4), 36u);
    EXPECT_EQ(qFromLittleEndian<uint32_t>(empty.constData() + 40), 0u);

    const QByteArray two = SessionAudio::wav({1, -32767}, 16000);
    EXPECT_EQ(two.toHex(), "52494646" "28000000" "57415645666d7420" "10000000" "0100" "0100" "803e0000" "007d0000"
                           "0200" "1000" "64617461" "04000000" "0100" "0180");
}

TEST(SessionAudioFormat, NamesSamplesByTheLabelsHash)
{
    DataHome home(testsupport::freshDir());
    EXPECT_EQ(SessionAudio::voiceSampleURL(kMeeting, "abc"),
              home.group() + "/Sessions/" + kId + "/Samples/ba7816bf8f01cfea414140de.nlta");
}

TEST_F(MeetingAudio, PreparesPlainTracksDirectlyAndOpensOnlySealedOnes)
{
    const AudioSeal::Key key = fixedKey(1);
    int calls = 0;
    // Still recording (or no audio at all): the plain paths, no copies, no key asked for.
    for (bool withFiles : {true, false}) {
        if (withFiles) {
            writeFile(track("mic.caf"), "mic");
            writeFile(track("remote.caf"), "remote");
        }
        const auto prepared = SessionAudio::prepare(kMeeting, root, providerOf(key, &calls));
        ASSERT_TRUE(prepared.ok());
        EXPECT_EQ(prepared->micURL, track("mic.caf"));
        EXPECT_EQ(prepared->remoteURL, track("remote.caf"));
        EXPECT_TRUE(prepared->scratch.isEmpty());
        QFile::remove(track("mic.caf"));
        QFile::remove(track("remote.caf"));
    }
    EXPECT_EQ(calls, 0);

    // A sealed mic and a plain remote: only the mic is opened, into Scratch.
    writeFile(work + "/m.caf", "mic audio");
    ASSERT_TRUE(AudioSeal::sealFile(work + "/m.caf", track("mic.nlta"), key, 4).ok());
    writeFile(track("remote.caf"), "remote audio");
    writeFile(track("remote.nlta"), "a plain track always wins");
    const auto prepared = SessionAudio::prepare(kMeeting, root, providerOf(key, &calls));
    ASSERT_TRUE(prepared.ok()) << qPrintable(prepared.error().description());
    const QString copy = root + "/Scratch/" + kId + "-mic.caf";
    EXPECT_EQ(prepared->micURL, copy);
    EXPECT_EQ(prepared->remoteURL, track("remote.caf"));
    EXPECT_EQ(prepared->scratch, QStringList({copy}));
    EXPECT_EQ(readFile(copy), "mic audio");
    EXPECT_EQ(calls, 1);
    prepared->removeScratch();
    EXPECT_FALSE(QFileInfo::exists(copy));
}

TEST_F(MeetingAudio, AFailedPreparationLeavesNoCopies)
{
    const AudioSeal::Key key = fixedKey(2);
    writeFile(work + "/t.caf", "audio");
    ASSERT_TRUE(AudioSeal::sealFile(work + "/t.caf", track("mic.nlta"), key, 1024).ok());
    ASSERT_TRUE(AudioSeal::sealFile(work + "/t.caf", track("remote.nlta"), fixedKey(3), 1024).ok());
    const auto prepared = SessionAudio::prepare(kMeeting, root, providerOf(key));
    ASSERT_FALSE(prepared.ok());
    EXPECT_EQ(prepared.error(), FilesError(SealError::undecryptable));
    EXPECT_EQ(entries(root + "/Scratch"), QStringList({"CACHEDIR.TAG"}));

    // A key that cannot be had is passed on unchanged.
    const auto noKey = SessionAudio::prepare(kMeeting, root, [] {
        return brisko::Result<AudioSeal::Key, KeyError>(brisko::fail(KeyError::missing()));
    });
    ASSERT_FALSE(noKey.ok());
    EXPECT_EQ(noKey.error(), FilesError(KeyError::missing()));
}

TEST_F(MeetingAudio, OpensTracksInPlaceWithTheKeyOnlyForASealedOne)
{
    const AudioSeal::Key key = fixedKey(5);
    int calls = 0;
    // Neither file: the plain track's error, and no key asked for.
    const auto none = SessionAudio::openTrack(kMeeting, root, "mic", providerOf(key, &calls));
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(), FilesError(FileError{"opened", track("mic.caf"), ENOENT}));

    // A plain mic (with a stale sealed file beside it) and a sealed remote.
    writeCaf(track("mic.caf"), 48000, 1, tone(48000, 0.5));
    writeFile(track("mic.nlta"), "a plain track always wins");
    writeCaf(work + "/remote.caf", 44100, 2, tone(44100, 0.75, 2));
    ASSERT_TRUE(AudioSeal::sealFile(work + "/remote.caf", track("remote.nlta"), key, 4096).ok());
    const auto mic = SessionAudio::openTrack(kMeeting, root, "mic", providerOf(key, &calls));
    ASSERT_TRUE(mic.ok()) << qPrintable(mic.error().description());
    EXPECT_EQ((*mic)->frames(), 24000);
    EXPECT_EQ(calls, 0);
    const auto remote = SessionAudio::openTrack(kMeeting, root, "remote", providerOf(key, &calls));
    ASSERT_TRUE(remote.ok()) << qPrintable(remote.error().description());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ((*remote)->sampleRate(), 44100);
    EXPECT_EQ((*remote)->channels(), 2);
    EXPECT_EQ(*(*remote)->read(0, 33075), tone(44100, 0.75, 2));
    EXPECT_EQ(entries(folder), QStringList({"mic.caf", "mic.nlta", "remote.nlta"}));
    EXPECT_FALSE(QFileInfo::exists(root + "/Scratch"));

    // A key that cannot be had is passed on unchanged.
    const auto noKey = SessionAudio::openTrack(kMeeting, root, "remote", [] {
        return brisko::Result<AudioSeal::Key, KeyError>(brisko::fail(KeyError::missing()));
    });
    ASSERT_FALSE(noKey.ok());
    EXPECT_EQ(noKey.error(), FilesError(KeyError::missing()));
}

TEST_F(MeetingAudio, SealsBothTracksWithTheRecordingsKeyAndOpensThemBack)
{
    NALTO_NEED_SERVICE(testsupport::keyring());
    const QByteArray mic = QByteArray(3 * 1048576 + 5, 'm');
    writeFile(track("mic.caf"), mic);
    writeFile(track("remote.caf"), "remote");
    ASSERT_TRUE(SessionAudio::hasUnsealedAudio(kMeeting));

    const auto sealed = SessionAudio::seal(kMeeting, root, KeySource::keyring().sealing);
    ASSERT_TRUE(sealed.ok()) << qPrintable(sealed.error().description());
    EXPECT_EQ(entries(folder), QStringList({"mic.nlta", "remote.nlta"}));
    EXPECT_FALSE(SessionAudio::hasUnsealedAudio(kMeeting));
    EXPECT_EQ(modeOf(track("mic.nlta")), 0600);

    const auto prepared = SessionAudio::prepare(kMeeting, root, KeySource::keyring().opening);
    ASSERT_TRUE(prepared.ok()) << qPrintable(prepared.error().description());
    EXPECT_EQ(readFile(prepared->micURL), mic);
    EXPECT_EQ(readFile(prepared->remoteURL), "remote");
    EXPECT_EQ(prepared->scratch.size(), 2);
    prepared->removeScratch();
    EXPECT_EQ(entries(root + "/Scratch"), QStringList({"CACHEDIR.TAG"}));
}

TEST_F(MeetingAudio, KeepsAPlainTrackUntilASealedCopyOpensWithTheKey)
{
    const AudioSeal::Key key = fixedKey(4);
    writeFile(track("mic.caf"), "mic audio");
    writeFile(track("remote.caf"), "remote audio");
    // mic: a good sealed copy already there stays as it is.
    ASSERT_TRUE(AudioSeal::sealFile(track("mic.caf"), track("mic.nlta"), key, 1024).ok());
    const QByteArray goodMic = readFile(track("mic.nlta"));
    // remote: a sealed copy cut short by a crash is not trusted.
    writeFile(track("remote.nlta"), readFile(track("mic.nlta")).left(20));

    // Without a key nothing is removed.
    const auto noKey = SessionAudio::seal(kMeeting, root, [] {
        return brisko::Result<AudioSeal::Key, KeyError>(brisko::fail(KeyError::keychain(-25308)));
    });
    ASSERT_FALSE(noKey.ok());
    EXPECT_EQ(noKey.error(), FilesError(KeyError::keychain(-25308)));
    EXPECT_TRUE(QFileInfo::exists(track("mic.caf")));

    ASSERT_TRUE(SessionAudio::seal(kMeeting, root, providerOf(key)).ok());
    EXPECT_EQ(entries(folder), QStringList({"mic.nlta", "remote.nlta"}));
    EXPECT_EQ(readFile(track("mic.nlta")), goodMic);
    EXPECT_EQ(*AudioSeal::open(readFile(track("remote.nlta")), key), "remote audio");
}

TEST_F(MeetingAudio, SavesOneSealedSamplePerRemoteSpeaker)
{
    constexpr int rate = 8000;
    // Stereo: a few marked frames first, then a quiet tone; 25 s in all.
    std::vector<float> frames = tone(rate, 25, 2);
    const float marks[][2] = {{1, 1}, {-1, -1}, {1, 0}, {2, 2}, {-3, 0.5f}};
    for (size_t i = 0; i < std::size(marks); ++i) {
        frames[2 * i] = marks[i][0];
        frames[2 * i + 1] = marks[i][1];
    }
    const QString audio = testsupport::freshDir() + "/remote.caf";
    writeCaf(audio, rate, 2, frames);
    writeFile(folder + "/Samples/stale.nlta", "from an earlier run");

    const AudioSeal::Key key = fixedKey(5);
    int calls = 0;
    const SessionAudio::Spans spans{{"S1", {0, 3}}, {"S2", {2, 22}}, {"S3", {30, 35}}};
    const auto saved = SessionAudio::saveVoiceSamples(kMeeting, audio, spans, providerOf(key, &calls));
    ASSERT_TRUE(saved.ok()) << qPrintable(saved.error().description());
    EXPECT_EQ(calls, 1) << "one key for the whole run";
    EXPECT_EQ(modeOf(folder + "/Samples"), 0700);
    EXPECT_EQ(entries(folder + "/Samples").size(), 2) << "the stale sample went; beyond the end gives none";
    EXPECT_TRUE(SessionAudio::hasVoiceSamples(kMeeting));

    const QString first = SessionAudio::voiceSampleURL(kMeeting, "S1");
    EXPECT_EQ(modeOf(first), 0600);
    const QByteArray wav = *AudioSeal::open(readFile(first), key);
    EXPECT_EQ(wav.size(), 44 + 2 * 3 * rate);
    EXPECT_EQ(qFromLittleEndian<uint32_t>(wav.constData() + 24), uint32_t(rate));
    EXPECT_EQ(sampleAt(wav, 0), 32767);
    EXPECT_EQ(sampleAt(wav, 1), -32767);
    EXPECT_EQ(sampleAt(wav, 2), 16383);
    EXPECT_EQ(sampleAt(wav, 3), 32767) << "clamped";
    EXPECT_EQ(sampleAt(wav, 4), -32767) << "clamped after averaging";

    const QByteArray capped = *AudioSeal::open(readFile(SessionAudio::voiceSampleURL(kMeeting, "S2")), key);
    EXPECT_EQ(capped.size(), 44 + 2 * 8 * rate) << "the first 8 seconds only";
}

TEST_F(MeetingAudio, SavingSamplesNeedsTheMeetingFolderAndTheTrack)
{
    const SessionAudio::Spans spans{{"S1", {0, 1}}};
    int calls = 0;
    // No track: an empty Samples folder, and no key asked for.
    ASSERT_TRUE(SessionAudio::saveVoiceSamples(kMeeting, folder + "/remote.caf", spans, providerOf(fixedKey(6), &calls)).ok());
    EXPECT_EQ(entries(folder + "/Samples"), QStringList());
    EXPECT_EQ(calls, 0);
    // No meeting folder: nothing at all.
    const QUuid other = QUuid::createUuid();
    ASSERT_TRUE(SessionAudio::saveVoiceSamples(other, folder + "/remote.caf", spans, providerOf(fixedKey(6))).ok());
    EXPECT_FALSE(QFileInfo::exists(root + "/Sessions/" + brisko::uuidText(other)));
    // A track that is not audio: the open error.
    writeFile(folder + "/remote.caf", "not audio");
    const auto failed = SessionAudio::saveVoiceSamples(kMeeting, folder + "/remote.caf", spans, providerOf(fixedKey(6)));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), FilesError(SoundError::unreadable(folder + "/remote.caf")));
}

TEST_F(MeetingAudio, EmptiesScratchButKeepsItsBackupMark)
{
    ASSERT_TRUE(DataDirectory::prepare(root).ok());
    writeFile(root + "/Scratch/" + kId + "-mic.caf", "copy");
    writeFile(root + "/Scratch/.hidden.partial", "working file");
    writeFile(root + "/Scratch/Imports/dropped/file.pdf", "dropped");
    SessionAudio::emptyScratch();
    EXPECT_EQ(entries(root + "/Scratch"), QStringList({"CACHEDIR.TAG"}));
}
