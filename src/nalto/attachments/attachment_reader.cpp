#include "nalto/attachments/attachment_reader.h"

#include "brisko/mcp/mcp_protocol.h"
#include "nalto/attachments/document_text.h"
#include "nalto/attachments/windows_1252.h"
#include "nalto/attachments/zip_container.h"
#include "platform/text/unicode_text.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>
#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <mutex>


namespace {

QString lowerExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == name.size() - 1)
        return {};
    return name.mid(dot + 1).toLower();
}

} // namespace

AttachmentFormats::AttachmentFormats(AttachmentKind kind, const QString& fileName)
{
    const QString ext = lowerExtension(fileName);
    auto set = [this](std::vector<Format> f, const char* quality, const char* coverage) {
        formats = std::move(f);
        textQuality = QString::fromLatin1(quality);
        imageCoverage = QString::fromLatin1(coverage);
    };
    switch (kind) {
    case AttachmentKind::Image:
        set({Format::Image}, "none", "full");
        break;
    case AttachmentKind::Video:
        set({Format::Image}, "none", "frame");
        break;
    case AttachmentKind::Pdf:
        set({Format::Text, Format::Image}, "extracted", "pages");
        break;
    case AttachmentKind::Text:
        if (ext == QLatin1String("rtf"))
            set({Format::Text}, "extracted", "none");
        else
            set({Format::Text}, "exact", "none");
        break;
    case AttachmentKind::Document:
        if (textDocumentExtensions().contains(ext))
            set({Format::Text, Format::Image}, "extracted", "firstPageOnly");
        else
            set({Format::Image}, "none", "firstPageOnly");
        break;
    case AttachmentKind::Spreadsheet:
    case AttachmentKind::Presentation:
        set({Format::Image}, "none", "firstPageOnly");
        break;
    }
}

std::optional<AttachmentFormats::Format> AttachmentFormats::fromRaw(const QString& raw)
{
    if (raw == QLatin1String("text"))
        return Format::Text;
    if (raw == QLatin1String("image"))
        return Format::Image;
    return std::nullopt;
}

const QSet<QString>& AttachmentFormats::textDocumentExtensions()
{
    static const QSet<QString> set{QStringLiteral("doc"), QStringLiteral("docx"), QStringLiteral("odt"),
                                   QStringLiteral("rtf")};
    return set;
}

namespace AttachmentReader {
namespace {

// True when every code unit is below the combining marks and no CR LF pair occurs: then each code
// unit is one character and ICU need not be asked.
bool simpleText(QStringView text)
{
    char16_t previous = 0;
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        if (c >= 0x300 || (previous == u'\r' && c == u'\n'))
            return false;
        previous = c;
    }
    return true;
}

// Calls visit(start, end) for each character (grapheme cluster) of the text, in code units, until it
// returns false.
template <typename F>
void forEachCharacter(QStringView text, F&& visit)
{
    if (simpleText(text)) {
        for (qsizetype i = 0; i < text.size(); ++i)
            if (!visit(i, i + 1))
                return;
        return;
    }
    UErrorCode status = U_ZERO_ERROR;
    thread_local std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    const icu::UnicodeString alias = platform::text::icuAlias(text);
    if (!iterator) {
        for (qsizetype i = 0; i < text.size(); ++i)
            if (!visit(i, i + 1))
                return;
        return;
    }
    iterator->setText(alias);
    int32_t start = iterator->first();
    for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; start = end, end = iterator->next())
        if (!visit(start, end))
            return;
}

// The first `limit` characters of a text; whether it had more.
std::pair<QString, bool> limitCharacters(const QString& text, int64_t limit)
{
    if (text.size() <= limit)
        return {text, false};
    int64_t count = 0;
    qsizetype cut = -1;
    forEachCharacter(text, [&](qsizetype start, qsizetype) {
        if (count == limit) {
            cut = start;
            return false;
        }
        ++count;
        return true;
    });
    if (cut < 0)
        return {text, false};
    return {text.left(cut), true};
}

QString tooLongNote()
{
    return QStringLiteral("Nalto read the first %1 characters of this file and stopped: the rest is too long to extract.")
        .arg(textCharacterLimit);
}

struct Units {
    QStringList units;
    QString separator;
    std::optional<QString> note;
    bool pdf = false;
};

ReadResult<Units> plainTextUnits(const QByteArray& bytes)
{
    auto [text, cut] = limitCharacters(decodePlainText(bytes), textCharacterLimit);
    Units u;
    u.units = text.split(QLatin1Char('\n'));
    u.separator = QStringLiteral("\n");
    if (cut)
        u.note = tooLongNote();
    return u;
}

void quietPoppler(const std::string&, void*) {}

ReadResult<Units> pdfTextUnits(const QByteArray& bytes)
{
    static std::once_flag once;
    std::call_once(once, [] { poppler::set_debug_error_function(quietPoppler, nullptr); });
    if (bytes.size() > INT32_MAX)
        return brisko::fail(ReadError::unreadable(QStringLiteral("the PDF can't be opened")));
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_raw_data(bytes.constData(), int(bytes.size())));
    if (!doc || doc->is_locked())
        return brisko::fail(ReadError::unreadable(QStringLiteral("the PDF can't be opened")));
    QElapsedTimer clock;
    clock.start();
    const int pageCount = doc->pages();
    Units u;
    u.pdf = true;
    u.separator = QStringLiteral("\n\n");
    int64_t total = 0;
    int read = 0;
    for (int i = 0; i < pageCount; ++i) {
        if (total > textCharacterLimit - 1 || clock.elapsed() >= 20'000)
            break;
        QString text;
        if (std::unique_ptr<poppler::page> page(doc->create_page(i)); page) {
            const poppler::byte_array utf8 = page->text().to_utf8();
            text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
        }
        const QString unit = QStringLiteral("--- page %1 ---\n").arg(i + 1) + text;
        total += characterCount(unit);
        u.units << unit;
        ++read;
    }
    const int64_t n = read;
    QString note = (total - 16 * n < 20 * std::max<int64_t>(n, 1))
        ? QStringLiteral("This PDF has little or no text layer, likely scanned; ask for format image, page by page.")
        : QStringLiteral("Text from the PDF's text layer: tables and columns are flattened and reading order can be off; "
                         "ask for format image to see a page as laid out.");
    if (read < pageCount)
        note += QStringLiteral(" Nalto read pages 1-%1 of %2 and stopped: the rest is too long to extract. Ask for format "
                               "image for a later page.")
                    .arg(read)
                    .arg(pageCount);
    u.note = note;
    return u;
}

ReadResult<Units> documentTextUnits(const QByteArray& bytes, const QString& ext)
{
    const QString expands = QStringLiteral("the document expands too much to read as text");
    DocumentText::Extracted extracted;
    if (ext == QLatin1String("docx") || ext == QLatin1String("odt")) {
        if (DocumentText::zipTooLarge(bytes))
            return brisko::fail(ReadError::unreadable(expands));
        extracted = ext == QLatin1String("docx") ? DocumentText::officeOpenXmlText(bytes)
                                                 : DocumentText::openDocumentText(bytes);
    } else if (ext == QLatin1String("doc")) {
        extracted = DocumentText::wordBinaryText(bytes);
    } else {
        extracted = DocumentText::rtfText(bytes);
    }
    if (extracted.failure == DocumentText::Failure::ExpandsTooMuch)
        return brisko::fail(ReadError::unreadable(expands));
    if (!extracted.text)
        return brisko::fail(ReadError::noText());
    auto [text, cut] = limitCharacters(*extracted.text, textCharacterLimit);
    Units u;
    u.units = text.split(QLatin1Char('\n'));
    u.separator = QStringLiteral("\n");
    QString note = QStringLiteral("Text read from the document: tables become tab-separated lines, and comments, tracked "
                                  "changes, headers, footers and images are left out.");
    if (cut)
        note += QLatin1Char(' ') + tooLongNote();
    u.note = note;
    return u;
}

bool validUtf8(const QByteArray& bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int extra = 0;
        char32_t cp = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= n)
            return false;
        for (int k = 1; k <= extra; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values past the Unicode range are not UTF-8.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

std::optional<QString> strictUtf16(const QByteArray& bytes, bool littleEndian)
{
    if (bytes.size() % 2 != 0)
        return std::nullopt;
    QString text(bytes.size() / 2, Qt::Uninitialized);
    QChar* d = text.data();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = littleEndian ? char16_t(p[2 * i] | (p[2 * i + 1] << 8)) : char16_t((p[2 * i] << 8) | p[2 * i + 1]);
        d[i] = QChar(u);
    }
    // Every surrogate must be half of a pair.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = d[i].unicode();
        if (QChar::isHighSurrogate(u)) {
            if (i + 1 >= text.size() || !QChar::isLowSurrogate(d[i + 1].unicode()))
                return std::nullopt;
            ++i;
        } else if (QChar::isLowSurrogate(u)) {
            return std::nullopt;
        }
    }
    return text;
}

// UTF-16 text without a byte-order mark shows itself by zero bytes in every other place: required
// of nearly all pairs, with the other byte nearly never zero.
std::optional<bool> utf16ByZeroPattern(const QByteArray& bytes)
{
    if (bytes.size() < 4 || bytes.size() % 2 != 0)
        return std::nullopt;
    const qsizetype pairs = std::min<qsizetype>(bytes.size() / 2, 4096);
    qsizetype zeroHigh = 0, zeroLow = 0;
    for (qsizetype i = 0; i < pairs; ++i) {
        const char a = bytes[2 * i], b = bytes[2 * i + 1];
        if (a != 0 && b == 0)
            ++zeroHigh; // little-endian ASCII
        else if (a == 0 && b != 0)
            ++zeroLow; // big-endian ASCII
    }
    if (zeroHigh * 10 >= pairs * 9)
        return true;
    if (zeroLow * 10 >= pairs * 9)
        return false;
    return std::nullopt;
}

QString windows1252(const QByteArray& bytes)
{
    QString out(bytes.size(), Qt::Uninitialized);
    QChar* d = out.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        d[i] = windows1252Char(b);
    }
    return out;
}

} // namespace

QString decodePlainText(const QByteArray& bytes)
{
    if (validUtf8(bytes)) {
        QString text = QString::fromUtf8(bytes);
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        return text;
    }
    const auto b0 = static_cast<unsigned char>(bytes.size() > 0 ? bytes[0] : 0);
    const auto b1 = static_cast<unsigned char>(bytes.size() > 1 ? bytes[1] : 0);
    if (bytes.size() >= 2 && ((b0 == 0xFF && b1 == 0xFE) || (b0 == 0xFE && b1 == 0xFF))) {
        if (auto text = strictUtf16(bytes.mid(2), b0 == 0xFF))
            return *text;
    } else if (auto little = utf16ByZeroPattern(bytes)) {
        if (auto text = strictUtf16(bytes, *little))
            return *text;
    }
    // Never UTF-16 guessed from an even length: a Latin-1 or Windows-1252 file is far more likely.
    return windows1252(bytes);
}

int64_t jsonEscapedLength(QStringView text)
{
    return brisko::MCPProtocol::escapedLength(text);
}

int64_t characterCount(QStringView text)
{
    if (simpleText(text))
        return text.size();
    int64_t count = 0;
    forEachCharacter(text, [&count](qsizetype, qsizetype) {
        ++count;
        return true;
    });
    return count;
}

QStringList splitUnit(const QString& unit, int maxCharacters, int maxBytes)
{
    // No UTF-16 code unit takes more than six bytes escaped, nor counts as more than one character.
    if (unit.size() <= maxCharacters && unit.size() * 6 <= maxBytes)
        return {unit};
    if (unit.size() <= maxCharacters && jsonEscapedLength(unit) <= maxBytes)
        return {unit};
    if (characterCount(unit) <= maxCharacters && jsonEscapedLength(unit) <= maxBytes)
        return {unit};
    QStringList pieces;
    qsizetype pieceStart = 0;
    int64_t pieceChars = 0, pieceBytes = 0;
    forEachCharacter(unit, [&](qsizetype start, qsizetype end) {
        const int64_t bytes = jsonEscapedLength(QStringView(unit).sliced(start, end - start));
        if (pieceChars > 0 && (pieceChars + 1 > maxCharacters || pieceBytes + bytes > maxBytes)) {
            pieces << unit.mid(pieceStart, start - pieceStart);
            pieceStart = start;
            pieceChars = 0;
            pieceBytes = 0;
        }
        ++pieceChars;
        pieceBytes += bytes;
        return true;
    });
    if (pieceStart < unit.size())
        pieces << unit.mid(pieceStart);
    return pieces;
}

ReadResult<TextContent> readText(const QByteArray& plaintext, const Attachment& attachment, int cursor,
                                 int maxCharacters)
{
    const QString ext = lowerExtension(attachment.name);
    ReadResult<Units> units = brisko::fail(ReadError::noText());
    switch (attachment.kind) {
    case AttachmentKind::Pdf:
        units = pdfTextUnits(plaintext);
        break;
    case AttachmentKind::Text:
        if (ext != QLatin1String("rtf")) {
            units = plainTextUnits(plaintext);
            break;
        }
        [[fallthrough]];
    case AttachmentKind::Document:
        if (!AttachmentFormats::textDocumentExtensions().contains(ext))
            return brisko::fail(ReadError::noText());
        units = documentTextUnits(plaintext, ext);
        break;
    case AttachmentKind::Image:
    case AttachmentKind::Video:
    case AttachmentKind::Spreadsheet:
    case AttachmentKind::Presentation:
        return brisko::fail(ReadError::noText());
    }
    if (!units.ok())
        return brisko::fail(units.error());

    // A page is a run of pieces, each with the separator that follows it in the text, so the pages
    // joined in order give back the text exactly; a piece and its separator always fit one page.
    const QString& separator = units->separator;
    const int separatorChars = int(separator.size());
    const int separatorBytes = int(jsonEscapedLength(separator));
    struct Piece {
        QString text;
        qsizetype unit;
        bool separatorAfter;
    };
    std::vector<Piece> pieces;
    for (qsizetype u = 0; u < units->units.size(); ++u) {
        const bool last = u + 1 == units->units.size();
        const QStringList cut = splitUnit(units->units[u], std::max(1, maxCharacters - (last ? 0 : separatorChars)),
                                          pageByteLimit - (last ? 0 : separatorBytes));
        for (qsizetype i = 0; i < cut.size(); ++i)
            pieces.push_back({cut[i], u, !last && i + 1 == cut.size()});
    }
    const auto n = qsizetype(pieces.size());
    if (cursor > n)
        return brisko::fail(ReadError::badPage(cursor));
    TextContent page;
    page.note = units->note;
    if (cursor == n)
        return page;

    int64_t chars = 0, bytes = 0;
    qsizetype taken = 0;
    for (qsizetype i = cursor; i < n; ++i) {
        const Piece& piece = pieces[size_t(i)];
        const int64_t c = characterCount(piece.text) + (piece.separatorAfter ? separatorChars : 0);
        const int64_t b = jsonEscapedLength(piece.text) + (piece.separatorAfter ? separatorBytes : 0);
        if (taken > 0 && (chars + c > maxCharacters || bytes + b > pageByteLimit))
            break;
        chars += c;
        bytes += b;
        ++taken;
    }
    for (qsizetype i = cursor; i < cursor + taken; ++i) {
        const Piece& piece = pieces[size_t(i)];
        page.text += piece.text;
        if (piece.separatorAfter)
            page.text += separator;
    }
    if (units->pdf) {
        const qsizetype first = pieces[size_t(cursor)].unit + 1, last = pieces[size_t(cursor + taken - 1)].unit + 1;
        page.pages = first == last ? QString::number(last) : QStringLiteral("%1-%2").arg(first).arg(last);
    }
    if (cursor + taken < n)
        page.nextCursor = int(cursor + taken);
    return page;
}

} // namespace AttachmentReader
