#include "nalto/transcription/speech_analyzer.h"

#include "nalto/files/speech_audio.h"

QString AnalyzerResult::text() const
{
    QString joined;
    for (const TimedRun& run : runs)
        joined += run.text;
    return joined;
}

brisko::Result<std::optional<std::vector<float>>, TranscriptionError> FileInput::next(std::stop_token stop)
{
    if (m_done || stop.stop_requested())
        return std::optional<std::vector<float>>();
    m_done = true;
    auto samples = SpeechAudio::read(m_file);
    if (!samples)
        return brisko::fail(TranscriptionError(samples.error()));
    return std::optional<std::vector<float>>(std::move(samples).value());
}
