#pragma once
// The Parakeet engine: transcribes one track of an English meeting on the computer with the Parakeet
// model and returns timed segments with one run per token the model heard.
//
// The mic track's transcriber splits at pauses: the audio is cut into speech regions by its energy,
// each region decoded by itself, and the segments pass the voice gate. The remote track's decodes the
// whole file as one region and is never gated. Either way, segments of filler words or without a word
// are dropped and leading punctuation trimmed. A region longer than 50 s is decoded in windows cut at
// its quietest tenth of a second near the end of each 50 s, so a long track needs no more memory than
// its samples and one window.

#include "base/result.h"
#include "nalto/model/locale.h"
#include "nalto/model/raw_segment.h"
#include "nalto/transcription/parakeet_models.h"
#include "nalto/transcription/transcriber.h"
#include "platform/speech/parakeet_model.h"
#include "platform/speech/speech_engine.h"

#include <QSet>
#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <vector>

namespace platform {
class UserDefaults;
}

class ParakeetTranscriber : public Transcriber {
public:
    using Token = platform::speech::ParakeetToken;
    // Decodes one buffer of 16 kHz mono samples with a fresh decoder state: the tokens in time order,
    // their times in seconds from the buffer's first sample.
    using Decode = std::function<brisko::Result<std::vector<Token>, platform::speech::Error>(std::span<const float> samples,
                                                                                             std::stop_token stop)>;
    // The loaded recogniser's decode (the run's loader loads it once).
    using Models = std::function<brisko::Result<Decode, ParakeetModels::LoadError>(std::stop_token stop)>;
    // The voice gate (VoiceGate::filter in the app): the segments that hold voice in the samples.
    using Gate = std::function<std::vector<RawSegment>(std::vector<RawSegment> segments, std::span<const float> samples,
                                                       std::stop_token stop)>;

    // A half-open range of sample indices.
    struct Region {
        std::size_t start = 0;
        std::size_t end = 0;
        friend bool operator==(const Region&, const Region&) = default;
    };

    static constexpr std::size_t sampleRate = 16000;
    static constexpr std::size_t frameSamples = 1600;      // the energy frame, 0.1 s
    static constexpr double voicedRms = 0.004;            // a frame at least this loud is voiced
    static constexpr int closingFrames = 15;               // unvoiced frames in a row that end a region
    static constexpr std::size_t paddingSamples = 3200;    // kept before and after a region's speech
    static constexpr std::size_t shortestBuffer = 16000;   // shorter buffers get zeros up to this
    static constexpr double pauseSeconds = 0.8;            // a longer pause between runs splits segments
    // The longest buffer decoded at once: the model's own audio context (5,000 mel frames, 50 s). The
    // engine keeps its encoder's working memory for that context, and a longer buffer makes it build
    // a larger one beside it.
    static constexpr std::size_t windowSamples = 50 * 16000;
    static constexpr std::size_t cutSearchSamples = 10 * 16000; // a window's cut lies this close to its end

    // `models` gives the recogniser; `splitAtPauses` is on for the mic track, off for the remote one.
    ParakeetTranscriber(Models models, bool splitAtPauses, Gate gate);

    // The app's transcriber: the run's loader (shared by both tracks of the run) and the voice gate,
    // whose model's address is read from `defaults` (which must outlive the transcriber).
    static ParakeetTranscriber make(std::shared_ptr<ParakeetModels::Loader> loader, bool splitAtPauses,
                                    const platform::UserDefaults& defaults);
    // The speech engine's decode with a loaded model, on ParakeetModels::engineThreads() threads.
    static Decode decoding(std::shared_ptr<const platform::speech::ParakeetModel> model);

    // English only (any region): another language fails with TranscriberError::unsupportedLocale
    // before the models are loaded; a file without samples fails with TranscriberError::noAudio. A
    // failure in any region ends the call. Logs "Parakeet transcribed <file>: <n> segments in <s>s",
    // the seconds counting everything after the models were loaded.
    brisko::Result<std::vector<RawSegment>, TranscriptionError> transcribe(const QString& path, const Locale& locale,
                                                                          std::stop_token stop) override;

    // The regions of speech, in order: runs of frames louder than voicedRms, closed by 15 unvoiced
    // frames, widened by 0.2 s at each side within the samples.
    static std::vector<Region> speechRegions(std::span<const float> samples);
    // The buffers a region is decoded in: the region itself up to windowSamples long; a longer one cut
    // in the middle of the quietest frame of the last 10 s of each window.
    static std::vector<Region> windows(std::span<const float> samples, Region region);
    // The tokens as runs: blanks, pads and empty tokens left out, a leading U+2581 word mark made one
    // space, times moved by `offset` seconds, the probability as confidence.
    static std::vector<TimedRun> runs(const std::vector<Token>& tokens, double offset);
    // The segment without its leading punctuation and blanks (and the runs that hold nothing else),
    // or none when it holds no word or only filler words.
    static std::optional<RawSegment> cleaned(const RawSegment& segment);
    // "um", "uh", "uhm", "hmm", "mm", "mhm", "er", "erm", "ah".
    static const QSet<QString>& fillers();

private:
    Models m_models;
    bool m_splitAtPauses;
    Gate m_gate;
};
