#include "nalto/transcription/transcriber.h"

QString TranscriptionError::description() const
{
    return std::visit(
        [](const auto& error) {
            using T = std::decay_t<decltype(error)>;
            if constexpr (std::is_same_v<T, platform::speech::Error>)
                return QString::fromStdString(error.message);
            else
                return error.description();
        },
        m_error);
}

Transcriber::Each Transcriber::transcribeEach(const std::vector<QString>& paths, const Locale& locale,
                                              std::stop_token stop)
{
    Each each;
    for (const QString& path : paths) {
        each.push_back(transcribe(path, locale, stop));
        if (each.back())
            continue;
        if (!each.back().error().isNoAudio())
            break;
    }
    return each;
}
