#pragma once
// What the speech layer's tests share: generated 16 kHz mono audio (a tone with noise, then quiet),
// scratch files, and the checks every model of the layer must pass alike: refusing files, stopping,
// and keeping the engine's lines off stderr.

#include "base/result.h"
#include "platform/speech/speech_engine.h"

#include "log_capture.h"
#include "test_env.h"

#include <QLoggingCategory>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <optional>
#include <random>
#include <span>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

namespace speechtest {

constexpr int sampleRate = 16000;

// `seconds` of audio: the first half a 220 Hz tone under light noise, the rest faint noise.
inline std::vector<float> toneThenQuiet(double seconds, unsigned seed = 7)
{
    std::mt19937 random(seed);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    const auto count = static_cast<std::size_t>(seconds * sampleRate);
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        const float t = static_cast<float>(i) / sampleRate;
        const bool tone = i < count / 2;
        samples[i] = (tone ? 0.5f * std::sin(2.0f * std::numbers::pi_v<float> * 220.0f * t) : 0.0f) +
                     (tone ? 0.05f : 0.005f) * noise(random);
    }
    return samples;
}

// A path in a fresh folder of the test's own.
inline std::string scratchPath(const char* name)
{
    return (testsupport::freshDir() + QLatin1Char('/') + QLatin1String(name)).toStdString();
}

// A copy of `path` cut to its first `keep` bytes.
inline std::string cutCopy(const std::string& path, std::uintmax_t keep)
{
    const std::string copy = scratchPath("cut.bin");
    std::filesystem::copy_file(path, copy);
    std::filesystem::resize_file(copy, keep);
    return copy;
}

// The model a load gave; a refusal ends the test with its sentence.
template <typename Model>
Model loaded(brisko::Result<Model, platform::speech::Error> result)
{
    if (!result) {
        throw std::runtime_error(result.error().message);
    }
    return std::move(result).value();
}

// A file of plain text, which no loader may take for a model.
inline std::string textFile()
{
    const std::string path = scratchPath("notes.txt");
    std::ofstream(path) << "these are meeting notes, not a model\n";
    return path;
}

struct Refusal {
    const char* what;
    std::string path;
    platform::speech::Error::Kind kind;
};

// Each file is refused by `load` with its kind of error and a sentence.
template <typename Load>
void expectRefusals(std::span<const Refusal> refusals, Load load)
{
    for (const auto& refusal : refusals) {
        auto model = load(refusal.path);
        ASSERT_FALSE(model.ok()) << refusal.what;
        EXPECT_EQ(model.error().kind, refusal.kind) << refusal.what << ": " << model.error().message;
        EXPECT_FALSE(model.error().message.empty()) << refusal.what;
    }
}

// `run(samples)` gives for some audio what it gave before a call on other audio came in between, and
// two threads calling at once each get what they get alone.
template <typename Run>
void expectFreshStatePerCall(Run run)
{
    const auto first = toneThenQuiet(2.0, 1);
    const auto other = toneThenQuiet(3.0, 2);
    auto alone = run(first);
    ASSERT_TRUE(alone.ok()) << alone.error().message;
    ASSERT_FALSE(alone->empty());
    auto otherAlone = run(other);
    ASSERT_TRUE(otherAlone.ok()) << otherAlone.error().message;
    auto again = run(first);
    ASSERT_TRUE(again.ok()) << again.error().message;
    EXPECT_EQ(*again, *alone);

    for (int round = 0; round < 2; ++round) {
        std::optional<decltype(run(first))> a;
        std::optional<decltype(run(first))> b;
        std::thread ta([&] { a.emplace(run(first)); });
        std::thread tb([&] { b.emplace(run(other)); });
        ta.join();
        tb.join();
        ASSERT_TRUE((*a).ok() && (*b).ok());
        EXPECT_EQ(**a, *alone);
        EXPECT_EQ(**b, *otherAlone);
    }
}

// `run(samples, stop)` ends as cancelled when the stop was asked for before the call, and when it is
// asked for from another thread while the call works through `longSeconds` of audio.
template <typename Run>
void expectStopEndsAsCancelled(double longSeconds, Run run)
{
    {
        std::stop_source stopped;
        stopped.request_stop();
        auto result = run(toneThenQuiet(1.0), stopped.get_token());
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind, platform::speech::Error::Kind::cancelled);
    }
    const auto audio = toneThenQuiet(longSeconds);
    std::stop_source source;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        source.request_stop();
    });
    auto result = run(audio, source.get_token());
    stopper.join();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, platform::speech::Error::Kind::cancelled) << result.error().message;
}

// Runs `work` with stderr sent to a scratch file and the layer's debug lines enabled; nothing may
// reach stderr, and some logged line must contain `logged`.
template <typename Work>
void expectEngineLinesInTheLogOnly(const char* logged, Work work)
{
    QLoggingCategory::setFilterRules(QStringLiteral("app.nalto.Transcription.debug=true"));
    const std::string path = scratchPath("stderr.txt");
    LogCapture log;
    std::fflush(stderr);
    const int saved = dup(2);
    FILE* sink = std::fopen(path.c_str(), "w");
    dup2(fileno(sink), 2);
    work();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::fclose(sink);
    QLoggingCategory::setFilterRules(QString());

    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "");
    EXPECT_FALSE(log.messages().filter(QLatin1String(logged)).isEmpty()) << log.messages().join('\n').toStdString();
}

} // namespace speechtest
