#include "platform/video/video_frames.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <QTransform>

#include <cmath>
#include <cstring>

namespace platform::VideoFrames {
namespace {

struct MemoryReader {
    const QByteArray* data = nullptr;
    int64_t position = 0;
    Clock::time_point deadline;
};

int readPacket(void* opaque, uint8_t* buffer, int size)
{
    auto* r = static_cast<MemoryReader*>(opaque);
    const int64_t left = r->data->size() - r->position;
    if (left <= 0)
        return AVERROR_EOF;
    const int n = int(std::min<int64_t>(left, size));
    std::memcpy(buffer, r->data->constData() + r->position, size_t(n));
    r->position += n;
    return n;
}

int64_t seekTo(void* opaque, int64_t offset, int whence)
{
    auto* r = static_cast<MemoryReader*>(opaque);
    const int64_t size = r->data->size();
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        return size;
    case SEEK_SET:
        break;
    case SEEK_CUR:
        offset += r->position;
        break;
    case SEEK_END:
        offset += size;
        break;
    default:
        return -1;
    }
    if (offset < 0 || offset > size)
        return -1;
    r->position = offset;
    return offset;
}

int interrupted(void* opaque)
{
    return Clock::now() > static_cast<MemoryReader*>(opaque)->deadline ? 1 : 0;
}

// An opened container over the bytes, with its best video stream.
class Input {
public:
    Input(const QByteArray& file, std::chrono::milliseconds limit)
    {
        m_reader.data = &file;
        m_reader.deadline = Clock::now() + limit;
        constexpr int bufferSize = 64 * 1024;
        auto* buffer = static_cast<unsigned char*>(av_malloc(bufferSize));
        if (!buffer)
            return;
        m_io = avio_alloc_context(buffer, bufferSize, 0, &m_reader, readPacket, nullptr, seekTo);
        if (!m_io) {
            av_free(buffer);
            return;
        }
        m_format = avformat_alloc_context();
        if (!m_format)
            return;
        m_format->pb = m_io;
        m_format->flags |= AVFMT_FLAG_CUSTOM_IO;
        m_format->interrupt_callback = AVIOInterruptCB{interrupted, &m_reader};
        if (avformat_open_input(&m_format, nullptr, nullptr, nullptr) < 0) {
            m_format = nullptr; // freed by the failed open
            return;
        }
        if (avformat_find_stream_info(m_format, nullptr) < 0)
            return;
        m_stream = av_find_best_stream(m_format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    }
    ~Input()
    {
        if (m_format)
            avformat_close_input(&m_format);
        if (m_io) {
            av_freep(&m_io->buffer);
            avio_context_free(&m_io);
        }
    }
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    bool ok() const { return m_format && m_stream >= 0; }
    AVFormatContext* format() const { return m_format; }
    AVStream* stream() const { return m_format->streams[m_stream]; }
    int streamIndex() const { return m_stream; }
    bool pastDeadline() const { return Clock::now() > m_reader.deadline; }

    // The display rotation, in degrees clockwise.
    double rotation() const
    {
        size_t size = 0;
        const uint8_t* matrix = av_stream_get_side_data(stream(), AV_PKT_DATA_DISPLAYMATRIX, &size);
        if (!matrix || size < 9 * sizeof(int32_t))
            return 0;
        const double ccw = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
        return std::isfinite(ccw) ? -ccw : 0;
    }

private:
    MemoryReader m_reader;
    AVIOContext* m_io = nullptr;
    AVFormatContext* m_format = nullptr;
    int m_stream = -1;
};

bool quarterTurned(double degrees)
{
    const double r = std::fmod(std::fabs(std::round(degrees)), 180.0);
    return std::fabs(r - 90.0) < 1.0;
}

} // namespace

std::optional<QSize> displaySize(const QByteArray& file, std::chrono::milliseconds timeLimit)
{
    av_log_set_level(AV_LOG_QUIET);
    Input input(file, timeLimit);
    if (!input.ok())
        return std::nullopt;
    const AVCodecParameters* par = input.stream()->codecpar;
    if (par->width <= 0 || par->height <= 0)
        return std::nullopt;
    QSize size(par->width, par->height);
    if (quarterTurned(input.rotation()))
        size.transpose();
    return size;
}

std::optional<QImage> firstFrame(const QByteArray& file, int maxEdge, std::chrono::milliseconds timeLimit)
{
    av_log_set_level(AV_LOG_QUIET);
    Input input(file, timeLimit);
    if (!input.ok())
        return std::nullopt;
    const AVCodecParameters* par = input.stream()->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec)
        return std::nullopt;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    if (!ctx)
        return std::nullopt;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::optional<QImage> result;
    if (packet && frame && avcodec_parameters_to_context(ctx, par) >= 0) {
        ctx->thread_count = 1;
        if (avcodec_open2(ctx, codec, nullptr) >= 0) {
            bool got = false, draining = false;
            // A bounded number of packets: a file that never yields a frame is given up on.
            for (int packets = 0; !got && packets < 2000 && !input.pastDeadline(); ++packets) {
                if (!draining) {
                    const int r = av_read_frame(input.format(), packet);
                    if (r < 0) {
                        draining = true;
                        avcodec_send_packet(ctx, nullptr);
                    } else {
                        if (packet->stream_index == input.streamIndex())
                            avcodec_send_packet(ctx, packet);
                        av_packet_unref(packet);
                    }
                }
                const int r = avcodec_receive_frame(ctx, frame);
                if (r == 0)
                    got = true;
                else if (r == AVERROR_EOF || (draining && r != AVERROR(EAGAIN)))
                    break;
            }
            if (got && frame->width > 0 && frame->height > 0) {
                const int longer = std::max(frame->width, frame->height);
                const double scale = (maxEdge > 0 && longer > maxEdge) ? double(maxEdge) / longer : 1.0;
                const int w = std::max(1, int(frame->width * scale)), h = std::max(1, int(frame->height * scale));
                SwsContext* sws = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), w, h,
                                                 AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr, nullptr, nullptr);
                if (sws) {
                    QImage image(w, h, QImage::Format_RGB888);
                    uint8_t* dst[4] = {image.bits(), nullptr, nullptr, nullptr};
                    int dstStride[4] = {int(image.bytesPerLine()), 0, 0, 0};
                    if (sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, dstStride) > 0) {
                        const double degrees = input.rotation();
                        if (std::fabs(degrees) > 0.5)
                            image = image.transformed(QTransform().rotate(degrees));
                        result = image;
                    }
                    sws_freeContext(sws);
                }
            }
        }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
    return result;
}

} // namespace platform::VideoFrames
