// The live lanes with scripted modules: the module choice, the notes, failures of one lane, and the
// stop with its limit.
#include "nalto/live/live_transcriber.h"

#include "live_fixture.h"
#include "log_capture.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <set>

using namespace std::chrono_literals;
using platform::audio::AudioBuffer;
using platform::audio::AudioFormat;
using platform::audio::SampleType;

namespace {

const AudioFormat kSpeech{16000, 1, SampleType::Float32, false};

AudioBuffer silence(const AudioFormat& format, std::uint32_t frames)
{
    auto buffer = AudioBuffer::make(format, frames);
    buffer->setFrameLength(frames);
    return std::move(*buffer);
}

// An analyzer that turns every block into one final word at the block's place, and may be slow to
// finalise (until it is cancelled).
class ScriptedAnalyzer : public livetest::BlockAnalyzer {
public:
    ScriptedAnalyzer(ResultHandler results, bool slowFinish)
        : BlockAnalyzer([results](double start, double end, const std::vector<float>&) {
            AnalyzerResult result;
            result.start = start;
            result.end = end;
            result.runs = {TimedRun{start, end, QStringLiteral("word"), 0.8}};
            results(result);
        })
        , m_results(std::move(results))
        , m_slowFinish(slowFinish)
    {
    }

    brisko::Status<TranscriptionError> finalizeAndFinishThroughEndOfInput(std::stop_token stop) override
    {
        if (!m_slowFinish)
            return {};
        std::mutex lock;
        std::condition_variable_any wake;
        std::unique_lock guard(lock);
        wake.wait_for(guard, stop, 30s, [] { return false; });
        AnalyzerResult late;
        late.runs = {TimedRun{0.0, 1.0, QStringLiteral("late"), 0.8}};
        m_results(late);
        return brisko::fail(TranscriptionError(
            platform::speech::Error{platform::speech::Error::Kind::cancelled, "The transcription was cancelled."}));
    }

private:
    ResultHandler m_results;
    bool m_slowFinish;
};

class ScriptedModules : public livetest::ScriptedLocales {
public:
    ScriptedModules() { speech = {QStringLiteral("en-US")}; }

    bool slowFinish = false;
    std::mutex lock;
    std::vector<AnalyzerModule> made; // under lock

    brisko::Result<std::unique_ptr<SpeechAnalyzer>, TranscriptionError>
    makeAnalyzer(const AnalyzerModule& module, SpeechAnalyzer::ResultHandler results) override
    {
        {
            std::lock_guard guard(lock);
            made.push_back(module);
        }
        return std::unique_ptr<SpeechAnalyzer>(std::make_unique<ScriptedAnalyzer>(std::move(results), slowFinish));
    }
};

class LiveTranscriberTest : public ::testing::Test {
protected:
    LiveEngine engine(bool installed = true)
    {
        return {modules, [installed](const SpeechModule&) { return installed; }, {}};
    }

    // Stops while the main thread serves the lanes' changes.
    void stop(LiveTranscriber& transcriber)
    {
        std::shared_future<void> stopped = transcriber.stop();
        ASSERT_TRUE(QTest::qWaitFor([&] { return stopped.wait_for(0s) == std::future_status::ready; }, 20000));
    }

    void feedSeconds(LiveTranscriber& transcriber, AudioTrack track, int buffers, const AudioFormat& format = kSpeech)
    {
        for (int i = 0; i < buffers; ++i)
            transcriber.consume(silence(format, std::uint32_t(format.sampleRate / 10)), track);
    }

    std::shared_ptr<ScriptedModules> modules = std::make_shared<ScriptedModules>();
    LiveTranscript transcript{TranscriptionLocale::enUS, std::make_shared<LiveDictionary>(nullptr)};
};

TEST_F(LiveTranscriberTest, PrefersTheSpeechTranscriberOverDictation)
{
    struct Case {
        std::set<QString> speech;
        std::set<QString> dictation;
        std::optional<AnalyzerModuleKind> kind;
    };
    for (const Case& c : {Case{{"en-US"}, {"en-US"}, AnalyzerModuleKind::speech},
                          Case{{}, {"en-US"}, AnalyzerModuleKind::dictation}, Case{{"de-DE"}, {}, std::nullopt}}) {
        ScriptedModules scripted;
        scripted.speech = c.speech;
        scripted.dictation = c.dictation;
        const std::optional<AnalyzerModule> module = LiveModule::make(scripted, Locale(QStringLiteral("en-US")));
        ASSERT_EQ(module.has_value(), c.kind.has_value());
        if (module) {
            EXPECT_EQ(module->kind, *c.kind);
            EXPECT_TRUE(module->languageEvidence);
        }
    }
}

TEST_F(LiveTranscriberTest, WithoutAModuleOrItsModelBothFeedsCloseAndOneNoteIsSet)
{
    struct Case {
        bool hasModule;
        bool installed;
        QString note;
    };
    for (const Case& c : {Case{false, true, LiveTranscriber::noModelNote()},
                          Case{true, false, LiveTranscriber::notInstalledNote()}}) {
        modules->speech = c.hasModule ? std::set<QString>{QStringLiteral("en-US")} : std::set<QString>{};
        LiveTranscript here{TranscriptionLocale::enUS, std::make_shared<LiveDictionary>(nullptr)};
        QSignalSpy notes(&here, &LiveTranscript::noteChanged);
        LiveTranscriber transcriber(Locale(QStringLiteral("en-US")), &here, engine(c.installed));
        transcriber.start();
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return transcriber.feed(AudioTrack::Mic).closed && transcriber.feed(AudioTrack::Remote).closed;
        }, 10000));
        feedSeconds(transcriber, AudioTrack::Mic, 5);
        EXPECT_EQ(transcriber.feed(AudioTrack::Mic).queued, 0u);
        stop(transcriber);
        EXPECT_EQ(here.note(), c.note);
        EXPECT_EQ(notes.count(), 1);
    }
    EXPECT_EQ(LiveTranscriber::notInstalledNote(),
              QStringLiteral("The live preview is off for this call: the speech model isn't on this computer yet. "
                             "Nalto downloads it after the call, for the next one."));
}

TEST_F(LiveTranscriberTest, AMissingModelsNotePromisesTheDownloadOnlyWhileOneCanStillHappen)
{
    const QString unreachable = QStringLiteral(
        "The live speech model (148 MB) could not be downloaded because its server can't be reached. Check that this "
        "computer is connected to the internet.");
    struct Case {
        const char* what;
        std::optional<QString> failure;
        QString note;
    };
    const Case cases[] = {
        {"no download failed", std::nullopt,
         QStringLiteral("The live preview is off for this call: the speech model isn't on this computer yet. "
                        "Nalto downloads it after the call, for the next one.")},
        {"its download failed", unreachable,
         QStringLiteral("The live preview is off for this call. ") + unreachable
             + QStringLiteral(" You can try again in Settings → Transcription.")},
        {"a failure without a final stop", QStringLiteral("The model isn't installed"),
         QStringLiteral("The live preview is off for this call. The model isn't installed. You can try again in "
                        "Settings → Transcription.")},
    };
    modules->speech = {QStringLiteral("en-US")};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LiveTranscript here{TranscriptionLocale::enUS, std::make_shared<LiveDictionary>(nullptr)};
        LiveEngine missing = engine(false);
        std::atomic<bool> askedElsewhere = false;
        missing.downloadFailure = [&] {
            askedElsewhere = QThread::currentThread() != here.thread();
            return c.failure;
        };
        LiveTranscriber transcriber(Locale(QStringLiteral("en-US")), &here, missing);
        transcriber.start();
        stop(transcriber);
        EXPECT_EQ(here.note(), c.note);
        EXPECT_EQ(LiveTranscriber::notInstalledNote(c.failure), c.note);
        EXPECT_FALSE(askedElsewhere) << "the download's state is read on the transcript's thread";
    }
}

TEST_F(LiveTranscriberTest, ALaneThatNeverGetsAudioEndsQuietlyAtTheStop)
{
    LogCapture log;
    LiveTranscriber transcriber(Locale(QStringLiteral("en-US")), &transcript, engine());
    transcriber.start();
    stop(transcriber);
    EXPECT_EQ(log.count(QStringLiteral("Live mic stopped; 0.0 s of audio dropped")), 1);
    EXPECT_EQ(log.count(QStringLiteral("Live remote stopped; 0.0 s of audio dropped")), 1);
    EXPECT_FALSE(transcript.note());
    EXPECT_TRUE(modules->made.empty());
}

TEST_F(LiveTranscriberTest, ALaneWithoutAnAudioFormatFailsWhileTheOtherTranscribes)
{
    LogCapture log;
    LiveEngine withFormats = engine();
    withFormats.audioFormat = [](const AnalyzerModule&, const AudioFormat& format) -> std::optional<AudioFormat> {
        if (format.sampleRate == 44100)
            return std::nullopt;
        return kSpeech;
    };
    LiveTranscriber transcriber(Locale(QStringLiteral("en-US")), &transcript, withFormats);
    transcriber.start();
    feedSeconds(transcriber, AudioTrack::Remote, 3, {44100, 2, SampleType::Float32, true});
    feedSeconds(transcriber, AudioTrack::Mic, 3, {48000, 1, SampleType::Float32, false});
    ASSERT_TRUE(QTest::qWaitFor([&] { return transcriber.feed(AudioTrack::Remote).closed; }, 10000));
    stop(transcriber);

    const QString description = QStringLiteral("the speech engine accepts no audio format for this track");
    EXPECT_EQ(log.count(QStringLiteral("Live remote failed: ") + description), 1);
    EXPECT_EQ(transcript.note(), QStringLiteral("The live preview stopped: ") + description +
                                     QStringLiteral(". The recording continues."));
    ASSERT_FALSE(transcript.finished().empty());
    for (const LiveTranscript::Line& line : transcript.finished())
        EXPECT_EQ(line.track, AudioTrack::Mic);
    EXPECT_GT(transcriber.tally(AudioTrack::Mic).words, 0);
    EXPECT_EQ(transcriber.tally(AudioTrack::Remote).words, 0);
}

TEST_F(LiveTranscriberTest, AFailureLeavesAnEarlierNoteAsItWas)
{
    transcript.setNote(QStringLiteral("Earlier."));
    LiveEngine noFormat = engine();
    noFormat.audioFormat = [](const AnalyzerModule&, const AudioFormat&) { return std::optional<AudioFormat>(); };
    LiveTranscriber transcriber(Locale(QStringLiteral("en-US")), &transcript, noFormat);
    transcriber.start();
    feedSeconds(transcriber, AudioTrack::Mic, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return transcriber.feed(AudioTrack::Mic).closed; }, 10000));
    stop(transcriber);
    EXPECT_EQ(transcript.note(), QStringLiteral("Earlier."));
}

TEST_F(LiveTranscriberTest, AStopPastTheLimitCancelsAndNoMoreFinalsArrive)
{
    LogCapture log;
    modules->slowFinish = true;
    LiveTranscriber transcriber(Locale(QStringLiteral("en-US")), &transcript, engine());
    transcriber.start();
    feedSeconds(transcriber, AudioTrack::Mic, 5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return transcript.finished().size() == 5; }, 10000));
    const auto began = std::chrono::steady_clock::now();
    stop(transcriber);
    EXPECT_GE(std::chrono::steady_clock::now() - began, 3s);
    QCoreApplication::processEvents();
    EXPECT_EQ(transcript.finished().size(), 5u);
    EXPECT_EQ(log.count(QStringLiteral("Live mic: last words not finished within the limit; cancelling")), 1);
    EXPECT_EQ(log.count(QStringLiteral("Live mic stopped; 0.0 s of audio dropped")), 1);
    EXPECT_FALSE(transcript.note());
}

TEST_F(LiveTranscriberTest, ATranscriberNeverStartedStopsSilently)
{
    LogCapture log;
    LiveTranscriber transcriber(Locale(QStringLiteral("en-US")), &transcript, engine());
    feedSeconds(transcriber, AudioTrack::Mic, 2);
    stop(transcriber);
    EXPECT_TRUE(log.messages().isEmpty());
}

} // namespace
