#pragma once
// The plain text of word-processing documents handed in as bytes: Office Open XML (.docx) and
// OpenDocument text (.odt) through a zip reader and libxml2, RTF through our own reader. Every byte is
// outside input: zip entries are held to the bytes they actually inflate, XML is parsed without
// network access, entity substitution or DTD loading (a document with a DTD is refused), and nothing
// touches the disk.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace DocumentText {

enum class Failure {
    ExpandsTooMuch, // the container inflates past its limits
    Unreadable,     // not a document this reader can take apart
};

struct Extracted {
    std::optional<QString> text;
    std::optional<Failure> failure;
};

// Most bytes a zip container may inflate, over all entries read, and most entries it may list.
inline constexpr int64_t zipInflateLimit = 100'000'000;
inline constexpr int64_t zipEntryLimit = 10'000;

// The sum of the uncompressed sizes that a zip's central directory declares; none when the end
// record or a directory record is missing or malformed, or an entry is ZIP64.
std::optional<int64_t> zipExpandedSize(const QByteArray& data);

// One zip entry inflated, held to its declared size and to the given budget of inflated bytes.
struct ZipEntry {
    std::optional<QByteArray> bytes;
    bool tooLarge = false; // inflated past its declared size or the budget, or too many entries
};
ZipEntry readZipEntry(const QByteArray& zip, const char* entryName, int64_t budget = zipInflateLimit);

// Text of a .docx (word/document.xml) or .odt (content.xml): paragraphs become lines, table rows
// tab-separated lines; comments, tracked deletions, headers, footers and notes are left out.
Extracted officeOpenXmlText(const QByteArray& zip);
Extracted openDocumentText(const QByteArray& zip);

// The first sheet of a spreadsheet (.xlsx, .ods) as tab-separated rows, and the first slide of a
// presentation (.pptx, .odp) as lines, for previews; at most `maxRows` rows or lines.
Extracted firstSheetText(const QByteArray& zip, const QString& extension, int maxRows = 200);
Extracted firstSlideText(const QByteArray& zip, const QString& extension, int maxRows = 200);

// Text of an RTF document: paragraphs and line breaks become line feeds, cells tabs; pictures,
// fonts, styles, headers, footers and other hidden groups are skipped.
Extracted rtfText(const QByteArray& rtf);

// Text of a Word 97 binary document (.doc) through antiword, run confined (no shell, private folder,
// resource limits, killed after 20 seconds); unreadable when the helper is missing or fails.
Extracted wordBinaryText(const QByteArray& doc);

} // namespace DocumentText
