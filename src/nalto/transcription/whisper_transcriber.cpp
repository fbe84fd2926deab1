#include "nalto/transcription/whisper_transcriber.h"

#include "base/log.h"
#include "nalto/files/data_directory.h"
#include "nalto/transcription/whisper_speech.h"
#include "platform/text/unicode_text.h"

#include <QFileInfo>

namespace {

constexpr double kPauseGap = 0.8;

} // namespace

QString WhisperTranscriber::rawValue(Engine engine)
{
    return engine == Engine::dictation ? QStringLiteral("dictation") : QStringLiteral("general");
}

std::optional<WhisperTranscriber::Engine> WhisperTranscriber::engineFromRaw(const QString& raw)
{
    if (raw == u"dictation")
        return Engine::dictation;
    if (raw == u"general")
        return Engine::general;
    return std::nullopt;
}

std::optional<double> WhisperTranscriber::ProbeTally::Counts::meanConfidence() const
{
    if (weight > 0)
        return weighted / weight;
    return std::nullopt;
}

void WhisperTranscriber::ProbeTally::add(const AnalyzerResult& result)
{
    const double languageWeight = result.languageProbability.value_or(1.0);
    std::lock_guard guard(m_lock);
    for (const TimedRun& run : result.runs) {
        const int words = platform::text::wordCount(run.text);
        m_counts.words += words;
        if (run.confidence && words > 0) {
            m_counts.weighted += *run.confidence * languageWeight * words;
            m_counts.weight += words;
        }
    }
}

WhisperTranscriber::ProbeTally::Counts WhisperTranscriber::ProbeTally::read() const
{
    std::lock_guard guard(m_lock);
    return m_counts;
}

WhisperTranscriber::Dependencies WhisperTranscriber::appDependencies(const platform::UserDefaults& defaults)
{
    auto modules = WhisperModules::app(defaults);
    auto inventory = std::make_shared<ModelInventory>(DataDirectory::modelsURL(), [modules](const Locale& locale) {
        return std::optional<ModelRow>(modules->assets({AnalyzerModuleKind::speech, locale, false}).row);
    });
    AssetCheck check = [inventory, &defaults](const SpeechModule& module, std::stop_token stop) {
        const auto enabledLocales = [&defaults] { return SpeechAssets::appEnabledLocales(defaults); };
        return SpeechAssets::ensure({*inventory, enabledLocales}, module, std::nullopt, stop);
    };
    auto region = []() -> std::optional<QString> {
        const QString code = Locale::current().regionCode();
        return code.isEmpty() ? std::nullopt : std::optional<QString>(code);
    };
    return {std::move(modules), std::move(check), std::move(region)};
}

WhisperTranscriber::WhisperTranscriber(Engine engine, QStringList vocabulary, Dependencies dependencies)
    : m_engine(engine)
    , m_vocabulary(std::move(vocabulary))
    , m_dependencies(std::move(dependencies))
{
}

std::optional<Locale> WhisperTranscriber::supportedLocale(SpeechModules& modules, const Locale& locale)
{
    const std::optional<Locale> equivalent = modules.speechEquivalent(locale);
    if (!equivalent)
        return std::nullopt;
    if (!modules.speechLocales().contains(equivalent->identifier()))
        return std::nullopt;
    return equivalent;
}

std::vector<RawSegment> WhisperTranscriber::segments(const AnalyzerResult& result)
{
    if (result.runs.empty())
        return {};
    return RawSegment::splitAtPauses(result.runs, result.start, result.end, kPauseGap);
}

std::optional<AnalyzerModule> WhisperTranscriber::transcriptionModule(const Locale& locale) const
{
    SpeechModules& modules = *m_dependencies.modules;
    if (m_engine == Engine::general) {
        if (const std::optional<Locale> speech = supportedLocale(modules, locale))
            return AnalyzerModule{AnalyzerModuleKind::speech, *speech, false};
    }
    if (const std::optional<Locale> dictation = modules.dictationEquivalent(locale))
        return AnalyzerModule{AnalyzerModuleKind::dictation, *dictation, false};
    return std::nullopt;
}

brisko::Result<std::vector<RawSegment>, TranscriptionError>
WhisperTranscriber::transcribe(const QString& path, const Locale& locale, std::stop_token stop)
{
    const std::optional<AnalyzerModule> module = transcriptionModule(locale);
    if (!module)
        return brisko::fail(TranscriptionError(TranscriberError::unsupportedLocale(locale)));
    return analyze(m_dependencies, path, *module, m_vocabulary, &WhisperTranscriber::segments, stop);
}

Transcriber::Each WhisperTranscriber::transcribeEach(const std::vector<QString>& paths, const Locale& locale,
                                                     std::stop_token stop)
{
    if (paths.size() < 2)
        return Transcriber::transcribeEach(paths, locale, stop);
    const std::optional<AnalyzerModule> module = transcriptionModule(locale);
    if (!module)
        return Each(paths.size(), brisko::fail(TranscriptionError(TranscriberError::unsupportedLocale(locale))));
    SpeechModules& modules = *m_dependencies.modules;
    if (auto checked = m_dependencies.assetCheck(modules.assets(*module), stop); !checked)
        return Each(paths.size(), brisko::fail(TranscriptionError(checked.error())));

    // One file after the other. Side by side, each file held an engine state of its own (the encoder's
    // and the decoder's working memory), which doubled what a run needs beyond the model.
    const std::shared_ptr<const void> held = modules.hold();
    Each each;
    for (const QString& path : paths)
        each.push_back(analyzeChecked(modules, path, *module, m_vocabulary, &WhisperTranscriber::segments, stop));
    return each;
}

brisko::Result<WhisperTranscriber::ProbeResult, TranscriptionError>
WhisperTranscriber::probe(const Dependencies& dependencies, const QString& path, TranscriptionLocale language,
                          std::stop_token stop)
{
    const std::optional<Locale> resolved =
        locale(language, dependencies.region ? dependencies.region() : std::optional<QString>());
    if (!resolved)
        return brisko::fail(TranscriptionError(TranscriberError::unsupportedLocale(Locale(::rawValue(language)))));

    ProbeTally tally;
    SpeechModules& modules = *dependencies.modules;
    AnalyzerModule module{AnalyzerModuleKind::speech, *resolved, true};
    if (const std::optional<Locale> speech = supportedLocale(modules, *resolved)) {
        module.locale = *speech;
    } else {
        const std::optional<Locale> dictation = modules.dictationEquivalent(*resolved);
        if (!dictation)
            return brisko::fail(TranscriptionError(TranscriberError::unsupportedLocale(*resolved)));
        module = {AnalyzerModuleKind::dictation, *dictation, true};
    }
    auto analysed = analyze(
        dependencies, path, module, {},
        [&tally](const AnalyzerResult& result) {
            tally.add(result);
            return std::vector<RawSegment>();
        },
        stop);
    if (!analysed)
        return brisko::fail(analysed.error());
    const ProbeTally::Counts counts = tally.read();
    return ProbeResult{counts.words, counts.meanConfidence()};
}

brisko::Result<std::vector<RawSegment>, TranscriptionError>
WhisperTranscriber::analyze(const Dependencies& dependencies, const QString& path, const AnalyzerModule& module,
                            const QStringList& vocabulary, const PerResult& perResult, std::stop_token stop)
{
    SpeechModules& modules = *dependencies.modules;
    if (auto checked = dependencies.assetCheck(modules.assets(module), stop); !checked)
        return brisko::fail(TranscriptionError(checked.error()));
    return analyzeChecked(modules, path, module, vocabulary, perResult, std::move(stop));
}

brisko::Result<std::vector<RawSegment>, TranscriptionError>
WhisperTranscriber::analyzeChecked(SpeechModules& modules, const QString& path, const AnalyzerModule& module,
                                   const QStringList& vocabulary, const PerResult& perResult, std::stop_token stop)
{
    auto file = SoundFile::open(path);
    if (!file)
        return brisko::fail(TranscriptionError(file.error()));
    if (file.value()->frames() <= 0)
        return brisko::fail(TranscriptionError(TranscriberError::noAudio()));

    // The collector: only final results become segments, in the order they were finalised.
    std::vector<RawSegment> collected;
    SpeechAnalyzer::ResultHandler collect = [&collected, &perResult](const AnalyzerResult& result) {
        if (!result.isFinal)
            return;
        std::vector<RawSegment> segments = perResult(result);
        collected.insert(collected.end(), std::make_move_iterator(segments.begin()),
                         std::make_move_iterator(segments.end()));
    };
    auto analyzer = modules.makeAnalyzer(module, std::move(collect));
    if (!analyzer)
        return brisko::fail(analyzer.error());
    SpeechAnalyzer& running = *analyzer.value();

    if (!vocabulary.isEmpty()) {
        if (auto set = running.setContext(vocabulary); !set)
            return brisko::fail(set.error());
    }

    FileInput input(*file.value());
    auto fed = running.analyzeSequence(input, stop);
    if (!fed)
        return brisko::fail(fed.error());
    auto finished = fed.value() ? running.finalizeAndFinish(*fed.value(), stop)
                                : running.finalizeAndFinishThroughEndOfInput(stop);
    if (!finished)
        return brisko::fail(finished.error());

    qCInfo(Log::transcription(), "Transcribed %s: %ld segments", qUtf8Printable(QFileInfo(path).fileName()),
           long(collected.size()));
    return collected;
}
