// The post-call run on a generated two-track meeting (30 minutes by default), in two measurements:
//
// BM_PipelineAgainstWhisperCli: TranscriptionPipeline::run end to end in a fixed language (English,
// the Parakeet model not ready, so Whisper serves both tracks; no diarizer, as diarization has a
// goal of its own in diarization_bench) against whisper-cli, the engine's own command-line
// transcriber, on the same two files with the same model and threads. The model has random weights
// in the published dimensions of the post-call model (large-v3-turbo). Goal: ratio ≤ 1.2. Reported:
//
//   pipeline_s     the whole run: model loading, both tracks, crosstalk, merge, naming, repair
//   whisper_cli_s  whisper-cli on the mic file, then on the remote file (each loads the model)
//   ratio          pipeline_s / whisper_cli_s (goal ≤ 1.2)
//   pipeline_peak_mb     the bench process's peak resident memory during the run (goal ≤ 1.2 ×
//                        whisper_cli_peak_mb)
//   resident_before_mb   its resident memory just before (the recordings, the bench's own)
//   whisper_cli_peak_mb  the larger of the two whisper-cli processes' peaks
//
// Random weights decode nonsense, so this measures what the pipeline adds around the engine, not the
// real model's speed. Hours per run on the full meeting, so it is never a test. `make bench` builds
// whisper-cli beside it and runs a minute in the base model's dimensions; `make bench BENCH_LONG=1` ten
// minutes in the post-call model's, which wants an otherwise idle machine. By hand:
//   cmake --build <build> --target whisper_cli
// then run it in a Release build without sanitizers.
//
// BM_StepsAfterTranscription: the steps around the engines on the same meeting's segments (a scripted
// engine hands out a segment every few seconds on each track): the voice gate's bookkeeping over a
// detector's probabilities, the crosstalk filter (which reads the mic recording), the merge, speaker
// naming, the drop of unsure turns and the dictionary repair. Goal: realtime_x ≥ 50 (meeting seconds
// per second of work). Its smoke run takes a minute of meeting.
//
// NALTO_PIPELINE_BENCH_SECONDS (1800) sets the meeting's length, NALTO_PIPELINE_BENCH_THREADS (8) the
// engine's threads, NALTO_PIPELINE_BENCH_SIZE ("large-v3-turbo") the model's dimensions.

#include "nalto/files/model_store.h"
#include "nalto/transcription/transcription_pipeline.h"
#include "nalto/transcription/voice_gate.h"
#include "nalto/transcription/whisper_speech.h"
#include "nalto/transcription/whisper_transcriber.h"

#include "whisper_model_writer.h"

#include "bench_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <random>

namespace {

using Clock = std::chrono::steady_clock;

const char* const kRemoteText =
    "Good morning everyone, and thank you for joining the quarterly planning meeting. First we will review "
    "the budget for the spring, then the hiring plan, and last the launch dates. The design team finished the "
    "new onboarding screens on Tuesday, and the first tests with customers went well.";
const char* const kMicText =
    "Thanks. Two questions from my side: whether the export keeps the speaker names, and how long the "
    "recordings stay on the laptop. Maria will write down both answers and send them around by Friday.";

struct Setup {
    QString dir;
    QString models;
    ModelRow row;
    QString mic;
    QString remote;
    int seconds = 0;
    int threads = 8;
    std::string size;
    QString problem;
};

// Runs `program` to its end; `peakMb`, if given, gets the larger of its value and the program's peak
// resident memory, read while it runs (a child's own resource usage counts the memory of the process
// that started it).
bool run(const QString& program, const QStringList& arguments, double* peakMb = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForStarted(-1))
        return false;
    const std::string pid = std::to_string(process.processId());
    while (!process.waitForFinished(200))
        if (peakMb != nullptr)
            *peakMb = std::max(*peakMb, benchenv::processMemory(pid, "VmHWM") / 1048576.0);
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A 16 kHz mono 16-bit WAV of the voice reading the text again and again for `seconds`.
bool speech(const QString& path, const char* voice, const char* text, int seconds)
{
    if (QFile::exists(path))
        return true;
    const QString spoken = path + QStringLiteral(".spoken.wav");
    const QString partial = path + QStringLiteral(".partial.wav");
    const bool made = run(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), QString::fromLatin1(voice), QStringLiteral("-w"), spoken,
                                                        QString::fromLatin1(text)}) &&
                      run(QStringLiteral("sox"), {spoken, QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"),
                                                  QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), partial,
                                                  QStringLiteral("repeat"), QString::number(seconds / 10 + 1),
                                                  QStringLiteral("trim"), QStringLiteral("0"), QString::number(seconds)});
    QFile::remove(spoken);
    return made && QFile::rename(partial, path);
}

const Setup& setup()
{
    static const Setup made = [] {
        Setup s;
        s.dir = QStringLiteral(NALTO_BENCH_DATA_DIR);
        QDir().mkpath(s.dir);
        s.seconds = benchenv::number("NALTO_PIPELINE_BENCH_SECONDS", 1800);
        s.threads = benchenv::number("NALTO_PIPELINE_BENCH_THREADS", 8);
        s.size = benchenv::text("NALTO_PIPELINE_BENCH_SIZE", WhisperModels::postCallSize);
        s.mic = s.dir + QStringLiteral("/mic-%1.wav").arg(s.seconds);
        s.remote = s.dir + QStringLiteral("/remote-%1.wav").arg(s.seconds);
        if (!speech(s.mic, "en-gb+m1", kMicText, s.seconds) || !speech(s.remote, "en-us+f4", kRemoteText, s.seconds))
            s.problem = QStringLiteral("espeak-ng or sox could not make the meeting (tools/install-deps installs them)");
        s.models = s.dir + QStringLiteral("/Models");
        s.row = WhisperModels::modelRow(QUrl(QStringLiteral("https://models.invalid")), QString::fromStdString(s.size));
        return s;
    }();
    return made;
}

// The model's file, written once (gigabytes of random weights at the post-call size).
QString postCallModel(const Setup& s)
{
    const QString model = ModelStore(s.models).path(s.row, s.row.files.front());
    QDir().mkpath(QFileInfo(model).path());
    if (!QFile::exists(model)) {
        const auto dims = testsupport::WhisperModelSize::named(s.size);
        if (!dims || !testsupport::writeWhisperModel(QFile::encodeName(model).toStdString(), *dims).ok())
            return {};
    }
    return model;
}

// The pipeline as the app makes it, but with its Whisper over the bench's model and threads, the
// Parakeet model never ready and nothing fetched.
TranscriptionPipeline benchPipeline(const Setup& s)
{
    TranscriptionPipeline pipeline;
    WhisperTranscriber::Dependencies whisper{
        std::make_shared<WhisperModules>(s.models, s.row, s.threads),
        [](const SpeechModule&, std::stop_token) { return brisko::Result<bool, SpeechAssetsError>(true); },
        [] { return std::optional<QString>(); }};
    pipeline.whisper = std::make_shared<WhisperTranscriber>(WhisperTranscriber::Engine::general, QStringList{}, whisper);
    pipeline.parakeetReady = [] { return false; };
    pipeline.prepareParakeet = [] {};
    pipeline.region = whisper.region;
    pipeline.speechServes = [](const Locale&) { return true; };
    pipeline.localUserNames = {QStringLiteral("Sam Lee")};
    pipeline.participants = {QStringLiteral("Sam Lee"), QStringLiteral("Maria Lopez")};
    // A dictionary of forty lines, then the participants' names.
    QStringList lines{QStringLiteral("Nalto = nal toe | nalter"), QStringLiteral("Kubernetes = cooper nettys")};
    for (int i = 0; lines.size() < 40; ++i)
        lines << QStringLiteral("Quarto%1 = quarter %1 | court oh %1").arg(i);
    const qsizetype userLines = lines.size();
    lines << pipeline.participants;
    pipeline.glossary = GlossaryMatcher::Lines(lines, userLines);
    return pipeline;
}

void BM_PipelineAgainstWhisperCli(benchmark::State& state)
{
    const Setup& s = setup();
    if (!s.problem.isEmpty()) {
        state.SkipWithError(qPrintable(s.problem));
        return;
    }
    if (!QFile::exists(QStringLiteral(NALTO_WHISPER_CLI))) {
        state.SkipWithError("whisper-cli is not built; build the whisper_cli target first");
        return;
    }
    const QString model = postCallModel(s);
    if (model.isEmpty()) {
        state.SkipWithError("the model could not be written");
        return;
    }
    const TranscriptionPipeline pipeline = benchPipeline(s);
    for (auto _ : state) {
        benchenv::resetPeakResident();
        const double residentBefore = benchenv::processMemory("self", "VmRSS") / 1048576.0;
        const auto pipelineStart = Clock::now();
        auto output = pipeline.run(s.mic, s.remote, TranscriptionLocale::enUS);
        const double pipelineSeconds = std::chrono::duration<double>(Clock::now() - pipelineStart).count();
        const double pipelinePeak = benchenv::processMemory("self", "VmHWM") / 1048576.0;
        if (!output) {
            state.SkipWithError(qPrintable(output.error().description()));
            return;
        }

        // The same work: English, five beams with best-of-five fallback, token timestamps, flash
        // attention on (its default), as our Whisper layer transcribes.
        const auto cliStart = Clock::now();
        double cliPeak = 0;
        for (const QString& file : {s.mic, s.remote}) {
            if (!run(QStringLiteral(NALTO_WHISPER_CLI),
                     {QStringLiteral("-m"), model, QStringLiteral("-f"), file, QStringLiteral("-l"), QStringLiteral("en"),
                      QStringLiteral("-t"), QString::number(s.threads), QStringLiteral("-bs"), QStringLiteral("5"),
                      QStringLiteral("-bo"), QStringLiteral("5"), QStringLiteral("-ojf"),
                      QStringLiteral("-of"), s.dir + QStringLiteral("/whisper-cli-out"), QStringLiteral("-np")},
                     &cliPeak)) {
                state.SkipWithError("whisper-cli failed");
                return;
            }
        }
        const double cliSeconds = std::chrono::duration<double>(Clock::now() - cliStart).count();

        state.counters["pipeline_s"] = pipelineSeconds;
        state.counters["whisper_cli_s"] = cliSeconds;
        state.counters["ratio"] = pipelineSeconds / cliSeconds;
        state.counters["pipeline_peak_mb"] = pipelinePeak;
        state.counters["resident_before_mb"] = residentBefore;
        state.counters["whisper_cli_peak_mb"] = cliPeak;
        state.counters["turns"] = double(output->segments.size());
    }
}
BENCHMARK(BM_PipelineAgainstWhisperCli)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// An engine that hands out the segments it was made with, for one track.
class ScriptedTrack : public Transcriber {
public:
    std::map<QString, std::vector<RawSegment>> segments;

    brisko::Result<std::vector<RawSegment>, TranscriptionError> transcribe(const QString& path, const Locale&,
                                                                          std::stop_token) override
    {
        return segments[path];
    }
};

// A three-second segment every `every` seconds from `offset` on, twelve word runs of a quarter second
// each; every tenth is unsure. `voices` labels them in turn as the diarizer would (none: no label).
std::vector<RawSegment> segments(int meeting, double offset, double every, const QString& words, int voices = 0)
{
    const QStringList list = words.split(QLatin1Char(' '));
    std::vector<RawSegment> made;
    int index = 0;
    for (double start = offset; start + 3 < meeting; start += every, ++index) {
        RawSegment segment;
        segment.start = start;
        segment.end = start + 3;
        for (int i = 0; i < 12; ++i) {
            TimedRun run;
            run.start = start + 0.25 * i;
            run.end = run.start.value() + 0.25;
            run.text = QLatin1Char(' ') + list[(index + i) % list.size()];
            run.confidence = index % 10 == 0 ? 0.1 : 0.9;
            segment.runs.push_back(run);
            segment.text += run.text;
        }
        segment.text = segment.text.trimmed();
        segment.confidence = RawSegment::weightedConfidence(segment.runs);
        if (voices > 0)
            segment.speaker = QStringLiteral("Speaker %1").arg(index % voices + 1);
        made.push_back(std::move(segment));
    }
    return made;
}

void BM_StepsAfterTranscription(benchmark::State& state)
{
    const Setup& s = setup();
    if (!s.problem.isEmpty()) {
        state.SkipWithError(qPrintable(s.problem));
        return;
    }
    auto scripted = std::make_shared<ScriptedTrack>();
    scripted->segments[s.mic] = segments(s.seconds, 0, 7, QString::fromLatin1(kMicText));
    scripted->segments[s.remote] = segments(s.seconds, 3.5, 7, QString::fromLatin1(kRemoteText), 2);
    TranscriptionPipeline pipeline = benchPipeline(s);
    pipeline.transcriber = scripted;
    // Who the meeting window showed speaking: Maria and Ken in turn, as the two voices take turns.
    pipeline.participants << QStringLiteral("Ken Ito");
    for (const RawSegment& segment : scripted->segments[s.remote]) {
        const QString name = segment.speaker == QStringLiteral("Speaker 1") ? QStringLiteral("Maria Lopez")
                                                                            : QStringLiteral("Ken Ito");
        pipeline.speakerActivity.push_back({segment.start, name, true});
        pipeline.speakerActivity.push_back({segment.end, name, false});
    }
    // A detector's per-window probabilities over the mic track, as the gate gets them.
    std::mt19937 random(1);
    std::uniform_real_distribution<float> probability(0.0f, 1.0f);
    std::vector<float> windows(std::size_t(s.seconds) * 16000 / 512);
    for (float& p : windows)
        p = probability(random);

    for (auto _ : state) {
        const auto started = Clock::now();
        const std::vector<float> chunks = VoiceGate::chunkProbabilities(windows);
        benchmark::DoNotOptimize(VoiceGate::keepVoiced(scripted->segments[s.mic], chunks, VoiceGate::chunkSeconds));
        auto output = pipeline.run(s.mic, s.remote, TranscriptionLocale::enUS);
        const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
        if (!output) {
            state.SkipWithError(qPrintable(output.error().description()));
            return;
        }
        state.SetIterationTime(elapsed);
        state.counters["realtime_x"] = double(s.seconds) / elapsed;
        state.counters["turns"] = double(output->segments.size());
    }
}
BENCHMARK(BM_StepsAfterTranscription)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace
