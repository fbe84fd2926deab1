#pragma once
// Who spoke when on the remote track: the Diarizer face the pipeline holds, the app's AudioDiarizer
// and its labels, and the pipeline's two uses of the turns: diarizing the remote file (a failure only
// logs) and giving each remote segment the speaker of the turns around it. The mic track is the user
// and is never diarized. Every line logged here goes to the transcription category.

#include "base/result.h"
#include "nalto/files/files_error.h"
#include "nalto/files/model_store.h"
#include "nalto/model/raw_segment.h"
#include "nalto/model/speaker_turn.h"
#include "platform/download/downloader.h"
#include "platform/speech/speech_engine.h"

#include <QString>
#include <QUrl>

#include <functional>

#include <optional>
#include <stop_token>
#include <variant>
#include <vector>

namespace platform {
class UserDefaults;
}

// Why a diarization failed: the recording could not be read, the models could not be fetched, or
// the speech engine failed. Each keeps its own sentence.
struct DiarizationError {
    std::variant<FilesError, ModelError, platform::speech::Error> cause;
    QString description() const;
};

class Diarizer {
public:
    virtual ~Diarizer() = default;

    // The turns of each voice in the recorded file at `path`, in order of start time, labelled
    // "Speaker 1", "Speaker 2", … by each voice's first turn. Called on a worker thread and blocks it.
    virtual brisko::Result<std::vector<SpeakerTurn>, DiarizationError> diarize(const QString& path,
                                                                              std::stop_token stop) = 0;
};

// The app's diarizer: the speech engine's diarization (a segmentation network and a speaker-embedding
// network, two GGUF files in the Models folder, each a row of the model store fetched through the
// downloader). Every call fetches what is missing and loads both networks afresh; nothing is kept
// between meetings.
class AudioDiarizer : public Diarizer {
public:
    // Where the networks are kept and fetched from.
    struct Source {
        QString modelsFolder;
        ModelRow segmentation;
        ModelRow embedding;
        platform::download::DownloadOptions options;
    };
    // The two rows, their files' paths below `base` (the setting AppSettings::diarizationModelsBaseURL).
    static ModelRow segmentationRow(const QUrl& base);
    static ModelRow embeddingRow(const QUrl& base);
    // The data root's Models folder and the rows under the base address stored in `defaults`, read
    // afresh.
    static Source appSource(const platform::UserDefaults& defaults);

    // `source` is asked at each call: the app's calls appSource, tests give one of their own.
    explicit AudioDiarizer(std::function<Source()> source);

    // Fetches the networks, loads both, reads the file as 16 kHz mono and diarizes it. Blocks the
    // calling thread (not for the main thread: the download needs its event loop).
    brisko::Result<std::vector<SpeakerTurn>, DiarizationError> diarize(const QString& path,
                                                                      std::stop_token stop) override;

    // Fetches the networks and loads them once to check them, ahead of the first meeting; never fails.
    // Logs "Diarization models ready", or "Diarization models failed to download: <reason>" (and the
    // next diarization tries again). Blocks like diarize.
    void prepare(std::stop_token stop = {}) const;

    // One stretch of one voice as the engine reports it, with the engine's own name for the voice.
    struct EngineSegment {
        double start = 0; // seconds from the start of the file
        double end = 0;
        QString speaker;
    };
    // The engine's segments as turns: sorted stably by start, each voice labelled "Speaker " and the
    // number of voices met before it plus one, so the labels say nothing of the engine's own names.
    static std::vector<SpeakerTurn> turns(std::vector<EngineSegment> segments);

private:
    std::function<Source()> m_source;
};

namespace PipelineDiarization {

// The turns of the remote file, or none. No diarizer: none, and nothing is logged. Success logs
// "Diarized <file name>: <n> turns, <m> speakers"; a failure logs "Diarization failed, keeping generic
// labels: <reason>" and gives none.
std::optional<std::vector<SpeakerTurn>> diarize(Diarizer* diarizer, const QString& remotePath, std::stop_token stop = {});

// Slack of both the label of a segment and the label of each of its sentences, and how far a speaker
// change may move to a sentence end, in seconds.
inline constexpr double labelSlack = 1.0;

// The remote segments with their speakers: each takes the label of the turns that overlap it most
// (or of the nearest turn at most labelSlack away; "Them" when none is near) and is split where its
// sentences belong to different voices. No turns: the segments as they came, speakers untouched.
std::vector<RawSegment> labelRemoteSegments(const std::vector<RawSegment>& segments, std::vector<SpeakerTurn> turns);

} // namespace PipelineDiarization
