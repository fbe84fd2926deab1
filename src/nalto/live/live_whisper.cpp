#include "nalto/live/live_whisper.h"

#include "nalto/files/data_directory.h"
#include "nalto/files/speech_audio.h"
#include "nalto/transcription/voice_gate.h"

#include <QFile>
#include <QThread>

#include <algorithm>
#include <cmath>

using platform::speech::VoiceActivityModel;
using platform::speech::WhisperModel;

namespace {

constexpr double kRate = SpeechAudio::sampleRate;
constexpr std::size_t kVoiceWindow = VoiceActivityModel::windowSamples;
// Audio kept while the window holds no voice at all: enough for a word that is only starting.
constexpr std::size_t kQuietTail = std::size_t(0.5 * kRate);

TranscriptionError cancelled()
{
    return TranscriptionError(
        platform::speech::Error{platform::speech::Error::Kind::cancelled, "The transcription was cancelled."});
}

} // namespace

LiveWhisperAnalyzer::LiveWhisperAnalyzer(std::shared_ptr<const WhisperModel> model,
                                         std::shared_ptr<const VoiceActivityModel> voice, AnalyzerModule module,
                                         ResultHandler results, int threads, LiveWindowing windowing)
    : m_model(std::move(model))
    , m_voice(std::move(voice))
    , m_module(std::move(module))
    , m_results(std::move(results))
    , m_threads(threads)
    , m_windowing(windowing)
{
}

brisko::Status<TranscriptionError> LiveWhisperAnalyzer::setContext(const QStringList& contextualStrings)
{
    m_prompt = contextualStrings.join(QStringLiteral(", ")).toStdString();
    return {};
}

double LiveWhisperAnalyzer::seconds(std::int64_t frame) const
{
    return double(frame) / kRate;
}

brisko::Result<std::optional<double>, TranscriptionError> LiveWhisperAnalyzer::analyzeSequence(AnalyzerInput& input,
                                                                                                std::stop_token stop)
{
    const auto passSamples = std::size_t(m_windowing.passInterval * kRate);
    for (;;) {
        auto block = input.next(stop);
        if (!block)
            return brisko::fail(block.error());
        if (stop.stop_requested())
            return brisko::fail(cancelled());
        if (!block.value())
            break;
        const std::int64_t windowEnd = m_windowStart + std::int64_t(m_window.size());
        if (const std::optional<std::int64_t> frame = input.startFrame(); frame && *frame > windowEnd) {
            // Audio is missing before this block: what came before it is one phrase on its own.
            if (!m_window.empty()) {
                if (auto settled = settle(m_window.size(), stop); !settled)
                    return brisko::fail(settled.error());
            }
            m_windowStart = *frame;
        }
        m_window.insert(m_window.end(), block.value()->begin(), block.value()->end());
        m_sincePass += block.value()->size();
        if (m_sincePass >= passSamples) {
            m_sincePass = 0;
            // No guess where it would hardly be seen: while the lane has fallen a pass behind the call
            // (until it has caught up, the finals are what it must keep up with), and for a window
            // that the next pass settles whole.
            const bool guess = input.behind() < m_windowing.passInterval &&
                               double(m_window.size()) + double(passSamples) < m_windowing.longestWindow * kRate;
            if (auto passed = pass(guess, stop); !passed)
                return brisko::fail(passed.error());
        }
    }
    return std::optional<double>(seconds(m_windowStart + std::int64_t(m_window.size())));
}

brisko::Status<TranscriptionError> LiveWhisperAnalyzer::finalizeAndFinish(double through, std::stop_token stop)
{
    const double wanted = std::round(through * kRate) - double(m_windowStart);
    const std::size_t count = std::isfinite(wanted) ? std::size_t(std::clamp(wanted, 0.0, double(m_window.size())))
                                                    : m_window.size();
    return settle(count, stop);
}

brisko::Status<TranscriptionError> LiveWhisperAnalyzer::finalizeAndFinishThroughEndOfInput(std::stop_token stop)
{
    return settle(m_window.size(), stop);
}

brisko::Status<TranscriptionError> LiveWhisperAnalyzer::updateVoice(std::stop_token stop)
{
    const std::size_t covered = m_voiceProbabilities.size() * kVoiceWindow;
    const std::size_t whole = (m_window.size() / kVoiceWindow) * kVoiceWindow;
    if (whole <= covered)
        return {};
    const auto started = std::chrono::steady_clock::now();
    auto probabilities =
        m_voice->probabilities(std::span<const float>(m_window.data() + covered, whole - covered), m_threads, stop);
    m_engineTime += std::chrono::steady_clock::now() - started;
    if (!probabilities)
        return brisko::fail(TranscriptionError(probabilities.error()));
    m_voiceProbabilities.insert(m_voiceProbabilities.end(), probabilities.value().begin(), probabilities.value().end());
    return {};
}

brisko::Status<TranscriptionError> LiveWhisperAnalyzer::pass(bool guess, std::stop_token stop)
{
    std::size_t settleThrough = 0;
    if (m_voice) {
        if (auto updated = updateVoice(stop); !updated)
            return updated;
        // The latest pause after speech: its middle is where the settled part ends.
        const auto pauseWindows = std::size_t(std::ceil(m_windowing.shortestPause * kRate / double(kVoiceWindow)));
        bool voiced = false;
        std::size_t quietRun = 0;
        for (std::size_t i = 0; i < m_voiceProbabilities.size(); ++i) {
            if (m_voiceProbabilities[i] >= m_windowing.voiceThreshold) {
                voiced = true;
                quietRun = 0;
                continue;
            }
            ++quietRun;
            if (voiced && quietRun >= pauseWindows)
                settleThrough = (i + 1 - quietRun + quietRun / 2) * kVoiceWindow;
        }
        if (!voiced) {
            // Nothing to say yet: keep only the end, where a word may be starting.
            if (m_window.size() > kQuietTail) {
                const std::size_t drop = ((m_window.size() - kQuietTail) / kVoiceWindow) * kVoiceWindow;
                if (m_showingVolatile) {
                    // An empty final takes the guess away (a volatile one could be held back).
                    AnalyzerResult cleared;
                    cleared.start = seconds(m_windowStart);
                    cleared.end = seconds(m_windowStart + std::int64_t(drop));
                    m_results(cleared);
                    m_showingVolatile = false;
                }
                forget(drop);
            }
            return {};
        }
    }
    if (settleThrough == 0 && double(m_window.size()) >= m_windowing.longestWindow * kRate)
        settleThrough = m_window.size();
    if (settleThrough > 0) {
        if (auto settled = settle(settleThrough, stop); !settled)
            return settled;
        if (m_voice) {
            const bool voiceLeft = std::any_of(m_voiceProbabilities.begin(), m_voiceProbabilities.end(),
                                               [this](float p) { return p >= m_windowing.voiceThreshold; });
            if (!voiceLeft)
                return {};
        }
    }
    if (m_window.empty() || !guess)
        return {};

    auto transcript = transcribe(m_window.size(), false, stop);
    if (!transcript)
        return brisko::fail(transcript.error());
    AnalyzerResult result;
    result.isFinal = false;
    result.start = seconds(m_windowStart);
    result.end = seconds(m_windowStart + std::int64_t(m_window.size()));
    for (const platform::speech::WhisperSegment& segment : transcript.value().segments) {
        for (TimedRun run : WhisperAnalyzer::runs(segment)) {
            run.start = *run.start + result.start;
            run.end = *run.end + result.start;
            result.runs.push_back(std::move(run));
        }
    }
    m_showingVolatile = !result.text().trimmed().isEmpty();
    m_results(result);
    return {};
}

brisko::Status<TranscriptionError> LiveWhisperAnalyzer::settle(std::size_t samples, std::stop_token stop)
{
    samples = std::min(samples, m_window.size());
    if (samples == 0)
        return {};
    auto transcript = transcribe(samples, m_module.languageEvidence, stop);
    if (!transcript)
        return brisko::fail(transcript.error());
    std::optional<double> languageProbability;
    if (m_module.languageEvidence && !transcript.value().segments.empty()) {
        std::map<std::string, float> probabilities = std::move(transcript.value().languageProbabilities);
        if (probabilities.empty()) {
            // The transcription's own pass gave no shares: ask for them apart.
            const auto started = std::chrono::steady_clock::now();
            auto detected = m_model->detectLanguage(std::span<const float>(m_window.data(), samples), m_threads, stop);
            m_engineTime += std::chrono::steady_clock::now() - started;
            if (!detected)
                return brisko::fail(TranscriptionError(detected.error()));
            probabilities = std::move(detected).value();
        }
        const auto found = probabilities.find(WhisperModels::languageCode(m_module.locale));
        languageProbability = found == probabilities.end() ? 0.0 : double(found->second);
    }
    const double offset = seconds(m_windowStart);
    bool gaveText = false;
    for (const platform::speech::WhisperSegment& segment : transcript.value().segments) {
        AnalyzerResult result;
        result.isFinal = true;
        result.start = segment.start + offset;
        result.end = segment.end + offset;
        result.languageProbability = languageProbability;
        for (TimedRun run : WhisperAnalyzer::runs(segment)) {
            run.start = *run.start + offset;
            run.end = *run.end + offset;
            result.runs.push_back(std::move(run));
        }
        gaveText = true;
        m_results(result);
    }
    if (!gaveText && m_showingVolatile) {
        // The guess shown for this stretch came to nothing: an empty final takes it away.
        AnalyzerResult empty;
        empty.start = offset;
        empty.end = seconds(m_windowStart + std::int64_t(samples));
        m_results(empty);
    }
    m_showingVolatile = false;
    forget(samples);
    return {};
}

void LiveWhisperAnalyzer::forget(std::size_t samples)
{
    m_window.erase(m_window.begin(), m_window.begin() + std::ptrdiff_t(samples));
    m_windowStart += std::int64_t(samples);
    // The detector's windows follow the window's start; a cut inside one drops that one too.
    const std::size_t windows = std::min(m_voiceProbabilities.size(), (samples + kVoiceWindow - 1) / kVoiceWindow);
    m_voiceProbabilities.erase(m_voiceProbabilities.begin(), m_voiceProbabilities.begin() + std::ptrdiff_t(windows));
    if (samples % kVoiceWindow != 0) {
        // Keep the detector aligned with the window: start again from its new beginning.
        m_voiceProbabilities.clear();
    }
}

brisko::Result<platform::speech::Transcript, TranscriptionError>
LiveWhisperAnalyzer::transcribe(std::size_t samples, bool languageShares, std::stop_token stop)
{
    platform::speech::TranscribeOptions options;
    // The live transcript is a preview during the call; the recording is transcribed thoroughly after
    // it. The quick decoder, and one pass of the encoder over a window that never grows past 30 s, are
    // what keep a lane up with the call.
    options.decoding = platform::speech::Decoding::greedy;
    options.oneSegment = true;
    options.languageShares = languageShares;
    options.language = WhisperModels::languageCode(m_module.locale);
    options.threads = m_threads;
    options.initialPrompt = m_prompt;
    const auto started = std::chrono::steady_clock::now();
    auto transcript = m_model->transcribe(std::span<const float>(m_window.data(), samples), options, stop);
    m_engineTime += std::chrono::steady_clock::now() - started;
    if (!transcript)
        return brisko::fail(TranscriptionError(transcript.error()));
    return std::move(transcript).value();
}

namespace {

// A live analyzer that tells its modules when it is gone, so that the model can linger from then on.
class LeasedAnalyzer : public LiveWhisperAnalyzer {
public:
    LeasedAnalyzer(std::function<void()> release, std::shared_ptr<const WhisperModel> model,
                   std::shared_ptr<const VoiceActivityModel> voice, AnalyzerModule module, ResultHandler results,
                   int threads, LiveWindowing windowing)
        : LiveWhisperAnalyzer(std::move(model), std::move(voice), std::move(module), std::move(results), threads,
                              windowing)
        , m_release(std::move(release))
    {
    }
    ~LeasedAnalyzer() override { m_release(); }

private:
    std::function<void()> m_release;
};

} // namespace

std::shared_ptr<LiveWhisperModules> LiveWhisperModules::app(const platform::UserDefaults& defaults)
{
    Options options;
    // The processors this process may run on (its affinity), not all the machine has: engine threads
    // past those spin at their barriers waiting for each other.
    options.threads = std::clamp(QThread::idealThreadCount() / 2, 1, 4);
    VoiceLoader voice = [&defaults]() -> std::shared_ptr<const platform::speech::VoiceActivityModel> {
        const ParakeetModels::Source source = VoiceGate::appSource(defaults);
        const ModelStore store(source.modelsFolder);
        if (!store.isReady(source.row))
            return nullptr;
        auto loaded = platform::speech::VoiceActivityModel::load(
            QFile::encodeName(store.path(source.row, source.row.files.front())).toStdString());
        return loaded ? std::make_shared<const platform::speech::VoiceActivityModel>(std::move(loaded).value()) : nullptr;
    };
    return std::make_shared<LiveWhisperModules>(DataDirectory::modelsURL(), WhisperModels::appLiveRow(defaults),
                                                std::move(voice), options);
}

LiveWhisperModules::LiveWhisperModules(QString modelsFolder, ModelRow row, VoiceLoader voice, Options options)
    : WhisperLanguages(std::move(row))
    , m_folder(std::move(modelsFolder))
    , m_voiceLoader(std::move(voice))
    , m_options(options)
{
    m_releaser = std::thread([this] { keepWhileLingering(); });
}

LiveWhisperModules::~LiveWhisperModules()
{
    {
        std::lock_guard guard(m_lock);
        m_ending = true;
    }
    m_changed.notify_all();
    m_releaser.join();
}

void LiveWhisperModules::keepWhileLingering()
{
    std::unique_lock guard(m_lock);
    while (!m_ending) {
        if (m_kept && m_users == 0) {
            const auto until = m_lastUse + m_options.linger;
            if (std::chrono::steady_clock::now() >= until) {
                m_kept.reset();
                m_voice.reset();
                continue;
            }
            m_changed.wait_until(guard, until);
        } else {
            m_changed.wait(guard);
        }
    }
}

bool LiveWhisperModules::isLoaded() const
{
    std::lock_guard guard(m_lock);
    return m_kept != nullptr;
}

brisko::Result<std::unique_ptr<SpeechAnalyzer>, TranscriptionError>
LiveWhisperModules::makeAnalyzer(const AnalyzerModule& module, SpeechAnalyzer::ResultHandler results)
{
    if (module.kind != AnalyzerModuleKind::speech)
        return brisko::fail(TranscriptionError(TranscriberError::unsupportedLocale(module.locale)));
    std::unique_lock guard(m_lock);
    if (!m_kept) {
        const QString path = ModelStore(m_folder).path(m_row, m_row.files.front());
        auto loaded = WhisperModel::load(QFile::encodeName(path).toStdString());
        if (!loaded)
            return brisko::fail(TranscriptionError(WhisperModels::loadFailure(loaded.error(), m_row)));
        m_kept = std::make_shared<const WhisperModel>(std::move(loaded).value());
        m_voice = m_voiceLoader ? m_voiceLoader() : nullptr;
    }
    ++m_users;
    auto release = [this] {
        {
            std::lock_guard releaseGuard(m_lock);
            --m_users;
            m_lastUse = std::chrono::steady_clock::now();
        }
        m_changed.notify_all();
    };
    return std::unique_ptr<SpeechAnalyzer>(std::make_unique<LeasedAnalyzer>(
        std::move(release), m_kept, m_voice, module, std::move(results), m_options.threads, m_options.windowing));
}
