// The transcription self-test against the bare speech layer: `nalto --transcribe-test` on ten minutes of
// espeak-ng speech, beside WhisperModel::load and transcribe on the same file, model, language (English)
// and threads (the processors the process may run on, at most 8, as the app's Whisper takes them). The
// model has random weights in the published dimensions of the post-call model (large-v3-turbo) and is
// installed in the program's Models folder as a finished download leaves it. Goal: the program's wall
// time at most 1.03 × the bare run's + 150 ms, so that the report's "Took" measures the engine. Reported
// per run:
//
//   program_s  the whole program: start, model loading, reading the file, transcription, the report
//   bare_s     the bare layer: WhisperModel::load and transcribe on the same samples
//   goal_s     1.03 × bare_s + 0.15
//   took_s     the report's own "Took" seconds
//
// Both must give the same words (compared without white space), or they did not do the same work.
// Random weights decode nonsense, so neither the real model's speed nor any accuracy is measured here.
// Minutes per run at full size, so the test run is a smoke run of ten seconds on the tests' small model
// ("test"); measure by hand in a Release build without sanitizers on an otherwise idle machine.
// NALTO_SELFTEST_BENCH_SECONDS (600) sets the audio's length and NALTO_SELFTEST_BENCH_SIZE ("large-v3-turbo") the model's dimensions;
// everything made is kept in the build folder for the next run.

#include "nalto/files/data_directory.h"
#include "nalto/files/model_store.h"
#include "nalto/files/speech_audio.h"
#include "nalto/transcription/whisper_speech.h"
#include "platform/speech/speech_engine.h"

#include "https_server.h"
#include "installed_models.h"
#include "whisper_model_writer.h"

#include "bench_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const char* const kText =
    "Good morning everyone, and thank you for joining the quarterly planning meeting. "
    "First we will review the budget for the spring, then the hiring plan, and last the launch dates. "
    "The design team finished the new onboarding screens on Tuesday, and the first tests with customers "
    "went well. Two questions came up: whether the export should keep the speaker names, and how long the "
    "recordings stay on the laptop before they are deleted. Maria will write down both answers and send "
    "them around by Friday.";

struct Setup {
    QString dir;
    QString wav;
    QProcessEnvironment environment; // the program's private data, settings and home below `dir`
    QString model;                   // the installed model file
    std::vector<float> samples;
    int threads = 1;
    QString problem;
};

const Setup& setup()
{
    static const Setup made = [] {
        Setup s;
        const int seconds = benchenv::number("NALTO_SELFTEST_BENCH_SECONDS", 600);
        const QString size = QString::fromStdString(benchenv::text("NALTO_SELFTEST_BENCH_SIZE", WhisperModels::postCallSize));
        s.dir = QStringLiteral(NALTO_BENCH_DATA_DIR);
        QDir().mkpath(s.dir);
        s.wav = s.dir + QStringLiteral("/speech-%1s.wav").arg(seconds);
        if (!QFile::exists(s.wav)) {
            if (!benchenv::writeSpeech(QFile::encodeName(s.wav).toStdString(), "en-us", kText, seconds / 20 + 1, seconds)) {
                s.problem = QStringLiteral("espeak-ng or sox could not make the audio (tools/install-deps installs them)");
                return s;
            }
        }
        if (auto samples = SpeechAudio::read(s.wav))
            s.samples = std::move(samples).value();

        // The program's own world, one per model size, kept for the next run.
        const QString root = s.dir + QStringLiteral("/") + size;
        s.environment = QProcessEnvironment::systemEnvironment();
        for (const auto& [name, folder] : {std::pair{"NALTO_DATA_HOME", "data"}, {"XDG_DATA_HOME", "share"},
                                            {"XDG_CONFIG_HOME", "config"}, {"XDG_CACHE_HOME", "cache"},
                                            {"XDG_STATE_HOME", "state"}, {"HOME", "home"}}) {
            QDir().mkpath(root + u'/' + QLatin1StringView(folder));
            s.environment.insert(QString::fromLatin1(name), root + u'/' + QLatin1StringView(folder));
        }
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"})
            s.environment.remove(QString::fromLatin1(name));
        // The Models folder as the program works it out from that world.
        qputenv("NALTO_DATA_HOME", QFile::encodeName(s.environment.value("NALTO_DATA_HOME")));
        const QString models = DataDirectory::modelsURL();
        // The post-call model's row, whatever dimensions its file has.
        const ModelRow row = WhisperModels::modelRow(QUrl(QStringLiteral("https://models.invalid/")));
        s.model = ModelStore(models).path(row, row.files.front());
        if (!ModelStore(models).isReady(row)) {
            const QString written = s.dir + QStringLiteral("/whisper-") + size + QStringLiteral(".bin");
            // "test" is the tests' own small model, whose decoding stops after a few tokens per window.
            const auto dims = size == u"test" ? std::optional(testsupport::WhisperModelSize{})
                                              : testsupport::WhisperModelSize::named(size.toStdString());
            if (!dims || !testsupport::writeWhisperModel(QFile::encodeName(written).toStdString(), *dims).ok()) {
                s.problem = QStringLiteral("the model could not be written");
                return s;
            }
            QFile file(written);
            if (!file.open(QIODevice::ReadOnly)) {
                s.problem = QStringLiteral("the model could not be read");
                return s;
            }
            testsupport::HttpsServer server;
            if (!server.start(&s.problem))
                return s;
            s.problem = testsupport::installModel(server, models, row, file.readAll());
            QFile::remove(written);
            if (!s.problem.isEmpty())
                return s;
        }
        s.threads = std::clamp(QThread::idealThreadCount(), 1, 8);
        return s;
    }();
    return made;
}

// The words of a transcript without any white space, to tell the same work.
QString squeezed(const QString& text)
{
    QString out = text;
    out.remove(QRegularExpression(QStringLiteral("\\s")));
    return out;
}

void ProgramAgainstBareLayer(benchmark::State& state)
{
    const Setup& s = setup();
    if (!s.problem.isEmpty() || s.samples.empty()) {
        state.SkipWithError(s.problem.isEmpty() ? "the audio could not be read" : qPrintable(s.problem));
        return;
    }
    const QString report = QDir(s.environment.value("NALTO_DATA_HOME")).filePath("app.nalto/Data/transcribe-test.txt");
    const QRegularExpression took(QStringLiteral("^Took (\\d+)s, \\d+ segments$"));
    const QRegularExpression timed(QStringLiteral("^ *\\d+\\.\\d\\d- *\\d+\\.\\d\\d (.*)$"));
    double programSeconds = 0;
    double bareSeconds = 0;
    double tookSeconds = 0;
    for (auto _ : state) {
        QFile::remove(report);
        QProcess program;
        program.setProcessEnvironment(s.environment);
        program.setProgram(QStringLiteral(NALTO_BINARY));
        program.setArguments({QStringLiteral("--transcribe-test"), s.wav});
        const auto programStart = Clock::now();
        program.start();
        const bool ended = program.waitForFinished(-1);
        const double programRun = std::chrono::duration<double>(Clock::now() - programStart).count();
        QFile file(report);
        if (!ended || program.exitCode() != 0 || !file.open(QIODevice::ReadOnly)) {
            state.SkipWithError("the program wrote no report");
            return;
        }
        const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
        const QRegularExpressionMatch tookLine = took.match(lines.value(1));
        if (!tookLine.hasMatch()) {
            state.SkipWithError(qPrintable(QStringLiteral("the program's report says: ") + lines.value(1)));
            return;
        }
        QString programText;
        for (const QString& line : lines.mid(2))
            programText += timed.match(line).captured(1);

        const auto bareStart = Clock::now();
        auto model = platform::speech::WhisperModel::load(QFile::encodeName(s.model).toStdString());
        if (!model.ok()) {
            state.SkipWithError(model.error().message.c_str());
            return;
        }
        platform::speech::TranscribeOptions options;
        options.language = "en";
        options.threads = s.threads;
        auto transcript = model->transcribe(s.samples, options);
        const double bareRun = std::chrono::duration<double>(Clock::now() - bareStart).count();
        if (!transcript.ok()) {
            state.SkipWithError(transcript.error().message.c_str());
            return;
        }
        QString bareText;
        for (const auto& segment : transcript->segments)
            bareText += QString::fromStdString(segment.text);
        if (squeezed(programText) != squeezed(bareText)) {
            state.SkipWithError("the program's words differ from the bare layer's, so the two did not do the same work");
            return;
        }

        state.SetIterationTime(programRun);
        programSeconds += programRun;
        bareSeconds += bareRun;
        tookSeconds += tookLine.captured(1).toDouble();
    }
    const double runs = double(state.iterations());
    state.counters["program_s"] = programSeconds / runs;
    state.counters["bare_s"] = bareSeconds / runs;
    state.counters["goal_s"] = 1.03 * bareSeconds / runs + 0.15;
    state.counters["took_s"] = tookSeconds / runs;
    state.counters["audio_s"] = double(s.samples.size()) / 16000;
    state.counters["threads"] = s.threads;
}

BENCHMARK(ProgramAgainstBareLayer)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    // The model is installed through a server on this thread's loop.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
