#include "nalto/selftest/live_test.h"

#include "nalto/selftest/tap_self_test.h"

#include "nalto/files/data_directory.h"
#include "nalto/files/sound_file.h"
#include "nalto/live/language_candidates.h"
#include "nalto/live/live_whisper.h"
#include "nalto/transcription/speech_assets.h"
#include "nalto/transcription/whisper_speech.h"

#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

using platform::audio::AudioBuffer;
using platform::audio::AudioFormat;
using platform::audio::SampleType;

namespace TapSelfTest {

namespace {

const std::vector<TranscriptionLocale>& eightLanguages()
{
    static const std::vector<TranscriptionLocale> all(allTranscriptionLocales.begin() + 1, allTranscriptionLocales.end());
    return all;
}

// A whole decimal number from 0 to 4,294,967,295, digits only.
std::optional<uint32_t> frameCount(const QString& text)
{
    if (text.isEmpty() || !std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok);
    if (!ok || value > std::numeric_limits<uint32_t>::max())
        return std::nullopt;
    return uint32_t(value);
}

class SoundFileSource final : public LiveTestSource {
public:
    explicit SoundFileSource(std::unique_ptr<SoundFile> file)
        : m_file(std::move(file))
        , m_format{m_file->sampleRate(), uint32_t(m_file->channels()), SampleType::Float32, true}
    {
    }
    const AudioFormat& format() const override { return m_format; }
    qint64 frames() const override { return m_file->frames(); }

    brisko::Result<AudioBuffer, FilesError> next(uint32_t capacity) override
    {
        // A read never gives more than the file holds, so a larger buffer would only hold zeros.
        const auto size = uint32_t(std::clamp<qint64>(m_file->frames() - m_read, 0, capacity));
        std::optional<AudioBuffer> buffer = AudioBuffer::make(m_format, std::max<uint32_t>(size, 1));
        if (!buffer)
            return brisko::fail(FilesError(FileError{QStringLiteral("read"), m_file->path(), ENOMEM}));
        if (size == 0)
            return std::move(*buffer);
        uint32_t stride = 1;
        float* samples = buffer->mutableFloatChannel(0, &stride);
        const auto got = m_file->read(m_read, std::span<float>(samples, size_t(size) * m_format.channels));
        if (!got)
            return brisko::fail(got.error());
        m_read += *got;
        buffer->setFrameLength(uint32_t(*got));
        return std::move(*buffer);
    }

private:
    std::unique_ptr<SoundFile> m_file;
    AudioFormat m_format;
    qint64 m_read = 0;
};

class AppPreview final : public LiveTestPreview {
public:
    explicit AppPreview(std::shared_ptr<LivePreview> preview) : m_preview(std::move(preview)) {}
    void start() override { m_preview->start(); }
    void consume(const AudioBuffer& buffer, AudioTrack track) override { m_preview->consume(buffer, track); }
    void finish(AudioTrack track) override { m_preview->finish(track); }
    std::shared_future<void> stop() override { return m_preview->stop(); }
    QStringList conclusion() const override
    {
        return liveTestConclusion(m_preview->detected(), m_preview->scores(), m_preview->state().transcript());
    }

private:
    std::shared_ptr<LivePreview> m_preview;
};

// Frames of `seconds` at `rate`, at most the file's frames; a product past 64 bits is the whole file.
qint64 frameLimit(double seconds, double rate, qint64 fileFrames)
{
    const double wanted = std::floor(seconds * rate);
    if (!(wanted > 0))
        return 0;
    if (wanted >= 9.2e18)
        return fileFrames;
    return std::min(fileFrames, qint64(wanted));
}

class LiveRun : public std::enable_shared_from_this<LiveRun> {
public:
    using Clock = std::chrono::steady_clock;

    LiveRun(LiveTestOptions options, LiveTestEnvironment environment, std::function<void(const QStringList&)> done)
        : m_options(std::move(options))
        , m_environment(std::move(environment))
        , m_done(std::move(done))
    {
    }

    void begin()
    {
        m_lines << QStringLiteral("Live self-test ") + reportTime() + u' ' + m_options.path + u' ' +
                       numberText(m_options.seconds) + QStringLiteral("s in ") + QString::number(m_options.frames) +
                       QStringLiteral("-frame buffers, ") + rawValue(m_options.language);
        auto mic = m_environment.open(m_options.path);
        if (!mic)
            return fail(mic.error().description());
        m_mic = std::move(mic).value();
        m_lines << QStringLiteral("Format: ") + m_mic->format().description();
        m_preview = m_environment.makePreview(m_options.language);
        m_preview->start();
        m_limit = frameLimit(m_options.seconds, m_mic->format().sampleRate, m_mic->frames());
        m_start = Clock::now();
        if (m_options.path.endsWith(QStringLiteral("mic.caf"))) {
            const QString remotePath = QFileInfo(m_options.path).dir().filePath(QStringLiteral("remote.caf"));
            if (auto remote = m_environment.open(remotePath)) {
                m_remote = std::move(remote).value();
                const double perChunk = m_remote->format().sampleRate / 100;
                m_chunk = perChunk >= 1 && perChunk < 1e9 ? uint32_t(perChunk) : 1;
                m_lines << QStringLiteral("Remote: ") + m_remote->format().description();
            }
        }
        feed();
    }

private:
    // One mic buffer and the remote chunks up to where it reaches, then the wait for its time.
    void feed()
    {
        if (m_micFed >= m_limit)
            return end();
        auto buffer = m_mic->next(m_options.frames);
        if (!buffer)
            return fail(buffer.error().description());
        if (buffer->frameLength() == 0)
            return end();
        m_preview->consume(*buffer, AudioTrack::Mic);
        m_micFed += buffer->frameLength();
        if (m_remote) {
            while (double(m_micFed) / m_mic->format().sampleRate > double(m_remoteFed) / m_remote->format().sampleRate) {
                auto chunk = m_remote->next(m_chunk);
                if (!chunk)
                    return fail(chunk.error().description());
                if (chunk->frameLength() == 0)
                    break;
                m_preview->consume(*chunk, AudioTrack::Remote);
                m_remoteFed += chunk->frameLength();
            }
        }
        m_due = m_start + std::chrono::duration_cast<Clock::duration>(
                              std::chrono::duration<double>(double(m_micFed) / m_mic->format().sampleRate));
        wait();
    }

    // The loop's timers count whole milliseconds: the timer ends up to one before the due time, and the
    // rest is slept here, so that the feed keeps to its schedule well within a millisecond.
    void wait()
    {
        const auto left = std::chrono::floor<std::chrono::milliseconds>(m_due - Clock::now());
        const int ms = int(std::clamp<std::chrono::milliseconds::rep>(left.count() - 1, 0, 1 << 30));
        QTimer::singleShot(ms, Qt::PreciseTimer, &m_context, [weak = weak_from_this()] {
            const auto self = weak.lock();
            if (!self)
                return;
            if (self->m_due - Clock::now() > std::chrono::milliseconds(2))
                return self->wait();
            std::this_thread::sleep_until(self->m_due);
            if (self->m_environment.waited)
                self->m_environment.waited(Clock::now() - self->m_due);
            self->feed();
        });
    }

    void end()
    {
        m_preview->finish(AudioTrack::Mic);
        m_preview->finish(AudioTrack::Remote);
        awaitStop([this] {
            m_lines << m_preview->conclusion();
            finished();
        });
    }

    // The report as it stands; the preview is stopped before the run hands it over, so that no lane is
    // left waiting for the main thread when the run is let go.
    void fail(const QString& description)
    {
        m_lines << QStringLiteral("Failed: ") + description;
        if (!m_preview)
            return finished();
        m_preview->finish(AudioTrack::Mic);
        m_preview->finish(AudioTrack::Remote);
        awaitStop([this] { finished(); });
    }

    // The lanes hand their last lines to the main thread while they stop, so the loop keeps running
    // until the stop is complete.
    void awaitStop(std::function<void()> then)
    {
        m_stopping = m_preview->stop();
        m_afterStop = std::move(then);
        checkStopped();
    }

    void checkStopped()
    {
        if (m_stopping.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
            return m_afterStop();
        QTimer::singleShot(10, &m_context, [weak = weak_from_this()] {
            if (const auto self = weak.lock())
                self->checkStopped();
        });
    }

    void finished()
    {
        if (m_done)
            std::exchange(m_done, nullptr)(m_lines);
    }

    LiveTestOptions m_options;
    LiveTestEnvironment m_environment;
    std::function<void(const QStringList&)> m_done;
    QObject m_context; // the run's timers end with it
    QStringList m_lines;
    std::unique_ptr<LiveTestSource> m_mic;
    std::unique_ptr<LiveTestSource> m_remote;
    std::unique_ptr<LiveTestPreview> m_preview;
    qint64 m_limit = 0;
    qint64 m_micFed = 0;
    qint64 m_remoteFed = 0;
    uint32_t m_chunk = 1;
    Clock::time_point m_start;
    Clock::time_point m_due;
    std::shared_future<void> m_stopping;
    std::function<void()> m_afterStop;
};

} // namespace

std::optional<LiveTestOptions> liveTestOptions(const QStringList& arguments)
{
    if (arguments.isEmpty())
        return std::nullopt;
    LiveTestOptions options;
    options.path = arguments[0];
    if (arguments.size() > 1)
        options.seconds = strictNumber(arguments[1]).value_or(options.seconds);
    if (arguments.size() > 2)
        options.frames = frameCount(arguments[2]).value_or(options.frames);
    if (arguments.size() > 3)
        options.language = transcriptionLocaleFromRaw(arguments[3]).value_or(TranscriptionLocale::enUS);
    return options;
}

brisko::Result<std::unique_ptr<LiveTestSource>, FilesError> openLiveTestSource(const QString& path)
{
    auto file = SoundFile::open(path);
    if (!file)
        return brisko::fail(file.error());
    return std::unique_ptr<LiveTestSource>(std::make_unique<SoundFileSource>(std::move(file).value()));
}

QStringList liveTestConclusion(const std::optional<QString>& detected,
                               const std::vector<LanguageDetector::Score>& scores, const LiveTranscript* shown)
{
    QStringList lines;
    if (detected)
        lines << QStringLiteral("Detection: ") + *detected;
    for (const LanguageDetector::Score& score : scores) {
        const QString confidence = score.meanConfidence ? QString::asprintf("%.3f", *score.meanConfidence)
                                                        : QStringLiteral("-");
        lines << QStringLiteral("Score %1: %2 words, confidence %3")
                     .arg(rawValue(score.locale))
                     .arg(score.words)
                     .arg(confidence);
    }
    if (!shown)
        return lines;
    lines << QStringLiteral("Shown: ") + rawValue(shown->locale());
    std::vector<LiveTranscript::Line> finished = shown->finished();
    std::stable_sort(finished.begin(), finished.end(),
                     [](const LiveTranscript::Line& a, const LiveTranscript::Line& b) { return a.start < b.start; });
    for (const LiveTranscript::Line& line : finished)
        lines << timedLine(line.start, line.end, rawValue(line.track) + u' ' + line.text);
    if (shown->note())
        lines << QStringLiteral("Note: ") + *shown->note();
    return lines;
}

LivePreview::Inputs liveTestInputs(TranscriptionLocale language)
{
    LivePreview::Inputs inputs;
    inputs.usual = language == TranscriptionLocale::automatic ? TranscriptionLocale::enUS : language;
    if (language == TranscriptionLocale::automatic)
        inputs.candidates = liveLanguages(eightLanguages(), inputs.usual);
    inputs.languages = eightLanguages();
    inputs.dictionary = std::make_shared<LiveDictionary>(nullptr);
    return inputs;
}

LiveTestEnvironment LiveTestEnvironment::over(LivePreview::MakeLanguage makeLanguage)
{
    LiveTestEnvironment environment;
    environment.makePreview = [makeLanguage = std::move(makeLanguage)](
                                  TranscriptionLocale language) -> std::unique_ptr<LiveTestPreview> {
        LivePreview::Environment preview;
        preview.makeLanguage = makeLanguage;
        if (const QString code = Locale::current().regionCode(); !code.isEmpty())
            preview.region = code;
        return std::make_unique<AppPreview>(LivePreview::make(liveTestInputs(language), std::move(preview)));
    };
    return environment;
}

LiveTestEnvironment LiveTestEnvironment::app(const platform::UserDefaults& defaults)
{
    const std::shared_ptr<LiveWhisperModules> modules = LiveWhisperModules::app(defaults);
    auto inventory = std::make_shared<ModelInventory>(DataDirectory::modelsURL(), [modules](const Locale& locale) {
        return std::optional<ModelRow>(modules->assets({AnalyzerModuleKind::speech, locale, false}).row);
    });
    LiveEngine engine;
    engine.modules = modules;
    engine.isInstalled = [inventory](const SpeechModule& module) { return inventory->isInstalled(module); };
    return over(LivePreview::transcribers(std::move(engine)));
}

std::shared_ptr<void> runLiveTest(const LiveTestOptions& options, const LiveTestEnvironment& environment,
                                  std::function<void(const QStringList& lines)> done)
{
    auto run = std::make_shared<LiveRun>(options, environment, std::move(done));
    run->begin();
    return run;
}

std::optional<int> liveTestIfRequested(const QStringList& arguments, platform::UserDefaults& defaults)
{
    const auto options = optionsAfter(arguments, QStringLiteral("--live-test"), &liveTestOptions);
    if (!options)
        return std::nullopt;
    const QString reportPath = reportLocation(QStringLiteral("live-test.txt"));
    return runOnMainLoop([options = *options, reportPath, &defaults](std::function<void(int)> done) {
        return runLiveTest(options, LiveTestEnvironment::app(defaults), [reportPath, done](const QStringList& lines) {
            done(writeReport(lines, reportPath, 0));
        });
    });
}

} // namespace TapSelfTest
