#include "nalto/onscreen/on_screen_run.h"
#include "nalto/onscreen/on_screen_text.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace OnScreenText;

TEST(OnScreenText, ParsesLines)
{
    struct Case {
        const char* line;
        std::optional<Line> parsed;
    };
    const Case cases[] = {
        {"* [1:02:03] \u26A0\uFE0F Fact", Line{3723, true, "Fact"}},
        {"- [12:34]", Line{std::nullopt, false, "[12:34]"}},
        {"- \u26A0", Line{std::nullopt, false, "\u26A0"}},
        {"\t- [99:59] x ", Line{5999, false, "x"}},
        {"- [123:00] x", Line{std::nullopt, false, "[123:00] x"}},
        {"- \u26A0   loud", Line{std::nullopt, true, "loud"}},
        {"-Fact", std::nullopt},
        {"1. Fact", std::nullopt},
        {"# Heading", std::nullopt},
        {"Fact", std::nullopt},
        {"- [7:60] x", std::nullopt},
        {"- [1:60:00] x", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseLine(QString::fromUtf8(c.line)), c.parsed) << c.line;
}

TEST(OnScreenText, FormatsCanonically)
{
    EXPECT_EQ(format({Line{754, true, "The deadline on the slide is 3 May"}, Line{std::nullopt, false, "Budget 40k"}}),
              QString::fromUtf8("- [12:34] \u26A0 The deadline on the slide is 3 May\n- Budget 40k"));
    EXPECT_EQ(format(lines(u"* [75:00] x\n\n## heading\nfree text\n-   [1:02:03]   \u26A0 y")),
              QString::fromUtf8("- [1:15:00] x\n- [1:02:03] \u26A0 y"));
    EXPECT_EQ(format({}), QString());
}

TEST(OnScreenText, ValidatesProposedTexts)
{
    const auto refusal = [](const QString& text, double duration = 600) {
        const auto result = validated(text, duration);
        return result.ok() ? QStringLiteral("ok: ") + *result : result.error().description();
    };
    QStringList fortyOne;
    for (int i = 0; i < 41; ++i)
        fortyOne << QStringLiteral("- fact %1").arg(i);

    EXPECT_EQ(refusal(QStringLiteral(" \n\n  \n")), QStringLiteral("ok: "));
    EXPECT_EQ(refusal(fortyOne.join(QLatin1Char('\n'))), QStringLiteral("On screen takes at most 40 lines."));
    EXPECT_EQ(refusal(QStringLiteral("- # Title")),
              QString::fromUtf8("Line 1 isn't \"- [mm:ss] fact\": On screen takes only bullets, with an optional time and "
                                "an optional \u26A0."));
    EXPECT_TRUE(refusal(QStringLiteral("- a\n   \nnope")).startsWith(QStringLiteral("Line 2 isn't")));
    EXPECT_EQ(refusal(QStringLiteral("- [11:00] x")), QStringLiteral("ok: - [11:00] x"));
    EXPECT_EQ(refusal(QStringLiteral("- [11:01] x")), QStringLiteral("Line 1's time is past the end of the meeting."));
    EXPECT_EQ(refusal(QStringLiteral("- [11:01] x"), std::numeric_limits<double>::max()), QStringLiteral("ok: - [11:01] x"));

    // 400 characters once formatted pass, 401 do not; a flag of two scalars counts as one character.
    const QString flag = QStringLiteral("\U0001F1F5\U0001F1F1");
    EXPECT_TRUE(refusal(QStringLiteral("- ") + QString(397, QLatin1Char('a')) + flag).startsWith(QStringLiteral("ok")));
    EXPECT_EQ(refusal(QStringLiteral("- a\n- ") + QString(399, QLatin1Char('a'))), QStringLiteral("Line 2 is over 400 characters."));

    // A right-to-left override becomes a space inside a line and disappears at its start.
    EXPECT_EQ(refusal(QStringLiteral("\u202E- [00:05] a\u202Eb")), QStringLiteral("ok: - [00:05] a b"));
}

TEST(OnScreenText, RemovesTheLinesOfARemovedScreenAtWholeSeconds)
{
    const QString text = QStringLiteral("- [01:05] from the slide\n- undated\n- [01:06] next slide");
    EXPECT_EQ(removingLines(65.2, {65.9}, text), text);
    EXPECT_EQ(removingLines(65.2, {66.0}, text), QStringLiteral("- undated\n- [01:06] next slide"));
    EXPECT_EQ(removingLines(65.2, {}, QStringLiteral("junk\n- [01:05] a")), QString());
}

TEST(OnScreenText, DropsTheAppsOwnLines)
{
    struct Case {
        const char* line;
        bool kept;
    };
    const Case cases[] = {
        {"NALTO \u2014 Recording", false},
        {"Nalto", false},
        {"  nalto  ", false},
        {"Nalto: Settings", false},
        {"Nalto\u00B7Recording", false},
        {"Nalto | Meeting", false},
        {"Nalto-Dashboard", false},
        {"\u23F8 Pause Transcribing \u2318P", false},
        {"Menu: start transcribing", false},
        {"RESUME TRANSCRIBING", false},
        {"Stop Transcribing now", false},
        {"Nalto records the call", true},
        {"Naltos", true},
        {"About Nalto", true},
        {"Transcribing paused", true},
        {"", true},
        {"  ", true},
    };
    for (const Case& c : cases) {
        const QString line = QString::fromUtf8(c.line);
        EXPECT_EQ(withoutOwnLines(line), c.kept ? line : QString()) << c.line;
    }
    // Kept lines stay as they were, untrimmed and in order, empty ones included.
    EXPECT_EQ(withoutOwnLines(QString::fromUtf8("  Budget 40k \nNalto \u2013 Recording\n\n\tQ3 plan")),
              QString::fromUtf8("  Budget 40k \n\n\tQ3 plan"));
}

TEST(OnScreenText, DumpsReadings)
{
    EXPECT_EQ(readingsDocument({}), QString());
    EXPECT_EQ(readingsDocument({Reading{QStringLiteral("01:05"), QStringLiteral("slide.png"), QStringLiteral("Q3 plan\nBudget")},
                                Reading{QStringLiteral("00:00"), QStringLiteral("notes.pdf"), std::nullopt},
                                Reading{QStringLiteral("1:02:03"), QStringLiteral("blank.png"), QString()}}),
              QStringLiteral("## [01:05] slide.png\nQ3 plan\nBudget\n\n## [00:00] notes.pdf\n(no reading)\n\n"
                             "## [1:02:03] blank.png\n"));
}

TEST(OnScreenRun, FingerprintIgnoresOrder)
{
    const QUuid a = QUuid::fromString(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"));
    const QUuid b = QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-000000000001"));
    // SHA-256 of "00000000-0000-0000-0000-000000000001,6F9619FF-8B86-D011-B42D-00C04FC964FF".
    const QString both = OnScreenRun::fingerprint({a, b});
    EXPECT_EQ(both, QStringLiteral("daf20066e30d4a46"));
    EXPECT_EQ(both, OnScreenRun::fingerprint({b, a}));
    EXPECT_NE(both, OnScreenRun::fingerprint({a}));
    // SHA-256 of the empty text begins e3b0c44298fc1c14.
    EXPECT_EQ(OnScreenRun::fingerprint({}), QStringLiteral("e3b0c44298fc1c14"));
}
