// The image side of the attachment reader: everything leaves through one encoder that fits the image
// under a pixel budget and a byte budget.

#include "nalto/attachments/attachment_reader.h"
#include "nalto/attachments/attachment_preview.h"
#include "nalto/files/data_directory.h"
#include "nalto/files/file_ops.h"
#include "nalto/attachments/image_files.h"
#include "nalto/attachments/session_attachments.h"

#include <QFile>
#include <QFileInfo>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

namespace AttachmentReader {
namespace {

void quietPoppler(const std::string&, void*) {}

std::unique_ptr<poppler::document> openPdf(const QByteArray& bytes)
{
    static std::once_flag once;
    std::call_once(once, [] { poppler::set_debug_error_function(quietPoppler, nullptr); });
    if (bytes.size() > INT32_MAX)
        return nullptr;
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_raw_data(bytes.constData(), int(bytes.size())));
    if (!doc || doc->is_locked())
        return nullptr;
    return doc;
}

bool quarterTurned(const poppler::page& page)
{
    const auto o = page.orientation();
    return o == poppler::page::landscape || o == poppler::page::seascape;
}

// The crop box's size, turned with the page.
QSizeF pageSize(const poppler::page& page)
{
    const poppler::rectf box = page.page_rect(poppler::crop_box);
    QSizeF size(box.width(), box.height());
    if (quarterTurned(page))
        size.transpose();
    return size;
}

ReadResult<QImage> renderPage(const poppler::page& page, const std::optional<QRectF>& region, int maxEdge)
{
    const QSizeF size = pageSize(page);
    const double wp = size.width(), hp = size.height();
    auto valid = [](double v) { return std::isfinite(v) && v >= 1 && v <= 200'000; };
    if (!valid(wp) || !valid(hp))
        return brisko::fail(ReadError::unreadable(QStringLiteral("its page size is invalid")));

    // The source rectangle in page points, measured from the bottom left as pages are.
    QRectF rect(0, 0, wp, hp);
    if (region)
        rect = QRectF(region->x() * wp, hp - (region->y() + region->height()) * hp, region->width() * wp,
                      region->height() * hp);
    const double w0 = 4.0 * maxEdge;
    const double h0 = std::min(400.0 * maxEdge, 4.0 * maxEdge * rect.height() / std::max(1.0, rect.width()));
    const QSize start(std::max(1, int(w0)), std::max(1, int(h0)));
    const QSize bitmap = ImageFiles::fittedSize(start, maxEdge, imagePixelBudget);
    const double scale = bitmap.width() / std::max(1.0, rect.width());

    poppler::page_renderer renderer;
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    renderer.set_image_format(poppler::image::format_argb32);
    // The renderer draws the page upright; the slice starts at the rectangle's top left.
    const double top = hp - (rect.y() + rect.height());
    const poppler::image image = renderer.render_page(&page, 72.0 * scale, 72.0 * scale, int(std::floor(rect.x() * scale)),
                                                      int(std::floor(top * scale)), bitmap.width(), bitmap.height());
    if (!image.is_valid() || image.width() < 1 || image.height() < 1)
        return brisko::fail(ReadError::unreadable(QStringLiteral("the page can't be drawn")));
    QImage drawn(reinterpret_cast<const uchar*>(image.const_data()), image.width(), image.height(), image.bytes_per_row(),
                 QImage::Format_ARGB32);
    // Opaque and in the byte order PNG writes, converted once (and so off the renderer's buffer,
    // which goes with `image`).
    const QImage opaque = drawn.convertToFormat(QImage::Format_RGB888);
    if (opaque.size() == bitmap)
        return opaque;
    QImage out(bitmap, QImage::Format_RGB888);
    out.fill(Qt::white);
    for (int y = 0; y < std::min(out.height(), opaque.height()); ++y)
        std::memcpy(out.scanLine(y), opaque.constScanLine(y), size_t(std::min(out.width(), opaque.width())) * 3);
    return out;
}

} // namespace

QImage crop(const QImage& image, const std::optional<QRectF>& region)
{
    if (!region)
        return image;
    const double w = image.width(), h = image.height();
    const QRectF exact(region->x() * w, region->y() * h, region->width() * w, region->height() * h);
    const int left = int(std::floor(exact.left())), top = int(std::floor(exact.top()));
    const int right = int(std::ceil(exact.right())), bottom = int(std::ceil(exact.bottom()));
    const QRect whole(left, top, right - left, bottom - top);
    const QRect inside = whole.intersected(image.rect());
    if (inside.isEmpty())
        return image;
    return image.copy(inside);
}

ReadResult<ImageContent> encodeImage(const QImage& image, int maxEdge, int sourceWidth, int sourceHeight,
                                     const std::optional<QString>& note)
{
    const QString tooBig = QStringLiteral("the image can't be made small enough to send");
    if (image.isNull())
        return brisko::fail(ReadError::unreadable(tooBig));
    QSize target = ImageFiles::fittedSize(image.size(), maxEdge, imagePixelBudget);
    // The first size is always tried: the 64-pixel floor ends the halving, it does not refuse an
    // image that is small to begin with.
    for (bool first = true; first || std::max(target.width(), target.height()) >= 64; first = false) {
        const QImage scaled = target == image.size()
            ? image
            : image.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                  .scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (!scaled.isNull()) {
            auto done = [&](QByteArray bytes, const char* mime) {
                return ImageContent{std::move(bytes), QString::fromLatin1(mime), scaled.width(), scaled.height(),
                                    sourceWidth, sourceHeight, note};
            };
            if (auto png = ImageFiles::encodeQuickPng(scaled); png && png->size() <= imageByteBudget)
                return done(*png, "image/png");
            for (double quality : {0.85, 0.7, 0.6})
                if (auto jpeg = ImageFiles::encode(scaled, platform::UniformType::jpeg(), quality);
                    jpeg && jpeg->size() <= imageByteBudget)
                    return done(*jpeg, "image/jpeg");
        }
        target = QSize(target.width() / 2, target.height() / 2);
    }
    return brisko::fail(ReadError::unreadable(tooBig));
}

ReadResult<ImageContent> storedAiImage(const Request& request, const QByteArray& aiImage)
{
    const QString undecodable = QStringLiteral("the image can't be decoded");
    const auto source = ImageFiles::makeSource(aiImage);
    if (!source)
        return brisko::fail(ReadError::unreadable(undecodable));
    const auto size = ImageFiles::pixelSize(*source);
    if (!size)
        return brisko::fail(ReadError::unreadable(undecodable));
    const QString mime = source->type.mimeType().isEmpty() ? QStringLiteral("image/png") : source->type.mimeType();
    const Attachment& a = request.attachment;
    std::optional<QString> note;
    if (a.width && a.height)
        note = QStringLiteral("Scaled down from %1×%2; ask for a `region` to see small text at full detail.")
                   .arg(*a.width)
                   .arg(*a.height);
    return ImageContent{aiImage, mime, size->width(), size->height(), a.width.value_or(size->width()),
                        a.height.value_or(size->height()), note};
}

ReadResult<ImageContent> imageOfImage(const Request& request, const QByteArray& plaintext)
{
    const QString undecodable = QStringLiteral("the image can't be decoded");
    const auto source = ImageFiles::makeSource(plaintext);
    if (!source)
        return brisko::fail(ReadError::unreadable(undecodable));
    const auto size = ImageFiles::pixelSize(*source);
    if (!size)
        return brisko::fail(ReadError::unreadable(undecodable));
    const double W = size->width(), H = size->height();
    double f = 1;
    if (request.region) {
        f = std::max(request.region->width(), request.region->height());
        if (f <= 0.01)
            f = 0.01;
    }
    const double target = std::ceil(request.maxEdge / f);
    const double M = std::max(W, H);
    double s = std::min(M, target);
    const double pixels = (s / M) * (s / M) * W * H;
    if (pixels > decodePixelLimit)
        s = std::floor(std::sqrt(decodePixelLimit / pixels) * s);
    const auto decoded = ImageFiles::thumbnail(*source, std::max(1, int(s)));
    if (!decoded)
        return brisko::fail(ReadError::unreadable(undecodable));
    return encodeImage(crop(*decoded, request.region), request.maxEdge, size->width(), size->height(), std::nullopt);
}

ReadResult<ImageContent> imageOfPdfPage(const Request& request, const QByteArray& plaintext)
{
    const auto doc = openPdf(plaintext);
    if (!doc)
        return brisko::fail(ReadError::unreadable(QStringLiteral("the PDF can't be opened")));
    const int count = doc->pages();
    if (request.page < 1 || request.page > count)
        return brisko::fail(ReadError::badPage(request.page));
    const std::unique_ptr<poppler::page> page(doc->create_page(request.page - 1));
    if (!page)
        return brisko::fail(ReadError::badPage(request.page));
    auto drawn = renderPage(*page, request.region, request.maxEdge);
    if (!drawn.ok())
        return brisko::fail(drawn.error());
    const QSizeF size = pageSize(*page);
    const QString note = QStringLiteral("Page %1 of %2.").arg(request.page).arg(count);
    return encodeImage(*drawn, request.maxEdge, int(size.width()), int(size.height()), note);
}

ReadResult<ImageContent> imageOfPreview(const Request& request, const QImage& preview)
{
    const QString note = request.attachment.kind == AttachmentKind::Video
        ? QStringLiteral("A single frame of the video.")
        : QStringLiteral("Only the first page or slide: Nalto can't render the rest of this kind of file. Exporting it "
                         "as PDF and attaching that shows every page.");
    return encodeImage(crop(preview, request.region), request.maxEdge, preview.width(), preview.height(), note);
}

namespace {

ReadResult<QByteArray> readWhole(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return brisko::fail(ReadError::other(FileError{QStringLiteral("read"), path, ENOENT}.description()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return brisko::fail(ReadError::other(FileError{QStringLiteral("read"), path, EIO}.description()));
    return bytes;
}

ReadResult<QByteArray> openSealed(const QString& path, const AudioSeal::Key& key)
{
    auto sealed = readWhole(path);
    if (!sealed)
        return brisko::fail(sealed.error());
    auto plain = AudioSeal::open(*sealed, key);
    if (!plain)
        return brisko::fail(ReadError::other(plain.error().description()));
    return *plain;
}

} // namespace

ReadResult<ImageContent> readImage(const Request& request, const QString& sealedPath, const AudioSeal::Key& key)
{
    const Attachment& a = request.attachment;
    switch (a.kind) {
    case AttachmentKind::Image: {
        if (!request.region && request.maxEdge >= aiImageEdge && a.hasMCPImage) {
            const QString aiPath = QFileInfo(sealedPath).absolutePath() + QLatin1Char('/')
                + SessionAttachments::fileName(a.id, SessionAttachments::FileRole::Mcp);
            // An AI image that cannot be read or opened only sends the read down the normal path.
            if (auto ai = openSealed(aiPath, key))
                return storedAiImage(request, *ai);
        }
        auto plain = openSealed(sealedPath, key);
        if (!plain)
            return brisko::fail(plain.error());
        return imageOfImage(request, *plain);
    }
    case AttachmentKind::Pdf: {
        auto plain = openSealed(sealedPath, key);
        if (!plain)
            return brisko::fail(plain.error());
        return imageOfPdfPage(request, *plain);
    }
    case AttachmentKind::Video:
    case AttachmentKind::Text:
    case AttachmentKind::Document:
    case AttachmentKind::Spreadsheet:
    case AttachmentKind::Presentation:
        break;
    }
    // The previewer works on the opened bytes in memory: no plain copy of the file reaches the disk.
    auto plain = openSealed(sealedPath, key);
    if (!plain)
        return brisko::fail(plain.error());
    const int side = std::max(request.maxEdge, 1024);
    const auto preview = AttachmentPreview::draw(*plain, a.kind, a.name, side, std::chrono::seconds(20));
    if (!preview)
        return brisko::fail(ReadError::unreadable(QStringLiteral("Quick Look can't draw a preview of it")));
    return imageOfPreview(request, *preview);
}

ReadResult<Content> read(const Request& request, const KeyProvider& key)
{
    return read(request, key, DataDirectory::attachmentsURL());
}

ReadResult<Content> read(const Request& request, const KeyProvider& key, const QString& attachmentsFolder)
{
    const QString path = SessionAttachments::fileURL(request.attachment.id, request.session, attachmentsFolder,
                                                     SessionAttachments::FileRole::Copy);
    if (!FileOps::exists(path))
        return brisko::fail(ReadError::missing());
    auto k = key();
    if (!k)
        return brisko::fail(ReadError::other(k.error().description()));
    if (request.format == AttachmentFormats::Format::Image) {
        auto image = readImage(request, path, *k);
        if (!image)
            return brisko::fail(image.error());
        return Content(*image);
    }
    auto plain = openSealed(path, *k);
    if (!plain)
        return brisko::fail(plain.error());
    auto text = readText(*plain, request.attachment, request.cursor, request.maxCharacters);
    if (!text)
        return brisko::fail(text.error());
    return Content(*text);
}

} // namespace AttachmentReader
