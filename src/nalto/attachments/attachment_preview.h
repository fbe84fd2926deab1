#pragma once
// What the desktop's previewer would draw of an attached file, from its bytes in memory: an image
// upright, a PDF's first page, a video's first frame, the opening of a text file or word-processing
// document set on a white page, a spreadsheet's first sheet (.xlsx, .ods) or a presentation's first
// slide (.pptx, .odp) as their text on a page. Legacy binary office files (.xls, .ppt) and packages
// (.pages, .numbers, .key) get none. Used for stored thumbnails and for the previews that AI apps may
// ask for.

#include "nalto/attachments/attachment_kind.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <QSizeF>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace AttachmentPreview {

// The preview with its longer side at most maxPixels; none when this kind cannot be drawn, the bytes
// do not open, or the time limit passes first.
std::optional<QImage> draw(const QByteArray& bytes, AttachmentKind kind, const QString& fileName, int maxPixels,
                           std::chrono::milliseconds timeLimit = std::chrono::seconds(20));

// The pages of a PDF for a viewer: opened once from its bytes, each page drawn when it is asked for,
// at the width asked for. Pages are drawn one at a time (any thread).
class PdfPages {
public:
    // None when the bytes are no PDF, it is locked, or it has no page.
    static std::unique_ptr<PdfPages> open(const QByteArray& bytes);
    ~PdfPages();
    PdfPages(const PdfPages&) = delete;
    PdfPages& operator=(const PdfPages&) = delete;

    int count() const { return int(m_sizes.size()); }
    // The page's size in points as shown (turned pages have their sides swapped).
    QSizeF pageSize(int index) const;
    // The page drawn `pixelWidth` wide on white; none when it does not draw.
    std::optional<QImage> render(int index, int pixelWidth) const;

private:
    struct Document;
    PdfPages() = default;
    QByteArray m_bytes;
    std::unique_ptr<Document> m_document;
    std::vector<QSizeF> m_sizes;
    mutable std::mutex m_drawing;
};

} // namespace AttachmentPreview
