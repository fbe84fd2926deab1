#pragma once
// The plain text of word-processing documents handed in as bytes: Office Open XML (.docx) and
// OpenDocument text (.odt) through a zip reader and libxml2, RTF through our own reader. Every byte is
// outside input: zip entries are held to the bytes they actually inflate, XML is parsed without
// network access, entity substitution or DTD loading (a document with a DTD is refused), and nothing
// touches the disk.

#include <QByteArray>
#include <QString>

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
