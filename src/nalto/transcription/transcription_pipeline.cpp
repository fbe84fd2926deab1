#include "nalto/transcription/transcription_pipeline.h"

#include "base/log.h"
#include "nalto/files/data_directory.h"
#include "nalto/speakers/cluster_namer.h"
#include "nalto/transcription/crosstalk_filter.h"
#include "nalto/transcription/language_detector.h"
#include "nalto/transcription/parakeet_transcriber.h"
#include "nalto/transcription/track_merge.h"
#include "nalto/transcription/voice_gate.h"
#include "nalto/transcription/whisper_transcriber.h"

#include <QFileInfo>

#include <utility>

using brisko::diagnostics::StepMeasurement;

namespace {

const QString kTranscriptionStep = QStringLiteral("transcription");
const QString kDiarizationStep = QStringLiteral("diarization");

TranscriptionError cancelled()
{
    return platform::speech::Error{platform::speech::Error::Kind::cancelled, "The transcription was cancelled."};
}

} // namespace

TranscriptionPipeline TranscriptionPipeline::appTemplate(const platform::UserDefaults& defaults)
{
    TranscriptionPipeline pipeline;
    const WhisperTranscriber::Dependencies whisper = WhisperTranscriber::appDependencies(defaults);
    pipeline.whisper = std::make_shared<WhisperTranscriber>(WhisperTranscriber::Engine::general, QStringList{}, whisper);
    pipeline.parakeetReady = [&defaults] { return ParakeetModels::isReady(defaults); };
    pipeline.prepareParakeet = [&defaults] { prepareModelsInBackground(defaults); };
    pipeline.diarizer = std::make_shared<AudioDiarizer>([&defaults] { return AudioDiarizer::appSource(defaults); });
    pipeline.languages = {TranscriptionLocale::enUS, TranscriptionLocale::deDE, TranscriptionLocale::esES,
                          TranscriptionLocale::frFR, TranscriptionLocale::itIT, TranscriptionLocale::nbNO,
                          TranscriptionLocale::plPL, TranscriptionLocale::ptBR};
    pipeline.makeParakeet = [&defaults](std::shared_ptr<ParakeetModels::Loader> loader, bool splitAtPauses) {
        return std::make_shared<ParakeetTranscriber>(ParakeetTranscriber::make(std::move(loader), splitAtPauses, defaults));
    };
    pipeline.makeLoader = [&defaults] {
        return std::shared_ptr<ParakeetModels::Loader>(new ParakeetModels::Loader(ParakeetModels::makeLoader(defaults)));
    };
    pipeline.detectLanguage = [probe = LanguageDetector::appProbe(defaults)](const QString& remote, const QString& mic,
                                                                     const std::vector<TranscriptionLocale>& candidates,
                                                                     std::stop_token stop) {
        return LanguageDetector::detect(remote, mic, candidates, probe, DataDirectory::root(), std::move(stop));
    };
    pipeline.region = whisper.region;
    pipeline.speechServes = [modules = whisper.modules](const Locale& locale) {
        return WhisperTranscriber::supportedLocale(*modules, locale).has_value();
    };
    return pipeline;
}

void TranscriptionPipeline::prepareModelsInBackground(const platform::UserDefaults& defaults)
{
    ParakeetModels::downloadIfNeeded(defaults);
    VoiceGate::downloadIfNeeded(defaults);
}

bool TranscriptionPipeline::usesParakeet(const Locale& locale, bool ready)
{
    return locale.languageCode() == QLatin1String("en") && ready;
}

TranscriptionPipeline::Engines TranscriptionPipeline::chooseTranscribers(const Locale& locale) const
{
    if (transcriber)
        return {{transcriber, false}, {transcriber, false}};
    const bool english = locale.languageCode() == QLatin1String("en");
    if (usesParakeet(locale, parakeetReady())) {
        // One loader for both tracks: the model is loaded once per run and let go with it.
        const std::shared_ptr<ParakeetModels::Loader> loader = makeLoader();
        return {{makeParakeet(loader, true), true}, {makeParakeet(loader, false), true}};
    }
    if (english)
        prepareParakeet();
    return {{whisper, false}, {whisper, false}};
}

brisko::Result<std::vector<RawSegment>, TranscriptionError>
TranscriptionPipeline::transcribeTrack(const QString& path, const Locale& locale, const Engine& engine,
                                       std::stop_token stop) const
{
    if (!QFileInfo::exists(path))
        return std::vector<RawSegment>{};
    auto segments = engine.transcriber->transcribe(path, locale, stop);
    if (segments)
        return segments;
    if (segments.error().isNoAudio())
        return std::vector<RawSegment>{};
    if (engine.parakeet && !stop.stop_requested()) {
        qCCritical(Log::transcription(), "Parakeet failed on %s, using Whisper: %s",
                   qUtf8Printable(QFileInfo(path).fileName()), qUtf8Printable(segments.error().description()));
        return transcribeTrack(path, locale, Engine{whisper, false}, std::move(stop));
    }
    return segments;
}

std::pair<TranscriptionPipeline::TrackSegments, TranscriptionPipeline::TrackSegments>
TranscriptionPipeline::transcribeTracks(const QString& mic, const QString& remote, const Locale& locale,
                                        const Engines& engines, std::stop_token stop) const
{
    if (engines.mic.parakeet || engines.remote.parakeet || engines.mic.transcriber != engines.remote.transcriber) {
        TrackSegments micSegments = transcribeTrack(mic, locale, engines.mic, stop);
        if (!micSegments)
            return {std::move(micSegments), std::vector<RawSegment>{}};
        return {std::move(micSegments), transcribeTrack(remote, locale, engines.remote, stop)};
    }
    // One engine for both tracks: it is handed both files in one call, so that it loads its model once
    // for them.
    std::vector<QString> paths;
    for (const QString& path : {mic, remote})
        if (QFileInfo::exists(path))
            paths.push_back(path);
    Transcriber::Each each = engines.mic.transcriber->transcribeEach(paths, locale, stop);
    auto next = each.begin();
    auto track = [&](const QString& path) -> TrackSegments {
        if (!QFileInfo::exists(path))
            return std::vector<RawSegment>{};
        // None left: the engine stopped at an earlier file's failure, which the run reports.
        if (next == each.end())
            return std::vector<RawSegment>{};
        TrackSegments segments = std::move(*next++);
        if (!segments && segments.error().isNoAudio())
            return std::vector<RawSegment>{};
        return segments;
    };
    TrackSegments micSegments = track(mic);
    TrackSegments remoteSegments = track(remote);
    return {std::move(micSegments), std::move(remoteSegments)};
}

std::optional<QString> TranscriptionPipeline::engineLabel(const Locale& locale) const
{
    if (transcriber)
        return std::nullopt;
    if (usesParakeet(locale, parakeetReady()))
        return QStringLiteral("parakeet");
    return speechServes(locale) ? QStringLiteral("speech") : QStringLiteral("dictation");
}

std::optional<std::vector<SpeakerTurn>> TranscriptionPipeline::diarize(const QString& remote, std::stop_token stop) const
{
    return PipelineDiarization::diarize(diarizer.get(), remote, std::move(stop));
}

brisko::Result<TranscriptionPipeline::Output, TranscriptionError>
TranscriptionPipeline::run(const QString& mic, const QString& remote, TranscriptionLocale language,
                           std::stop_token stop) const
{
    // Nothing recorded is a failure, never an empty transcript: it would replace a stored one.
    if (!QFileInfo::exists(mic) && !QFileInfo::exists(remote))
        return brisko::fail(TranscriptionError(TranscriberError::noAudio()));

    std::optional<StepMeasurement> transcription;
    if (steps)
        transcription.emplace(false);

    const TranscriptionLocale resolved =
        language == TranscriptionLocale::automatic ? detectLanguage(remote, mic, languages, stop) : language;
    const std::optional<Locale> made = locale(resolved, region ? region() : std::nullopt);
    if (!made)
        return brisko::fail(TranscriptionError(TranscriberError::unsupportedLocale(Locale(rawValue(resolved)))));

    const Engines engines = chooseTranscribers(*made);
    auto [micSegments, remoteSegments] = transcribeTracks(mic, remote, *made, engines, stop);
    if (!micSegments)
        return brisko::fail(micSegments.error());
    if (!remoteSegments)
        return brisko::fail(remoteSegments.error());
    if (stop.stop_requested())
        return brisko::fail(cancelled());

    if (transcription)
        steps->append(transcription->finish(kTranscriptionStep, engineLabel(*made), audioSeconds, false));

    std::vector<RawSegment> micKept = CrosstalkFilter::apply(*micSegments, *remoteSegments, mic);
    std::vector<RawSegment> remoteLabelled = std::move(remoteSegments).value();

    if (!remoteLabelled.empty()) {
        if (activity)
            activity->setValue(kDiarizationStep);
        std::optional<StepMeasurement> diarization;
        if (steps)
            diarization.emplace(false);
        const std::optional<std::vector<SpeakerTurn>> turns = diarize(remote, stop);
        if (turns && diarization)
            steps->append(diarization->finish(kDiarizationStep, QStringLiteral("pyannote"), audioSeconds, false));
        if (turns)
            remoteLabelled = PipelineDiarization::labelRemoteSegments(remoteLabelled, *turns);
        if (activity)
            activity->setValue(kTranscriptionStep);
        if (stop.stop_requested())
            return brisko::fail(cancelled());
    }

    std::vector<MergedSegment> turns = mergeTracks(micKept, remoteLabelled, maxGap);
    turns = ClusterNamer::nameVoices(turns, speakerActivity, localUserNames);
    turns = ClusterNamer::nameSoleOtherPerson(turns, participants, localUserNames, attendees);
    turns = dropLowConfidence(turns);
    turns = GlossaryMatcher::repair(std::move(turns), glossary);
    return Output{std::move(turns), resolved};
}
