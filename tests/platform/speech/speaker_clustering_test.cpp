// Clustering of speaker embeddings on synthetic voices: unit vectors scattered around random centres.
#include "platform/speech/speaker_clustering.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <random>
#include <vector>

#include <gtest/gtest.h>

using namespace platform::speech::diarization;

namespace {

constexpr std::size_t dimension = 256;

using Vector = std::vector<double>;

Vector normalized(Vector v)
{
    double norm = 0;
    for (double x : v)
        norm += x * x;
    for (double& x : v)
        x /= std::sqrt(norm);
    return v;
}

Vector randomUnit(std::mt19937& rng)
{
    std::normal_distribution<double> normal(0, 1);
    Vector v(dimension);
    for (double& x : v)
        x = normal(rng);
    return normalized(v);
}

// A voice's centre turned by `degrees` towards a random direction.
Vector turned(const Vector& centre, double degrees, std::mt19937& rng)
{
    Vector other = randomUnit(rng);
    double dot = 0;
    for (std::size_t i = 0; i < dimension; ++i)
        dot += other[i] * centre[i];
    for (std::size_t i = 0; i < dimension; ++i)
        other[i] -= dot * centre[i];
    other = normalized(other);
    const double angle = degrees * 3.141592653589793 / 180;
    Vector v(dimension);
    for (std::size_t i = 0; i < dimension; ++i)
        v[i] = std::cos(angle) * centre[i] + std::sin(angle) * other[i];
    return v;
}

struct Sample {
    std::vector<float> rows;
    std::vector<int> voices; // the voice of each row
};

// `sizes[k]` embeddings around `centres[k]`, with a small scatter and a random length each (embeddings
// are compared by direction only), in shuffled order.
Sample sample(const std::vector<Vector>& centres, const std::vector<std::size_t>& sizes, std::mt19937& rng)
{
    std::vector<std::pair<int, Vector>> rows;
    std::normal_distribution<double> scatter(0, 0.01);
    std::uniform_real_distribution<double> length(0.5, 20);
    for (std::size_t k = 0; k < centres.size(); ++k)
        for (std::size_t i = 0; i < sizes[k]; ++i) {
            Vector v = centres[k];
            for (double& x : v)
                x += scatter(rng);
            v = normalized(v);
            const double scale = length(rng);
            for (double& x : v)
                x *= scale;
            rows.emplace_back(static_cast<int>(k), v);
        }
    std::shuffle(rows.begin(), rows.end(), rng);
    Sample result;
    for (const auto& [voice, v] : rows) {
        result.voices.push_back(voice);
        result.rows.insert(result.rows.end(), v.begin(), v.end());
    }
    return result;
}

// Labels renumbered by first appearance, so two partitions compare equal when they group alike.
std::vector<int> byFirstAppearance(const std::vector<int>& labels)
{
    std::map<int, int> numbers;
    std::vector<int> result;
    for (int label : labels)
        result.push_back(numbers.try_emplace(label, static_cast<int>(numbers.size())).first->second);
    return result;
}

TEST(SpeakerClustering, FindsEachVoiceOfUnequalGroups)
{
    std::mt19937 rng(21);
    const std::vector<std::size_t> sizes = {40, 13, 25, 60, 15, 30};
    for (std::size_t k = 1; k <= sizes.size(); ++k) {
        std::vector<Vector> centres;
        for (std::size_t i = 0; i < k; ++i)
            centres.push_back(randomUnit(rng));
        const Sample voices = sample(centres, std::vector<std::size_t>(sizes.begin(), sizes.begin() + long(k)), rng);
        const std::vector<int> clusters = clusterEmbeddings(voices.rows, dimension);
        // Numbered by first appearance already, and grouping exactly as the voices do.
        EXPECT_EQ(clusters, byFirstAppearance(clusters)) << k << " voices";
        EXPECT_EQ(clusters, byFirstAppearance(voices.voices)) << k << " voices";
        EXPECT_EQ(*std::max_element(clusters.begin(), clusters.end()) + 1, static_cast<int>(k));
    }
}

TEST(SpeakerClustering, OneVoiceStaysOneCluster)
{
    std::mt19937 rng(22);
    for (std::size_t count : {1U, 2U, 5U, 200U}) {
        const Sample voice = sample({randomUnit(rng)}, {count}, rng);
        EXPECT_EQ(clusterEmbeddings(voice.rows, dimension), std::vector<int>(count, 0)) << count << " embeddings";
    }
    EXPECT_TRUE(clusterEmbeddings({}, dimension).empty());
}

TEST(SpeakerClustering, SmallClustersJoinTheirNearestLargeOne)
{
    std::mt19937 rng(23);
    const Vector a = randomUnit(rng);
    const Vector b = randomUnit(rng);
    // 50° from a (a distance of 0.85 between unit vectors, past the threshold), 90° from b: a cluster of
    // its own, too small to stand, nearer to a.
    const Vector nearA = turned(a, 50, rng);
    const Vector farFromBoth = turned(b, 60, rng);

    struct Case {
        const char* name;
        std::vector<Vector> centres;
        std::vector<std::size_t> sizes;
        std::vector<int> joins; // the voice each group ends up with
    } cases[] = {
        {"five near a", {a, b, nearA}, {30, 40, 5}, {0, 1, 0}},
        {"one near a, two near b", {a, b, nearA, farFromBoth}, {30, 40, 1, 2}, {0, 1, 0, 1}},
        // Of 30 embeddings a cluster needs round(3) members; 4 stand as a voice of their own.
        {"few embeddings lower the bar", {a, b, nearA}, {16, 10, 4}, {0, 1, 2}},
        // Three lone embeddings: the bar falls to one member, so each is a voice.
        {"three lone embeddings", {a, b, nearA}, {1, 1, 1}, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        Sample groups = sample(c.centres, c.sizes, rng);
        std::vector<int> expected;
        for (int group : groups.voices)
            expected.push_back(c.joins[static_cast<std::size_t>(group)]);
        EXPECT_EQ(clusterEmbeddings(groups.rows, dimension), byFirstAppearance(expected)) << c.name;
    }
    // Forty embeddings all far apart: a voice needs four, none has them, so all is one voice.
    std::vector<Vector> scattered;
    for (int i = 0; i < 40; ++i)
        scattered.push_back(randomUnit(rng));
    const Sample lone = sample(scattered, std::vector<std::size_t>(40, 1), rng);
    EXPECT_EQ(clusterEmbeddings(lone.rows, dimension), std::vector<int>(40, 0));
    // Without the small-cluster rule the group near a is a voice of its own.
    const Sample groups = sample({a, b, nearA}, {30, 40, 5}, rng);
    EXPECT_EQ(clusterEmbeddings(groups.rows, dimension, {.threshold = 0.7045654963945799, .minClusterSize = 1}),
              byFirstAppearance(groups.voices));
}

} // namespace
