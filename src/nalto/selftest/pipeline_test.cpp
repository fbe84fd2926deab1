#include "nalto/selftest/pipeline_test.h"

#include "nalto/selftest/tap_self_test.h"
#include "nalto/store/markdown_exporter.h"
#include "nalto/system/app_settings.h"

#include "platform/defaults/user_defaults.h"

#include <QDateTime>
#include <QDir>
#include <QTimeZone>

#include <chrono>

namespace TapSelfTest {

std::optional<PipelineTestOptions> pipelineTestOptions(const QStringList& arguments)
{
    if (arguments.isEmpty())
        return std::nullopt;
    PipelineTestOptions options;
    options.folder = arguments[0];
    const QString whisper = QStringLiteral("whisper");
    const QStringList later = arguments.mid(1);
    options.whisperOnly = later.contains(whisper);
    for (const QString& argument : later) {
        if (argument != whisper) {
            options.language = argument;
            break;
        }
    }
    return options;
}

TranscriptionLocale pipelineTestLanguage(const QString& language)
{
    return transcriptionLocaleFromRaw(language).value_or(TranscriptionLocale::automatic);
}

TranscriptionPipeline pipelineTestPipeline(TranscriptionPipeline base, bool whisperOnly,
                                           const platform::UserDefaults& defaults)
{
    TranscriptionPipeline pipeline = std::move(base);
    pipeline.transcriber = nullptr;
    if (whisperOnly) {
        pipeline.parakeetReady = [] { return false; };
        pipeline.prepareParakeet = [] {};
    }
    pipeline.glossary = GlossaryMatcher::Lines(AppSettings::dictionaryLines(defaults));
    pipeline.speakerActivity.clear();
    pipeline.participants.clear();
    pipeline.attendees.clear();
    pipeline.localUserNames.clear();
    pipeline.languages = {TranscriptionLocale::enUS, TranscriptionLocale::deDE, TranscriptionLocale::esES,
                          TranscriptionLocale::frFR, TranscriptionLocale::itIT, TranscriptionLocale::nbNO,
                          TranscriptionLocale::plPL, TranscriptionLocale::ptBR};
    pipeline.steps = nullptr;
    pipeline.audioSeconds = std::nullopt;
    pipeline.activity = nullptr;
    return pipeline;
}

QString runPipelineTest(const PipelineTestOptions& options, const TranscriptionPipeline& pipeline)
{
    const auto started = std::chrono::steady_clock::now();
    const QDateTime startedAt = QDateTime::currentDateTime();
    const TranscriptionLocale language = pipelineTestLanguage(options.language);
    const QDir folder(options.folder);
    const auto output = pipeline.run(folder.filePath(QStringLiteral("mic.caf")),
                                     folder.filePath(QStringLiteral("remote.caf")), language);
    if (!output)
        return QStringLiteral("Failed: ") + output.error().description() + u'\n';

    MarkdownExporter::Metadata metadata;
    metadata.title = QStringLiteral("Pipeline test");
    metadata.platform = Platform::Unknown;
    metadata.startedAt = startedAt;
    metadata.locale = language;
    metadata.resolvedLocale = output->locale;
    const QList<MergedSegment> turns(output->segments.begin(), output->segments.end());
    const QString markdown =
        MarkdownExporter::markdown(metadata, turns, std::nullopt, true, QTimeZone::systemTimeZone());
    return QStringLiteral("<!-- took %1s, %2 segments, language %3 -->\n")
               .arg(secondsSince(started))
               .arg(output->segments.size())
               .arg(rawValue(output->locale)) +
           markdown;
}

std::optional<int> pipelineTestIfRequested(const QStringList& arguments, platform::UserDefaults& defaults)
{
    const auto options = optionsAfter(arguments, QStringLiteral("--pipeline-test"), &pipelineTestOptions);
    if (!options)
        return std::nullopt;
    const QString reportPath = reportLocation(QStringLiteral("pipeline-test.md"));
    return runOffMainThread([options = *options, reportPath, &defaults] {
        const TranscriptionPipeline pipeline =
            pipelineTestPipeline(TranscriptionPipeline::appTemplate(defaults), options.whisperOnly, defaults);
        return writeReport(runPipelineTest(options, pipeline), reportPath, 0);
    });
}

} // namespace TapSelfTest
