// Calendar notes to plain text: what an invitation's notes, plain or HTML, look like on the Today page.

#include "nalto/ui/dashboard/calendar_notes.h"

#include <gtest/gtest.h>

using namespace nalto::ui;

namespace {

struct NotesCase {
    const char* what;
    QString notes;
    QString shown;
};

const NotesCase notesCases[] = {
    {"plain text keeps its lines and its references", "Agenda:\r\n1. plans &amp; budget\r\n2. &#65;",
     "Agenda:\n1. plans &amp; budget\n2. &#65;"},
    {"a lone carriage return stays in plain text", "one\rtwo", "one\rtwo"},
    {"one bold tag makes it HTML: line feeds become spaces", "Call <b>now</b>\nplease", "Call now please"},
    {"two paragraphs", "<p>First</p><p>Second</p>", "First\nSecond"},
    {"a list of two items", "<ul><li>One</li><li class=\"x\">Two</li></ul>", "• One\n• Two"},
    {"line breaks in any case and form", "a<br>b<BR/>c<Br  />d<bR >e", "a\nb\nc\nd\ne"},
    {"a script goes with its content whatever its case", "x<SCRIPT type=\"t\">alert(1)\n</script>y", "xy"},
    {"text after a style stays", "<style>p { color: red }</style>Visible", "Visible"},
    {"a head goes across lines", "<html><head>\n<title>T</title>\n</head><body>Body</body></html>", "Body"},
    {"escaped brackets stay visible and never become tags", "<p>&lt;b&gt;bold&lt;/b&gt;</p>", "<b>bold</b>"},
    {"nbsp folds with its neighbours", "<p>a &nbsp;&NBSP; b</p>", "a b"},
    {"comments go", "<div>a<!-- hidden -->b</div>", "ab"},
    {"headings and rows end lines", "<h2>Title</h2><table><tr><td>1</td></tr><tr><td>2</td></tr></table>",
     "Title\n1\n2"},
    {"three blank lines become one", "<p>a</p><br><br><br><p>b</p>", "a\n\nb"},
    {"an ampersand in a name stays", "<p>AT&T; Q&A; R&D</p>", "AT&T; Q&A; R&D"},
    {"the empty text", "", ""},
};

TEST(CalendarNotes, ShowAsPlainText)
{
    for (const NotesCase& c : notesCases)
        EXPECT_EQ(htmlToPlainText(c.notes), c.shown) << c.what;
}

struct ReferenceCase {
    const char* text;
    QString decoded;
};

const ReferenceCase referenceCases[] = {
    {"&amp;&lt;&gt;&quot;&apos;", "&<>\"'"},
    {"&AMP; &Ndash; &mdash; &hellip; &lsquo;&rsquo; &ldquo;&rdquo;", "& – — … ‘’ “”"},
    {"a&nbsp;b", "a b"},
    {"&#65;&#x42;&#X43;&#+68;&#x+45;", "ABCDE"},
    {"&#128512;", "😀"},
    {"&#;&#x;&#12a;&#xG1;&#-65;", "&#;&#x;&#12a;&#xG1;&#-65;"},
    {"&#xD800;&#55296;&#x110000;&#1114112;", "&#xD800;&#55296;&#x110000;&#1114112;"},
    {"&#4294967296;&#x100000000;", "&#4294967296;&#x100000000;"},
    {"&#x10FFFF;", QString::fromUcs4(U"\U0010FFFF")},
    {"&#000000065;", "&#000000065;"}, // the ";" lies beyond the 10 characters
    {"&#00000065;", "A"},
    {"&unknown;", "&unknown;"},
    {"&amp;lt;", "&lt;"}, // a replacement is never read again
    {"&&amp;", "&&"},
    {"& no reference at all", "& no reference at all"},
    {"&", "&"},
    // A reference to NUL or to another control character shows as U+FFFD; tab and line feed are kept.
    {"a&#0;b&#x0;c", "a\uFFFDb\uFFFDc"},
    {"&#27;&#x7F;&#x85;&#13;&#x9F;", "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"a&#9;b&#10;c&#xA0;", "a\tb\nc\u00A0"},
};

TEST(CalendarNotes, DecodeCharacterReferences)
{
    for (const ReferenceCase& c : referenceCases)
        EXPECT_EQ(decodeHTMLEntities(QString::fromUtf8(c.text)), c.decoded) << c.text;
}

TEST(CalendarNotes, CountTheWindowInCharactersNotCodeUnits)
{
    // Two flags are eight code units but two characters: the ";" is within reach of the "&".
    const QString flags = QStringLiteral("\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7");
    const QString text = QStringLiteral("&") + flags + QStringLiteral("12345678;");
    EXPECT_EQ(decodeHTMLEntities(text), text);
    EXPECT_FALSE(decodeHTMLEntity(flags + QStringLiteral("1234567")));
}

TEST(CalendarNotes, NameTheThirteenReferences)
{
    EXPECT_EQ(namedHTMLEntities().size(), 13);
    EXPECT_EQ(namedHTMLEntities().value("nbsp"), " ");
    EXPECT_EQ(decodeHTMLEntity(u"QUOT"), QString("\""));
    EXPECT_EQ(decodeHTMLEntity(u"#"), std::nullopt);
}

TEST(CalendarNotes, TidyLines)
{
    const struct {
        QString text;
        QString tidy;
    } cases[] = {
        {"\n\n  first \t line  \n\n\n\nsecond\n\n", "first line\n\nsecond"},
        {" \u00A0 \n\u2003x\u00A0\u00A0y\u2003\n \u00A0", "x y"},
        {"a\n \u00A0\t\nb", "a\n\nb"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalizeLines(c.text), c.tidy) << qPrintable(c.text);
}

} // namespace
