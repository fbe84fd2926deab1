#pragma once
// Reading a stored attachment for AI apps: what each attachment can be read as (AttachmentFormats),
// and the reader that opens the sealed copy and returns one page of text or one image. Text is held
// as units (lines, or PDF pages) cut to a page size, and paged by a cursor into those units.
// Every byte read here may come from anywhere: the reads are bounded in size and time.

#include "nalto/attachments/attachment_kind.h"
#include "nalto/files/audio_seal.h"
#include "nalto/files/files_error.h"

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QUuid>

#include "base/result.h"

#include <functional>
#include <optional>
#include <variant>
#include <vector>


struct AttachmentFormats {
    enum class Format { Text, Image };

    std::vector<Format> formats; // in the order text, image
    QString textQuality;         // "exact", "extracted" or "none"
    QString imageCoverage;       // "full", "frame", "pages", "firstPageOnly" or "none"

    AttachmentFormats(AttachmentKind kind, const QString& fileName);

    static QString rawValue(Format f) { return f == Format::Text ? QStringLiteral("text") : QStringLiteral("image"); }
    static std::optional<Format> fromRaw(const QString& raw);
    // The document extensions whose text can be extracted: doc, docx, odt, rtf.
    static const QSet<QString>& textDocumentExtensions();

    friend bool operator==(const AttachmentFormats&, const AttachmentFormats&) = default;
};

namespace AttachmentReader {

// What the reader needs to know of a stored attachment.
struct Attachment {
    QUuid id;
    QString name;
    AttachmentKind kind = AttachmentKind::Text;
    std::optional<int> width;  // the attached image's pixel size as recorded when it was stored
    std::optional<int> height;
    bool hasMCPImage = false;
};

struct Request {
    Attachment attachment;
    QUuid session;
    AttachmentFormats::Format format = AttachmentFormats::Format::Text;
    int page = 1;                 // image of a PDF: the page, from 1
    std::optional<QRectF> region; // image: unit coordinates, origin top left
    int maxEdge = 2576;           // image: longest edge of the result
    int cursor = 0;               // text: the first unit to return
    int maxCharacters = 100'000;  // text: most characters on one page
};

struct TextContent {
    QString text;
    std::optional<QString> pages; // PDFs only: "3" or "3-5"
    std::optional<int> nextCursor;
    std::optional<QString> note;
    friend bool operator==(const TextContent&, const TextContent&) = default;
};

struct ImageContent {
    QByteArray data;
    QString mimeType;
    int width = 0;
    int height = 0;
    int sourceWidth = 0;
    int sourceHeight = 0;
    std::optional<QString> note;
};

using Content = std::variant<TextContent, ImageContent>;

struct ReadError {
    enum class Case {
        Unreadable, // `reason` says why, in lower case without a full stop
        BadPage,    // `page` is the cursor or page asked for
        Missing,    // the sealed copy is not on disk
        NoText,     // no text this reader can extract
        Other,      // an error of the key, the file system or the sealed format, by its description
    };
    Case kind = Case::Other;
    QString reason;
    int page = 0;

    static ReadError unreadable(QString reason) { return {Case::Unreadable, std::move(reason), 0}; }
    static ReadError badPage(int page) { return {Case::BadPage, {}, page}; }
    static ReadError missing() { return {Case::Missing, {}, 0}; }
    static ReadError noText() { return {Case::NoText, {}, 0}; }
    static ReadError other(QString description) { return {Case::Other, std::move(description), 0}; }

    friend bool operator==(const ReadError&, const ReadError&) = default;
};

template <typename T>
using ReadResult = brisko::Result<T, ReadError>;

using KeyProvider = std::function<brisko::Result<AudioSeal::Key, KeyError>()>;

// One read: opens the attachment's sealed copy under the data directory's Attachments folder and
// returns a page of text or one image. Blocks its thread until done (at most about 20 seconds for a
// preview). Key, file and sealing errors come back as ReadError::Case::Other.
ReadResult<Content> read(const Request& request, const KeyProvider& key);
ReadResult<Content> read(const Request& request, const KeyProvider& key, const QString& attachmentsFolder);

// The image side of a read, given the sealed copy's path and the key.
ReadResult<ImageContent> readImage(const Request& request, const QString& sealedPath, const AudioSeal::Key& key);

// The page of text at the request's cursor, from the attachment's decrypted bytes.
ReadResult<TextContent> readText(const QByteArray& plaintext, const Attachment& attachment, int cursor,
                                 int maxCharacters);

// --- the pieces of text reading -------------------------------------------------------------------

inline constexpr int textCharacterLimit = 5'000'000;
inline constexpr int pageByteLimit = 300'000;

// Bytes a text takes inside a JSON string as the MCP answers write it (MCPProtocol::escapedLength).
int64_t jsonEscapedLength(QStringView text);
// Characters (grapheme clusters) of a text.
int64_t characterCount(QStringView text);
// A unit cut into pieces of at most maxCharacters characters and maxBytes JSON-escaped bytes,
// never splitting a character.
QStringList splitUnit(const QString& unit, int maxCharacters, int maxBytes = pageByteLimit);
// --- the pieces of image reading -------------------------------------------------------------------

inline constexpr int imagePixelBudget = 3'750'000;
inline constexpr int imageByteBudget = 700'000;
inline constexpr int decodePixelLimit = 40'000'000;
inline constexpr int aiImageEdge = 2576;

// Fits a bitmap under maxEdge and the pixel budget and encodes it as PNG, else JPEG at 0.85, 0.7 or
// 0.6, halving it until one fits the byte budget.
ReadResult<ImageContent> encodeImage(const QImage& image, int maxEdge, int sourceWidth, int sourceHeight,
                                     const std::optional<QString>& note);
// The region's part of the image, widened to whole pixels; the image itself without a region.
QImage crop(const QImage& image, const std::optional<QRectF>& region);

// An attached image (whole or a region), decoded no larger than needed.
ReadResult<ImageContent> imageOfImage(const Request& request, const QByteArray& plaintext);
// The AI image kept beside an attached image, sent as it is.
ReadResult<ImageContent> storedAiImage(const Request& request, const QByteArray& aiImage);
// One page of a PDF drawn afresh at the size asked for (whole or a region).
ReadResult<ImageContent> imageOfPdfPage(const Request& request, const QByteArray& plaintext);
// A preview drawn by the previewer (a video frame, a first page), cropped and encoded.
ReadResult<ImageContent> imageOfPreview(const Request& request, const QImage& preview);

// Text decoded from a file's bytes: UTF-8; UTF-16 only with a byte-order mark or an unmistakable
// pattern of zero bytes; anything else as Windows-1252.
QString decodePlainText(const QByteArray& bytes);

} // namespace AttachmentReader
