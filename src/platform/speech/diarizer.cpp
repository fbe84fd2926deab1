#include "platform/speech/diarizer.h"

#include "platform/speech/diarization_settings.h"
#include "platform/speech/speaker_clustering.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>

namespace platform::speech::diarization {

namespace {

// Windows handed to a network in one call (which computes them a few at a time): their audio, about
// 20 MB, is all the pipeline copies at once.
constexpr std::size_t windowsPerCall = 32;
// The fewest samples the embedding network takes (one filter-bank frame).
constexpr int embeddingMinSamples = 400;

using Activity = std::vector<std::array<float, localSpeakers>>; // per frame of a window

struct LocalSpeaker {
    std::size_t window;
    int speaker;
    std::vector<float> embedding;
    bool forClustering = false;
    int voice = -1;
};

double cosineSimilarity(std::span<const float> a, std::span<const double> b)
{
    double dot = 0, na = 0, nb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        dot += a[i] * b[i];
        na += double(a[i]) * a[i];
        nb += b[i] * b[i];
    }
    return dot / std::sqrt(na * nb);
}

// Gives each local speaker of one window its own voice, the assignment with the highest total
// similarity to the voices' centroids (at most three speakers, so every assignment is tried). With
// fewer voices than speakers, the speakers left over keep none.
void assignWindow(std::vector<LocalSpeaker*>& speakers, const std::vector<std::vector<double>>& centroids)
{
    const int voices = static_cast<int>(centroids.size());
    std::vector<std::vector<double>> similarity;
    for (const LocalSpeaker* speaker : speakers) {
        std::vector<double> row;
        for (const auto& centroid : centroids) {
            row.push_back(2 - (1 - cosineSimilarity(speaker->embedding, centroid)));
        }
        similarity.push_back(row);
    }
    std::vector<int> best(speakers.size(), -1);
    std::vector<int> current(speakers.size(), -1);
    double bestTotal = -std::numeric_limits<double>::infinity();
    std::size_t bestAssigned = 0;
    // Every speaker takes a distinct voice or none; the most speakers assigned wins first, then the total.
    auto search = [&](auto&& self, std::size_t index, double total, std::size_t assigned, unsigned used) -> void {
        if (index == speakers.size()) {
            if (assigned > bestAssigned || (assigned == bestAssigned && total > bestTotal)) {
                bestAssigned = assigned;
                bestTotal = total;
                best = current;
            }
            return;
        }
        for (int voice = 0; voice < voices && voice < 32; ++voice) {
            if (used & (1U << voice)) {
                continue;
            }
            current[index] = voice;
            self(self, index + 1, total + similarity[index][static_cast<std::size_t>(voice)], assigned + 1,
                 used | (1U << voice));
        }
        current[index] = -1;
        self(self, index + 1, total, assigned, used);
    };
    search(search, 0, 0.0, 0, 0U);
    for (std::size_t i = 0; i < speakers.size(); ++i) {
        speakers[i]->voice = best[i];
    }
}

Error cancelled()
{
    return Error{Error::Kind::cancelled, "Diarization was cancelled."};
}

} // namespace

brisko::Result<std::vector<SpeakerSegment>, Error> diarize(const SegmentationModel& segmentation,
                                                           const EmbeddingModel& embedding,
                                                           std::span<const float> samples, int threads,
                                                           std::stop_token stop)
{
    std::vector<SpeakerSegment> segments;
    if (samples.empty()) {
        return segments;
    }
    const auto windowSamples = static_cast<std::size_t>(segmentation.windowSamples());
    const auto step = static_cast<std::size_t>(settings::stepSamples);
    const auto frames = static_cast<std::size_t>(segmentation.framesPerWindow());
    const double frameStep = segmentation.frameStep();

    // Windows every step; a last one, padded with silence, covers what the whole ones leave.
    std::size_t windows = samples.size() < windowSamples ? 0 : (samples.size() - windowSamples) / step + 1;
    if (samples.size() < windowSamples || (samples.size() - windowSamples) % step != 0) {
        ++windows;
    }
    auto windowAudio = [&](std::size_t window) {
        std::vector<float> audio(windowSamples, 0.0F);
        const std::size_t start = window * step;
        const std::size_t count = std::min(windowSamples, samples.size() - start);
        std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(start), count, audio.begin());
        return audio;
    };

    // 1. Who of three local speakers talks in each frame of each window.
    std::vector<Activity> activity;
    activity.reserve(windows);
    for (std::size_t first = 0; first < windows; first += windowsPerCall) {
        const std::size_t count = std::min(windowsPerCall, windows - first);
        std::vector<float> batch;
        batch.reserve(count * windowSamples);
        for (std::size_t window = first; window < first + count; ++window) {
            const std::vector<float> audio = windowAudio(window);
            batch.insert(batch.end(), audio.begin(), audio.end());
        }
        auto scores = segmentation.scores(batch, threads, stop);
        if (!scores) {
            return brisko::fail(scores.error());
        }
        for (std::size_t i = 0; i < count; ++i) {
            Tensor one{{static_cast<std::int64_t>(frames), powersetClasses},
                       std::vector<float>(scores->values.begin() + static_cast<std::ptrdiff_t>(i * frames * powersetClasses),
                                          scores->values.begin() + static_cast<std::ptrdiff_t>((i + 1) * frames * powersetClasses))};
            activity.push_back(powersetActivity(one));
        }
    }

    // 2. An embedding per active local speaker, over the frames where it speaks alone (or over all its
    // frames when those are too few). A window where nobody speaks needs no pass of the embedding
    // network; the voices of one window share its pass.
    const auto minFrames = static_cast<std::size_t>(std::ceil(double(frames) * embeddingMinSamples / double(windowSamples)));
    std::vector<LocalSpeaker> speakers;
    for (std::size_t first = 0; first < windows; first += windowsPerCall) {
        if (stop.stop_requested()) {
            return brisko::fail(cancelled());
        }
        const std::size_t count = std::min(windowsPerCall, windows - first);
        std::vector<std::vector<float>> audio(count);
        std::vector<EmbeddingWindow> requests(count);
        std::vector<std::vector<LocalSpeaker>> found(count);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t window = first + i;
            for (int speaker = 0; speaker < localSpeakers; ++speaker) {
                std::vector<float> full(frames), alone(frames);
                std::size_t active = 0, clean = 0;
                for (std::size_t f = 0; f < frames; ++f) {
                    const auto& row = activity[window][f];
                    full[f] = row[static_cast<std::size_t>(speaker)];
                    alone[f] = row[0] + row[1] + row[2] < 2 ? full[f] : 0.0F;
                    active += full[f] > 0 ? 1 : 0;
                    clean += alone[f] > 0 ? 1 : 0;
                }
                if (active == 0) {
                    continue;
                }
                requests[i].weightings.push_back(clean > minFrames ? alone : full);
                found[i].push_back(
                    LocalSpeaker{window, speaker, {}, double(clean) >= settings::minActiveShare * double(frames), -1});
            }
            if (!found[i].empty()) {
                audio[i] = windowAudio(window);
                requests[i].audio = audio[i];
            }
        }
        auto vectors = embedding.embeddings(requests, threads, stop);
        if (!vectors) {
            return brisko::fail(vectors.error());
        }
        const auto dimension = static_cast<std::size_t>(embedding.dimension());
        for (std::size_t w = 0; w < count; ++w) {
            for (std::size_t i = 0; i < found[w].size(); ++i) {
                LocalSpeaker& speaker = found[w][i];
                const std::vector<float>& values = (*vectors)[w].values;
                speaker.embedding.assign(values.begin() + static_cast<std::ptrdiff_t>(i * dimension),
                                         values.begin() + static_cast<std::ptrdiff_t>((i + 1) * dimension));
                const bool usable = std::all_of(speaker.embedding.begin(), speaker.embedding.end(),
                                                [](float v) { return std::isfinite(v); }) &&
                                    std::any_of(speaker.embedding.begin(), speaker.embedding.end(), [](float v) { return v != 0; });
                speaker.forClustering = speaker.forClustering && usable;
                speakers.push_back(std::move(speaker));
            }
        }
    }

    // 3. Voices from the embeddings of speakers heard alone long enough; every local speaker then
    // takes the nearest voice, two speakers of one window never the same one.
    std::vector<float> rows;
    std::vector<LocalSpeaker*> training;
    for (LocalSpeaker& speaker : speakers) {
        if (speaker.forClustering) {
            rows.insert(rows.end(), speaker.embedding.begin(), speaker.embedding.end());
            training.push_back(&speaker);
        }
    }
    if (training.size() < 2) {
        // Too little to tell voices apart: one voice.
        for (LocalSpeaker& speaker : speakers) {
            speaker.voice = 0;
        }
    } else {
        const std::vector<int> clusters = clusterEmbeddings(rows, static_cast<std::size_t>(embedding.dimension()));
        const int voices = *std::max_element(clusters.begin(), clusters.end()) + 1;
        std::vector<std::vector<double>> centroids(static_cast<std::size_t>(voices),
                                                   std::vector<double>(static_cast<std::size_t>(embedding.dimension()), 0.0));
        for (std::size_t i = 0; i < training.size(); ++i) {
            const auto& e = training[i]->embedding;
            double norm = 0;
            for (float v : e) {
                norm += double(v) * v;
            }
            norm = std::sqrt(norm);
            auto& centroid = centroids[static_cast<std::size_t>(clusters[i])];
            for (std::size_t k = 0; k < e.size(); ++k) {
                centroid[k] += e[k] / norm;
            }
        }
        for (std::size_t first = 0; first < speakers.size();) {
            std::size_t last = first;
            std::vector<LocalSpeaker*> window;
            while (last < speakers.size() && speakers[last].window == speakers[first].window) {
                window.push_back(&speakers[last++]);
            }
            assignWindow(window, centroids);
            first = last;
        }
    }

    // 4. One timeline of frames: each window's frames start at the frame nearest its start. The
    // number of voices of a frame is the windows' mean count there, rounded; the voices kept are
    // those most windows heard there.
    std::vector<std::size_t> offsets(windows);
    for (std::size_t window = 0; window < windows; ++window) {
        offsets[window] = static_cast<std::size_t>(std::lround(double(window * step) / frameStep));
    }
    const std::size_t total = offsets.back() + frames;
    int voices = 0;
    for (const LocalSpeaker& speaker : speakers) {
        voices = std::max(voices, speaker.voice + 1);
    }
    std::vector<double> countSum(total, 0.0), coverage(total, 0.0);
    for (std::size_t window = 0; window < windows; ++window) {
        for (std::size_t f = 0; f < frames; ++f) {
            const auto& row = activity[window][f];
            countSum[offsets[window] + f] += row[0] + row[1] + row[2];
            coverage[offsets[window] + f] += 1;
        }
    }
    // Each window adds, per voice and frame, whether any of its local speakers of that voice talks.
    const auto width = static_cast<std::size_t>(std::max(voices, 1));
    std::vector<double> summed(total * width, 0.0);
    for (std::size_t window = 0, s = 0; window < windows; ++window) {
        std::vector<double> local(frames * width, 0.0);
        for (; s < speakers.size() && speakers[s].window == window; ++s) {
            if (speakers[s].voice < 0) {
                continue;
            }
            for (std::size_t f = 0; f < frames; ++f) {
                double& value = local[f * width + static_cast<std::size_t>(speakers[s].voice)];
                value = std::max(value, double(activity[window][f][static_cast<std::size_t>(speakers[s].speaker)]));
            }
        }
        for (std::size_t i = 0; i < local.size(); ++i) {
            summed[offsets[window] * width + i] += local[i];
        }
    }

    const double seconds = double(samples.size()) / settings::sampleRate;
    const double middle = segmentation.receptiveField() / 2.0;
    auto frameTime = [&](std::size_t frame) {
        return std::min(seconds, (double(frame) * frameStep + middle) / settings::sampleRate);
    };
    std::vector<std::size_t> openedAt(static_cast<std::size_t>(voices), std::numeric_limits<std::size_t>::max());
    std::vector<int> order(static_cast<std::size_t>(voices));
    for (std::size_t t = 0; t <= total; ++t) {
        std::vector<bool> on(static_cast<std::size_t>(voices), false);
        if (t < total && voices > 0) {
            const auto count = static_cast<std::size_t>(std::lround(coverage[t] > 0 ? countSum[t] / coverage[t] : 0));
            std::iota(order.begin(), order.end(), 0);
            const double* row = &summed[t * static_cast<std::size_t>(voices)];
            std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return row[a] > row[b]; });
            for (std::size_t i = 0; i < std::min(count, order.size()); ++i) {
                on[static_cast<std::size_t>(order[i])] = true;
            }
        }
        for (std::size_t voice = 0; voice < static_cast<std::size_t>(voices); ++voice) {
            const bool open = openedAt[voice] != std::numeric_limits<std::size_t>::max();
            if (on[voice] && !open) {
                openedAt[voice] = t;
            } else if (!on[voice] && open) {
                const double start = frameTime(openedAt[voice]);
                const double end = frameTime(t);
                if (end > start) {
                    segments.push_back(SpeakerSegment{start, end, static_cast<int>(voice)});
                }
                openedAt[voice] = std::numeric_limits<std::size_t>::max();
            }
        }
    }
    std::stable_sort(segments.begin(), segments.end(), [](const SpeakerSegment& a, const SpeakerSegment& b) {
        return a.start < b.start || (a.start == b.start && a.speaker < b.speaker);
    });
    return segments;
}

} // namespace platform::speech::diarization
