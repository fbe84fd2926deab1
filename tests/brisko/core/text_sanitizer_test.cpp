#include "brisko/core/text_sanitizer.h"

#include <QList>
#include <QTextBoundaryFinder>

#include <gtest/gtest.h>

using namespace brisko;

namespace {
const QString ellipsis = QString(QChar(0x2026));
}

TEST(TextSanitizer, CleansOutsideTextToOneLine)
{
    struct Case {
        QString input;
        QString expected;
    };
    const QList<Case> cases{
        {QStringLiteral("Claude\tDesktop\nApp\u200DBeta"), QStringLiteral("Claude Desktop App Beta")},
        // A family emoji falls apart into its people once the joiners become spaces.
        {QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"),
         QStringLiteral("\U0001F468 \U0001F469 \U0001F467")},
        {QStringLiteral(" \t\r\n\u200B\u2028\uFEFF "), QString()},
        {QStringLiteral("a\u00A0\u00A0b\u3000c  \u202Ed"), QStringLiteral("a b c d")}, // no-break, ideographic, bidi
        {QStringLiteral("  plain  "), QStringLiteral("plain")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextSanitizer::clean(c.input), c.expected) << qPrintable(c.input);
}

TEST(TextSanitizer, CutsAtTheLimitInUserPerceivedCharacters)
{
    const QString sixty(60, u'x');
    EXPECT_EQ(TextSanitizer::clean(sixty), sixty);
    EXPECT_EQ(TextSanitizer::clean(sixty + u'y'), QString(59, u'x') + ellipsis);

    // Accented letters written with combining marks count as one character each.
    QString accented;
    for (int i = 0; i < 61; ++i)
        accented += QStringLiteral("e\u0301");
    const QString cut = TextSanitizer::clean(accented);
    EXPECT_EQ(characterCount(cut), 60);
    EXPECT_TRUE(cut.startsWith(QStringLiteral("e\u0301e\u0301")));
    EXPECT_TRUE(cut.endsWith(QStringLiteral("e\u0301") + ellipsis));

    EXPECT_EQ(TextSanitizer::clean(QStringLiteral("abc"), 1), ellipsis);
    EXPECT_EQ(TextSanitizer::clean(QString(5000, u'z'), TextSanitizer::noLimit).size(), 5000);
}

TEST(TextSanitizer, CountsCharactersAsTheSegmenterDoesWhereverTheFirstNonAsciiOneFalls)
{
    const auto segmented = [](const QString& text) {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        qsizetype n = 0;
        while (finder.toNextBoundary() != -1)
            ++n;
        return n;
    };
    const QString cases[] = {
        QString(),
        QStringLiteral("plain words"),
        QStringLiteral("\r\n"),
        QStringLiteral("a\r\nb\r\n"),
        QStringLiteral("a\r\r\n\n"),
        QStringLiteral("abe\u0301"),           // a combining mark joins the ASCII letter before it
        QStringLiteral("\u0301abc"),
        QStringLiteral("ab\r\n\u0301"),       // the mark stands alone after CR LF
        QStringLiteral("ab\r\n\u00e9 and more"),
        QStringLiteral("a\u0600bc"),           // a prepended mark joins what follows
        QStringLiteral("hi \U0001F44B\U0001F3FD there"),
        QStringLiteral("flags \U0001F1F5\U0001F1F1\U0001F1E9\U0001F1EA"),
    };
    for (const QString& text : cases)
        EXPECT_EQ(characterCount(text), segmented(text)) << qPrintable(text.toUtf8().toHex(' '));
}

TEST(TextSanitizer, ShortensHostsFromTheLeft)
{
    // 30 characters, last two labels of 7 and 3.
    const QString host = QStringLiteral("aaaaaaaaaa.bbbbbbbb.relayed.com");
    ASSERT_EQ(host.size(), 31);
    const QString thirty = host.mid(1);
    EXPECT_EQ(TextSanitizer::host(thirty, 12), ellipsis + QStringLiteral("relayed.com"));
    EXPECT_EQ(TextSanitizer::host(QString(30, u'q'), 12), ellipsis + QString(11, u'q'));
    EXPECT_EQ(TextSanitizer::host(QStringLiteral("relay.example.com"), 80), QStringLiteral("relay.example.com"));
    // Control characters go before the length is judged.
    EXPECT_EQ(TextSanitizer::host(QStringLiteral("ab\u200B.cd"), 5), ellipsis + QStringLiteral("cd"));
}

TEST(TextSanitizer, TellsLoopbackHosts)
{
    struct Case {
        const char* host;
        bool loopback;
    };
    const Case cases[] = {
        {"LOCALHOST", true},     {"localhost", true},   {"::1", true},           {"[::1]", true},
        {"127.0.0.1", true},     {"127.1.2.300", true}, {"127.000.0.01", true},  {"127.0.1", false},
        {"127.0.0.1.1", false},  {"127.0.0.a", false},  {"127..0.1", false},     {"128.0.0.1", false},
        {"0:0:0:0:0:0:0:1", false}, {"example.com", false}, {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextSanitizer::isLoopback(QString::fromLatin1(c.host)), c.loopback) << c.host;
}
