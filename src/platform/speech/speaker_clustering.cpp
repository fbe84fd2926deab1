#include "platform/speech/speaker_clustering.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>

namespace platform::speech::diarization {

namespace {

using Vector = std::vector<double>;

double squaredDistance(const Vector& a, const Vector& b)
{
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = a[i] - b[i];
        sum += d * d;
    }
    return sum;
}

double cosineDistance(const Vector& a, const Vector& b)
{
    double dot = 0, na = 0, nb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        dot += a[i] * b[i];
        na += a[i] * a[i];
        nb += b[i] * b[i];
    }
    return 1 - dot / std::sqrt(na * nb);
}

// Union-find over rows.
struct Groups {
    std::vector<std::size_t> parent;
    explicit Groups(std::size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), std::size_t{0}); }
    std::size_t find(std::size_t i)
    {
        while (parent[i] != i) {
            parent[i] = parent[parent[i]];
            i = parent[i];
        }
        return i;
    }
};

// Merges the two clusters with the nearest centroids for as long as they are no farther apart than the
// threshold. Once a merge passes it, every later merge contains a merge that did, so the flat clusters
// (subtrees whose merges all stay within the threshold) are those formed up to that point. Each active
// cluster keeps its nearest neighbour, so a merge costs one pass over the clusters plus a fresh search
// for those whose neighbour was one of the two merged.
std::vector<std::size_t> agglomerate(const std::vector<Vector>& points, double threshold)
{
    const std::size_t n = points.size();
    std::vector<Vector> centroid = points;
    std::vector<std::size_t> members(n, 1);
    std::vector<bool> active(n, true);
    std::vector<std::size_t> nearest(n, 0);
    std::vector<double> nearestDistance(n, std::numeric_limits<double>::infinity());
    Groups groups(n);

    auto searchNearest = [&](std::size_t i) {
        nearestDistance[i] = std::numeric_limits<double>::infinity();
        for (std::size_t j = 0; j < n; ++j) {
            if (j != i && active[j]) {
                const double d = squaredDistance(centroid[i], centroid[j]);
                if (d < nearestDistance[i]) {
                    nearestDistance[i] = d;
                    nearest[i] = j;
                }
            }
        }
    };
    for (std::size_t i = 0; i < n; ++i) {
        searchNearest(i);
    }
    const double limit = threshold * threshold;
    for (std::size_t remaining = n; remaining > 1; --remaining) {
        std::size_t a = n;
        for (std::size_t i = 0; i < n; ++i) {
            if (active[i] && (a == n || nearestDistance[i] < nearestDistance[a])) {
                a = i;
            }
        }
        if (nearestDistance[a] > limit) {
            break;
        }
        const std::size_t b = nearest[a];
        // The merged cluster takes a's place; its centroid is the members' mean.
        const double wa = double(members[a]), wb = double(members[b]);
        for (std::size_t k = 0; k < centroid[a].size(); ++k) {
            centroid[a][k] = (wa * centroid[a][k] + wb * centroid[b][k]) / (wa + wb);
        }
        members[a] += members[b];
        active[b] = false;
        groups.parent[groups.find(b)] = groups.find(a);
        searchNearest(a);
        for (std::size_t i = 0; i < n; ++i) {
            if (!active[i] || i == a) {
                continue;
            }
            if (nearest[i] == a || nearest[i] == b) {
                searchNearest(i);
            } else {
                const double d = squaredDistance(centroid[i], centroid[a]);
                if (d < nearestDistance[i]) {
                    nearestDistance[i] = d;
                    nearest[i] = a;
                }
            }
        }
    }
    std::vector<std::size_t> roots(n);
    for (std::size_t i = 0; i < n; ++i) {
        roots[i] = groups.find(i);
    }
    return roots;
}

} // namespace

std::vector<int> clusterEmbeddings(std::span<const float> embeddings, std::size_t dimension,
                                   const ClusteringOptions& options)
{
    const std::size_t n = dimension == 0 ? 0 : embeddings.size() / dimension;
    std::vector<int> result(n, 0);
    if (n <= 1) {
        return result;
    }
    std::vector<Vector> points(n, Vector(dimension));
    for (std::size_t i = 0; i < n; ++i) {
        double norm = 0;
        for (std::size_t k = 0; k < dimension; ++k) {
            norm += double(embeddings[i * dimension + k]) * embeddings[i * dimension + k];
        }
        norm = std::sqrt(norm);
        for (std::size_t k = 0; k < dimension; ++k) {
            points[i][k] = embeddings[i * dimension + k] / norm;
        }
    }
    const std::vector<std::size_t> roots = agglomerate(points, options.threshold);

    std::map<std::size_t, std::vector<std::size_t>> clusters;
    for (std::size_t i = 0; i < n; ++i) {
        auto cluster = clusters.find(roots[i]);
        if (cluster == clusters.end()) {
            cluster = clusters.emplace(roots[i], std::vector<std::size_t>{}).first;
        }
        cluster->second.push_back(i);
    }
    const auto smallest = std::min<std::size_t>(
        options.minClusterSize,
        std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(settings::minClusterShare * double(n)))));
    // Centroids of the normalised embeddings, compared by cosine distance, decide where a small cluster goes.
    auto centroidOf = [&](const std::vector<std::size_t>& rows) {
        Vector mean(dimension, 0.0);
        for (std::size_t row : rows) {
            for (std::size_t k = 0; k < dimension; ++k) {
                mean[k] += points[row][k] / double(rows.size());
            }
        }
        return mean;
    };
    std::vector<std::size_t> large;
    std::vector<Vector> largeCentroids;
    for (const auto& [root, rows] : clusters) {
        if (rows.size() >= smallest) {
            large.push_back(root);
            largeCentroids.push_back(centroidOf(rows));
        }
    }
    std::vector<std::size_t> owner = roots;
    if (large.empty()) {
        // No voice comes back often enough to stand on its own: everything is one voice.
        std::fill(owner.begin(), owner.end(), roots.front());
    }
    for (const auto& [root, rows] : clusters) {
        if (large.empty() || rows.size() >= smallest) {
            continue;
        }
        const Vector centroid = centroidOf(rows);
        std::size_t best = 0;
        for (std::size_t k = 1; k < large.size(); ++k) {
            if (cosineDistance(centroid, largeCentroids[k]) < cosineDistance(centroid, largeCentroids[best])) {
                best = k;
            }
        }
        for (std::size_t row : rows) {
            owner[row] = large[best];
        }
    }
    std::map<std::size_t, int> numbers;
    for (std::size_t i = 0; i < n; ++i) {
        auto number = numbers.find(owner[i]);
        if (number == numbers.end()) {
            number = numbers.emplace(owner[i], static_cast<int>(numbers.size())).first;
        }
        result[i] = number->second;
    }
    return result;
}

} // namespace platform::speech::diarization
