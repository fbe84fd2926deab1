#include "nalto/attachments/attachment_reader.h"
#include "nalto/attachments/document_text.h"
#include "nalto/attachments/zip_container.h"

#include "attachment_fixtures.h"
#include "test_env.h"

#include <QFile>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace AttachmentReader;
using Format = AttachmentFormats::Format;

namespace {

Attachment attachment(const QString& name, AttachmentKind kind)
{
    return Attachment{QUuid::createUuid(), name, kind, std::nullopt, std::nullopt, false};
}

TextContent page(const QByteArray& bytes, const QString& name, AttachmentKind kind, int cursor = 0,
                 int maxCharacters = 100'000)
{
    auto result = readText(bytes, attachment(name, kind), cursor, maxCharacters);
    EXPECT_TRUE(result.ok()) << name.toStdString();
    return result.ok() ? *result : TextContent{};
}

ReadError failure(const QByteArray& bytes, const QString& name, AttachmentKind kind, int cursor = 0)
{
    auto result = readText(bytes, attachment(name, kind), cursor, 100'000);
    EXPECT_FALSE(result.ok()) << name.toStdString();
    return result.ok() ? ReadError::other("no failure") : result.error();
}

QByteArray docx(const QByteArray& body, const QByteArray& prolog = {})
{
    const QByteArray xml = prolog
        + "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" + body
        + "</w:body></w:document>";
    return fixtures::makeZip({{"[Content_Types].xml", "<Types/>"}, {"word/document.xml", xml}});
}

// Rewrites the uncompressed size that the zip declares for every entry (local and central headers).
QByteArray withDeclaredSize(QByteArray zip, uint32_t size)
{
    for (qsizetype i = 0; i + 30 <= zip.size(); ++i) {
        const uint32_t sig = qFromLittleEndian<uint32_t>(zip.constData() + i);
        if (sig == 0x04034b50)
            qToLittleEndian(size, zip.data() + i + 22);
        else if (sig == 0x02014b50 && i + 46 <= zip.size())
            qToLittleEndian(size, zip.data() + i + 24);
    }
    return zip;
}

const QString documentNote = "Text read from the document: tables become tab-separated lines, and comments, tracked "
                             "changes, headers, footers and images are left out.";
const QString scannedNote = "This PDF has little or no text layer, likely scanned; ask for format image, page by page.";
const QString layerNote = "Text from the PDF's text layer: tables and columns are flattened and reading order can be "
                          "off; ask for format image to see a page as laid out.";

} // namespace

TEST(AttachmentFormats, TableByKindAndExtension)
{
    struct Case {
        AttachmentKind kind;
        const char* name;
        std::vector<Format> formats;
        const char* quality;
        const char* coverage;
    } cases[] = {
        {AttachmentKind::Image, "a.png", {Format::Image}, "none", "full"},
        {AttachmentKind::Video, "a.mov", {Format::Image}, "none", "frame"},
        {AttachmentKind::Pdf, "a.pdf", {Format::Text, Format::Image}, "extracted", "pages"},
        {AttachmentKind::Text, "report.RTF", {Format::Text}, "extracted", "none"},
        {AttachmentKind::Text, "notes.md", {Format::Text}, "exact", "none"},
        {AttachmentKind::Document, "a.docx", {Format::Text, Format::Image}, "extracted", "firstPageOnly"},
        {AttachmentKind::Document, "a.doc", {Format::Text, Format::Image}, "extracted", "firstPageOnly"},
        {AttachmentKind::Document, "notes.pages", {Format::Image}, "none", "firstPageOnly"},
        {AttachmentKind::Spreadsheet, "a.xlsx", {Format::Image}, "none", "firstPageOnly"},
        {AttachmentKind::Presentation, "a.key", {Format::Image}, "none", "firstPageOnly"},
    };
    for (const Case& c : cases) {
        const AttachmentFormats f(c.kind, c.name);
        EXPECT_EQ(f.formats, c.formats) << c.name;
        EXPECT_EQ(f.textQuality, c.quality) << c.name;
        EXPECT_EQ(f.imageCoverage, c.coverage) << c.name;
    }
}

TEST(AttachmentText, LinesAndCursor)
{
    const QByteArray three = "one\ntwo\nthree";
    const TextContent all = page(three, "a.txt", AttachmentKind::Text);
    EXPECT_EQ(all.text, "one\ntwo\nthree");
    EXPECT_FALSE(all.pages);
    EXPECT_FALSE(all.nextCursor);
    EXPECT_FALSE(all.note);
    EXPECT_EQ(page(three, "a.txt", AttachmentKind::Text, 3), TextContent{});
    EXPECT_EQ(failure(three, "a.txt", AttachmentKind::Text, 4), ReadError::badPage(4));

    // A final line feed makes a fourth, empty unit.
    const TextContent withEnd = page(three + "\n", "a.txt", AttachmentKind::Text, 3);
    EXPECT_EQ(withEnd.text, "");
    EXPECT_FALSE(withEnd.nextCursor);
    EXPECT_EQ(failure(three + "\n", "a.txt", AttachmentKind::Text, 5), ReadError::badPage(5));

    // Small pages: each line with its separator counts against the limit, and a page keeps the line
    // break it ends on.
    const QByteArray lines = QByteArray(600, 'a') + "\n" + QByteArray(600, 'b') + "\n" + QByteArray(300, 'c');
    const TextContent first = page(lines, "a.txt", AttachmentKind::Text, 0, 1'000);
    EXPECT_EQ(first.text, QString(600, 'a') + "\n");
    EXPECT_EQ(first.nextCursor, 1);
    const TextContent second = page(lines, "a.txt", AttachmentKind::Text, 1, 1'000);
    EXPECT_EQ(second.text, QString(600, 'b') + "\n" + QString(300, 'c'));
    EXPECT_FALSE(second.nextCursor);
}

TEST(AttachmentText, LongLinesAreCutIntoUnits)
{
    const QByteArray line(250'000, 'x');
    const TextContent first = page(line, "long.txt", AttachmentKind::Text, 0, 100'000);
    EXPECT_EQ(first.text.size(), 100'000);
    EXPECT_EQ(first.nextCursor, 1);
    const TextContent last = page(line, "long.txt", AttachmentKind::Text, 2, 100'000);
    EXPECT_EQ(last.text.size(), 50'000);
    EXPECT_FALSE(last.nextCursor);

    // 20,000 control characters escape to 120,000 bytes: the byte budget, not the characters, ends a page.
    const QByteArray controls = QByteArray(20'000, '\x01');
    const QByteArray four = controls + "\n" + controls + "\n" + controls + "\n" + controls;
    const TextContent byBytes = page(four, "c.txt", AttachmentKind::Text, 0, 100'000);
    EXPECT_EQ(byBytes.text.size(), 40'002);
    EXPECT_EQ(byBytes.nextCursor, 2);

    // Characters are grapheme clusters and never split: "e" + combining acute is one.
    const QString accented = QString::fromUtf8("e\u0301").repeated(1'500);
    const QStringList pieces = splitUnit(accented, 1'000);
    ASSERT_EQ(pieces.size(), 2);
    EXPECT_EQ(pieces[0], QString::fromUtf8("e\u0301").repeated(1'000));
    EXPECT_EQ(characterCount(pieces[1]), 500);
    EXPECT_EQ(jsonEscapedLength(QString::fromUtf8("a\"\\\n\x01é€😀")), 1 + 2 + 2 + 2 + 6 + 2 + 3 + 4);
}

namespace {

// Every page in order, from the first cursor until no next one is offered.
std::vector<TextContent> allPages(const QByteArray& bytes, const QString& name, AttachmentKind kind, int maxCharacters)
{
    std::vector<TextContent> pages;
    int cursor = 0;
    while (pages.size() < 10'000) {
        pages.push_back(page(bytes, name, kind, cursor, maxCharacters));
        if (!pages.back().nextCursor)
            break;
        EXPECT_GT(*pages.back().nextCursor, cursor);
        cursor = *pages.back().nextCursor;
    }
    return pages;
}

} // namespace

// The pages joined in order are exactly the text read in one piece, whatever the page size: no line
// break is lost at a page boundary, none is added inside a long line, and no character is split.
TEST(AttachmentText, PagesJoinToTheWholeText)
{
    const QByteArray csv = "name,amount\nAda,12\nGrace,7\nLinus,3\n";
    const QByteArray crlf = "first line\r\nsecond line\r\n\r\nafter a blank one\r\n";
    const QByteArray longLines = QByteArray(250, 'x') + "\n" + QByteArray(199, 'y') + "\n\n" + QByteArray(100, 'z');
    const QByteArray wide = QString::fromUtf8("😀é€e\u0301🇩🇪\n").repeated(40).toUtf8();
    const QByteArray crlfWide = QString::fromUtf8("Grüße 😀\r\n").repeated(30).toUtf8();
    struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {{"csv", csv}, {"crlf", crlf}, {"longLines", longLines}, {"wide", wide}, {"crlfWide", crlfWide}};
    for (const Case& c : cases) {
        const QString whole = page(c.bytes, "a.txt", AttachmentKind::Text).text;
        ASSERT_EQ(whole, decodePlainText(c.bytes)) << c.name;
        for (int size : {1, 2, 3, 5, 7, 10, 99, 100, 101, 250, 400}) {
            QString joined;
            const std::vector<TextContent> pages = allPages(c.bytes, "a.txt", AttachmentKind::Text, size);
            for (const TextContent& p : pages) {
                EXPECT_LE(characterCount(p.text), size == 1 ? 2 : size) << c.name << " page size " << size;
                joined += p.text;
            }
            EXPECT_EQ(joined, whole) << c.name << " page size " << size << " in " << pages.size() << " pages";
        }
    }

    // A PDF's pages: the pages read name the PDF pages they hold, also when one PDF page takes several.
    const QByteArray pdf = fixtures::makePdf({{"Quarterly numbers are up by twelve percent this year"},
                                              {"Second page talks about hiring plans for next year"}});
    const QString whole = page(pdf, "report.pdf", AttachmentKind::Pdf).text;
    for (int size : {10, 40, 70, 1'000}) {
        QString joined;
        QStringList named;
        for (const TextContent& p : allPages(pdf, "report.pdf", AttachmentKind::Pdf, size)) {
            joined += p.text;
            named << p.pages.value_or("none");
        }
        EXPECT_EQ(joined, whole) << "page size " << size;
        EXPECT_EQ(named.first().front(), '1') << named.join(' ').toStdString();
        EXPECT_EQ(named.last().back(), '2') << named.join(' ').toStdString();
    }
}

TEST(AttachmentText, StopsAtFiveMillionCharacters)
{
    QByteArray text(6'000'000, 'a');
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = char('a' + i % 26);
    const QString note = "Nalto read the first 5000000 characters of this file and stopped: the rest is too long to extract.";
    const TextContent first = page(text, "big.log", AttachmentKind::Text, 0, 100'000);
    EXPECT_EQ(first.note, note);
    const TextContent last = page(text, "big.log", AttachmentKind::Text, 49, 100'000);
    EXPECT_EQ(last.note, note);
    EXPECT_FALSE(last.nextCursor);
    EXPECT_EQ(last.text.back(), QChar('a' + 4'999'999 % 26));
}

TEST(AttachmentText, Decoding)
{
    const QString words = QString::fromUtf8("Grüße, Zürich; café");
    auto utf16 = [&](bool little, bool bom) {
        QByteArray out;
        if (bom)
            out += little ? "\xFF\xFE" : "\xFE\xFF";
        for (QChar c : words) {
            const char16_t u = c.unicode();
            const char lo = char(u & 0xFF), hi = char(u >> 8);
            out += little ? QByteArray{&lo, 1} + QByteArray{&hi, 1} : QByteArray{&hi, 1} + QByteArray{&lo, 1};
        }
        return out;
    };
    EXPECT_EQ(decodePlainText(words.toUtf8()), words);
    EXPECT_EQ(decodePlainText("\xEF\xBB\xBF" + words.toUtf8()), words);
    EXPECT_EQ(decodePlainText(utf16(true, true)), words);
    EXPECT_EQ(decodePlainText(utf16(false, true)), words);
    EXPECT_EQ(decodePlainText(utf16(true, false)), words);

    // An even-length Latin-1 CSV is not UTF-16.
    const QByteArray latin1 = words.toLatin1() + ";x\n";
    ASSERT_EQ(latin1.size() % 2, 0);
    EXPECT_EQ(decodePlainText(latin1), words + ";x\n");
    const TextContent csv = page(latin1, "cities.csv", AttachmentKind::Text);
    EXPECT_EQ(csv.text, words + ";x\n");
    // Windows-1252 punctuation, and bytes that no encoding here takes, still decode.
    EXPECT_EQ(decodePlainText("\x93quoted\x94 \x80"), QString::fromUtf8("“quoted” €"));
    EXPECT_FALSE(decodePlainText("\xC3\x28\x81").isEmpty());
}

TEST(AttachmentText, PdfTextLayerAndScannedPages)
{
    const QByteArray text = fixtures::makePdf({{"Quarterly numbers are up by twelve percent this year"},
                                               {"Second page talks about hiring plans for next year"}});
    const TextContent both = page(text, "report.pdf", AttachmentKind::Pdf);
    EXPECT_TRUE(both.text.startsWith("--- page 1 ---\nQuarterly numbers")) << both.text.toStdString();
    EXPECT_TRUE(both.text.contains("\n\n--- page 2 ---\nSecond page"));
    EXPECT_EQ(both.pages, "1-2");
    EXPECT_EQ(both.note, layerNote);
    const TextContent second = page(text, "report.pdf", AttachmentKind::Pdf, 1);
    EXPECT_EQ(second.pages, "2");

    std::vector<fixtures::PdfPage> scannedPages(10);
    for (auto& p : scannedPages)
        p.topAndBottomBars = true;
    const TextContent scanned = page(fixtures::makePdf(scannedPages), "scan.pdf", AttachmentKind::Pdf);
    EXPECT_EQ(scanned.note, scannedNote);
    EXPECT_EQ(scanned.pages, "1-10");

    EXPECT_EQ(failure("%PDF-1.4 this is not really a PDF", "broken.pdf", AttachmentKind::Pdf),
              ReadError::unreadable("the PDF can't be opened"));
}

TEST(AttachmentText, OfficeDocuments)
{
    const QByteArray body =
        "<w:p><w:r><w:t>Agenda for </w:t></w:r><w:r><w:t>Monday</w:t></w:r></w:p>"
        "<w:p><w:r><w:t>Kept</w:t></w:r><w:del><w:r><w:delText>Removed</w:delText></w:r></w:del></w:p>"
        "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>Name</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>Role</w:t></w:r></w:p></w:tc></w:tr>"
        "<w:tr><w:tc><w:p><w:r><w:t>Ada</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>Chair</w:t></w:r></w:p></w:tc></w:tr></w:tbl>";
    const TextContent word = page(docx(body), "agenda.docx", AttachmentKind::Document);
    EXPECT_EQ(word.text, "Agenda for Monday\nKept\nName\tRole\nAda\tChair");
    EXPECT_EQ(word.note, documentNote);
    EXPECT_FALSE(word.pages);

    const QByteArray content =
        "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\"><office:body><office:text>"
        "<text:h>Title</text:h><text:p>Two<text:s text:c=\"2\"/>spaces<text:tab/>tab</text:p>"
        "<table:table><table:table-row><table:table-cell><text:p>a</text:p></table:table-cell>"
        "<table:table-cell><text:p>b</text:p></table:table-cell></table:table-row></table:table>"
        "</office:text></office:body></office:document-content>";
    const QByteArray odt = fixtures::makeZip({{"mimetype", "application/vnd.oasis.opendocument.text"}, {"content.xml", content}});
    EXPECT_EQ(page(odt, "notes.odt", AttachmentKind::Document).text, "Title\nTwo  spaces\ttab\na\tb");

    const QByteArray rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Helvetica;}}{\\*\\generator Writer;}\\f0 Caf\\'e9 "
                           "\\u8364?5\\par Second\\tab line}";
    const TextContent rich = page(rtf, "memo.rtf", AttachmentKind::Text);
    EXPECT_EQ(rich.text, QString::fromUtf8("Café €5\nSecond\tline"));
    EXPECT_EQ(rich.note, documentNote);
    EXPECT_EQ(page(rtf, "memo.rtf", AttachmentKind::Document).text, rich.text);

    EXPECT_EQ(failure("not a zip", "x.docx", AttachmentKind::Document),
              ReadError::unreadable("the document expands too much to read as text"));
    EXPECT_EQ(failure("plain words", "x.rtf", AttachmentKind::Text), ReadError::noText());
    EXPECT_EQ(failure("anything", "x.pages", AttachmentKind::Document), ReadError::noText());
    EXPECT_EQ(failure("anything", "x.png", AttachmentKind::Image), ReadError::noText());
    EXPECT_EQ(failure("anything", "x.key", AttachmentKind::Presentation), ReadError::noText());
    EXPECT_EQ(failure("not an OLE file", "old.doc", AttachmentKind::Document), ReadError::noText());
}

TEST(AttachmentText, ZipBombsAndEntitiesAreRefused)
{
    const QString expands = "the document expands too much to read as text";
    const QByteArray paragraph = "<w:p><w:r><w:t>" + QByteArray(2'000'000, 'z') + "</w:t></w:r></w:p>";

    // The central directory claims more than the limit.
    const QByteArray claimsTooMuch = withDeclaredSize(docx("<w:p/>"), 100'000'001);
    EXPECT_EQ(DocumentText::zipExpandedSize(claimsTooMuch), 2 * 100'000'001LL);
    EXPECT_EQ(failure(claimsTooMuch, "big.docx", AttachmentKind::Document), ReadError::unreadable(expands));

    // A small claim that inflates to far more is stopped by the bytes actually inflated.
    const QByteArray lies = withDeclaredSize(docx(paragraph), 1'000);
    EXPECT_EQ(DocumentText::zipExpandedSize(lies), 2'000LL);
    EXPECT_EQ(failure(lies, "bomb.docx", AttachmentKind::Document), ReadError::unreadable(expands));
    EXPECT_TRUE(DocumentText::readZipEntry(docx(paragraph), "word/document.xml", 1'000'000).tooLarge);

    // Without its end record the container is not parsed at all.
    QByteArray noEnd = docx("<w:p/>");
    noEnd.chop(22);
    EXPECT_FALSE(DocumentText::zipExpandedSize(noEnd));
    EXPECT_EQ(failure(noEnd, "cut.docx", AttachmentKind::Document), ReadError::unreadable(expands));

    // An external entity is never read: a document with a DTD is no document of ours.
    const QString secretPath = testsupport::freshDir() + "/secret.txt";
    QFile secret(secretPath);
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("TOP-SECRET-MARKER");
    secret.close();
    const QByteArray prolog = "<?xml version=\"1.0\"?><!DOCTYPE w:document [<!ENTITY x SYSTEM \"file://"
        + secretPath.toUtf8() + "\"><!ENTITY y \"&x;&x;\">]>";
    const QByteArray xxe = docx("<w:p><w:r><w:t>&y;</w:t></w:r></w:p>", prolog);
    EXPECT_EQ(failure(xxe, "xxe.docx", AttachmentKind::Document), ReadError::noText());
}

TEST(AttachmentText, FirstSheetsAndSlidesForPreviews)
{
    const QByteArray xlsx = fixtures::makeZip(
        {{"xl/sharedStrings.xml", "<sst><si><t>Name</t></si><si><r><t>Bu</t></r><r><t>dget</t></r></si></sst>"},
         {"xl/worksheets/sheet1.xml",
          "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"C1\" t=\"s\"><v>1</v></c></row>"
          "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>Ada</t></is></c><c r=\"B2\"><v>42</v></c>"
          "<c r=\"C2\" t=\"s\"><v>99</v></c></row></sheetData></worksheet>"}});
    EXPECT_EQ(DocumentText::firstSheetText(xlsx, "xlsx").text, "Name\t\tBudget\nAda\t42\t");

    const QByteArray ods = fixtures::makeZip(
        {{"content.xml",
          "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
          "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
          "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:spreadsheet>"
          "<table:table><table:table-row><table:table-cell><text:p>x</text:p></table:table-cell>"
          "<table:table-cell><text:p>y</text:p></table:table-cell></table:table-row></table:table>"
          "<table:table><table:table-row><table:table-cell><text:p>second sheet</text:p></table:table-cell>"
          "</table:table-row></table:table></office:spreadsheet></office:body></office:document-content>"}});
    EXPECT_EQ(DocumentText::firstSheetText(ods, "ods").text, "x\ty");

    const QByteArray pptx = fixtures::makeZip(
        {{"ppt/slides/slide1.xml", "<p:sld xmlns:p=\"p\" xmlns:a=\"a\"><p:cSld><p:spTree><p:sp><p:txBody>"
                                   "<a:p><a:r><a:t>Roadmap</a:t></a:r></a:p><a:p><a:r><a:t>Q3 </a:t></a:r>"
                                   "<a:r><a:t>launch</a:t></a:r></a:p></p:txBody></p:sp></p:spTree></p:cSld></p:sld>"},
         {"ppt/slides/slide2.xml", "<p:sld xmlns:p=\"p\" xmlns:a=\"a\"><a:p><a:r><a:t>Later</a:t></a:r></a:p></p:sld>"}});
    EXPECT_EQ(DocumentText::firstSlideText(pptx, "pptx").text, "Roadmap\nQ3 launch");

    const QByteArray odp = fixtures::makeZip(
        {{"content.xml",
          "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
          "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
          "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:presentation>"
          "<draw:page><draw:frame><draw:text-box><text:p>Welcome</text:p></draw:text-box></draw:frame></draw:page>"
          "<draw:page><draw:frame><draw:text-box><text:p>Two</text:p></draw:text-box></draw:frame></draw:page>"
          "</office:presentation></office:body></office:document-content>"}});
    EXPECT_EQ(DocumentText::firstSlideText(odp, "odp").text, "Welcome");

    EXPECT_EQ(DocumentText::firstSlideText("PK", "pptx").failure, DocumentText::Failure::ExpandsTooMuch);
    EXPECT_FALSE(DocumentText::firstSheetText(xlsx, "xls").text);
}
