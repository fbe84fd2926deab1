#include "live_fixture.h"

#include "speech_model_files.h"

#include "nalto/files/model_store.h"
#include "nalto/transcription/whisper_speech.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace livetest {

std::optional<Locale> ScriptedLocales::speechEquivalent(const Locale& locale)
{
    return speech.contains(locale.identifier()) ? std::optional<Locale>(locale) : std::nullopt;
}

QStringList ScriptedLocales::speechLocales()
{
    return QStringList(speech.begin(), speech.end());
}

std::optional<Locale> ScriptedLocales::dictationEquivalent(const Locale& locale)
{
    return dictation.contains(locale.identifier()) ? std::optional<Locale>(locale) : std::nullopt;
}

brisko::Result<std::optional<double>, TranscriptionError> BlockAnalyzer::analyzeSequence(AnalyzerInput& input,
                                                                                        std::stop_token stop)
{
    double end = 0;
    for (;;) {
        auto block = input.next(stop);
        if (!block)
            return brisko::fail(block.error());
        if (!block.value())
            return std::optional<double>(end);
        const double start = double(input.startFrame().value_or(0)) / 16000;
        end = start + double(block.value()->size()) / 16000;
        m_block(start, end, *block.value());
    }
}

void FrameCount::consume(const platform::audio::AudioBuffer& buffer, AudioTrack track)
{
    (track == AudioTrack::Mic ? m_mic : m_remote) += buffer.frameLength();
}

void FrameCount::gap(uint64_t frames, const platform::audio::AudioFormat&, AudioTrack track)
{
    (track == AudioTrack::Mic ? m_mic : m_remote) += frames;
}

std::shared_ptr<LiveWhisperModules> writtenLiveModel(const QString& folder, const QString& rowName,
                                                     const testsupport::WhisperModelSize& size, int threads,
                                                     std::chrono::steady_clock::duration linger)
{
    const ModelRow row = WhisperModels::modelRow(QUrl(QStringLiteral("https://models.test")), rowName);
    const QString model = ModelStore(folder).path(row, row.files.front());
    if (!QDir().mkpath(QFileInfo(model).path()) ||
        !testsupport::writeWhisperModel(QFile::encodeName(model).toStdString(), size).ok())
        return nullptr;
    const std::string voice = QFile::encodeName(QDir(folder).filePath(QStringLiteral("silero.bin"))).toStdString();
    testsupport::writeSileroVadModel(voice);
    return std::make_shared<LiveWhisperModules>(
        folder, row,
        [voice]() -> std::shared_ptr<const platform::speech::VoiceActivityModel> {
            auto loaded = platform::speech::VoiceActivityModel::load(voice);
            return loaded ? std::make_shared<const platform::speech::VoiceActivityModel>(std::move(loaded).value())
                          : nullptr;
        },
        LiveWhisperModules::Options{threads, linger, {}});
}

} // namespace livetest
