// Language detection after a call against the bare Whisper runs it makes. The goal: `detect` on a
// one-hour two-track recording with three candidate languages costs at most 1.1 × the same Whisper
// work done directly (the same excerpts, languages, model and threads), so cutting excerpts, writing
// them to the Scratch folder, reading them back and tallying add little.
//
// The model has random weights in the published dimensions of the post-call model (large-v3-turbo:
// 1280 wide, 32 audio and 4 text layers, 128 mel bands); the recording is espeak-ng speech repeated
// to fill the hour on both tracks. Reported per run:
//
//   detect_s  LanguageDetector::detect through WhisperTranscriber::probe (loading the model included)
//   bare_s    for every excerpt and language detect probed: WhisperModel::transcribe of the excerpt's
//             samples in that language and the language probabilities of each of its 30-s windows
//   ratio     detect_s / bare_s (goal ≤ 1.1)
//   probes, detect_words, bare_tokens
//             the probes made, the words they counted and the tokens the bare runs decoded: the same
//             input decodes the same tokens, so two runs whose counts agree did the same work
//
// Random weights decode nonsense, so which language wins means nothing here and real-weight accuracy
// cannot be measured: this measures what detection adds around the engine. Minutes to hours per run,
// so it is never a test. `make bench` runs 30 s of recording (one excerpt a track) in the base model's
// dimensions; `make bench BENCH_LONG=1` the full hour (four excerpts a track) in the post-call model's,
// hours on an idle machine.
// NALTO_DETECTION_BENCH_SECONDS (3600) sets the recording's length, NALTO_DETECTION_BENCH_SIZE
// ("large-v3-turbo") the model's dimensions, NALTO_DETECTION_BENCH_THREADS (8) the threads.

#include "nalto/files/model_store.h"
#include "nalto/files/sound_file.h"
#include "nalto/files/speech_audio.h"
#include "nalto/transcription/language_detector.h"
#include "nalto/transcription/whisper_speech.h"
#include "nalto/transcription/whisper_transcriber.h"

#include "whisper_model_writer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "bench_env.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <mutex>

namespace {

using Clock = std::chrono::steady_clock;

struct Setup {
    QString root;
    QString models;
    ModelRow row;
    QString remote;
    QString mic;
    int threads = 8;
};

const Setup& setup()
{
    static const Setup made = [] {
        Setup s;
        const QString dir = QStringLiteral(NALTO_BENCH_DATA_DIR);
        s.root = dir + QStringLiteral("/root");
        s.models = dir + QStringLiteral("/Models");
        s.threads = benchenv::number("NALTO_DETECTION_BENCH_THREADS", 8);
        const std::string size = benchenv::text("NALTO_DETECTION_BENCH_SIZE", "large-v3-turbo");
        s.row = WhisperModels::modelRow(QUrl(QStringLiteral("https://models.invalid")), QString::fromStdString(size));
        const QString model = ModelStore(s.models).path(s.row, s.row.files.front());
        QDir().mkpath(QFileInfo(model).path());
        if (!QFile::exists(model)) {
            const auto dims = testsupport::WhisperModelSize::named(size);
            if (!dims || !testsupport::writeWhisperModel(QFile::encodeName(model).toStdString(), *dims).ok())
                std::abort();
        }

        const int seconds = benchenv::number("NALTO_DETECTION_BENCH_SECONDS", 3600);
        s.remote = dir + QStringLiteral("/remote-%1.caf").arg(seconds);
        s.mic = dir + QStringLiteral("/mic-%1.caf").arg(seconds);
        if (!QFile::exists(s.remote) || !QFile::exists(s.mic)) {
            const QString wav = dir + QStringLiteral("/speech.wav");
            const QString text = QStringLiteral(
                "Good morning everyone. Let us go through the plan for the next release, the open questions from "
                "the last review, and who takes which of the remaining tasks before Friday.");
            if (QProcess::execute(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), QStringLiteral("en-us"), QStringLiteral("-w"), wav, text}) != 0)
                std::abort();
            auto speech = SpeechAudio::read(wav);
            if (!speech || speech.value().empty())
                std::abort();
            std::vector<float> samples;
            samples.reserve(std::size_t(seconds) * 16000);
            while (samples.size() < std::size_t(seconds) * 16000) {
                const std::size_t take = std::min(speech.value().size(), std::size_t(seconds) * 16000 - samples.size());
                samples.insert(samples.end(), speech.value().begin(), speech.value().begin() + std::ptrdiff_t(take));
            }
            for (const QString& path : {s.remote, s.mic}) {
                if (!SoundFile::writeCaf(path, 16000, 1, samples).ok())
                    std::abort();
            }
        }
        return s;
    }();
    return made;
}

void BM_DetectAgainstBareRuns(benchmark::State& state)
{
    const Setup& s = setup();
    const std::vector<TranscriptionLocale> candidates{TranscriptionLocale::enUS, TranscriptionLocale::deDE,
                                                      TranscriptionLocale::frFR};
    for (auto _ : state) {
        // What detect probes: each excerpt's samples (read before the probe, outside its time) and language.
        struct Probed {
            std::vector<float> samples;
            std::string language;
        };
        std::vector<Probed> probed;
        Clock::duration outside{};
        double detectWords = 0;
        WhisperTranscriber::Dependencies dependencies{
            std::make_shared<WhisperModules>(s.models, s.row, s.threads),
            [](const SpeechModule&, std::stop_token) { return brisko::Result<bool, SpeechAssetsError>(true); },
            [] { return std::optional<QString>(); }};
        const LanguageDetector::Probe probe = [&](const QString& excerpt, TranscriptionLocale language,
                                                  std::stop_token stop) {
            const auto began = Clock::now();
            auto samples = SpeechAudio::read(excerpt);
            const auto resolved = locale(language, std::nullopt);
            probed.push_back({samples ? std::move(samples).value() : std::vector<float>{},
                              resolved ? WhisperModels::languageCode(*resolved) : std::string()});
            outside += Clock::now() - began;
            auto result = WhisperTranscriber::probe(dependencies, excerpt, language, stop);
            if (result)
                detectWords += double(result.value().words);
            return result;
        };

        const auto detectStart = Clock::now();
        LanguageDetector::detect(s.remote, s.mic, candidates, probe, s.root);
        const double detectSeconds = std::chrono::duration<double>(Clock::now() - detectStart - outside).count();

        const auto bareStart = Clock::now();
        auto model = platform::speech::WhisperModel::load(
            QFile::encodeName(ModelStore(s.models).path(s.row, s.row.files.front())).toStdString());
        if (!model)
            std::abort();
        double bareTokens = 0;
        for (const Probed& p : probed) {
            platform::speech::TranscribeOptions options;
            options.language = p.language;
            options.threads = s.threads;
            auto transcript = model->transcribe(p.samples, options);
            if (!transcript)
                std::abort();
            for (const auto& segment : transcript.value().segments)
                bareTokens += double(segment.tokens.size());
            for (std::size_t first = 0; first < p.samples.size(); first += 30 * 16000)
                benchmark::DoNotOptimize(model->detectLanguage(std::span<const float>(p.samples).subspan(first), s.threads));
        }
        const double bareSeconds = std::chrono::duration<double>(Clock::now() - bareStart).count();

        state.counters["detect_s"] = detectSeconds;
        state.counters["bare_s"] = bareSeconds;
        state.counters["ratio"] = detectSeconds / bareSeconds;
        state.counters["probes"] = double(probed.size());
        state.counters["detect_words"] = detectWords;
        state.counters["bare_tokens"] = bareTokens;
    }
}
BENCHMARK(BM_DetectAgainstBareRuns)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace
