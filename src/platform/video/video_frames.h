#pragma once
// What the app needs of a video file, through FFmpeg's libraries in this process: its size as
// displayed (the stored rotation applied) and one still frame. The file is read from bytes already in
// memory, never from a path again; both reads stop at a deadline.

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <chrono>
#include <optional>

namespace platform::VideoFrames {

using Clock = std::chrono::steady_clock;

// The first video track's size with its display rotation applied; none when there is no video
// track or its size is not known.
std::optional<QSize> displaySize(const QByteArray& file, std::chrono::milliseconds timeLimit = std::chrono::seconds(20));

// The first frame that decodes, upright, scaled so its longer side is at most maxEdge (never
// enlarged); none on failure or when the time limit passes.
std::optional<QImage> firstFrame(const QByteArray& file, int maxEdge,
                                 std::chrono::milliseconds timeLimit = std::chrono::seconds(20));

} // namespace platform::VideoFrames
