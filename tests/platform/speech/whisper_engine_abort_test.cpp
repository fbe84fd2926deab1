// The engine under our layer, on its own: whisper_full asks the caller's abort callback inside the
// encode of a window, between the graph's steps, not only once the whole window is encoded, so that a
// stop never waits out an encode.

#include "test_env.h"
#include "whisper_model_writer.h"

#include <QDir>
#include <QFile>

#include <whisper.h>

#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct Asked {
    bool encoding = false;
    int asks = 0;
};

TEST(WhisperEngineAbort, AStopAskedInsideAnEncodeEndsItThere)
{
    const std::string path =
        QFile::encodeName(QDir(testsupport::freshDir(QStringLiteral("abort"))).filePath(QStringLiteral("model.bin"))).toStdString();
    ASSERT_TRUE(testsupport::writeWhisperModel(path).ok());
    whisper_context_params contextParams = whisper_context_default_params();
    contextParams.use_gpu = false;
    const std::unique_ptr<whisper_context, decltype(&whisper_free)> context(
        whisper_init_from_file_with_params(path.c_str(), contextParams), &whisper_free);
    ASSERT_NE(context, nullptr);

    // Five seconds of a tone: one window to encode.
    std::vector<float> samples(5 * 16000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(0.3 * std::sin(2.0 * M_PI * 440.0 * double(i) / 16000.0));

    Asked asked;
    whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    params.n_threads = 1;
    params.language = "en";
    params.print_progress = false;
    params.print_realtime = false;
    params.print_timestamps = false;
    params.encoder_begin_callback = [](whisper_context*, whisper_state*, void* data) {
        static_cast<Asked*>(data)->encoding = true;
        return true;
    };
    params.encoder_begin_callback_user_data = &asked;
    // Stops at the first ask once the encode has begun.
    params.abort_callback = [](void* data) {
        auto* asked = static_cast<Asked*>(data);
        if (!asked->encoding)
            return false;
        ++asked->asks;
        return true;
    };
    params.abort_callback_user_data = &asked;

    EXPECT_NE(whisper_full(context.get(), params, samples.data(), int(samples.size())), 0);
    EXPECT_EQ(asked.asks, 1);
    // The engine counts an encode's time once the encode is done: none was.
    const std::unique_ptr<whisper_timings> timings(whisper_get_timings(context.get()));
    ASSERT_NE(timings, nullptr);
    EXPECT_EQ(timings->encode_ms, 0.0f) << "the window was encoded to its end before the stop was asked";
}

} // namespace
