#include "nalto/selftest/transcribe_test.h"

#include "nalto/selftest/tap_self_test.h"
#include "nalto/transcription/parakeet_transcriber.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <chrono>

namespace TapSelfTest {

namespace {

const QStringList& modes()
{
    static const QStringList all{QStringLiteral("dictation"), QStringLiteral("general"), QStringLiteral("parakeet"),
                                 QStringLiteral("parakeet-split")};
    return all;
}

// Characters as a reader counts them: one per grapheme cluster.
qsizetype characters(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() >= 0)
        ++count;
    return count;
}

} // namespace

std::optional<TranscribeTestOptions> transcribeTestOptions(const QStringList& arguments)
{
    if (arguments.isEmpty())
        return std::nullopt;
    TranscribeTestOptions options;
    options.path = arguments[0];
    const QStringList later = arguments.mid(1);
    const auto language = std::find_if(later.begin(), later.end(), [](const QString& argument) {
        return argument.contains(u'-') && characters(argument) == 5;
    });
    if (language != later.end())
        options.language = *language;
    const auto mode = std::find_if(later.begin(), later.end(),
                                   [](const QString& argument) { return modes().contains(argument); });
    if (mode != later.end())
        options.mode = *mode;
    options.terms = promptList(later);
    return options;
}

TranscribeTestEngines TranscribeTestEngines::app(const platform::UserDefaults& defaults)
{
    TranscribeTestEngines engines;
    engines.whisper = [&defaults](WhisperTranscriber::Engine engine,
                                  const QStringList& vocabulary) -> std::unique_ptr<Transcriber> {
        return std::make_unique<WhisperTranscriber>(engine, vocabulary, WhisperTranscriber::appDependencies(defaults));
    };
    engines.parakeet = [&defaults](bool splitAtPauses) -> std::unique_ptr<Transcriber> {
        auto loader =
            std::shared_ptr<ParakeetModels::Loader>(new ParakeetModels::Loader(ParakeetModels::makeLoader(defaults)));
        return std::make_unique<ParakeetTranscriber>(ParakeetTranscriber::make(std::move(loader), splitAtPauses, defaults));
    };
    return engines;
}

std::unique_ptr<Transcriber> transcribeTestTranscriber(const TranscribeTestOptions& options,
                                                       const TranscribeTestEngines& engines)
{
    if (options.mode == u"parakeet")
        return engines.parakeet(false);
    if (options.mode == u"parakeet-split")
        return engines.parakeet(true);
    if (options.mode == u"dictation")
        return engines.whisper(WhisperTranscriber::Engine::dictation, {});
    return engines.whisper(WhisperTranscriber::Engine::general, options.terms);
}

QStringList runTranscribeTest(const TranscribeTestOptions& options, Transcriber& transcriber)
{
    QStringList report{QStringLiteral("Transcribe self-test ") + reportTime() + u' ' + options.path + u' ' +
                       options.language + u' ' + options.mode + QStringLiteral(" prompt=") + quotedList(options.terms)};
    const auto started = std::chrono::steady_clock::now();
    const auto segments = transcriber.transcribe(options.path, Locale(options.language), {});
    if (!segments) {
        report << QStringLiteral("Failed: ") + segments.error().description();
        return report;
    }
    report << QStringLiteral("Took %1s, %2 segments").arg(secondsSince(started)).arg(segments->size());
    for (const RawSegment& segment : *segments)
        report << timedLine(segment.start, segment.end, segment.text);
    return report;
}

QStringList runDiarizeTest(const QString& path, Diarizer& diarizer)
{
    QStringList report{QStringLiteral("Diarize self-test ") + reportTime() + u' ' + path};
    const auto started = std::chrono::steady_clock::now();
    const auto turns = diarizer.diarize(path, {});
    if (!turns) {
        report << QStringLiteral("Failed: ") + turns.error().description();
        return report;
    }
    QStringList speakers;
    for (const SpeakerTurn& turn : *turns)
        if (!speakers.contains(turn.speaker))
            speakers << turn.speaker;
    // Sorted as text: "Speaker 10" comes before "Speaker 2".
    std::sort(speakers.begin(), speakers.end());
    report << QStringLiteral("Took %1s, %2 turns, speakers: ").arg(secondsSince(started)).arg(turns->size()) +
                  speakers.join(QStringLiteral(", "));
    for (const SpeakerTurn& turn : *turns)
        report << timedLine(turn.start, turn.end, turn.speaker);
    return report;
}

std::optional<int> transcribeTestIfRequested(const QStringList& arguments, platform::UserDefaults& defaults)
{
    const auto options = optionsAfter(arguments, QStringLiteral("--transcribe-test"), &transcribeTestOptions);
    if (!options)
        return std::nullopt;
    const QString reportPath = reportLocation(QStringLiteral("transcribe-test.txt"));
    return runOffMainThread([options = *options, reportPath, &defaults] {
        const std::unique_ptr<Transcriber> transcriber =
            transcribeTestTranscriber(options, TranscribeTestEngines::app(defaults));
        return writeReport(runTranscribeTest(options, *transcriber), reportPath, 0);
    });
}

std::optional<int> diarizeTestIfRequested(const QStringList& arguments, platform::UserDefaults& defaults)
{
    const auto rest = argumentsAfter(arguments, QStringLiteral("--diarize-test"));
    if (!rest || rest->isEmpty())
        return std::nullopt;
    const QString path = rest->at(0);
    const QString reportPath = reportLocation(QStringLiteral("diarize-test.txt"));
    return runOffMainThread([path, reportPath, &defaults] {
        AudioDiarizer diarizer([&defaults] { return AudioDiarizer::appSource(defaults); });
        return writeReport(runDiarizeTest(path, diarizer), reportPath, 0);
    });
}

} // namespace TapSelfTest
