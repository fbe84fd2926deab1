#pragma once
// Groups speaker embeddings into voices: agglomerative clustering with centroid linkage on
// length-normalised embeddings, cut at a distance, then small clusters joined to their nearest large
// one. Pure; safe on any thread.

#include "platform/speech/diarization_settings.h"
#include "platform/speech/speech_engine.h"

#include <cstddef>
#include <span>
#include <vector>

namespace platform::speech::diarization {

struct ClusteringOptions {
    double threshold = settings::clusteringThreshold;
    std::size_t minClusterSize = settings::minClusterSize;
};

// `embeddings` holds `embeddings.size() / dimension` rows of `dimension` values. The result gives each
// row its cluster, numbered 0, 1, … in order of each cluster's first row. Rows whose length is zero or
// not finite must be left out by the caller.
NALTO_SPEECH_API std::vector<int> clusterEmbeddings(std::span<const float> embeddings, std::size_t dimension,
                                                    const ClusteringOptions& options = {});

} // namespace platform::speech::diarization
