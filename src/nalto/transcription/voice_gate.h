#pragma once
// The voice gate: drops the mic segments near which the voice detector hears nobody. Only the mic
// track transcribed by Parakeet passes it; the remote track and Whisper's tracks never do.
//
// The detector is Silero voice activity in the speech engine's ggml form, kept by the ModelStore in
// the data root's Models folder under its own row (fetched from below the same base address as the
// Parakeet model). Ready means the store's checked marker. While the model is not ready, the gate lets
// every segment through and fetches the model in the background, so that later meetings are gated.
// Every line logged here goes to the transcription category.

#include "nalto/files/model_store.h"
#include "nalto/model/raw_segment.h"
#include "nalto/transcription/parakeet_models.h"
#include "platform/speech/speech_engine.h"

#include <QUrl>

#include <cstddef>
#include <functional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

namespace platform {
class UserDefaults;
}

namespace VoiceGate {

// The detector gives one probability per 512 samples; the gate judges chunks of 8 of them
// (4,096 samples, 0.256 s).
inline constexpr std::size_t windowsPerChunk = 8;
inline constexpr double chunkSeconds = 0.256;
// A segment holds voice when a chunk from this long before its start to this long after its end
// reaches the probability below.
inline constexpr double reachSeconds = 0.3;
inline constexpr float voicedProbability = 0.3f;

// The detector model's row, its file's path below `base`.
ModelRow modelRow(const QUrl& base);
// The app's source: the data root's Models folder, the row under the stored base address
// (AppSettings::parakeetModelsBaseURL), the download defaults. Read afresh at each call.
ParakeetModels::Source appSource(const platform::UserDefaults& defaults);

// True when the detector model is ready in the app's Models folder. Asked afresh, never cached.
bool isReady(const platform::UserDefaults& defaults);
// Starts the process's one download of the detector model in the background and returns at once.
// Never fails: its end logs "Voice detector downloaded; …" or "Voice detector download failed: …".
// Nothing happens while that download runs or when the model is ready.
void downloadIfNeeded(const platform::UserDefaults& defaults);
// True while the process's download runs.
bool isDownloading();
// Logs how a download of the detector model ended.
void reportDownload(const ModelStore::Status& status);

// One probability per chunk from the detector's per-window ones: the largest of each 8 in a row, the
// last chunk from the windows that are left.
std::vector<float> chunkProbabilities(std::span<const float> windowProbabilities);

// The segments, in order, with voice from 0.3 s before their start to 0.3 s after their end in the
// chunk probabilities (`chunk` seconds each, from the first sample). A segment wholly past the
// analysed audio is kept; no probabilities, or a chunk length not above 0, keep every segment.
std::vector<RawSegment> keepVoiced(const std::vector<RawSegment>& segments, std::span<const float> probabilities,
                                   double chunk);

// The detector over 16 kHz mono samples: one probability per 512-sample window.
using Detect = std::function<brisko::Result<std::vector<float>, platform::speech::Error>(std::span<const float> samples,
                                                                                         std::stop_token stop)>;
// Makes a detector from the model file at `path`.
using MakeDetector = std::function<brisko::Result<Detect, platform::speech::Error>(const std::string& path)>;

// The speech engine's detector.
MakeDetector engineDetector();

// A gate over a model source, the downloader that fetches its model, and a way to make the detector.
class Gate {
public:
    Gate(std::function<ParakeetModels::Source()> source, ParakeetModels::Downloader& downloader, MakeDetector detector);

    // The segments that hold voice, in order; never fails. No segments come back at once. A model that
    // is not ready starts the downloader and lets every segment through, saying nothing. A detector
    // that cannot be made or cannot process the samples is logged as "Voice gate unavailable, keeping
    // every mic segment: …" and lets every segment through; a stop lets them through silently.
    std::vector<RawSegment> filter(std::vector<RawSegment> segments, std::span<const float> audio,
                                   std::stop_token stop = {}) const;

private:
    std::function<ParakeetModels::Source()> m_source;
    ParakeetModels::Downloader& m_downloader;
    MakeDetector m_detector;
};

// The app's gate: the app's source (over `defaults`), the process's downloader and the speech
// engine's detector.
std::vector<RawSegment> filter(const platform::UserDefaults& defaults, std::vector<RawSegment> segments,
                               std::span<const float> audio, std::stop_token stop = {});

} // namespace VoiceGate
