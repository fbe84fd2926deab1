// Office Open XML and OpenDocument formats: the text of word-processing documents, the first sheet of
// a spreadsheet and the first slide of a presentation, from their XML parts inside the zip container.
#include "nalto/attachments/document_text.h"
#include "nalto/attachments/zip_container.h"

#include <QList>
#include <QStringList>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>
#include <functional>
#include <utility>

namespace DocumentText {
namespace {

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

} // namespace

Extracted firstSheetText(const QByteArray& zip, const QString& extension, int maxRows)
{
    if (zipTooLarge(zip))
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
    if (zipTooLarge(zip))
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

} // namespace DocumentText
