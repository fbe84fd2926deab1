#pragma once
// Every constant of the diarizer in one place, with where it comes from. The networks are pyannote's
// segmentation-3.0 and the WeSpeaker ResNet34 (voxceleb, "LM" fine-tuning); the values that steer the
// pipeline around them are those of pyannote's "speaker-diarization-3.1" pipeline, which was tuned
// with these two networks.

#include <cstddef>

namespace platform::speech::diarization::settings {

// Audio: both networks take 16 kHz mono.
inline constexpr int sampleRate = 16000;

// Segmentation windows (segmentation-3.0: 10-second chunks; 3.1 pipeline: a step of 10 % of a chunk).
inline constexpr int windowSamples = 10 * sampleRate;
inline constexpr int stepSamples = sampleRate;

// Segmentation network (segmentation-3.0's PyanNet): SincNet with 80 filters of 251 taps every 10
// samples, then two convolutions of 60 channels and kernel 5, each stage max-pooled by 3; a 4-layer
// bidirectional LSTM of 128 units; two linear layers of 128; 7 powerset classes over 3 local speakers.
inline constexpr int sincFilters = 80;
inline constexpr int sincTaps = 251;
inline constexpr int sincStride = 10;
inline constexpr int convChannels = 60;
inline constexpr int convTaps = 5;
inline constexpr int poolSize = 3;
inline constexpr int lstmLayers = 4;
inline constexpr int lstmHidden = 128;
inline constexpr int linearLayers = 2;
inline constexpr int linearWidth = 128;

// Embedding network (WeSpeaker ResNet34): 80 filter banks, blocks of [3, 4, 6, 3] with 32, 64, 128 and
// 256 channels, statistics pooling over time, a 256-dimensional embedding.
inline constexpr int filterBankBins = 80;
inline constexpr int resnetBlocks[4] = {3, 4, 6, 3};
inline constexpr int resnetBaseChannels = 32;
inline constexpr int embeddingSize = 256;

// Clustering (3.1 pipeline): agglomerative, centroid linkage, on length-normalised embeddings; merges
// stop at this distance (Euclidean between unit vectors: √(2 × cosine distance)); clusters with fewer
// members than `minClusterSize` (or than 10 % of the embeddings, when that is smaller) join the
// nearest large one by cosine distance between centroids.
inline constexpr double clusteringThreshold = 0.7045654963945799;
inline constexpr std::size_t minClusterSize = 12;
inline constexpr double minClusterShare = 0.1;

// Embeddings (3.1 pipeline): a window's speaker is embedded over the frames where it speaks alone;
// one active for less than this share of a window's frames is not used to form clusters.
inline constexpr double minActiveShare = 0.2;

} // namespace platform::speech::diarization::settings
