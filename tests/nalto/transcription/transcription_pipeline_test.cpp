// The post-call run with scripted engines and diarizers over real audio files: which engine serves
// which track, the fallback from Parakeet, the steps measured, diarization, the language, the order
// of the turns, and missing recordings.
#include "nalto/transcription/transcription_pipeline.h"

#include "log_capture.h"
#include "sound_file_writer.h"
#include "test_env.h"

#include <QDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>

namespace {

using brisko::diagnostics::ActivityLabel;
using brisko::diagnostics::MetricStep;
using brisko::diagnostics::StepLog;

RawSegment segment(double start, double end, const QString& text, std::optional<double> confidence = 0.9)
{
    RawSegment made;
    made.start = start;
    made.end = end;
    made.text = text;
    made.confidence = confidence;
    return made;
}

// An engine that answers each file with what the test scripted for it (no segments when nothing was
// scripted) and records every call with the locale it was asked for.
class ScriptedTranscriber : public Transcriber {
public:
    using Answer = brisko::Result<std::vector<RawSegment>, TranscriptionError>;

    void script(const QString& path, Answer answer)
    {
        std::lock_guard lock(m_lock);
        m_answers.insert_or_assign(path, std::move(answer));
    }
    // "<file name> <locale>" of each call, in order.
    QStringList calls() const
    {
        std::lock_guard lock(m_lock);
        return m_calls;
    }

    Answer transcribe(const QString& path, const Locale& locale, std::stop_token) override
    {
        std::lock_guard lock(m_lock);
        m_calls << QFileInfo(path).fileName() + QLatin1Char(' ') + locale.identifier();
        const auto found = m_answers.find(path);
        return found == m_answers.end() ? Answer(std::vector<RawSegment>{}) : found->second;
    }
    // The file names of each call that handed over several files in one call, joined by spaces.
    QStringList eaches() const
    {
        std::lock_guard lock(m_lock);
        return m_eaches;
    }

    Each transcribeEach(const std::vector<QString>& paths, const Locale& locale, std::stop_token stop) override
    {
        {
            std::lock_guard lock(m_lock);
            QStringList names;
            for (const QString& path : paths)
                names << QFileInfo(path).fileName();
            m_eaches << names.join(QLatin1Char(' '));
        }
        return Transcriber::transcribeEach(paths, locale, std::move(stop));
    }

private:
    mutable std::mutex m_lock;
    std::map<QString, Answer> m_answers;
    QStringList m_calls;
    QStringList m_eaches;
};

// A diarizer that answers with scripted turns (or a failure) and notes what the activity label read
// while it ran.
class ScriptedDiarizer : public Diarizer {
public:
    brisko::Result<std::vector<SpeakerTurn>, DiarizationError> answer = std::vector<SpeakerTurn>{};
    std::shared_ptr<ActivityLabel> activity;
    QStringList calls;
    QString activityDuringCall;

    brisko::Result<std::vector<SpeakerTurn>, DiarizationError> diarize(const QString& path, std::stop_token) override
    {
        calls << QFileInfo(path).fileName();
        if (activity)
            activityDuringCall = activity->value();
        return answer;
    }
};

std::vector<QString> stepNames(const StepLog& log)
{
    std::vector<QString> names;
    for (const MetricStep& step : log.recorded())
        names.push_back(step.step);
    return names;
}

std::optional<MetricStep> recordedStep(const StepLog& log, const QString& name)
{
    for (const MetricStep& step : log.recorded()) {
        if (step.step == name)
            return step;
    }
    return std::nullopt;
}

// Two real track files (a second of quiet noise each) and a pipeline whose every outside part is
// scripted: `whisper`, the Parakeet transcribers it makes, readiness, preparation, detection, region and
// the speech module's locales.
class TranscriptionPipelineTest : public ::testing::Test {
protected:
    // Also called at the start of each case of a table: everything starts afresh.
    void SetUp() override
    {
        pipeline = TranscriptionPipeline{};
        whisper = std::make_shared<ScriptedTranscriber>();
        parakeetMic = std::make_shared<ScriptedTranscriber>();
        parakeetRemote = std::make_shared<ScriptedTranscriber>();
        steps = std::make_shared<StepLog>();
        ready = false;
        readinessAsked = 0;
        preparations = 0;
        loaders.clear();
        parakeetMade.clear();
        detections.clear();
        detected = TranscriptionLocale::enUS;
        region.reset();
        speechServes = true;

        const QDir dir(testsupport::freshDir(QStringLiteral("meeting")));
        mic = dir.filePath(QStringLiteral("mic.wav"));
        remote = dir.filePath(QStringLiteral("remote.wav"));
        transcriptiontest::writeSpeechWav(mic, std::vector<float>(16000, 0.01f));
        transcriptiontest::writeSpeechWav(remote, std::vector<float>(16000, 0.01f));

        pipeline.whisper = whisper;
        pipeline.parakeetReady = [this] {
            ++readinessAsked;
            return ready.load();
        };
        pipeline.prepareParakeet = [this] { ++preparations; };
        pipeline.makeLoader = [this] {
            auto loader = std::make_shared<ParakeetModels::Loader>(
                ParakeetModels::Source{}, [](const std::string&) -> brisko::Result<platform::speech::ParakeetModel, platform::speech::Error> {
                    return brisko::fail(platform::speech::Error{platform::speech::Error::Kind::failed, "not loaded in tests"});
                });
            loaders.push_back(loader);
            return loader;
        };
        pipeline.makeParakeet = [this](std::shared_ptr<ParakeetModels::Loader> loader, bool splitAtPauses) {
            parakeetMade.push_back({loader.get(), splitAtPauses});
            return splitAtPauses ? parakeetMic : parakeetRemote;
        };
        pipeline.detectLanguage = [this](const QString& r, const QString& m, const std::vector<TranscriptionLocale>& c,
                                         std::stop_token) {
            detections.push_back({r, m, c});
            return detected;
        };
        pipeline.region = [this] { return region; };
        pipeline.speechServes = [this](const Locale&) { return speechServes; };
        pipeline.languages = {TranscriptionLocale::enUS, TranscriptionLocale::deDE};
        pipeline.steps = steps;
    }

    TranscriptionPipeline::Output runOk(TranscriptionLocale language)
    {
        auto output = pipeline.run(mic, remote, language);
        EXPECT_TRUE(output.ok()) << (output.ok() ? std::string() : output.error().description().toStdString());
        return output.ok() ? std::move(output).value() : TranscriptionPipeline::Output{};
    }

    struct Detection {
        QString remote;
        QString mic;
        std::vector<TranscriptionLocale> candidates;
    };

    QString mic;
    QString remote;
    TranscriptionPipeline pipeline;
    std::shared_ptr<ScriptedTranscriber> whisper;
    std::shared_ptr<ScriptedTranscriber> parakeetMic;
    std::shared_ptr<ScriptedTranscriber> parakeetRemote;
    std::shared_ptr<StepLog> steps;
    std::atomic<bool> ready = false;
    std::atomic<int> readinessAsked = 0;
    std::atomic<int> preparations = 0;
    std::vector<std::shared_ptr<ParakeetModels::Loader>> loaders;
    std::vector<std::pair<const ParakeetModels::Loader*, bool>> parakeetMade;
    std::vector<Detection> detections;
    TranscriptionLocale detected = TranscriptionLocale::enUS;
    std::optional<QString> region;
    bool speechServes = true;
};

TEST_F(TranscriptionPipelineTest, ChoosesTheEngineOfEachTrackByLanguageAndReadiness)
{
    struct Case {
        const char* name;
        TranscriptionLocale language;
        bool ready;
        bool forced;
        bool speechServes;
        bool parakeet;                    // both tracks on the Parakeet transcribers
        int preparations;
        std::optional<QString> label;     // of the "transcription" step
    };
    const Case cases[] = {
        {"English, models ready", TranscriptionLocale::enUS, true, false, true, true, 0, QStringLiteral("parakeet")},
        {"English, models missing", TranscriptionLocale::enUS, false, false, true, false, 1, QStringLiteral("speech")},
        {"English, missing, no speech module", TranscriptionLocale::enUS, false, false, false, false, 1,
         QStringLiteral("dictation")},
        {"German, models ready", TranscriptionLocale::deDE, true, false, true, false, 0, QStringLiteral("speech")},
        {"a forced engine", TranscriptionLocale::enUS, true, true, true, false, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        auto forced = std::make_shared<ScriptedTranscriber>();
        if (c.forced)
            pipeline.transcriber = forced;
        ready = c.ready;
        speechServes = c.speechServes;
        const QString locale = c.language == TranscriptionLocale::enUS ? QStringLiteral("en-US") : QStringLiteral("de-DE");
        const QStringList both{"mic.wav " + locale, "remote.wav " + locale};

        const TranscriptionPipeline::Output output = runOk(c.language);

        EXPECT_EQ(output.locale, c.language);
        EXPECT_EQ(preparations, c.preparations);
        if (c.forced) {
            EXPECT_EQ(forced->calls(), both);
            EXPECT_EQ(readinessAsked, 0);
        }
        // One engine on both tracks gets both files in one call; Parakeet's tracks go one by one.
        const QStringList together{"mic.wav remote.wav"};
        EXPECT_EQ(forced->eaches(), c.forced ? together : QStringList{});
        EXPECT_EQ(whisper->eaches(), c.forced || c.parakeet ? QStringList{} : together);
        EXPECT_TRUE(parakeetMic->eaches().isEmpty());
        if (c.parakeet) {
            EXPECT_EQ(parakeetMic->calls(), QStringList{both[0]});
            EXPECT_EQ(parakeetRemote->calls(), QStringList{both[1]});
            // One loader shared by both: the mic transcriber splits at pauses (and is gated), the
            // remote one does not.
            ASSERT_EQ(loaders.size(), 1u);
            const std::vector<std::pair<const ParakeetModels::Loader*, bool>> made{{loaders[0].get(), true},
                                                                                   {loaders[0].get(), false}};
            EXPECT_EQ(parakeetMade, made);
            EXPECT_TRUE(whisper->calls().isEmpty());
        } else {
            EXPECT_TRUE(parakeetMade.empty());
            EXPECT_EQ(whisper->calls(), c.forced ? QStringList{} : both);
        }
        const std::optional<MetricStep> step = recordedStep(*steps, QStringLiteral("transcription"));
        ASSERT_TRUE(step.has_value());
        EXPECT_EQ(step->engine, c.label);
    }
}

TEST_F(TranscriptionPipelineTest, AParakeetFailureRedoesOnlyThatTrackWithWhisper)
{
    ready = true;
    parakeetMic->script(mic, brisko::fail(TranscriptionError(platform::speech::Error{
                                 platform::speech::Error::Kind::failed, "The decoder ran out of memory."})));
    parakeetRemote->script(remote, std::vector<RawSegment>{segment(2, 3, "from the remote side")});
    whisper->script(mic, std::vector<RawSegment>{segment(0, 1, "from the mic")});
    LogCapture log;

    const TranscriptionPipeline::Output output = runOk(TranscriptionLocale::enUS);

    EXPECT_EQ(log.messages().filter(QStringLiteral("failed")),
              QStringList{"Parakeet failed on mic.wav, using Whisper: The decoder ran out of memory."});
    EXPECT_EQ(whisper->calls(), QStringList{"mic.wav en-US"});
    EXPECT_EQ(parakeetRemote->calls(), QStringList{"remote.wav en-US"});
    ASSERT_EQ(output.segments.size(), 2u);
    EXPECT_EQ(output.segments[0].text, QStringLiteral("from the mic"));
    EXPECT_EQ(output.segments[1].text, QStringLiteral("from the remote side"));
    // The label names the engine chosen, not the one that served after the fallback.
    EXPECT_EQ(recordedStep(*steps, QStringLiteral("transcription"))->engine, QStringLiteral("parakeet"));
}

TEST_F(TranscriptionPipelineTest, AWhisperFailureEndsTheRunWithItsErrorAndNoTranscriptionStep)
{
    const TranscriberError unsupported = TranscriberError::unsupportedLocale(Locale(QStringLiteral("en-US")));
    struct Case {
        const char* name;
        bool ready;            // Parakeet first, failing on the mic, then Whisper
        bool onMic;            // else on the remote track
    };
    const Case cases[] = {
        {"Whisper on the mic", false, true},
        {"Whisper on the remote track", false, false},
        {"Whisper after Parakeet on the mic", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        ready = c.ready;
        const QString failing = c.onMic ? mic : remote;
        parakeetMic->script(mic, brisko::fail(TranscriptionError(platform::speech::Error{
                                     platform::speech::Error::Kind::failed, "The decoder failed."})));
        whisper->script(failing, brisko::fail(TranscriptionError(unsupported)));
        auto output = pipeline.run(mic, remote, TranscriptionLocale::enUS);
        ASSERT_FALSE(output.ok());
        ASSERT_NE(output.error().as<TranscriberError>(), nullptr);
        EXPECT_EQ(*output.error().as<TranscriberError>(), unsupported);
        EXPECT_TRUE(steps->recorded().empty());
    }
}

TEST_F(TranscriptionPipelineTest, DiarizesTheRemoteTrackOnlyWhenItHasSegments)
{
    const SpeakerTurn first{0, 5, QStringLiteral("Speaker 1")};
    const SpeakerTurn second{5, 10, QStringLiteral("Speaker 2")};
    struct Case {
        const char* name;
        bool remoteSegments;
        bool diarizer;
        std::optional<std::vector<SpeakerTurn>> turns; // none: the diarizer fails
        bool diarized;                                 // the diarizer was asked
        bool step;                                     // a "diarization" step
        QString activityAfter;
        QStringList remoteSpeakers;
    };
    const Case cases[] = {
        {"no remote segments", false, true, std::vector<SpeakerTurn>{first}, false, false, "idle", {}},
        {"no diarizer", true, false, std::nullopt, false, false, "transcription", {"Them", "Them"}},
        {"no turns", true, true, std::vector<SpeakerTurn>{}, true, true, "transcription", {"Them", "Them"}},
        {"a failed diarization", true, true, std::nullopt, true, false, "transcription", {"Them", "Them"}},
        {"two voices", true, true, std::vector<SpeakerTurn>{first, second}, true, true, "transcription",
         {"Speaker 1", "Speaker 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        auto activity = std::make_shared<ActivityLabel>();
        pipeline.activity = activity;
        auto diarizer = std::make_shared<ScriptedDiarizer>();
        diarizer->activity = activity;
        if (c.turns)
            diarizer->answer = *c.turns;
        else
            diarizer->answer = brisko::fail(DiarizationError{FilesError{}});
        if (c.diarizer)
            pipeline.diarizer = diarizer;
        whisper->script(mic, std::vector<RawSegment>{segment(11, 12, "mine")});
        if (c.remoteSegments)
            whisper->script(remote, std::vector<RawSegment>{segment(1, 3, "first voice"), segment(6, 8, "second voice")});

        const TranscriptionPipeline::Output output = runOk(TranscriptionLocale::deDE);

        EXPECT_EQ(diarizer->calls, c.diarized ? QStringList{"remote.wav"} : QStringList{});
        if (c.diarized) {
            EXPECT_EQ(diarizer->activityDuringCall, QStringLiteral("diarization"));
        }
        EXPECT_EQ(activity->value(), c.activityAfter);
        const std::vector<QString> names = stepNames(*steps);
        EXPECT_EQ(std::count(names.begin(), names.end(), QStringLiteral("diarization")), c.step ? 1 : 0);
        if (c.step) {
            EXPECT_EQ(recordedStep(*steps, QStringLiteral("diarization"))->engine, QStringLiteral("pyannote"));
        }
        QStringList remoteSpeakers;
        for (const MergedSegment& turn : output.segments) {
            if (turn.track == AudioTrack::Remote)
                remoteSpeakers << turn.speaker;
        }
        EXPECT_EQ(remoteSpeakers, c.remoteSpeakers);
    }
}

TEST_F(TranscriptionPipelineTest, ResolvesTheLanguageAndItsLocale)
{
    struct Case {
        const char* name;
        TranscriptionLocale language;
        TranscriptionLocale detected;
        std::optional<QString> region;
        bool detects;
        TranscriptionLocale output;
        QString locale; // the engines were asked in
    };
    const Case cases[] = {
        {"auto, German detected", TranscriptionLocale::automatic, TranscriptionLocale::deDE, std::nullopt, true,
         TranscriptionLocale::deDE, "de-DE"},
        {"German in Austria", TranscriptionLocale::deDE, TranscriptionLocale::enUS, QStringLiteral("AT"), false,
         TranscriptionLocale::deDE, "de-AT"},
        {"auto in Austria", TranscriptionLocale::automatic, TranscriptionLocale::deDE, QStringLiteral("AT"), true,
         TranscriptionLocale::deDE, "de-AT"},
        {"English in Austria", TranscriptionLocale::enUS, TranscriptionLocale::deDE, QStringLiteral("AT"), false,
         TranscriptionLocale::enUS, "en-US"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        detected = c.detected;
        region = c.region;
        pipeline.languages = {TranscriptionLocale::frFR, TranscriptionLocale::deDE};

        const TranscriptionPipeline::Output output = runOk(c.language);

        EXPECT_EQ(output.locale, c.output);
        ASSERT_EQ(detections.size(), c.detects ? 1u : 0u);
        if (c.detects) {
            // The remote file first, then the mic file, then the candidates.
            EXPECT_EQ(detections[0].remote, remote);
            EXPECT_EQ(detections[0].mic, mic);
            EXPECT_EQ(detections[0].candidates, pipeline.languages);
        }
        EXPECT_EQ(whisper->calls(), (QStringList{"mic.wav " + c.locale, "remote.wav " + c.locale}));
    }
}

TEST_F(TranscriptionPipelineTest, MissingOrSilentRecordings)
{
    struct Case {
        const char* name;
        bool micFile;
        bool remoteFile;
        bool silent; // the engine finds no audio in the files that exist
        bool fails;  // with noAudio
        int segments;
    };
    const Case cases[] = {
        {"both files missing", false, false, false, true, 0},
        {"the mic file missing", false, true, false, false, 1},
        {"the remote file missing", true, false, false, false, 1},
        {"both present and silent", true, true, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (!c.micFile) {
            ASSERT_TRUE(QFile::remove(mic));
        }
        if (!c.remoteFile) {
            ASSERT_TRUE(QFile::remove(remote));
        }
        for (const QString& path : {mic, remote}) {
            if (c.silent)
                whisper->script(path, brisko::fail(TranscriptionError(TranscriberError::noAudio())));
            else
                whisper->script(path, std::vector<RawSegment>{segment(path == mic ? 0 : 5, path == mic ? 1 : 6, "words")});
        }

        auto output = pipeline.run(mic, remote, TranscriptionLocale::enUS);

        if (c.fails) {
            ASSERT_FALSE(output.ok());
            ASSERT_NE(output.error().as<TranscriberError>(), nullptr);
            EXPECT_EQ(*output.error().as<TranscriberError>(), TranscriberError::noAudio());
            EXPECT_EQ(output.error().description(), QStringLiteral("The meeting audio is empty."));
            EXPECT_TRUE(whisper->calls().isEmpty());
            EXPECT_TRUE(steps->recorded().empty());
        } else {
            ASSERT_TRUE(output.ok()) << output.error().description().toStdString();
            EXPECT_EQ(int(output->segments.size()), c.segments);
            // Only the files that exist are handed to the engine.
            QStringList present;
            for (const QString& path : {mic, remote})
                if (QFileInfo::exists(path))
                    present << QFileInfo(path).fileName();
            EXPECT_EQ(whisper->eaches(), QStringList{present.join(QLatin1Char(' '))});
            EXPECT_EQ(output->locale, TranscriptionLocale::enUS);
        }
    }
}

// The steps after the tracks, in their order, on one meeting: the mic's echoes of the remote side
// are dropped, the tracks merged mic first on equal starts, the sole other participant named, an
// unsure turn dropped and a misheard term repaired from the dictionary.
TEST_F(TranscriptionPipelineTest, TurnsComeOutFilteredMergedNamedAndRepairedInTimeOrder)
{
    // Six seconds of mic: the user's own loud speech, then four seconds of the other side's quiet echo.
    std::vector<float> micSamples(6 * 16000);
    for (std::size_t i = 0; i < micSamples.size(); ++i) {
        const float amplitude = i < 2 * 16000 ? 0.5f : 0.005f;
        micSamples[i] = amplitude * float(std::sin(2 * M_PI * 220 * double(i) / 16000));
    }
    transcriptiontest::writeSpeechWav(mic, micSamples);
    whisper->script(mic, std::vector<RawSegment>{segment(0, 2, "we deploy on cooper nettys"),
                                               segment(2, 4, "echo of the budget"), segment(4, 6, "echo of the plan")});
    whisper->script(remote, std::vector<RawSegment>{segment(0, 0.4, "yes"), segment(2, 3.5, "the budget"),
                                                  segment(4.6, 6, "the plan", 0.1)});
    pipeline.participants = {"Sam Lee", "Dana Cruz"};
    pipeline.localUserNames = {"Sam Lee"};
    pipeline.glossary = GlossaryMatcher::Lines(QStringList{"Kubernetes = cooper nettys"});

    const TranscriptionPipeline::Output output = runOk(TranscriptionLocale::enUS);

    ASSERT_EQ(output.segments.size(), 3u);
    EXPECT_EQ(output.segments[0].speaker, QStringLiteral("Me"));
    EXPECT_EQ(output.segments[0].text, QStringLiteral("we deploy on Kubernetes"));
    ASSERT_EQ(output.segments[0].repairs.size(), 1u);
    EXPECT_EQ(output.segments[0].repairs[0].heard, QStringLiteral("cooper nettys"));
    EXPECT_EQ(output.segments[1].speaker, QStringLiteral("Dana Cruz"));
    EXPECT_EQ(output.segments[1].text, QStringLiteral("yes"));
    EXPECT_EQ(output.segments[2].speaker, QStringLiteral("Dana Cruz"));
    EXPECT_EQ(output.segments[2].text, QStringLiteral("the budget"));
    EXPECT_TRUE(std::is_sorted(output.segments.begin(), output.segments.end(),
                               [](const MergedSegment& a, const MergedSegment& b) { return a.start < b.start; }));
}

} // namespace
