#pragma once
// The one face of every engine that turns a recorded file into text. The pipeline holds its engines
// as Transcribers and needs to know which one it holds only to fall back from one to another.

#include "base/result.h"
#include "nalto/files/files_error.h"
#include "nalto/model/locale.h"
#include "nalto/transcription/parakeet_models.h"
#include "nalto/transcription/speech_assets.h"
#include "nalto/model/raw_segment.h"
#include "nalto/transcription/transcriber_error.h"
#include "platform/speech/speech_engine.h"

#include <QString>

#include <stop_token>
#include <variant>
#include <vector>

// Why a transcription failed: one of the two failures every engine reports alike, or the engine's own
// failure passed on as it came (its audio file, its model, the speech engine, the model's download).
class TranscriptionError {
public:
    TranscriptionError() = default;
    TranscriptionError(TranscriberError error) : m_error(std::move(error)) {}
    TranscriptionError(FilesError error) : m_error(std::move(error)) {}
    TranscriptionError(ParakeetModels::LoadError error) : m_error(std::move(error)) {}
    TranscriptionError(platform::speech::Error error) : m_error(std::move(error)) {}
    TranscriptionError(SpeechAssetsError error) : m_error(std::move(error)) {}

    // The original failure when it is of that kind, else null.
    template <typename T>
    const T* as() const
    {
        return std::get_if<T>(&m_error);
    }
    // The failure's own sentence.
    QString description() const;
    // Whether the file held no audio to transcribe: a track that counts as empty, not a failure.
    bool isNoAudio() const
    {
        const TranscriberError* error = as<TranscriberError>();
        return error != nullptr && error->kase == TranscriberError::Case::noAudio;
    }

private:
    std::variant<TranscriberError, FilesError, ParakeetModels::LoadError, platform::speech::Error, SpeechAssetsError> m_error;
};

class Transcriber {
public:
    virtual ~Transcriber() = default;

    // The pieces of speech in the audio file at `path`, in time order, transcribed in `locale`. Called
    // on a worker thread and blocks it; ends early when `stop` is requested. A file without audio
    // fails with TranscriberError::noAudio(), a language the engine cannot handle here with
    // TranscriberError::unsupportedLocale(locale).
    virtual brisko::Result<std::vector<RawSegment>, TranscriptionError> transcribe(const QString& path,
                                                                                  const Locale& locale,
                                                                                  std::stop_token stop) = 0;

    // Each file's pieces of speech, one result per file in the order of `paths`, as transcribe() gives
    // them. The default transcribes the files one after the other and stops at the first failure other
    // than a file without audio: the files after it get no result. An engine that loads a model may
    // load it once for all the files.
    using Each = std::vector<brisko::Result<std::vector<RawSegment>, TranscriptionError>>;
    virtual Each transcribeEach(const std::vector<QString>& paths, const Locale& locale, std::stop_token stop);
};
