#include "nalto/attachments/attachment_preview.h"

#include "nalto/attachments/attachment_reader.h"
#include "nalto/attachments/document_text.h"
#include "nalto/attachments/image_files.h"
#include "nalto/attachments/zip_container.h"
#include "platform/video/video_frames.h"

#include <QElapsedTimer>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QTextOption>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <cmath>
#include <memory>
#include <mutex>

namespace AttachmentPreview {
namespace {

void quietPoppler(const std::string&, void*) {}

// The page drawn at `scale` (1: 72 dots an inch) on white paper; none when poppler draws nothing.
std::optional<QImage> drawnPage(const poppler::page& page, double scale)
{
    poppler::page_renderer renderer;
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    renderer.set_image_format(poppler::image::format_argb32);
    renderer.set_paper_color(0xffffffff);
    const poppler::image image = renderer.render_page(&page, 72.0 * scale, 72.0 * scale);
    if (!image.is_valid())
        return std::nullopt;
    return QImage(reinterpret_cast<const uchar*>(image.const_data()), image.width(), image.height(),
                  image.bytes_per_row(), QImage::Format_ARGB32)
        .convertToFormat(QImage::Format_RGB32);
}

std::optional<QImage> firstPdfPage(const QByteArray& bytes, int maxPixels)
{
    static std::once_flag once;
    std::call_once(once, [] { poppler::set_debug_error_function(quietPoppler, nullptr); });
    if (bytes.size() > INT32_MAX)
        return std::nullopt;
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_raw_data(bytes.constData(), int(bytes.size())));
    if (!doc || doc->is_locked() || doc->pages() < 1)
        return std::nullopt;
    std::unique_ptr<poppler::page> page(doc->create_page(0));
    if (!page)
        return std::nullopt;
    const poppler::rectf box = page->page_rect(poppler::crop_box);
    double w = box.width(), h = box.height();
    if (page->orientation() == poppler::page::landscape || page->orientation() == poppler::page::seascape)
        std::swap(w, h);
    if (!(w >= 1 && h >= 1 && w <= 200'000 && h <= 200'000))
        return std::nullopt;
    return drawnPage(*page, maxPixels / std::max(w, h));
}

// The opening lines of a text on a letter-shaped white page. Drawing text needs the font database,
// which only a GUI application has.
std::optional<QImage> textPage(const QString& text, int maxPixels, bool landscape = false)
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return std::nullopt;
    const int longer = std::max(64, maxPixels);
    const int shorter = std::max(50, int(longer * 8.5 / 11.0));
    const int width = landscape ? longer : shorter, height = landscape ? shorter : longer;
    QImage page(width, height, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    QFont font(QStringLiteral("Sans Serif"));
    font.setPixelSize(std::max(6, longer / (landscape ? 30 : 60)));
    painter.setFont(font);
    painter.setPen(Qt::black);
    const int margin = width / 12;
    // Only what can show on one page is laid out.
    const QString opening = text.left(6'000);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    painter.drawText(QRectF(margin, margin, width - 2 * margin, height - 2 * margin), opening, option);
    painter.end();
    return page;
}

std::optional<QString> documentText(const QByteArray& bytes, const QString& ext)
{
    DocumentText::Extracted e;
    if (ext == QLatin1String("docx") || ext == QLatin1String("odt")) {
        if (DocumentText::zipTooLarge(bytes))
            return std::nullopt;
        e = ext == QLatin1String("docx") ? DocumentText::officeOpenXmlText(bytes) : DocumentText::openDocumentText(bytes);
    } else if (ext == QLatin1String("rtf")) {
        e = DocumentText::rtfText(bytes);
    } else if (ext == QLatin1String("doc")) {
        e = DocumentText::wordBinaryText(bytes);
    }
    return e.text;
}

QImage fitted(const QImage& image, int maxPixels)
{
    if (std::max(image.width(), image.height()) <= maxPixels)
        return image;
    return image.scaled(maxPixels, maxPixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

} // namespace

std::optional<QImage> draw(const QByteArray& bytes, AttachmentKind kind, const QString& fileName, int maxPixels,
                           std::chrono::milliseconds timeLimit)
{
    QElapsedTimer clock;
    clock.start();
    maxPixels = std::max(1, maxPixels);
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot > 0 ? fileName.mid(dot + 1).toLower() : QString();
    std::optional<QImage> image;
    switch (kind) {
    case AttachmentKind::Image:
        if (auto source = ImageFiles::makeSource(bytes))
            image = ImageFiles::thumbnail(*source, maxPixels);
        break;
    case AttachmentKind::Pdf:
        image = firstPdfPage(bytes, maxPixels);
        break;
    case AttachmentKind::Video:
        image = platform::VideoFrames::firstFrame(bytes, maxPixels, timeLimit);
        break;
    case AttachmentKind::Text:
        if (ext == QLatin1String("rtf")) {
            if (auto text = documentText(bytes, ext))
                image = textPage(*text, maxPixels);
        } else {
            image = textPage(AttachmentReader::decodePlainText(bytes.left(64 * 1024)), maxPixels);
        }
        break;
    case AttachmentKind::Document:
        if (auto text = documentText(bytes, ext))
            image = textPage(*text, maxPixels);
        break;
    case AttachmentKind::Spreadsheet:
        if (auto sheet = DocumentText::firstSheetText(bytes, ext).text)
            image = textPage(*sheet, maxPixels, false);
        break;
    case AttachmentKind::Presentation:
        if (auto slide = DocumentText::firstSlideText(bytes, ext).text)
            image = textPage(*slide, maxPixels, true);
        break;
    }
    // A preview that came too late is dropped, as the reader has given up on it.
    if (!image || image->isNull() || clock.elapsed() > timeLimit.count())
        return std::nullopt;
    return fitted(*image, maxPixels);
}

struct PdfPages::Document {
    std::unique_ptr<poppler::document> doc;
};

PdfPages::~PdfPages() = default;

std::unique_ptr<PdfPages> PdfPages::open(const QByteArray& bytes)
{
    static std::once_flag once;
    std::call_once(once, [] { poppler::set_debug_error_function(quietPoppler, nullptr); });
    if (bytes.size() > INT32_MAX)
        return nullptr;
    std::unique_ptr<PdfPages> pages(new PdfPages);
    pages->m_bytes = bytes; // poppler reads from this buffer for as long as the document lives
    pages->m_document = std::make_unique<Document>();
    pages->m_document->doc.reset(
        poppler::document::load_from_raw_data(pages->m_bytes.constData(), int(pages->m_bytes.size())));
    auto& doc = pages->m_document->doc;
    if (!doc || doc->is_locked() || doc->pages() < 1)
        return nullptr;
    for (int i = 0; i < doc->pages(); ++i) {
        std::unique_ptr<poppler::page> page(doc->create_page(i));
        QSizeF size(612, 792);
        if (page) {
            const poppler::rectf box = page->page_rect(poppler::crop_box);
            double w = box.width(), h = box.height();
            if (page->orientation() == poppler::page::landscape || page->orientation() == poppler::page::seascape)
                std::swap(w, h);
            if (w >= 1 && h >= 1 && w <= 200'000 && h <= 200'000)
                size = QSizeF(w, h);
        }
        pages->m_sizes.push_back(size);
    }
    return pages;
}

QSizeF PdfPages::pageSize(int index) const
{
    return index >= 0 && index < count() ? m_sizes[std::size_t(index)] : QSizeF();
}

std::optional<QImage> PdfPages::render(int index, int pixelWidth) const
{
    if (index < 0 || index >= count() || pixelWidth < 1)
        return std::nullopt;
    std::lock_guard lock(m_drawing);
    std::unique_ptr<poppler::page> page(m_document->doc->create_page(index));
    if (!page)
        return std::nullopt;
    return drawnPage(*page, pixelWidth / m_sizes[std::size_t(index)].width());
}

} // namespace AttachmentPreview
