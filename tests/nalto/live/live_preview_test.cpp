// The live preview over real lanes whose recognition is scripted per language: which languages run,
// the detector's decision at 40 words or 180 s of audio, its summary and its log, the switch of the
// transcript on show, and the stop.
#include "nalto/live/live_preview.h"

#include "live_fixture.h"
#include "log_capture.h"
#include "queued_work.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>

using namespace std::chrono_literals;
using platform::audio::AudioBuffer;
using platform::audio::AudioFormat;
using platform::audio::SampleType;

namespace {

const AudioFormat kSpeech{16000, 1, SampleType::Float32, false};

// How a scripted language hears speech: every block that is not silent gives this many words.
struct Voice {
    int words = 0;
    std::optional<double> confidence;
    std::optional<double> languageProbability; // how sure the engine is that the speech is in this language
};

// Each block of audio that is not silent becomes one final result of the language's words.
livetest::BlockAnalyzer::Block speaking(SpeechAnalyzer::ResultHandler results, Voice voice)
{
    return [results = std::move(results), voice](double start, double end, const std::vector<float>& samples) {
        if (samples.empty() || samples.front() == 0.0f || voice.words == 0)
            return;
        QStringList words;
        for (int i = 0; i < voice.words; ++i)
            words << QStringLiteral("word");
        AnalyzerResult result;
        result.start = start;
        result.end = end;
        result.runs = {TimedRun{start, end, words.join(' '), voice.confidence}};
        result.languageProbability = voice.languageProbability;
        results(result);
    };
}

// Each language speaks with its voice; a locale without one has no module.
class ScriptedModules : public livetest::ScriptedLocales {
public:
    std::map<QString, Voice> voices; // by locale identifier

    brisko::Result<std::unique_ptr<SpeechAnalyzer>, TranscriptionError>
    makeAnalyzer(const AnalyzerModule& module, SpeechAnalyzer::ResultHandler results) override
    {
        return std::unique_ptr<SpeechAnalyzer>(
            std::make_unique<livetest::BlockAnalyzer>(speaking(std::move(results), voices.at(module.locale.identifier()))));
    }
};

// A real transcriber whose calls from the preview are counted.
class Observed : public LiveLanguage {
public:
    Observed(Locale locale, LiveTranscript* transcript, LiveEngine engine)
        : locale(locale.identifier())
        , m_inner(std::move(locale), transcript, std::move(engine))
    {
    }
    void start() override { m_inner.start(); }
    std::shared_future<void> stop() override
    {
        ++stops;
        return m_inner.stop();
    }
    WhisperTranscriber::ProbeTally::Counts tally(AudioTrack track) const override { return m_inner.tally(track); }
    void consume(const AudioBuffer& buffer, AudioTrack track) override
    {
        ++buffers;
        m_inner.consume(buffer, track);
    }
    void gap(uint64_t frames, const AudioFormat& format, AudioTrack track) override { m_inner.gap(frames, format, track); }
    void finish(AudioTrack track) override { m_inner.finish(track); }
    LiveFeed::Reading feed(AudioTrack track) const { return m_inner.feed(track); }

    const QString locale;
    std::atomic<int> buffers = 0;
    std::atomic<int> stops = 0;

private:
    LiveTranscriber m_inner;
};

// The detector's clock moves only when the test ticks it.
class TickedClock : public DetectorClock {
public:
    bool sleep(std::chrono::steady_clock::duration interval, std::stop_token stop) override
    {
        std::unique_lock guard(m_lock);
        EXPECT_EQ(interval, std::chrono::steady_clock::duration(2s));
        ++m_sleeps;
        const int until = m_ticks + 1;
        return m_wake.wait(guard, stop, [&] { return m_ticks >= until; });
    }
    void tick()
    {
        std::lock_guard guard(m_lock);
        ++m_ticks;
        m_wake.notify_all();
    }
    int sleeps() const
    {
        std::lock_guard guard(m_lock);
        return m_sleeps;
    }

private:
    mutable std::mutex m_lock;
    std::condition_variable_any m_wake;
    int m_sleeps = 0;
    int m_ticks = 0;
};


class LivePreviewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        modules->voices = {{QStringLiteral("en-US"), Voice{1, 0.5, std::nullopt}},
                           {QStringLiteral("de-DE"), Voice{4, 0.8, std::nullopt}},
                           {QStringLiteral("fr-FR"), Voice{2, std::nullopt, std::nullopt}}};
        for (const auto& [id, voice] : modules->voices)
            modules->speech.insert(id);
    }

    std::shared_ptr<LivePreview> make(TranscriptionLocale usual, std::vector<TranscriptionLocale> candidates)
    {
        LivePreview::Inputs inputs;
        inputs.usual = usual;
        inputs.candidates = std::move(candidates);
        inputs.languages = {TranscriptionLocale::enUS, TranscriptionLocale::deDE, TranscriptionLocale::frFR};
        inputs.ownNames = {QStringLiteral("Dana Lee")};
        inputs.dictionary = std::make_shared<LiveDictionary>(nullptr);
        LivePreview::Environment environment;
        environment.makeLanguage = [this](const Locale& locale, LiveTranscript* transcript) {
            auto made = std::make_shared<Observed>(
                locale, transcript, LiveEngine{modules, [](const SpeechModule&) { return true; }, {}});
            languages.push_back(made);
            return made;
        };
        environment.region = QStringLiteral("US");
        environment.clock = clock;
        return LivePreview::make(std::move(inputs), std::move(environment));
    }

    std::shared_ptr<Observed> language(const QString& id)
    {
        for (const auto& made : languages)
            if (made->locale == id)
                return made;
        return nullptr;
    }

    // `seconds` one-second blocks of speech (or silence) on a track, each once the preview has passed
    // the one before on, as capture delivers them in the time they last.
    static void feed(LivePreview& preview, AudioTrack track, int seconds, bool speech = true)
    {
        std::vector<float> samples(16000, speech ? 0.25f : 0.0f);
        const AudioBuffer::Plane plane{samples.data(), std::uint32_t(samples.size() * sizeof(float))};
        for (int i = 0; i < seconds; ++i) {
            const double before = preview.clock(track);
            preview.consume(*AudioBuffer::borrow(kSpeech, &plane, 1, 16000), track);
            ASSERT_TRUE(QTest::qWaitFor([&] { return preview.clock(track) >= before + 1.0; }, 10000));
        }
    }

    // Waits until the lanes' tallies show these word counts, in the order of the running languages.
    static void waitForWords(LivePreview& preview, const std::vector<qint64>& words)
    {
        auto counts = [&] {
            std::vector<qint64> now;
            for (const LanguageDetector::Score& score : preview.scores())
                now.push_back(score.words);
            return now;
        };
        EXPECT_TRUE(QTest::qWaitFor([&] { return counts() == words; }, 10000))
            << "words now: " << ::testing::PrintToString(counts());
    }

    // One look of the detector: it wakes, and either goes back to sleep or decides.
    void poll(LivePreview& preview)
    {
        const int asleep = clock->sleeps();
        ASSERT_TRUE(QTest::qWaitFor([&] { return clock->sleeps() == asleep; }, 5000));
        clock->tick();
        ASSERT_TRUE(QTest::qWaitFor([&] { return clock->sleeps() == asleep + 1 || preview.detected(); }, 10000));
    }

    void stop(LivePreview& preview)
    {
        std::shared_future<void> stopped = preview.stop();
        ASSERT_TRUE(QTest::qWaitFor([&] { return stopped.wait_for(0s) == std::future_status::ready; }, 20000));
    }

    std::shared_ptr<ScriptedModules> modules = std::make_shared<ScriptedModules>();
    std::shared_ptr<TickedClock> clock = std::make_shared<TickedClock>();
    std::vector<std::shared_ptr<Observed>> languages;
};

TEST_F(LivePreviewTest, OneLanguageRunsWithoutADetector)
{
    using enum TranscriptionLocale;
    struct Case {
        const char* what;
        TranscriptionLocale usual;
        std::vector<TranscriptionLocale> candidates;
    };
    for (const Case& c : {Case{"a meeting in German", deDE, {}},
                          Case{"auto with one enabled language", enUS, {enUS}},
                          Case{"auto without the usual language among the candidates", enUS, {deDE, frFR}}}) {
        SCOPED_TRACE(c.what);
        languages.clear();
        LogCapture log;
        auto preview = make(c.usual, c.candidates);
        EXPECT_EQ(preview->running(), std::vector{c.usual});
        EXPECT_FALSE(preview->state().detecting());
        EXPECT_EQ(preview->state().transcript()->locale(), c.usual);
        preview->start();
        feed(*preview, AudioTrack::Mic, 10); // 40 words in German, 10 in English
        waitForWords(*preview, {c.usual == deDE ? 40 : 10});
        stop(*preview);
        EXPECT_EQ(clock->sleeps(), 0) << "no detector ran";
        EXPECT_FALSE(preview->detected());
        for (const QString& line : log.messages())
            EXPECT_FALSE(line.startsWith(QStringLiteral("Live language detection"))) << line.toStdString();
    }
}

TEST_F(LivePreviewTest, ThePollAfterALanguageHasFortyWordsOnBothTracksDecidesAndSwitchesTheTranscript)
{
    using enum TranscriptionLocale;
    LogCapture log;
    auto preview = make(enUS, {enUS, deDE, frFR});
    LivePreviewState& state = preview->state();
    ASSERT_EQ(preview->running(), (std::vector{enUS, deDE, frFR}));
    EXPECT_TRUE(state.detecting());
    EXPECT_EQ(state.transcript()->locale(), enUS);
    QSignalSpy shown(&state, &LivePreviewState::transcriptChanged);
    QSignalSpy detecting(&state, &LivePreviewState::detectingChanged);
    preview->start();

    // German hears 4 words a second: 36 after 5 s of the mic and 4 of the remote side.
    feed(*preview, AudioTrack::Mic, 5);
    feed(*preview, AudioTrack::Remote, 4);
    waitForWords(*preview, {9, 36, 18});
    poll(*preview);
    EXPECT_FALSE(preview->detected());
    EXPECT_EQ(preview->running().size(), 3u);

    feed(*preview, AudioTrack::Remote, 1);
    waitForWords(*preview, {10, 40, 20});
    poll(*preview);
    const QString summary = QStringLiteral("after 5 s: en-US 10w 0.50, de-DE 40w 0.80, fr-FR 20w - \u2192 de-DE");
    EXPECT_EQ(preview->detected(), summary);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state.detecting(); }, 10000));
    EXPECT_EQ(state.transcript()->locale(), deDE);
    EXPECT_EQ(shown.count(), 1);
    EXPECT_EQ(detecting.count(), 1);
    EXPECT_EQ(preview->running(), std::vector{deDE});
    ASSERT_TRUE(QTest::qWaitFor([&] { return language("en-US")->stops == 1 && language("fr-FR")->stops == 1; }, 10000));
    EXPECT_EQ(language("de-DE")->stops, 0);
    EXPECT_EQ(log.count(QStringLiteral("Live language detection ") + summary), 1);
    EXPECT_EQ(log.count(QStringLiteral("Live preview in de-DE")), 1);

    // From now on capture reaches German alone, and the detector is done.
    const int englishBuffers = language("en-US")->buffers;
    feed(*preview, AudioTrack::Mic, 2);
    EXPECT_EQ(language("en-US")->buffers, englishBuffers);
    EXPECT_EQ(language("de-DE")->buffers, 12);
    stop(*preview);
    EXPECT_EQ(language("de-DE")->stops, 1);
    EXPECT_EQ(language("en-US")->stops, 1);
}

TEST_F(LivePreviewTest, AfterThreeMinutesOfAudioWithTooFewWordsTheUsualLanguageStaysAndNobodyIsTold)
{
    using enum TranscriptionLocale;
    LogCapture log;
    auto preview = make(enUS, {enUS, deDE, frFR});
    LivePreviewState& state = preview->state();
    QSignalSpy shown(&state, &LivePreviewState::transcriptChanged);
    QSignalSpy detecting(&state, &LivePreviewState::detectingChanged);
    LiveTranscript* english = state.transcript();
    preview->start();

    feed(*preview, AudioTrack::Remote, 2);
    waitForWords(*preview, {2, 8, 4});
    feed(*preview, AudioTrack::Remote, 177, false);
    feed(*preview, AudioTrack::Mic, 30, false);
    EXPECT_DOUBLE_EQ(preview->clock(AudioTrack::Remote), 179.0);
    EXPECT_DOUBLE_EQ(preview->clock(AudioTrack::Mic), 30.0);
    poll(*preview);
    EXPECT_FALSE(preview->detected());

    feed(*preview, AudioTrack::Remote, 1, false);
    poll(*preview);
    const QString summary = QStringLiteral("after 180 s: en-US 2w 0.50, de-DE 8w 0.80, fr-FR 4w - \u2192 en-US");
    EXPECT_EQ(preview->detected(), summary);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state.detecting(); }, 10000));
    EXPECT_EQ(state.transcript(), english);
    EXPECT_EQ(shown.count(), 0);
    EXPECT_EQ(detecting.count(), 1);
    EXPECT_EQ(preview->running(), std::vector{enUS});
    ASSERT_TRUE(QTest::qWaitFor([&] { return language("de-DE")->stops == 1 && language("fr-FR")->stops == 1; }, 10000));
    EXPECT_EQ(log.count(QStringLiteral("Live language detection ") + summary), 1);
    EXPECT_EQ(log.count(QStringLiteral("Live preview in en-US")), 1);
    stop(*preview);
}

TEST_F(LivePreviewTest, TheDecisionWeighsEachLanguagesConfidenceByHowSureTheEngineWasOfTheLanguage)
{
    using enum TranscriptionLocale;
    // English is transcribed confidently, but the engine hardly believes the speech is English.
    modules->voices = {{QStringLiteral("en-US"), Voice{4, 0.9, 0.2}}, {QStringLiteral("de-DE"), Voice{4, 0.8, 0.95}}};
    auto preview = make(enUS, {enUS, deDE});
    preview->start();
    feed(*preview, AudioTrack::Remote, 10);
    waitForWords(*preview, {40, 40});
    poll(*preview);
    EXPECT_EQ(preview->detected(), QStringLiteral("after 10 s: en-US 40w 0.18, de-DE 40w 0.76 \u2192 de-DE"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !preview->state().detecting(); }, 10000));
    EXPECT_EQ(preview->state().transcript()->locale(), deDE);
    stop(*preview);
}

TEST_F(LivePreviewTest, ABufferWithoutASampleRateReachesNoLanguageAndNotTheClockAndAGapComesBeforeTheNextBuffer)
{
    using enum TranscriptionLocale;
    auto preview = make(enUS, {enUS, deDE, frFR});
    std::vector<float> samples(160, 0.25f);
    const AudioBuffer::Plane plane{samples.data(), std::uint32_t(samples.size() * sizeof(float))};
    preview->consume(*AudioBuffer::borrow({0, 1, SampleType::Float32, false}, &plane, 1, 160), AudioTrack::Mic);
    preview->consume(*AudioBuffer::borrow(kSpeech, &plane, 1, 160), AudioTrack::Mic);
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview->clock(AudioTrack::Mic) > 0; }, 10000));
    EXPECT_DOUBLE_EQ(preview->clock(AudioTrack::Mic), 0.01);
    for (const auto& made : languages)
        EXPECT_EQ(made->buffers, 1) << made->locale.toStdString();
    // Capture missed 50 ms: the languages hear of it with the buffer that follows.
    preview->gap(800, kSpeech, AudioTrack::Mic);
    preview->consume(*AudioBuffer::borrow(kSpeech, &plane, 1, 160), AudioTrack::Mic);
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview->clock(AudioTrack::Mic) > 0.01; }, 10000));
    EXPECT_DOUBLE_EQ(preview->clock(AudioTrack::Mic), 0.07);
    for (const auto& made : languages) {
        EXPECT_EQ(made->buffers, 2) << made->locale.toStdString();
        EXPECT_DOUBLE_EQ(made->feed(AudioTrack::Mic).clock, 0.07) << made->locale.toStdString();
    }
    EXPECT_EQ(preview->clock(AudioTrack::Remote), 0.0);
    stop(*preview);
}

TEST_F(LivePreviewTest, AStopBeforeTheDecisionChoosesNothingAndALaterUseChangesNothing)
{
    using enum TranscriptionLocale;
    LogCapture log;
    auto preview = make(enUS, {enUS, deDE, frFR});
    LivePreviewState& state = preview->state();
    QSignalSpy shown(&state, &LivePreviewState::transcriptChanged);
    QSignalSpy detecting(&state, &LivePreviewState::detectingChanged);
    preview->start();
    feed(*preview, AudioTrack::Mic, 10); // German has 40 words, but no poll has come yet
    waitForWords(*preview, {10, 40, 20});
    ASSERT_TRUE(QTest::qWaitFor([&] { return clock->sleeps() == 1; }, 5000));
    stop(*preview);
    EXPECT_FALSE(preview->detected());
    for (const auto& made : languages)
        EXPECT_EQ(made->stops, 1) << made->locale.toStdString();

    preview->use(deDE);
    ASSERT_TRUE(testsupport::runQueuedWork()); // what the use queued for the state has run
    EXPECT_EQ(preview->running(), (std::vector{enUS, deDE, frFR}));
    EXPECT_TRUE(state.detecting());
    EXPECT_EQ(state.transcript()->locale(), enUS);
    EXPECT_EQ(shown.count(), 0);
    EXPECT_EQ(detecting.count(), 0);
    for (const auto& made : languages)
        EXPECT_EQ(made->stops, 1) << made->locale.toStdString();
    for (const QString& line : log.messages()) {
        EXPECT_FALSE(line.startsWith(QStringLiteral("Live language detection"))) << line.toStdString();
        EXPECT_FALSE(line.startsWith(QStringLiteral("Live preview in"))) << line.toStdString();
    }
}

TEST_F(LivePreviewTest, ALanguageWithoutAnEngineLocaleDoesNotRun)
{
    using enum TranscriptionLocale;
    auto preview = make(enUS, {enUS, automatic, deDE});
    EXPECT_EQ(preview->running(), (std::vector{enUS, deDE}));
    EXPECT_TRUE(preview->state().detecting());
    EXPECT_EQ(preview->usualLocale(), Locale(QStringLiteral("en-US")));
    stop(*preview);
}

} // namespace
