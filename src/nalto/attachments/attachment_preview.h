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

#include <chrono>
#include <optional>

namespace AttachmentPreview {

// The preview with its longer side at most maxPixels; none when this kind cannot be drawn, the bytes
// do not open, or the time limit passes first.
std::optional<QImage> draw(const QByteArray& bytes, AttachmentKind kind, const QString& fileName, int maxPixels,
                           std::chrono::milliseconds timeLimit = std::chrono::seconds(20));

} // namespace AttachmentPreview
