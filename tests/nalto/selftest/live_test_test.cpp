// The live self-test: its options, the lines of a preview's conclusion, and the feeding of a scripted
// preview from scripted files in process; then the built program on espeak-ng speech with a tiny
// random-weight live model in its Models folder. The model's words are noise, so the program's reports
// are checked for their form.
#include "nalto/selftest/live_test.h"
#include "nalto/selftest/tap_self_test.h"
#include "platform/defaults/user_defaults.h"

#include "self_test_run.h"
#include "speech_fixture.h"
#include "test_env.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

using namespace TapSelfTest;
using namespace selftesttest;
using platform::audio::AudioBuffer;
using platform::audio::AudioFormat;
using platform::audio::SampleType;

namespace {

TEST(LiveTest, ReadsItsArgumentsByPositionAndFallsBackOnAnythingUnacceptable)
{
    platform::UserDefaults defaults(testsupport::freshDir(QStringLiteral("settings")) + QStringLiteral("/Nalto.ini"));
    using L = TranscriptionLocale;
    struct Case {
        QStringList arguments;
        LiveTestOptions options;
    } cases[] = {
        {{"m/mic.caf"}, {"m/mic.caf", 60, 2048, L::enUS}},
        {{"m/mic.caf", "3", "1024", "auto"}, {"m/mic.caf", 3, 1024, L::automatic}},
        {{"a.caf", "2.5", "0", "pl-PL"}, {"a.caf", 2.5, 0, L::plPL}},
        {{"a.caf", "0", "4294967295", "de-DE"}, {"a.caf", 0, 4294967295u, L::deDE}},
        {{"a.caf", "-1", "00007", "pt-BR"}, {"a.caf", -1, 7, L::ptBR}},
        // Not finite, not a number, not a whole count in 32 bits, not a raw language.
        {{"a.caf", "inf", "-1", "en-GB"}, {"a.caf", 60, 2048, L::enUS}},
        {{"a.caf", "nan", "4294967296", "Auto"}, {"a.caf", 60, 2048, L::enUS}},
        {{"a.caf", "1e400", "+5", ""}, {"a.caf", 60, 2048, L::enUS}},
        {{"a.caf", " 3", "20.5", "fr-FR", "extra"}, {"a.caf", 60, 2048, L::frFR}},
        {{"a.caf", "three", "99999999999999999999999", "nb-NO"}, {"a.caf", 60, 2048, L::nbNO}},
    };
    for (const Case& c : cases) {
        const auto options = liveTestOptions(c.arguments);
        ASSERT_TRUE(options) << c.arguments.join(u' ').toStdString();
        EXPECT_EQ(*options, c.options) << c.arguments.join(u' ').toStdString();
    }
    EXPECT_FALSE(liveTestOptions({}));
    EXPECT_FALSE(liveTestIfRequested({"nalto", "--live-test"}, defaults));
}

TEST(LiveTest, AutoRunsTheFirstThreeOfTheEightBesideEnglishAndAFixedLanguageAlone)
{
    using L = TranscriptionLocale;
    const std::vector<L> eight{L::enUS, L::deDE, L::esES, L::frFR, L::itIT, L::nbNO, L::plPL, L::ptBR};
    const LivePreview::Inputs automatic = liveTestInputs(L::automatic);
    EXPECT_EQ(automatic.usual, L::enUS);
    EXPECT_EQ(automatic.candidates, (std::vector<L>{L::enUS, L::deDE, L::esES}));
    EXPECT_EQ(automatic.languages, eight);
    ASSERT_TRUE(automatic.dictionary);
    EXPECT_TRUE(automatic.dictionary->userTerms().isEmpty());
    EXPECT_TRUE(automatic.ownNames.isEmpty());

    const LivePreview::Inputs polish = liveTestInputs(L::plPL);
    EXPECT_EQ(polish.usual, L::plPL);
    EXPECT_TRUE(polish.candidates.empty());
}

TEST(LiveTest, ConclusionListsDetectionScoresShownLanguageSortedLinesAndNote)
{
    LiveTranscript transcript(TranscriptionLocale::deDE, std::make_shared<LiveDictionary>(nullptr));
    transcript.setFinished({{QUuid::createUuid(), AudioTrack::Remote, 3.5, 4.25, "später", {}},
                            {QUuid::createUuid(), AudioTrack::Mic, 1, 2, "erste", {}},
                            {QUuid::createUuid(), AudioTrack::Remote, 1, 1.5, "zweite", {}},
                            {QUuid::createUuid(), AudioTrack::Mic, 12345.5, 12346, "weit", {}}});
    transcript.setProvisional({{AudioTrack::Mic, {QUuid::createUuid(), AudioTrack::Mic, 0, 9, "unfertig", {}}}});
    transcript.setNote(QStringLiteral("Something to know."));
    const std::vector<LanguageDetector::Score> scores{{TranscriptionLocale::enUS, 52, 0.8124},
                                                      {TranscriptionLocale::deDE, 0, std::nullopt}};
    EXPECT_EQ(liveTestConclusion(QStringLiteral("after 63 s: en-US 52w 0.81 \u2192 en-US"), scores, &transcript)
                  .join(u'\n')
                  .toStdString(),
              (QStringList{"Detection: after 63 s: en-US 52w 0.81 \u2192 en-US", "Score en-US: 52 words, confidence 0.812",
                           "Score de-DE: 0 words, confidence -", "Shown: de-DE", "   1.00-   2.00 mic erste",
                           "   1.00-   1.50 remote zweite", "   3.50-   4.25 remote später",
                           "12345.50-12346.00 mic weit", "Note: Something to know."})
                  .join(u'\n')
                  .toStdString());

    LiveTranscript empty(TranscriptionLocale::enUS, std::make_shared<LiveDictionary>(nullptr));
    EXPECT_EQ(liveTestConclusion(std::nullopt, {}, &empty), QStringList{"Shown: en-US"});
    EXPECT_EQ(liveTestConclusion(std::nullopt, {}, nullptr), QStringList{});
}

// A file of `frames` frames at `rate`, whose read number `failingRead` (from 1) fails.
struct ScriptedFile {
    double rate = 16000;
    qint64 frames = 0;
    int failingRead = 0;
};

class ScriptedSource : public LiveTestSource {
public:
    explicit ScriptedSource(ScriptedFile file)
        : m_file(file)
        , m_format{file.rate, 1, SampleType::Float32, true}
    {
    }
    const AudioFormat& format() const override { return m_format; }
    qint64 frames() const override { return m_file.frames; }
    brisko::Result<AudioBuffer, FilesError> next(uint32_t capacity) override
    {
        if (++m_reads == m_file.failingRead)
            return brisko::fail(FilesError(FileError{"read", "scripted.caf", EIO}));
        const auto size = uint32_t(std::min<qint64>(capacity, m_file.frames - m_read));
        std::optional<AudioBuffer> buffer = AudioBuffer::make(m_format, std::max<uint32_t>(size, 1));
        buffer->setFrameLength(size);
        m_read += size;
        return std::move(*buffer);
    }

private:
    ScriptedFile m_file;
    AudioFormat m_format;
    int m_reads = 0;
    qint64 m_read = 0;
};

// What the scripted preview was handed, in order: "start", "mic 2048", "remote 160", "finish mic",
// "finish remote", "stop", "conclusion".
struct Seen {
    QStringList events;
    // Seconds of each track handed over at the moment of each mic buffer, after its catching up.
    std::vector<std::pair<double, double>> levels;
    double mic = 0;
    double remote = 0;
    bool stoppedBeforeConclusion = false;
};

class ScriptedPreview : public LiveTestPreview {
public:
    explicit ScriptedPreview(Seen& seen) : m_seen(seen) {}
    ~ScriptedPreview() override
    {
        if (m_stopper.joinable())
            m_stopper.join();
    }
    void start() override { m_seen.events << "start"; }
    void consume(const AudioBuffer& buffer, AudioTrack track) override
    {
        // The remote catching up for the last mic buffer is recorded when the next one comes.
        if (track == AudioTrack::Mic && m_seen.mic > 0)
            m_seen.levels.emplace_back(m_seen.mic, m_seen.remote);
        (track == AudioTrack::Mic ? m_seen.mic : m_seen.remote) += buffer.frameLength() / buffer.format().sampleRate;
        m_seen.events << rawValue(track) + u' ' + QString::number(buffer.frameLength());
    }
    void finish(AudioTrack track) override
    {
        if (track == AudioTrack::Mic && m_seen.mic > 0)
            m_seen.levels.emplace_back(m_seen.mic, m_seen.remote);
        m_seen.events << "finish " + rawValue(track);
    }
    // Stops a moment later on a thread of its own, as the lanes do.
    std::shared_future<void> stop() override
    {
        m_seen.events << "stop";
        auto promise = std::make_shared<std::promise<void>>();
        m_stopped = promise->get_future().share();
        m_stopper = std::thread([promise] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            promise->set_value();
        });
        return m_stopped;
    }
    QStringList conclusion() const override
    {
        m_seen.events << "conclusion";
        m_seen.stoppedBeforeConclusion = m_stopped.valid() &&
                                         m_stopped.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        return {"Shown: en-US"};
    }

private:
    Seen& m_seen;
    std::shared_future<void> m_stopped;
    std::thread m_stopper;
};

class LiveTestFeeding : public ::testing::Test {
protected:
    // Runs the test on this thread's loop over the scripted files; the report's lines.
    QStringList run(const QString& path, double seconds, uint32_t frames)
    {
        LiveTestEnvironment environment;
        environment.open = [this](const QString& file) -> brisko::Result<std::unique_ptr<LiveTestSource>, FilesError> {
            opened << file;
            const auto found = files.find(file);
            if (found == files.end())
                return brisko::fail(FilesError(FileError{"opened", file, ENOENT}));
            return std::unique_ptr<LiveTestSource>(std::make_unique<ScriptedSource>(found->second));
        };
        environment.makePreview = [this](TranscriptionLocale language) -> std::unique_ptr<LiveTestPreview> {
            languages.push_back(language);
            return std::make_unique<ScriptedPreview>(seen);
        };
        std::optional<QStringList> lines;
        QEventLoop loop;
        const auto started = std::chrono::steady_clock::now();
        const std::shared_ptr<void> running = runLiveTest({path, seconds, frames, TranscriptionLocale::automatic},
                                                          environment, [&](const QStringList& report) {
                                                              lines = report;
                                                              loop.quit();
                                                          });
        if (!lines)
            loop.exec();
        took = std::chrono::steady_clock::now() - started;
        return lines.value_or(QStringList{});
    }

    QStringList events(const QString& track) const { return seen.events.filter(QRegularExpression("^" + track + " ")); }

    std::map<QString, ScriptedFile> files;
    QStringList opened;
    std::vector<TranscriptionLocale> languages;
    Seen seen;
    std::chrono::steady_clock::duration took{};
};

const QRegularExpression header(QStringLiteral(R"(^Live self-test \d{4}-\d\d-\d\d \d\d:\d\d:\d\d \+0000 (.*)$)"));

TEST_F(LiveTestFeeding, RemoteChunksOfATenthOfTheRateKeepLevelWithTheMicInRealTime)
{
    files["/m/mic.caf"] = {16000, 4800};
    files["/m/remote.caf"] = {8000, 2400};
    const QStringList lines = run("/m/mic.caf", 60, 2048);
    ASSERT_EQ(lines.size(), 4) << lines.join(u'\n').toStdString();
    ASSERT_TRUE(header.match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_EQ(header.match(lines[0]).captured(1), "/m/mic.caf 60.0s in 2048-frame buffers, auto");
    EXPECT_EQ(lines.mid(1), (QStringList{"Format: 16000 Hz, 1 ch, Float32, interleaved",
                                         "Remote: 8000 Hz, 1 ch, Float32, interleaved", "Shown: en-US"}));
    EXPECT_EQ(languages, std::vector{TranscriptionLocale::automatic});
    EXPECT_EQ(events("mic"), (QStringList{"mic 2048", "mic 2048", "mic 704"}));
    EXPECT_EQ(events("remote"), QStringList(30, "remote 80")) << "ten-millisecond chunks";
    // After each mic buffer the remote track has reached it, and passed it by less than one chunk.
    ASSERT_EQ(seen.levels.size(), 3u);
    for (const auto& [mic, remote] : seen.levels) {
        EXPECT_GE(remote, mic);
        EXPECT_LT(remote, mic + 0.01);
    }
    EXPECT_EQ(seen.events.mid(seen.events.size() - 4),
              (QStringList{"finish mic", "finish remote", "stop", "conclusion"}));
    EXPECT_TRUE(seen.stoppedBeforeConclusion);
    EXPECT_GE(took, std::chrono::milliseconds(300)) << "played at the pace of real time";
}

TEST_F(LiveTestFeeding, AShorterRemoteStopsAtItsEndWhileTheMicGoesOnAndTheLastMicBufferIsNotCut)
{
    files["/m/mic.caf"] = {16000, 8000};
    files["/m/remote.caf"] = {16000, 1000};
    const QStringList lines = run("/m/mic.caf", 0.2, 2048);
    EXPECT_EQ(lines.size(), 4) << lines.join(u'\n').toStdString();
    // 0.2 s are 3,200 frames: the second buffer passes that point and is played whole.
    EXPECT_EQ(events("mic"), (QStringList{"mic 2048", "mic 2048"}));
    EXPECT_EQ(events("remote"), QStringList(6, "remote 160") << "remote 40");
    EXPECT_EQ(seen.events.mid(seen.events.size() - 4),
              (QStringList{"finish mic", "finish remote", "stop", "conclusion"}));
}

TEST_F(LiveTestFeeding, OnlyAPathEndingInMicCafBringsTheRemoteBesideIt)
{
    files["/m/solo.caf"] = {16000, 1600};
    files["/m/xmic.caf"] = {16000, 1600};
    files["/m/remote.caf"] = {16000, 1600};
    QStringList lines = run("/m/solo.caf", 60, 4096);
    EXPECT_EQ(opened, QStringList{"/m/solo.caf"});
    EXPECT_EQ(lines.filter(QRegularExpression("^Remote: ")), QStringList{});
    EXPECT_EQ(events("remote"), QStringList{});
    EXPECT_EQ(events("mic"), QStringList{"mic 1600"}) << "the buffer is no larger than the file";
    EXPECT_TRUE(seen.events.contains("finish remote")) << "both tracks end, also without a remote file";

    opened.clear();
    lines = run("/m/xmic.caf", 60, 4096);
    EXPECT_EQ(opened, (QStringList{"/m/xmic.caf", "/m/remote.caf"}));
    EXPECT_EQ(lines.filter(QRegularExpression("^Remote: ")).size(), 1);

    // A missing remote file is passed over in silence.
    files.erase("/m/remote.caf");
    lines = run("/m/xmic.caf", 60, 4096);
    EXPECT_EQ(lines.size(), 3) << lines.join(u'\n').toStdString();
}

TEST_F(LiveTestFeeding, NothingIsFedForZeroSecondsOrZeroFrames)
{
    files["/m/mic.caf"] = {16000, 1600};
    files["/m/remote.caf"] = {16000, 1600};
    for (const auto& [seconds, frames] : {std::pair{0.0, 2048u}, std::pair{-5.0, 2048u}, std::pair{60.0, 0u}}) {
        seen = {};
        const QStringList lines = run("/m/mic.caf", seconds, frames);
        EXPECT_EQ(lines.mid(1), (QStringList{"Format: 16000 Hz, 1 ch, Float32, interleaved",
                                             "Remote: 16000 Hz, 1 ch, Float32, interleaved", "Shown: en-US"}));
        EXPECT_EQ(seen.events, (QStringList{"start", "finish mic", "finish remote", "stop", "conclusion"}));
    }
}

TEST_F(LiveTestFeeding, AReadErrorWritesTheLinesSoFarAndTheFailureAfterStoppingThePreview)
{
    files["/m/mic.caf"] = {16000, 16000, 2};
    files["/m/remote.caf"] = {16000, 16000};
    QStringList lines = run("/m/mic.caf", 60, 2048);
    ASSERT_EQ(lines.size(), 4) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines[3], "Failed: “scripted.caf” couldn't be read: Input/output error.");
    EXPECT_EQ(events("mic"), QStringList{"mic 2048"});
    EXPECT_EQ(seen.events.mid(seen.events.size() - 3), (QStringList{"finish mic", "finish remote", "stop"}))
        << "stopped, and nothing concluded";

    seen = {};
    files["/m/mic.caf"] = {16000, 16000};
    files["/m/remote.caf"] = {16000, 16000, 3};
    lines = run("/m/mic.caf", 60, 2048);
    ASSERT_EQ(lines.size(), 4) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines[3].startsWith("Failed: ")) << lines[3].toStdString();
    EXPECT_EQ(events("remote"), QStringList(2, "remote 160"));

    // A file that cannot be opened: the header and the failure, and no preview is made.
    seen = {};
    languages.clear();
    lines = run("/m/missing.caf", 60, 2048);
    ASSERT_EQ(lines.size(), 2) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines[1].startsWith("Failed: ")) << lines[1].toStdString();
    EXPECT_TRUE(languages.empty());
}

// The built program on a two-track meeting of espeak-ng voices with a tiny live model installed.
class LiveTestProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        models.setUp();
        models.installLiveWhisper();
        meeting = testsupport::freshDir();
        toCaf(spoken(meeting, "first", "en-us", "Good morning, this is the live preview."), meeting + "/mic.caf");
        toCaf(spoken(meeting, "second", "de", "Guten Morgen."), meeting + "/remote.caf");
    }

    QStringList live(const QStringList& arguments)
    {
        return programReport(QStringList{"--live-test"} + arguments, "live-test.txt");
    }

    SpeechModels models;
    QString meeting;
};

const QRegularExpression scoreLine(QStringLiteral(R"(^Score (en-US|de-DE|es-ES): \d+ words, confidence (\d\.\d{3}|-)$)"));
const QRegularExpression timedLine(QStringLiteral(R"(^ *(\d+\.\d\d)- *\d+\.\d\d (mic|remote) .*$)"));

TEST_F(LiveTestProgram, PlaysAMeetingsTwoTracksAndReportsScoresAndSortedLines)
{
    const QString mic = meeting + "/mic.caf";
    QStringList lines = live({mic, "3", "2048", "auto"});
    ASSERT_GE(lines.size(), 5) << lines.join(u'\n').toStdString();
    ASSERT_TRUE(header.match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_EQ(header.match(lines[0]).captured(1), mic + " 3.0s in 2048-frame buffers, auto");
    EXPECT_EQ(lines[1], "Format: 16000 Hz, 1 ch, Float32, interleaved");
    EXPECT_EQ(lines[2], "Remote: 16000 Hz, 1 ch, Float32, interleaved");
    qsizetype at = 3;
    if (lines[at].startsWith("Detection: "))
        ++at;
    QStringList scored;
    for (; at < lines.size() && lines[at].startsWith("Score "); ++at) {
        EXPECT_TRUE(scoreLine.match(lines[at]).hasMatch()) << lines[at].toStdString();
        scored << scoreLine.match(lines[at]).captured(1);
    }
    // The three languages run side by side, or the one the detection kept.
    EXPECT_TRUE(scored == QStringList({"en-US", "de-DE", "es-ES"}) || scored.size() == 1) << scored.join(u' ').toStdString();
    ASSERT_LT(at, lines.size());
    EXPECT_TRUE(QRegularExpression("^Shown: (en-US|de-DE|es-ES)$").match(lines[at]).hasMatch()) << lines[at].toStdString();
    double last = 0;
    for (const QString& line : lines.mid(at + 1)) {
        const QRegularExpressionMatch timed = timedLine.match(line);
        ASSERT_TRUE(timed.hasMatch()) << "the model ran, so no note: " << line.toStdString();
        EXPECT_GE(timed.captured(1).toDouble(), last);
        last = timed.captured(1).toDouble();
    }

    // Another name plays that file alone, even with a remote.caf beside it.
    QFile::copy(mic, meeting + "/solo.caf");
    lines = live({meeting + "/solo.caf", "1", "4096", "de-DE"});
    ASSERT_GE(lines.size(), 4) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines[0].endsWith("/solo.caf 1.0s in 4096-frame buffers, de-DE")) << lines[0].toStdString();
    EXPECT_EQ(lines.filter(QRegularExpression("^Remote: |^Score (?!de-DE)| remote ")), QStringList{})
        << lines.join(u'\n').toStdString();
    EXPECT_EQ(models.connections(), 0) << "the model was there";
}

TEST_F(LiveTestProgram, NothingPlayedAMissingFileAndTheDefaults)
{
    const QString mic = meeting + "/mic.caf";
    // Seconds 0: the header, the formats, the scores and the language shown only.
    QStringList lines = live({mic, "0", "4294967296", "auto"});
    ASSERT_EQ(lines.size(), 7) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines[0].endsWith(mic + " 0.0s in 2048-frame buffers, auto")) << lines[0].toStdString();
    EXPECT_EQ(lines.mid(3), (QStringList{"Score en-US: 0 words, confidence -", "Score de-DE: 0 words, confidence -",
                                         "Score es-ES: 0 words, confidence -", "Shown: en-US"}));

    lines = live({meeting + "/missing.caf"});
    ASSERT_EQ(lines.size(), 2) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines[0].endsWith("/missing.caf 60.0s in 2048-frame buffers, en-US")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("Failed: ")) << lines[1].toStdString();

    // Unacceptable numbers take the defaults: the whole second plays in 2048-frame buffers.
    toCaf(spoken(meeting, "short", "en-us", "Yes."), meeting + "/short.caf");
    lines = live({meeting + "/short.caf", "inf", "-1"});
    ASSERT_GE(lines.size(), 4) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines[0].endsWith("/short.caf 60.0s in 2048-frame buffers, en-US")) << lines[0].toStdString();
    EXPECT_TRUE(scoreLine.match(lines[2]).hasMatch()) << lines[2].toStdString();
}

} // namespace
