#include "nalto/attachments/image_files.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>

#include <libheif/heif.h>
#include <png.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

namespace ImageFiles {
namespace {

void allowLargeImages()
{
    // Attached images may have up to 100 megapixels; Qt refuses anything above 256 MB by default.
    static std::once_flag once;
    std::call_once(once, [] { QImageReader::setAllocationLimit(1024); });
}

bool looksLikeHeif(const QByteArray& bytes)
{
    if (bytes.size() < 12)
        return false;
    const heif_filetype_result r =
        heif_check_filetype(reinterpret_cast<const uint8_t*>(bytes.constData()), int(std::min<qsizetype>(bytes.size(), 64)));
    return r == heif_filetype_yes_supported;
}

std::optional<platform::UniformType> typeOfQtFormat(const QByteArray& format)
{
    using platform::UniformType;
    if (format == "png")
        return UniformType::png();
    if (format == "jpeg" || format == "jpg")
        return UniformType::jpeg();
    if (format == "gif")
        return UniformType::gif();
    if (format == "webp")
        return UniformType::webp();
    if (format == "tif" || format == "tiff")
        return UniformType::tiff();
    if (format == "bmp")
        return UniformType::forExtension(QStringLiteral("bmp"));
    return std::nullopt;
}

struct HeifContext {
    heif_context* ctx = heif_context_alloc();
    heif_image_handle* handle = nullptr;
    ~HeifContext()
    {
        if (handle)
            heif_image_handle_release(handle);
        heif_context_free(ctx);
    }
    bool open(const QByteArray& bytes)
    {
        if (!ctx)
            return false;
        heif_error err = heif_context_read_from_memory_without_copy(ctx, bytes.constData(), size_t(bytes.size()), nullptr);
        if (err.code != heif_error_Ok)
            return false;
        err = heif_context_get_primary_image_handle(ctx, &handle);
        return err.code == heif_error_Ok && handle;
    }
};

std::optional<QImage> decodeHeif(const QByteArray& bytes)
{
    HeifContext heif;
    if (!heif.open(bytes))
        return std::nullopt;
    heif_image* image = nullptr;
    // libheif applies the stored rotation and mirroring while decoding.
    heif_error err = heif_decode_image(heif.handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr);
    if (err.code != heif_error_Ok || !image)
        return std::nullopt;
    std::unique_ptr<heif_image, decltype(&heif_image_release)> guard(image, heif_image_release);
    int stride = 0;
    const uint8_t* data = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
    const int w = heif_image_get_width(image, heif_channel_interleaved);
    const int h = heif_image_get_height(image, heif_channel_interleaved);
    if (!data || w < 1 || h < 1)
        return std::nullopt;
    return QImage(data, w, h, stride, QImage::Format_RGBA8888).copy();
}

heif_error writeToBuffer(heif_context*, const void* data, size_t size, void* userdata)
{
    static_cast<QByteArray*>(userdata)->append(static_cast<const char*>(data), qsizetype(size));
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

std::optional<QByteArray> encodeHeif(const QImage& source, std::optional<double> quality)
{
    const QImage rgba = source.convertToFormat(QImage::Format_RGBA8888);
    std::unique_ptr<heif_context, decltype(&heif_context_free)> ctx(heif_context_alloc(), heif_context_free);
    if (!ctx)
        return std::nullopt;
    heif_encoder* encoderRaw = nullptr;
    if (heif_context_get_encoder_for_format(ctx.get(), heif_compression_HEVC, &encoderRaw).code != heif_error_Ok)
        return std::nullopt;
    std::unique_ptr<heif_encoder, decltype(&heif_encoder_release)> encoder(encoderRaw, heif_encoder_release);
    if (quality)
        heif_encoder_set_lossy_quality(encoder.get(), int(std::lround(*quality * 100)));
    heif_image* imageRaw = nullptr;
    if (heif_image_create(rgba.width(), rgba.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGBA, &imageRaw).code
        != heif_error_Ok)
        return std::nullopt;
    std::unique_ptr<heif_image, decltype(&heif_image_release)> image(imageRaw, heif_image_release);
    if (heif_image_add_plane(image.get(), heif_channel_interleaved, rgba.width(), rgba.height(), 8).code != heif_error_Ok)
        return std::nullopt;
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    if (!plane)
        return std::nullopt;
    for (int y = 0; y < rgba.height(); ++y)
        std::memcpy(plane + qsizetype(y) * stride, rgba.constScanLine(y), size_t(rgba.width()) * 4);
    if (heif_context_encode_image(ctx.get(), image.get(), encoder.get(), nullptr, nullptr).code != heif_error_Ok)
        return std::nullopt;
    QByteArray out;
    heif_writer writer{1, writeToBuffer};
    if (heif_context_write(ctx.get(), &writer, &out).code != heif_error_Ok || out.isEmpty())
        return std::nullopt;
    return out;
}

QSize scaledWithin(QSize size, int maxPixelSize)
{
    const int longer = std::max(size.width(), size.height());
    if (longer <= maxPixelSize || longer < 1)
        return size;
    const double f = double(maxPixelSize) / double(longer);
    return {std::max(1, int(std::floor(size.width() * f))), std::max(1, int(std::floor(size.height() * f)))};
}

} // namespace

std::optional<ImageSource> makeSource(const QByteArray& bytes)
{
    allowLargeImages();
    if (looksLikeHeif(bytes))
        return ImageSource{bytes, platform::UniformType::heic(), true};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    const QByteArray format = QImageReader::imageFormat(&buffer);
    auto type = typeOfQtFormat(format);
    if (!type)
        return std::nullopt;
    return ImageSource{bytes, *type, false};
}

const QSet<QString>& acceptedTypes()
{
    static const QSet<QString> types = {
        platform::UniformType::png().identifier(), platform::UniformType::jpeg().identifier(),
        platform::UniformType::gif().identifier(), platform::UniformType::webp().identifier()};
    return types;
}

std::optional<QSize> pixelSize(const ImageSource& source)
{
    if (source.heif) {
        HeifContext heif;
        if (!heif.open(source.bytes))
            return std::nullopt;
        // The handle's size is the size after the stored rotation.
        const int w = heif_image_handle_get_width(heif.handle);
        const int h = heif_image_handle_get_height(heif.handle);
        if (w < 1 || h < 1)
            return std::nullopt;
        return QSize(w, h);
    }
    QBuffer buffer;
    buffer.setData(source.bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize raw = reader.size();
    if (!raw.isValid())
        return std::nullopt;
    if (reader.transformation() & QImageIOHandler::TransformationRotate90)
        return raw.transposed();
    return raw;
}

std::optional<QImage> thumbnail(const ImageSource& source, int maxPixelSize)
{
    maxPixelSize = std::max(1, maxPixelSize);
    if (source.heif) {
        auto full = decodeHeif(source.bytes);
        if (!full)
            return std::nullopt;
        const QSize target = scaledWithin(full->size(), maxPixelSize);
        if (target == full->size())
            return full;
        return full->scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    allowLargeImages();
    QBuffer buffer;
    buffer.setData(source.bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize raw = reader.size();
    if (!raw.isValid())
        return std::nullopt;
    // The scaled size is applied before the orientation turn, so it is worked out on the stored size.
    const QSize target = scaledWithin(raw, maxPixelSize);
    if (target != raw)
        reader.setScaledSize(target);
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}

std::optional<QByteArray> encode(const QImage& image, const platform::UniformType& type, std::optional<double> quality)
{
    if (image.isNull())
        return std::nullopt;
    if (type == platform::UniformType::heic() || type.identifier() == QLatin1String("public.heif"))
        return encodeHeif(image, quality);
    const QString ext = type.preferredExtension();
    if (ext.isEmpty())
        return std::nullopt;
    QByteArray format = ext.toLatin1();
    if (format == "jpg")
        format = "jpeg";
    if (!QImageWriter::supportedImageFormats().contains(format))
        return std::nullopt;
    QImage toWrite = image;
    if (format == "jpeg" && image.hasAlphaChannel()) {
        // JPEG has no alpha: flatten onto white rather than let transparent parts turn black.
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        const QImage premul = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < flat.height(); ++y) {
            auto* dst = reinterpret_cast<QRgb*>(flat.scanLine(y));
            const auto* src = reinterpret_cast<const QRgb*>(premul.constScanLine(y));
            for (int x = 0; x < flat.width(); ++x) {
                const int a = qAlpha(src[x]);
                dst[x] = qRgb(qRed(src[x]) + (255 - a), qGreen(src[x]) + (255 - a), qBlue(src[x]) + (255 - a));
            }
        }
        toWrite = flat;
    }
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (quality)
        writer.setQuality(int(std::lround(*quality * 100)));
    if (!writer.write(toWrite) || out.isEmpty())
        return std::nullopt;
    return out;
}

std::optional<QByteArray> encodeQuickPng(const QImage& image)
{
    if (image.isNull())
        return std::nullopt;
    // Rows in PNG's own byte order (Qt converts faster than libpng's transforms would).
    const bool alpha = image.hasAlphaChannel();
    const QImage rows = image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return std::nullopt;
    }
    QByteArray out;
    // libpng reports a failure by jumping back here; nothing made after this point needs destroying.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return std::nullopt;
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t size) {
            static_cast<QByteArray*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), qsizetype(size));
        },
        nullptr);
    png_set_IHDR(png, info, png_uint_32(rows.width()), png_uint_32(rows.height()), 8,
                 alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Trying every filter on every row is most of the work of the default writer. Drawn pages and
    // screenshots, whose rows run in flat colours, compress well without one; the answer's byte
    // budget sends anything else as JPEG.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    for (int y = 0; y < rows.height(); ++y)
        png_write_row(png, rows.constScanLine(y));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    if (out.isEmpty())
        return std::nullopt;
    return out;
}

QSize fittedSize(QSize size, double maxEdge, double maxPixels)
{
    const double w = size.width(), h = size.height();
    if (w < 1 || h < 1)
        return size;
    const double edgeScale = maxEdge / std::max(w, h);
    const double pixelScale = std::sqrt(maxPixels / (w * h));
    double scale = 1;
    if (edgeScale < 1)
        scale = std::min(edgeScale, pixelScale);
    else if (pixelScale < 1)
        scale = pixelScale;
    if (scale >= 1)
        return size;
    return {std::max(1, int(std::floor(w * scale))), std::max(1, int(std::floor(h * scale)))};
}

} // namespace ImageFiles
