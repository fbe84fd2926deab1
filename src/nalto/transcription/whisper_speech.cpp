#include "nalto/transcription/whisper_speech.h"

#include "base/log.h"
#include "nalto/files/data_directory.h"
#include "nalto/files/published_models.h"
#include "nalto/files/speech_audio.h"
#include "nalto/model/transcription_locale.h"
#include "nalto/system/app_settings.h"
#include "platform/defaults/user_defaults.h"

#include <QFile>
#include <QThread>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace WhisperModels {

ModelRow modelRow(const QUrl& base, const QString& size)
{
    const QString id = QStringLiteral("whisper-%1").arg(size);
    if (const std::optional<PublishedModels::Model> published = PublishedModels::find(id))
        return PublishedModels::row(base, *published);
    // Not a published size: no address, so the file is there only when placed by hand.
    return {id, {ModelFile{QStringLiteral("ggml-%1.bin").arg(size), QUrl(), std::nullopt, std::nullopt}}};
}

ModelRow appRow(const platform::UserDefaults& defaults)
{
    return modelRow(AppSettings::whisperModelsBaseURL(defaults));
}

bool missingAndUnreachable(const QString& modelsFolder, const ModelRow& row, bool online)
{
    if (ModelStore(modelsFolder).isReady(row))
        return false;
    if (!online)
        return true;
    for (const ModelFile& file : row.files)
        if (file.url.scheme() != QStringLiteral("https") || file.url.host().isEmpty())
            return true;
    return false;
}

ModelRow appLiveRow(const platform::UserDefaults& defaults)
{
    return modelRow(AppSettings::whisperModelsBaseURL(defaults), QString::fromLatin1(liveSize));
}

std::string languageCode(const Locale& locale)
{
    const QString code = locale.languageCode().toLower();
    if (code == u"nb" || code == u"nn")
        return "no";
    return code.toStdString();
}

platform::speech::Error loadFailure(const platform::speech::Error& error, const ModelRow& row)
{
    using Kind = platform::speech::Error::Kind;
    if (error.kind != Kind::missingFile && error.kind != Kind::notAModel && error.kind != Kind::unreadable)
        return error;
    const std::optional<PublishedModels::Model> published = PublishedModels::find(row.id);
    QString name = published && !published->name.isEmpty() ? published->name : QStringLiteral("the speech model");
    name[0] = name[0].toUpper();
    QString sentence;
    switch (error.kind) {
    case Kind::missingFile:
        sentence = name + QStringLiteral(" is missing from this computer.");
        break;
    case Kind::notAModel:
        sentence = name + QStringLiteral(" on this computer is not a model Nalto can use.");
        break;
    default:
        sentence = name + QStringLiteral(" on this computer could not be loaded; it may be damaged or incomplete.");
        break;
    }
    return {error.kind, sentence.toStdString()};
}

} // namespace WhisperModels

namespace {

constexpr double kWindowSeconds = 30;

// The length of the complete UTF-8 characters at the start of `bytes`: everything but a character
// whose last bytes have not come yet.
std::size_t completeLength(const std::string& bytes)
{
    std::size_t end = bytes.size();
    std::size_t back = 0;
    while (back < 4 && back < end && (static_cast<unsigned char>(bytes[end - 1 - back]) & 0xC0) == 0x80)
        ++back;
    if (back == end)
        return end; // nothing but continuation bytes: nothing to wait for
    const auto lead = static_cast<unsigned char>(bytes[end - 1 - back]);
    std::size_t needed = 1;
    if ((lead & 0xE0) == 0xC0)
        needed = 2;
    else if ((lead & 0xF0) == 0xE0)
        needed = 3;
    else if ((lead & 0xF8) == 0xF0)
        needed = 4;
    return back + 1 < needed ? end - 1 - back : end;
}

} // namespace

std::vector<TimedRun> WhisperAnalyzer::runs(const platform::speech::WhisperSegment& segment)
{
    std::vector<TimedRun> runs;
    std::string pending;
    double start = 0;
    double end = 0;
    double probabilitySum = 0;
    int tokens = 0;
    for (const platform::speech::WhisperToken& token : segment.tokens) {
        if (token.text.empty())
            continue;
        if (pending.empty())
            start = token.start;
        pending += token.text;
        end = token.end;
        probabilitySum += token.probability;
        ++tokens;
        if (completeLength(pending) < pending.size())
            continue;
        runs.push_back({start, std::max(start, end), QString::fromUtf8(pending), probabilitySum / tokens});
        pending.clear();
        probabilitySum = 0;
        tokens = 0;
    }
    if (!pending.empty())
        runs.push_back({start, std::max(start, end), QString::fromUtf8(pending), probabilitySum / tokens});
    return runs;
}

WhisperAnalyzer::WhisperAnalyzer(std::shared_ptr<const platform::speech::WhisperModel> model, AnalyzerModule module,
                                 ResultHandler results, int threads)
    : m_model(std::move(model))
    , m_module(std::move(module))
    , m_results(std::move(results))
    , m_threads(threads)
{
}

brisko::Status<TranscriptionError> WhisperAnalyzer::setContext(const QStringList& contextualStrings)
{
    // Whisper reads its prompt as text that came before the audio: the terms as a plain list.
    m_prompt = contextualStrings.join(QStringLiteral(", ")).toStdString();
    return {};
}

brisko::Result<std::optional<double>, TranscriptionError> WhisperAnalyzer::analyzeSequence(AnalyzerInput& input,
                                                                                            std::stop_token stop)
{
    for (;;) {
        auto block = input.next(stop);
        if (!block)
            return brisko::fail(block.error());
        if (!block.value())
            break;
        m_samples.insert(m_samples.end(), block.value()->begin(), block.value()->end());
    }
    if (stop.stop_requested())
        return brisko::fail(TranscriptionError(
            platform::speech::Error{platform::speech::Error::Kind::cancelled, "The transcription was cancelled."}));
    return std::optional<double>(static_cast<double>(m_samples.size()) / SpeechAudio::sampleRate);
}

brisko::Status<TranscriptionError> WhisperAnalyzer::finalizeAndFinish(double through, std::stop_token stop)
{
    const double wanted = std::max(0.0, through) * SpeechAudio::sampleRate;
    const std::size_t count = std::isfinite(wanted) ? std::min(m_samples.size(), static_cast<std::size_t>(std::llround(wanted)))
                                                    : m_samples.size();
    return transcribe(count, stop);
}

brisko::Status<TranscriptionError> WhisperAnalyzer::finalizeAndFinishThroughEndOfInput(std::stop_token stop)
{
    return transcribe(m_samples.size(), stop);
}

brisko::Status<TranscriptionError> WhisperAnalyzer::transcribe(std::size_t sampleCount, std::stop_token stop)
{
    if (sampleCount == 0)
        return {};
    platform::speech::TranscribeOptions options;
    options.language = WhisperModels::languageCode(m_module.locale);
    options.threads = m_threads;
    options.initialPrompt = m_prompt;
    auto transcript = m_model->transcribe(std::span<const float>(m_samples.data(), sampleCount), options, stop);
    if (!transcript)
        return brisko::fail(TranscriptionError(transcript.error()));
    for (const platform::speech::WhisperSegment& segment : transcript.value().segments) {
        AnalyzerResult result;
        result.runs = runs(segment);
        result.start = segment.start;
        result.end = segment.end;
        result.isFinal = true;
        if (m_module.languageEvidence) {
            auto probability = languageProbability(segment.start, sampleCount, stop);
            if (!probability)
                return brisko::fail(probability.error());
            result.languageProbability = probability.value();
        }
        m_results(result);
    }
    return {};
}

brisko::Result<double, TranscriptionError> WhisperAnalyzer::languageProbability(double second, std::size_t sampleCount,
                                                                                std::stop_token stop)
{
    const auto window = static_cast<std::size_t>(std::max(0.0, second) / kWindowSeconds);
    if (auto known = m_languageByWindow.find(window); known != m_languageByWindow.end())
        return known->second;
    const std::size_t first = std::min(sampleCount, window * static_cast<std::size_t>(kWindowSeconds * SpeechAudio::sampleRate));
    auto probabilities =
        m_model->detectLanguage(std::span<const float>(m_samples.data() + first, sampleCount - first), m_threads, stop);
    if (!probabilities)
        return brisko::fail(TranscriptionError(probabilities.error()));
    const auto found = probabilities.value().find(WhisperModels::languageCode(m_module.locale));
    const double probability = found == probabilities.value().end() ? 0.0 : found->second;
    m_languageByWindow.emplace(window, probability);
    return probability;
}

WhisperLanguages::WhisperLanguages(ModelRow row) : m_row(std::move(row)) {}

WhisperModules::WhisperModules(QString modelsFolder, ModelRow row, int threads)
    : WhisperLanguages(std::move(row))
    , m_folder(std::move(modelsFolder))
    , m_threads(threads)
{
}

std::shared_ptr<WhisperModules> WhisperModules::app(const platform::UserDefaults& defaults)
{
    // The processors this process may run on (its affinity), not all the machine has.
    const int threads = std::clamp(QThread::idealThreadCount(), 1, 8);
    return std::make_shared<WhisperModules>(DataDirectory::modelsURL(), WhisperModels::appRow(defaults), threads);
}

QStringList WhisperLanguages::supportedIdentifiers()
{
    static const QStringList identifiers = [] {
        QStringList found;
        auto note = [&found](const std::optional<Locale>& resolved) {
            if (resolved && !found.contains(resolved->identifier()))
                found.push_back(resolved->identifier());
        };
        for (TranscriptionLocale language : allTranscriptionLocales) {
            note(locale(language, std::nullopt));
            for (int t = 1; t <= int(QLocale::LastTerritory); ++t) {
                const QString code = QLocale::territoryToCode(static_cast<QLocale::Territory>(t));
                if (code.size() == 2)
                    note(locale(language, code));
            }
        }
        return found;
    }();
    return identifiers;
}

std::optional<Locale> WhisperLanguages::speechEquivalent(const Locale& locale)
{
    // The same identifier: Whisper knows each language whole, whatever its region.
    if (supportedIdentifiers().contains(locale.identifier()))
        return locale;
    return std::nullopt;
}

QStringList WhisperLanguages::speechLocales()
{
    return supportedIdentifiers();
}

std::optional<Locale> WhisperLanguages::dictationEquivalent(const Locale&)
{
    return std::nullopt;
}

SpeechModule WhisperLanguages::assets(const AnalyzerModule& module)
{
    return {module.locale, m_row};
}

brisko::Result<std::shared_ptr<const platform::speech::WhisperModel>, TranscriptionError> WhisperModules::model()
{
    std::lock_guard guard(m_lock);
    if (auto loaded = m_loaded.lock())
        return loaded;
    const QString path = ModelStore(m_folder).path(m_row, m_row.files.front());
    auto loaded = platform::speech::WhisperModel::load(QFile::encodeName(path).toStdString());
    if (!loaded) {
        // The log keeps the file's own sentence; the user is told of the model by what it is.
        qCCritical(Log::transcription(), "Loading the speech model failed: %s", loaded.error().message.c_str());
        return brisko::fail(TranscriptionError(WhisperModels::loadFailure(loaded.error(), m_row)));
    }
    auto shared = std::make_shared<const platform::speech::WhisperModel>(std::move(loaded).value());
    m_loaded = shared;
    return shared;
}

brisko::Result<std::unique_ptr<SpeechAnalyzer>, TranscriptionError>
WhisperModules::makeAnalyzer(const AnalyzerModule& module, SpeechAnalyzer::ResultHandler results)
{
    if (module.kind != AnalyzerModuleKind::speech)
        return brisko::fail(TranscriptionError(TranscriberError::unsupportedLocale(module.locale)));
    auto loaded = model();
    if (!loaded)
        return brisko::fail(loaded.error());
    return std::unique_ptr<SpeechAnalyzer>(
        std::make_unique<WhisperAnalyzer>(std::move(loaded).value(), module, std::move(results), m_threads));
}

std::shared_ptr<const void> WhisperModules::hold()
{
    auto loaded = model();
    return loaded ? std::shared_ptr<const void>(std::move(loaded).value()) : nullptr;
}
