#include "nalto/files/document_text.h"

#include "platform/process/confined_process.h"

#include <QStandardPaths>

#include <QtEndian>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <zip.h>

#include <cstring>
#include <functional>
#include <utility>
#include <memory>

namespace DocumentText {
namespace {

uint32_t le32(const QByteArray& d, qsizetype at) { return qFromLittleEndian<uint32_t>(d.constData() + at); }
uint16_t le16(const QByteArray& d, qsizetype at) { return qFromLittleEndian<uint16_t>(d.constData() + at); }

// Windows-1252 for the bytes 0x80–0x9F; the rest of the byte range is Latin-1.
constexpr char16_t cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

QChar cp1252(unsigned char b)
{
    return (b >= 0x80 && b < 0xA0) ? QChar(cp1252High[b - 0x80]) : QChar(char16_t(b));
}

// --- XML -------------------------------------------------------------------------------------------

struct XmlDoc {
    xmlDocPtr doc = nullptr;
    XmlDoc() = default;
    explicit XmlDoc(xmlDocPtr d) : doc(d) {}
    XmlDoc(XmlDoc&& other) noexcept : doc(std::exchange(other.doc, nullptr)) {}
    XmlDoc(const XmlDoc&) = delete;
    XmlDoc& operator=(const XmlDoc&) = delete;
    XmlDoc& operator=(XmlDoc&&) = delete;
    ~XmlDoc()
    {
        if (doc)
            xmlFreeDoc(doc);
    }
};

// Parses without the network, without substituting entities and without loading any DTD; documents
// that carry a DTD at all are refused, since office formats never use one and entities are the trap.
xmlDocPtr parseXml(const QByteArray& bytes)
{
    if (bytes.size() > INT32_MAX)
        return nullptr;
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA;
    xmlDocPtr doc = xmlReadMemory(bytes.constData(), int(bytes.size()), "document.xml", nullptr, options);
    if (!doc)
        return nullptr;
    if (doc->intSubset || doc->extSubset) {
        xmlFreeDoc(doc);
        return nullptr;
    }
    return doc;
}

bool named(xmlNodePtr node, const char* local)
{
    return node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>(local)) == 0;
}

QString attr(xmlNodePtr node, const char* local)
{
    for (xmlAttrPtr a = node->properties; a; a = a->next)
        if (xmlStrcmp(a->name, reinterpret_cast<const xmlChar*>(local)) == 0 && a->children && a->children->content)
            return QString::fromUtf8(reinterpret_cast<const char*>(a->children->content));
    return {};
}

QString textOf(xmlNodePtr node)
{
    return node->content ? QString::fromUtf8(reinterpret_cast<const char*>(node->content)) : QString();
}

// Word: runs of text inside paragraphs; tables as rows of tab-separated cells.
struct WordWalker {
    QStringList lines;

    void inlineText(xmlNodePtr node, QString& out)
    {
        for (xmlNodePtr c = node->children; c; c = c->next) {
            if (c->type != XML_ELEMENT_NODE)
                continue;
            if (named(c, "t")) {
                for (xmlNodePtr t = c->children; t; t = t->next)
                    if (t->type == XML_TEXT_NODE)
                        out += textOf(t);
            } else if (named(c, "tab")) {
                out += QLatin1Char('\t');
            } else if (named(c, "br") || named(c, "cr")) {
                out += QLatin1Char('\n');
            } else if (named(c, "del") || named(c, "delText") || named(c, "instrText") || named(c, "commentReference")
                       || named(c, "footnoteReference") || named(c, "endnoteReference") || named(c, "drawing")
                       || named(c, "pict") || named(c, "object")) {
                continue; // deleted text, field codes, references and pictures are not the document's text
            } else {
                inlineText(c, out);
            }
        }
    }

    QString cellText(xmlNodePtr cell)
    {
        QStringList parts;
        for (xmlNodePtr c = cell->children; c; c = c->next) {
            if (named(c, "p")) {
                QString p;
                inlineText(c, p);
                parts << p;
            } else if (named(c, "tbl")) {
                WordWalker inner;
                inner.block(c);
                parts << inner.lines.join(QLatin1Char(' '));
            }
        }
        return parts.join(QLatin1Char(' '));
    }

    void block(xmlNodePtr node)
    {
        for (xmlNodePtr c = node->children; c; c = c->next) {
            if (c->type != XML_ELEMENT_NODE)
                continue;
            if (named(c, "p")) {
                QString p;
                inlineText(c, p);
                lines << p;
            } else if (named(c, "tbl")) {
                for (xmlNodePtr row = c->children; row; row = row->next) {
                    if (!named(row, "tr"))
                        continue;
                    QStringList cells;
                    for (xmlNodePtr cell = row->children; cell; cell = cell->next)
                        if (named(cell, "tc"))
                            cells << cellText(cell);
                    lines << cells.join(QLatin1Char('\t'));
                }
            } else if (named(c, "sectPr") || named(c, "del")) {
                continue;
            } else {
                block(c); // sdt, customXml, ins and other wrappers
            }
        }
    }
};

// OpenDocument: text:p and text:h are lines; spaces, tabs and breaks are elements of their own.
struct OdfWalker {
    QStringList lines;

    void inlineText(xmlNodePtr node, QString& out)
    {
        for (xmlNodePtr c = node->children; c; c = c->next) {
            if (c->type == XML_TEXT_NODE) {
                out += textOf(c);
            } else if (named(c, "s")) {
                bool ok = false;
                const int n = attr(c, "c").toInt(&ok);
                out += QString(ok ? std::clamp(n, 1, 1000) : 1, QLatin1Char(' '));
            } else if (named(c, "tab")) {
                out += QLatin1Char('\t');
            } else if (named(c, "line-break")) {
                out += QLatin1Char('\n');
            } else if (named(c, "annotation") || named(c, "note") || named(c, "tracked-changes")) {
                continue;
            } else if (c->type == XML_ELEMENT_NODE) {
                inlineText(c, out);
            }
        }
    }

    QString cellText(xmlNodePtr cell)
    {
        OdfWalker inner;
        inner.block(cell);
        return inner.lines.join(QLatin1Char(' '));
    }

    void block(xmlNodePtr node)
    {
        for (xmlNodePtr c = node->children; c; c = c->next) {
            if (c->type != XML_ELEMENT_NODE)
                continue;
            if (named(c, "p") || named(c, "h")) {
                QString p;
                inlineText(c, p);
                lines << p;
            } else if (named(c, "table")) {
                tableRows(c);
            } else if (named(c, "annotation") || named(c, "tracked-changes") || named(c, "sequence-decls")
                       || named(c, "variable-decls") || named(c, "user-field-decls")) {
                continue;
            } else {
                block(c); // sections, lists, list items, frames
            }
        }
    }

    void tableRows(xmlNodePtr node)
    {
        for (xmlNodePtr c = node->children; c; c = c->next) {
            if (named(c, "table-row")) {
                QStringList cells;
                for (xmlNodePtr cell = c->children; cell; cell = cell->next)
                    if (named(cell, "table-cell"))
                        cells << cellText(cell);
                lines << cells.join(QLatin1Char('\t'));
            } else if (c->type == XML_ELEMENT_NODE && !named(c, "table-columns") && !named(c, "table-column")) {
                tableRows(c); // header rows, row groups
            }
        }
    }
};

Extracted fromZipXml(const QByteArray& zip, const char* entry, bool word)
{
    const ZipEntry xml = readZipEntry(zip, entry);
    if (xml.tooLarge)
        return {std::nullopt, Failure::ExpandsTooMuch};
    if (!xml.bytes)
        return {std::nullopt, Failure::Unreadable};
    XmlDoc doc{parseXml(*xml.bytes)};
    if (!doc.doc)
        return {std::nullopt, Failure::Unreadable};
    xmlNodePtr root = xmlDocGetRootElement(doc.doc);
    if (!root)
        return {std::nullopt, Failure::Unreadable};
    if (word) {
        WordWalker w;
        for (xmlNodePtr c = root->children; c; c = c->next)
            if (named(c, "body"))
                w.block(c);
        return {w.lines.join(QLatin1Char('\n')), std::nullopt};
    }
    OdfWalker o;
    for (xmlNodePtr c = root->children; c; c = c->next)
        if (named(c, "body"))
            for (xmlNodePtr t = c->children; t; t = t->next)
                if (named(t, "text"))
                    o.block(t);
    return {o.lines.join(QLatin1Char('\n')), std::nullopt};
}

// --- RTF -------------------------------------------------------------------------------------------

// Groups whose content is not the document's visible text.
bool skippedDestination(const QByteArray& word)
{
    static const char* const words[] = {
        "fonttbl", "colortbl", "stylesheet", "info", "pict", "header", "headerl", "headerr", "headerf", "footer",
        "footerl", "footerr", "footerf", "footnote", "annotation", "object", "themedata", "colorschememapping",
        "latentstyles", "datastore", "xmlnstbl", "listtable", "listoverridetable", "rsidtbl", "generator",
        "filetbl", "revtbl", "field", "fldinst", "nonshppict", "shppict", "bkmkstart", "bkmkend", "atnid",
        "atnauthor", "xe", "tc", "private", "mmathPr", "pgdsctbl", "wgrffmtfilter", "defchp", "defpap",
    };
    for (const char* w : words)
        if (word == w)
            return true;
    return false;
}

} // namespace

std::optional<int64_t> zipExpandedSize(const QByteArray& data)
{
    const qsizetype length = data.size();
    if (length < 22)
        return std::nullopt;
    qsizetype end = -1;
    const qsizetype lowest = std::max<qsizetype>(0, length - 65'557);
    for (qsizetype at = length - 22; at >= lowest; --at) {
        if (le32(data, at) == 0x06054b50) {
            end = at;
            break;
        }
    }
    if (end < 0)
        return std::nullopt;
    const uint16_t entries = le16(data, end + 10);
    int64_t at = le32(data, end + 16);
    int64_t total = 0;
    for (uint32_t i = 0; i < entries; ++i) {
        if (at < 0 || at + 46 > length || le32(data, at) != 0x02014b50)
            return std::nullopt;
        const uint32_t size = le32(data, at + 24);
        if (size == 0xFFFFFFFFu)
            return std::nullopt;
        total += size;
        at += 46 + le16(data, at + 28) + le16(data, at + 30) + le16(data, at + 32);
    }
    return total;
}

ZipEntry readZipEntry(const QByteArray& zipBytes, const char* entryName, int64_t budget)
{
    ZipEntry result;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(zipBytes.constData(), zip_uint64_t(zipBytes.size()), 0, &error);
    if (!source) {
        zip_error_fini(&error);
        return result;
    }
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    if (!archive) {
        zip_source_free(source);
        return result;
    }
    std::unique_ptr<zip_t, decltype(&zip_discard)> guard(archive, zip_discard);
    if (zip_get_num_entries(archive, 0) > zipEntryLimit) {
        result.tooLarge = true;
        return result;
    }
    const zip_int64_t index = zip_name_locate(archive, entryName, 0);
    if (index < 0)
        return result;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, zip_uint64_t(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        return result;
    if (int64_t(st.size) > budget) {
        result.tooLarge = true;
        return result;
    }
    zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(index), 0);
    if (!file)
        return result;
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> fileGuard(file, zip_fclose);
    QByteArray bytes;
    QByteArray chunk(1 << 16, Qt::Uninitialized);
    for (;;) {
        const zip_int64_t n = zip_fread(file, chunk.data(), zip_uint64_t(chunk.size()));
        if (n < 0)
            return result;
        if (n == 0)
            break;
        // The declared size is a claim of the file: what counts is what actually inflates.
        if (int64_t(bytes.size()) + n > int64_t(st.size) || int64_t(bytes.size()) + n > budget) {
            result.tooLarge = true;
            return result;
        }
        bytes.append(chunk.constData(), qsizetype(n));
    }
    result.bytes = std::move(bytes);
    return result;
}

namespace {

// Collects the text of every descendant element with the given local name, one entry each.
void collect(xmlNodePtr node, const char* local, QStringList& out)
{
    for (xmlNodePtr c = node->children; c; c = c->next) {
        if (named(c, local)) {
            QString text;
            for (xmlNodePtr t = c->children; t; t = t->next)
                if (t->type == XML_TEXT_NODE)
                    text += textOf(t);
            out << text;
        } else if (c->type == XML_ELEMENT_NODE) {
            collect(c, local, out);
        }
    }
}

QString joinedText(xmlNodePtr node, const char* local)
{
    QStringList parts;
    collect(node, local, parts);
    return parts.join(QString());
}

// "C7" -> 2 (zero-based column)
int columnOf(const QString& ref)
{
    int column = 0;
    for (QChar c : ref) {
        if (!c.isLetter())
            break;
        column = column * 26 + (c.toUpper().unicode() - u'A' + 1);
        if (column > 16'384)
            return -1;
    }
    return column - 1;
}

std::optional<XmlDoc> zipXml(const QByteArray& zip, const char* entry, std::optional<Failure>& failure)
{
    const ZipEntry bytes = readZipEntry(zip, entry);
    if (bytes.tooLarge) {
        failure = Failure::ExpandsTooMuch;
        return std::nullopt;
    }
    if (!bytes.bytes) {
        failure = Failure::Unreadable;
        return std::nullopt;
    }
    std::optional<XmlDoc> doc(std::in_place);
    doc->doc = parseXml(*bytes.bytes);
    if (!doc->doc || !xmlDocGetRootElement(doc->doc)) {
        failure = Failure::Unreadable;
        return std::nullopt;
    }
    return doc;
}

bool containerTooLarge(const QByteArray& zip)
{
    const auto size = zipExpandedSize(zip);
    return !size || *size > zipInflateLimit;
}

} // namespace

Extracted firstSheetText(const QByteArray& zip, const QString& extension, int maxRows)
{
    if (containerTooLarge(zip))
        return {std::nullopt, Failure::ExpandsTooMuch};
    std::optional<Failure> failure;
    QStringList rows;
    if (extension == QLatin1String("xlsx")) {
        QStringList shared;
        if (std::optional<Failure> ignored; auto strings = zipXml(zip, "xl/sharedStrings.xml", ignored)) {
            for (xmlNodePtr si = xmlDocGetRootElement(strings->doc)->children; si; si = si->next)
                if (named(si, "si"))
                    shared << joinedText(si, "t");
        }
        auto sheet = zipXml(zip, "xl/worksheets/sheet1.xml", failure);
        if (!sheet)
            return {std::nullopt, failure};
        QList<xmlNodePtr> rowNodes;
        std::function<void(xmlNodePtr)> findRows = [&](xmlNodePtr n) {
            for (xmlNodePtr c = n->children; c && rowNodes.size() < maxRows; c = c->next) {
                if (named(c, "row"))
                    rowNodes << c;
                else if (c->type == XML_ELEMENT_NODE)
                    findRows(c);
            }
        };
        findRows(xmlDocGetRootElement(sheet->doc));
        for (xmlNodePtr row : rowNodes) {
            QStringList cells;
            for (xmlNodePtr c = row->children; c; c = c->next) {
                if (!named(c, "c"))
                    continue;
                const int column = columnOf(attr(c, "r"));
                if (column >= 0 && column < 1'000)
                    while (cells.size() < column)
                        cells << QString();
                const QString type = attr(c, "t");
                QString value;
                if (type == QLatin1String("inlineStr")) {
                    value = joinedText(c, "t");
                } else {
                    value = joinedText(c, "v");
                    if (type == QLatin1String("s")) {
                        bool ok = false;
                        const int index = value.toInt(&ok);
                        value = ok && index >= 0 && index < shared.size() ? shared[index] : QString();
                    }
                }
                cells << value;
            }
            rows << cells.join(QLatin1Char('\t'));
        }
        return {rows.join(QLatin1Char('\n')), std::nullopt};
    }
    if (extension == QLatin1String("ods")) {
        auto content = zipXml(zip, "content.xml", failure);
        if (!content)
            return {std::nullopt, failure};
        xmlNodePtr table = nullptr;
        std::function<void(xmlNodePtr)> findTable = [&](xmlNodePtr n) {
            for (xmlNodePtr c = n->children; c && !table; c = c->next) {
                if (named(c, "table"))
                    table = c;
                else if (c->type == XML_ELEMENT_NODE)
                    findTable(c);
            }
        };
        findTable(xmlDocGetRootElement(content->doc));
        if (!table)
            return {QString(), std::nullopt};
        OdfWalker walker;
        walker.tableRows(table);
        return {walker.lines.mid(0, maxRows).join(QLatin1Char('\n')), std::nullopt};
    }
    return {std::nullopt, Failure::Unreadable};
}

Extracted firstSlideText(const QByteArray& zip, const QString& extension, int maxRows)
{
    if (containerTooLarge(zip))
        return {std::nullopt, Failure::ExpandsTooMuch};
    std::optional<Failure> failure;
    QStringList lines;
    if (extension == QLatin1String("pptx")) {
        auto slide = zipXml(zip, "ppt/slides/slide1.xml", failure);
        if (!slide)
            return {std::nullopt, failure};
        std::function<void(xmlNodePtr)> paragraphs = [&](xmlNodePtr n) {
            for (xmlNodePtr c = n->children; c && lines.size() < maxRows; c = c->next) {
                if (named(c, "p"))
                    lines << joinedText(c, "t");
                else if (c->type == XML_ELEMENT_NODE)
                    paragraphs(c);
            }
        };
        paragraphs(xmlDocGetRootElement(slide->doc));
        return {lines.join(QLatin1Char('\n')), std::nullopt};
    }
    if (extension == QLatin1String("odp")) {
        auto content = zipXml(zip, "content.xml", failure);
        if (!content)
            return {std::nullopt, failure};
        xmlNodePtr page = nullptr;
        std::function<void(xmlNodePtr)> findPage = [&](xmlNodePtr n) {
            for (xmlNodePtr c = n->children; c && !page; c = c->next) {
                if (named(c, "page"))
                    page = c;
                else if (c->type == XML_ELEMENT_NODE)
                    findPage(c);
            }
        };
        findPage(xmlDocGetRootElement(content->doc));
        if (!page)
            return {QString(), std::nullopt};
        OdfWalker walker;
        walker.block(page);
        return {walker.lines.mid(0, maxRows).join(QLatin1Char('\n')), std::nullopt};
    }
    return {std::nullopt, Failure::Unreadable};
}

Extracted officeOpenXmlText(const QByteArray& zip) { return fromZipXml(zip, "word/document.xml", true); }

Extracted openDocumentText(const QByteArray& zip) { return fromZipXml(zip, "content.xml", false); }

Extracted rtfText(const QByteArray& rtf)
{
    if (!rtf.startsWith("{\\rtf"))
        return {std::nullopt, Failure::Unreadable};
    struct Group {
        bool skip = false;
        int unicodeSkip = 1;
    };
    std::vector<Group> stack{Group{}};
    QString out;
    int pendingSkip = 0; // ANSI fallbacks still to drop after a \u character
    const char* p = rtf.constData();
    const char* end = p + rtf.size();
    auto put = [&](QChar c) {
        if (pendingSkip > 0) {
            --pendingSkip;
            return;
        }
        if (!stack.back().skip)
            out += c;
    };
    while (p < end) {
        const char c = *p;
        if (c == '{') {
            if (stack.size() > 4096)
                return {std::nullopt, Failure::Unreadable};
            stack.push_back(stack.back());
            ++p;
            pendingSkip = 0;
        } else if (c == '}') {
            if (stack.size() > 1)
                stack.pop_back();
            ++p;
            pendingSkip = 0;
        } else if (c == '\\') {
            ++p;
            if (p >= end)
                break;
            const char n = *p;
            if (n == '\\' || n == '{' || n == '}') {
                put(QLatin1Char(n));
                ++p;
            } else if (n == '*') {
                stack.back().skip = true; // an optional destination this reader does not know
                ++p;
            } else if (n == '\'') {
                if (end - p >= 3) {
                    const int v = QByteArray(p + 1, 2).toInt(nullptr, 16);
                    put(cp1252(static_cast<unsigned char>(v)));
                    p += 3;
                } else {
                    p = end;
                }
            } else if (n == '~') {
                put(QChar(0x00A0));
                ++p;
            } else if (n == '_') {
                put(QChar(0x2011));
                ++p;
            } else if (n == '\n' || n == '\r') {
                put(QLatin1Char('\n'));
                ++p;
            } else if (std::isalpha(static_cast<unsigned char>(n))) {
                const char* w = p;
                while (p < end && std::isalpha(static_cast<unsigned char>(*p)))
                    ++p;
                const QByteArray word(w, p - w);
                bool hasParam = false;
                long param = 0;
                const char* numStart = p;
                if (p < end && (*p == '-' || std::isdigit(static_cast<unsigned char>(*p)))) {
                    ++p;
                    while (p < end && std::isdigit(static_cast<unsigned char>(*p)) && p - numStart < 11)
                        ++p;
                    param = std::strtol(QByteArray(numStart, p - numStart).constData(), nullptr, 10);
                    hasParam = true;
                }
                if (p < end && *p == ' ')
                    ++p;
                if (word == "par" || word == "line" || word == "row" || word == "sect" || word == "page") {
                    put(QLatin1Char('\n'));
                } else if (word == "tab" || word == "cell") {
                    put(QLatin1Char('\t'));
                } else if (word == "emdash") {
                    put(QChar(0x2014));
                } else if (word == "endash") {
                    put(QChar(0x2013));
                } else if (word == "bullet") {
                    put(QChar(0x2022));
                } else if (word == "lquote") {
                    put(QChar(0x2018));
                } else if (word == "rquote") {
                    put(QChar(0x2019));
                } else if (word == "ldblquote") {
                    put(QChar(0x201C));
                } else if (word == "rdblquote") {
                    put(QChar(0x201D));
                } else if (word == "uc" && hasParam) {
                    stack.back().unicodeSkip = int(std::clamp(param, 0L, 16L));
                } else if (word == "u" && hasParam) {
                    const char16_t u = char16_t(param < 0 ? param + 65536 : param);
                    if (!stack.back().skip)
                        out += QChar(u);
                    pendingSkip = stack.back().unicodeSkip;
                    continue;
                } else if (skippedDestination(word)) {
                    stack.back().skip = true;
                } else if (word == "bin" && hasParam) {
                    p += std::clamp(param, 0L, long(end - p)); // raw binary data
                }
                pendingSkip = 0;
            } else {
                ++p; // an unknown control symbol
            }
        } else if (c == '\r' || c == '\n') {
            ++p; // line ends in the source are not text
        } else {
            put(cp1252(static_cast<unsigned char>(c)));
            ++p;
        }
    }
    // Rows end with \row after their last \cell: drop the tab that the last cell left.
    out.replace(QStringLiteral("\t\n"), QStringLiteral("\n"));
    while (out.endsWith(QLatin1Char('\n')))
        out.chop(1);
    return {out, std::nullopt};
}

Extracted wordBinaryText(const QByteArray& doc)
{
    // Word 97 files are OLE compound files.
    if (!doc.startsWith(QByteArray::fromHex("D0CF11E0A1B11AE1")))
        return {std::nullopt, Failure::Unreadable};
    const QString antiword = QStandardPaths::findExecutable(QStringLiteral("antiword"), {"/usr/bin", "/bin"});
    if (antiword.isEmpty())
        return {std::nullopt, Failure::Unreadable};
    platform::ConfinedRun run;
    run.program = antiword;
    run.arguments = {QStringLiteral("-w"), QStringLiteral("0"), QStringLiteral("-m"), QStringLiteral("UTF-8.txt"),
                     QStringLiteral("{input}")};
    run.input = doc;
    run.inputName = QStringLiteral("document.doc");
    const platform::ConfinedResult result = platform::runConfined(run);
    if (result.outcome != platform::ConfinedResult::Outcome::Finished || result.exitCode != 0)
        return {std::nullopt, Failure::Unreadable};
    QString text = QString::fromUtf8(result.output);
    while (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return {text, std::nullopt};
}

} // namespace DocumentText
