#pragma once
// A live lane's input side: captured buffers leave the lane's feed, are converted to the analyzer's
// format and reach the analyzer with their place on the track's time line.

#include "nalto/live/live_feed.h"
#include "nalto/model/audio_track.h"
#include "nalto/transcription/speech_analyzer.h"
#include "platform/audio/audio_buffer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// Converts a lane's buffers to the analyzer's format: the channels mixed down to one (or kept as they
// are when the target has as many), the rate changed by a streaming libsoxr resampler made once per
// input format and kept while the format stays, so that one buffer after another resamples without
// seams. Not thread-safe: one lane's input step is its only user.
class LiveConverter {
public:
    LiveConverter(platform::audio::AudioFormat target, AudioTrack track);
    ~LiveConverter();
    LiveConverter(const LiveConverter&) = delete;
    LiveConverter& operator=(const LiveConverter&) = delete;

    // The buffer in the target format: the buffer itself when it is in that format already; none when
    // it cannot be converted or gives no frames yet. The first failure of a format is logged; the
    // same format then fails silently until another one has failed in between.
    std::optional<platform::audio::AudioBuffer> convert(platform::audio::AudioBuffer buffer);

    // The output room for `frames` frames from `fromRate` to `toRate`: ⌊frames × toRate ÷ fromRate⌋ + 32.
    static std::uint32_t outputCapacity(std::uint32_t frames, double fromRate, double toRate);

    const platform::audio::AudioFormat& target() const { return m_target; }

private:
    struct Resampler;

    platform::audio::AudioFormat m_target;
    AudioTrack m_track;
    std::unique_ptr<Resampler> m_resampler; // for the last input format seen
    std::optional<platform::audio::AudioFormat> m_failedFormat;
};

// The analyzer's input for one lane: the item that chose the format first, then the feed's items, each
// converted and placed on the time line. A buffer that cannot be converted is dropped (the time line
// jumps past it). When the feed is finished and drained, or closed, the input ends and `ended` is
// called, exactly then. Blocks are one channel of the target's rate (a target of several channels is
// mixed down).
class LiveInput : public AnalyzerInput {
public:
    LiveInput(LiveFeed& feed, LiveConverter& converter, std::optional<LiveFeed::Item> first,
              std::function<void()> ended);

    brisko::Result<std::optional<std::vector<float>>, TranscriptionError> next(std::stop_token stop) override;
    std::optional<std::int64_t> startFrame() const override { return m_startFrame; }
    double behind() const override { return m_feed.read().held; }

private:
    LiveFeed& m_feed;
    LiveConverter& m_converter;
    AnalyzerTimeline m_timeline;
    std::optional<LiveFeed::Item> m_first;
    std::function<void()> m_ended;
    std::optional<std::int64_t> m_startFrame;
};
