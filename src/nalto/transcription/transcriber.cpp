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
