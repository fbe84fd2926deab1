#include "nalto/selftest/language_test.h"

#include "nalto/selftest/tap_self_test.h"

#include "nalto/files/data_directory.h"
#include "nalto/model/transcription_locale.h"
#include "nalto/transcription/language_detector.h"
#include "nalto/transcription/whisper_speech.h"

#include <QFile>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace TapSelfTest {

namespace {

constexpr double excerptSeconds = 45;

QString speechKind(platform::speech::Error::Kind kind)
{
    using Kind = platform::speech::Error::Kind;
    switch (kind) {
    case Kind::missingFile:
        return QStringLiteral("missingFile");
    case Kind::notAModel:
        return QStringLiteral("notAModel");
    case Kind::unreadable:
        return QStringLiteral("unreadable");
    case Kind::unsupportedProcessor:
        return QStringLiteral("unsupportedProcessor");
    case Kind::cancelled:
        return QStringLiteral("cancelled");
    case Kind::language:
        return QStringLiteral("language");
    case Kind::failed:
        return QStringLiteral("failed");
    }
    return QStringLiteral("failed");
}

ErrorIdentity identity(QString area, qint64 code, const QString& kind, const QString& description)
{
    ErrorIdentity named{std::move(area), code, {}};
    named.full = named.area + u' ' + QString::number(code) + QStringLiteral(" (") + kind + QStringLiteral("): ") +
                 description;
    return named;
}

ErrorIdentity filesIdentity(const FilesError& error)
{
    const QString description = error.description();
    if (const auto* file = error.as<FileError>())
        return identity(QStringLiteral("FileError"), file->code, file->action + u' ' + file->path, description);
    if (const auto* seal = error.as<SealError>())
        return identity(QStringLiteral("SealError"), qint64(*seal), QStringLiteral("sealed file"), description);
    if (const auto* key = error.as<KeyError>())
        return key->kase == KeyError::Case::keychain
                   ? identity(QStringLiteral("KeyError"), key->status, QStringLiteral("keychain"), description)
                   : identity(QStringLiteral("KeyError"), 0, QStringLiteral("missing"), description);
    if (const auto* sound = error.as<SoundError>())
        return identity(QStringLiteral("SoundError"), qint64(sound->kase),
                        (sound->kase == SoundError::Case::unreadable ? QStringLiteral("unreadable ")
                                                                     : QStringLiteral("damaged ")) +
                            sound->path,
                        description);
    return identity(QStringLiteral("FilesError"), 0, QStringLiteral("unknown"), description);
}

// The whole-word count of the segments' texts joined with one space.
qint64 wordCount(const std::vector<RawSegment>& segments)
{
    QStringList texts;
    for (const RawSegment& segment : segments)
        texts << segment.text;
    return texts.join(u' ').split(u' ', Qt::SkipEmptyParts).size();
}

QStringList sorted(QStringList list)
{
    std::sort(list.begin(), list.end());
    return list;
}

QString failureLine(const QString& lead, const TranscriptionError& error)
{
    const ErrorIdentity named = errorIdentity(error);
    return lead + named.area + u' ' + QString::number(named.code) + QStringLiteral(": ") + error.description() +
           QStringLiteral(" | ") + named.full.left(200);
}

// An excerpt of the recording's first 45 s, removed with its holder.
class Excerpt {
public:
    Excerpt(const QString& recording, const QString& root)
        : m_made(LanguageDetector::makeProbe(recording, 0, excerptSeconds, root))
    {
    }
    ~Excerpt()
    {
        if (m_made)
            QFile::remove(m_made.value());
    }
    Excerpt(const Excerpt&) = delete;
    Excerpt& operator=(const Excerpt&) = delete;

    const brisko::Result<QString, TranscriptionError>& made() const { return m_made; }

private:
    brisko::Result<QString, TranscriptionError> m_made;
};

} // namespace

ErrorIdentity errorIdentity(const TranscriptionError& error)
{
    const QString description = error.description();
    if (const auto* transcriber = error.as<TranscriberError>())
        return identity(QStringLiteral("TranscriberError"), qint64(transcriber->kase),
                        transcriber->kase == TranscriberError::Case::noAudio
                            ? QStringLiteral("noAudio")
                            : QStringLiteral("unsupportedLocale ") + transcriber->locale.identifier(),
                        description);
    if (const auto* files = error.as<FilesError>())
        return filesIdentity(*files);
    if (const auto* load = error.as<ParakeetModels::LoadError>()) {
        if (const auto* speech = std::get_if<platform::speech::Error>(&load->cause))
            return identity(QStringLiteral("ParakeetLoadError"), qint64(speech->kind), speechKind(speech->kind),
                            description);
        return identity(QStringLiteral("ParakeetLoadError"), 0, QStringLiteral("model"), description);
    }
    if (const auto* speech = error.as<platform::speech::Error>())
        return identity(QStringLiteral("SpeechError"), qint64(speech->kind), speechKind(speech->kind), description);
    if (const auto* assets = error.as<SpeechAssetsError>()) {
        static const char* const cases[] = {"timedOut", "cancelled", "model"};
        return identity(QStringLiteral("SpeechAssetsError"), qint64(assets->kase),
                        QString::fromLatin1(cases[int(assets->kase)]), description);
    }
    return identity(QStringLiteral("TranscriptionError"), 0, QStringLiteral("unknown"), description);
}

QString assetStatus(SpeechModules& modules, SpeechAssetInventory& inventory, const AnalyzerModule& module)
{
    const SpeechModule asset = modules.assets(module);
    if (!asset.row)
        return QStringLiteral("unsupported");
    if (inventory.isInstalled(asset))
        return QStringLiteral("installed");
    const auto request = inventory.installationRequest(asset);
    return request && request.value() ? QStringLiteral("supported") : QStringLiteral("unsupported");
}

QStringList runLanguageTest(const QString& path, const LanguageTestEnvironment& environment)
{
    SpeechModules& modules = *environment.speech.modules;
    SpeechAssetInventory& inventory = *environment.inventory;
    const std::optional<QString> region = environment.speech.region ? environment.speech.region() : std::nullopt;
    QStringList report{QStringLiteral("Language test ") + reportTime() + u' ' + path};
    const auto started = std::chrono::steady_clock::now();

    report << QStringLiteral("Dictation module supports: ") + sorted(environment.dictationLocales).join(u' ');
    report << QStringLiteral("Whisper supports: ") + sorted(modules.speechLocales()).join(u' ');

    QStringList installed;
    for (TranscriptionLocale language : allTranscriptionLocales) {
        const std::optional<Locale> resolved = locale(language, region);
        if (resolved && inventory.isInstalled(modules.assets({AnalyzerModuleKind::speech, *resolved, false})))
            installed << resolved->identifier();
    }
    QStringList reserved;
    if (const auto locales = inventory.reservedLocales())
        for (const Locale& locale : locales.value())
            reserved << locale.identifier();
    report << QStringLiteral("Installed: ") + installed.join(u' ') + QStringLiteral(" | reserved: ") +
                  reserved.join(u' ') + QStringLiteral(" of ") + QString::number(inventory.maximumReservedLocales());

    const Locale polish(QStringLiteral("pl-PL"));
    if (const std::optional<Locale> dictation = modules.dictationEquivalent(polish); !dictation) {
        report << QStringLiteral("pl: SpeechModules::dictationEquivalent(pl-PL) returned nil");
    } else {
        // Our modules take no result options, so the three ways of asking come to the one module and
        // its one status.
        const QString status =
            assetStatus(modules, inventory, AnalyzerModule{AnalyzerModuleKind::dictation, *dictation, false});
        report << QStringLiteral("pl status none: ") + status + QStringLiteral(", timeRange: ") + status +
                      QStringLiteral(", timeRange+confidence: ") + status;
        for (int attempt = 1; attempt <= 2; ++attempt) {
            const QString lead = QStringLiteral("pl plain #") + QString::number(attempt);
            const Excerpt excerpt(path, environment.root);
            if (!excerpt.made()) {
                report << failureLine(lead + QStringLiteral(" failed: "), excerpt.made().error());
                continue;
            }
            WhisperTranscriber transcriber(WhisperTranscriber::Engine::dictation, {}, environment.speech);
            const auto segments = transcriber.transcribe(excerpt.made().value(), *dictation, {});
            if (!segments) {
                report << failureLine(lead + QStringLiteral(" failed: "), segments.error());
                continue;
            }
            report << lead + QStringLiteral(": %1 segments, %2 words").arg(segments->size()).arg(wordCount(*segments));
        }
    }

    const Excerpt excerpt(path, environment.root);
    if (!excerpt.made()) {
        report << QStringLiteral("Failed: ") + excerpt.made().error().description();
        return report;
    }
    const std::optional<Locale> supported = WhisperTranscriber::supportedLocale(modules, polish);
    const std::optional<Locale> equivalent = modules.speechEquivalent(polish);
    report << QStringLiteral("Whisper locale for pl-PL: ") +
                  (supported ? supported->identifier() : QStringLiteral("none")) +
                  QStringLiteral(" | speechEquivalent: ") +
                  (equivalent ? equivalent->identifier() : QStringLiteral("nil"));

    std::vector<LanguageDetector::Score> scores;
    for (TranscriptionLocale candidate : {TranscriptionLocale::plPL, TranscriptionLocale::enUS}) {
        const auto probed = WhisperTranscriber::probe(environment.speech, excerpt.made().value(), candidate);
        if (!probed) {
            report << rawValue(candidate) + QStringLiteral(": failed: ") + probed.error().description();
            continue;
        }
        scores.push_back({candidate, probed->words, probed->meanConfidence});
        report << rawValue(candidate) + QStringLiteral(": %1 words, mean confidence ").arg(probed->words) +
                      (probed->meanConfidence ? QString::asprintf("%.3f", *probed->meanConfidence)
                                              : QStringLiteral("n/a"));
    }
    report << QStringLiteral("Choice: ") + rawValue(LanguageDetector::pick(scores, TranscriptionLocale::automatic)) +
                  QStringLiteral(" in %1s").arg(secondsSince(started));

    const std::vector<TranscriptionLocale> candidates(allTranscriptionLocales.begin() + 1, allTranscriptionLocales.end());
    const LanguageDetector::Probe probe = [speech = environment.speech](const QString& file, TranscriptionLocale language,
                                                                        std::stop_token stop) {
        return WhisperTranscriber::probe(speech, file, language, stop);
    };
    const TranscriptionLocale detected = LanguageDetector::detect(path, path, candidates, probe, environment.root);
    report << QStringLiteral("Detector over windows: ") + rawValue(detected) +
                  QStringLiteral(" in %1s").arg(secondsSince(started));
    return report;
}

LanguageTestEnvironment LanguageTestEnvironment::app(const platform::UserDefaults& defaults)
{
    LanguageTestEnvironment environment;
    environment.speech = WhisperTranscriber::appDependencies(defaults);
    const std::shared_ptr<SpeechModules> modules = environment.speech.modules;
    environment.inventory = std::make_shared<ModelInventory>(DataDirectory::modelsURL(), [modules](const Locale& locale) {
        return std::optional<ModelRow>(modules->assets({AnalyzerModuleKind::speech, locale, false}).row);
    });
    environment.root = DataDirectory::root();
    return environment;
}

std::optional<int> languageTestIfRequested(const QStringList& arguments, platform::UserDefaults& defaults)
{
    const auto rest = argumentsAfter(arguments, QStringLiteral("--language-test"));
    if (!rest || rest->isEmpty())
        return std::nullopt;
    const QString path = rest->at(0);
    const QString reportPath = reportLocation(QStringLiteral("language-test.txt"));
    return runOffMainThread([path, reportPath, &defaults] {
        return writeReport(runLanguageTest(path, LanguageTestEnvironment::app(defaults)), reportPath, 0);
    });
}

} // namespace TapSelfTest
