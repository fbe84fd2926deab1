#include "attachment_fixtures.h"

#include <QFile>

#include <zip.h>

namespace fixtures {

QByteArray makePdf(const std::vector<PdfPage>& pages)
{
    std::vector<QByteArray> objects;
    // 1: catalog, 2: pages, 3: font, then per page: page object, content stream.
    QByteArray kids;
    for (size_t i = 0; i < pages.size(); ++i)
        kids += QByteArray::number(int(4 + 2 * i)) + " 0 R ";
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(int(pages.size())) + " >>");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    for (size_t i = 0; i < pages.size(); ++i) {
        const PdfPage& p = pages[i];
        QByteArray content;
        if (p.topAndBottomBars)
            content += "0 0 0 rg 0 " + QByteArray::number(p.height - p.height / 10) + " " + QByteArray::number(p.width)
                + " " + QByteArray::number(p.height / 10) + " re f\n";
        if (!p.text.isEmpty())
            content += "BT /F1 12 Tf 36 " + QByteArray::number(p.height - 60) + " Td (" + p.text + ") Tj ET\n";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + QByteArray::number(p.width) + " "
                          + QByteArray::number(p.height) + "] /Rotate " + QByteArray::number(p.rotate)
                          + " /Resources << /Font << /F1 3 0 R >> >> /Contents " + QByteArray::number(int(5 + 2 * i))
                          + " 0 R >>");
        objects.push_back("<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    }
    QByteArray out = "%PDF-1.4\n";
    std::vector<qsizetype> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += QByteArray::number(int(i + 1)) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    out += "xref\n0 " + QByteArray::number(int(objects.size() + 1)) + "\n0000000000 65535 f \n";
    for (qsizetype off : offsets)
        out += QByteArray::number(off).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(int(objects.size() + 1)) + " /Root 1 0 R >>\nstartxref\n"
        + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

QByteArray makeZip(const std::vector<std::pair<QByteArray, QByteArray>>& entries)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    zip_source_keep(buffer);
    for (const auto& [name, content] : entries) {
        // libzip reads the data at close time: keep a copy alive through the source.
        void* copy = std::malloc(size_t(std::max<qsizetype>(content.size(), 1)));
        std::memcpy(copy, content.constData(), size_t(content.size()));
        zip_source_t* data = zip_source_buffer(archive, copy, zip_uint64_t(content.size()), 1);
        zip_file_add(archive, name.constData(), data, ZIP_FL_OVERWRITE);
    }
    zip_close(archive);
    QByteArray out;
    zip_source_open(buffer);
    char chunk[65536];
    zip_int64_t n;
    while ((n = zip_source_read(buffer, chunk, sizeof chunk)) > 0)
        out.append(chunk, qsizetype(n));
    zip_source_close(buffer);
    zip_source_free(buffer);
    zip_error_fini(&error);
    return out;
}

} // namespace fixtures

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
}

namespace fixtures {

QByteArray makeVideo(int width, int height, int rotation, const QString& path)
{
    const QByteArray file = QFile::encodeName(path);
    AVFormatContext* out = nullptr;
    avformat_alloc_output_context2(&out, nullptr, "mp4", file.constData());
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    AVStream* stream = avformat_new_stream(out, nullptr);
    AVCodecContext* enc = avcodec_alloc_context3(codec);
    enc->width = width;
    enc->height = height;
    enc->pix_fmt = AV_PIX_FMT_YUV420P;
    enc->time_base = AVRational{1, 10};
    enc->bit_rate = 400'000;
    if (out->oformat->flags & AVFMT_GLOBALHEADER)
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    avcodec_open2(enc, codec, nullptr);
    avcodec_parameters_from_context(stream->codecpar, enc);
    stream->time_base = enc->time_base;
    if (rotation != 0) {
        auto* matrix = reinterpret_cast<int32_t*>(av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
        // Stored as players expect it: reading the matrix back gives the counter-clockwise angle -rotation.
        av_display_rotation_set(matrix, rotation);
    }
    avio_open(&out->pb, file.constData(), AVIO_FLAG_WRITE);
    if (avformat_write_header(out, nullptr) < 0)
        return {};

    AVFrame* frame = av_frame_alloc();
    frame->format = enc->pix_fmt;
    frame->width = width;
    frame->height = height;
    av_frame_get_buffer(frame, 0);
    AVPacket* packet = av_packet_alloc();
    auto drain = [&] {
        while (avcodec_receive_packet(enc, packet) == 0) {
            av_packet_rescale_ts(packet, enc->time_base, stream->time_base);
            packet->stream_index = stream->index;
            av_interleaved_write_frame(out, packet);
        }
    };
    for (int i = 0; i < 5; ++i) {
        av_frame_make_writable(frame);
        for (int y = 0; y < height; ++y) {
            const bool top = y < height / 2;
            for (int x = 0; x < width; ++x)
                frame->data[0][y * frame->linesize[0] + x] = top ? 81 : 41; // red / blue luma
        }
        for (int y = 0; y < height / 2; ++y) {
            const bool top = y < height / 4;
            for (int x = 0; x < width / 2; ++x) {
                frame->data[1][y * frame->linesize[1] + x] = top ? 90 : 240;
                frame->data[2][y * frame->linesize[2] + x] = top ? 240 : 110;
            }
        }
        frame->pts = i;
        avcodec_send_frame(enc, frame);
        drain();
    }
    avcodec_send_frame(enc, nullptr);
    drain();
    av_write_trailer(out);
    avio_closep(&out->pb);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&enc);
    avformat_free_context(out);
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

} // namespace fixtures

namespace fixtures {

QImage smoothImage(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = qRgb(x * 255 / w, y * 255 / h, 128);
    }
    return image;
}

} // namespace fixtures
