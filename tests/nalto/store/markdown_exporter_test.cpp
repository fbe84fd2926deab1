#include "nalto/store/markdown_exporter.h"

#include <QFile>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace MarkdownExporter;

namespace {

const QTimeZone berlin("Europe/Berlin");

MergedSegment turn(double start, AudioTrack track, const QString& speaker, const QString& text,
                   std::optional<double> confidence = std::nullopt)
{
    MergedSegment segment;
    segment.start = start;
    segment.end = start + 3;
    segment.speaker = speaker;
    segment.text = text;
    segment.track = track;
    segment.confidence = confidence;
    return segment;
}

QDateTime at(int y, int m, int d, int h, int min)
{
    return QDateTime(QDate(y, m, d), QTime(h, min), berlin);
}

Metadata weeklySync()
{
    Metadata meta;
    meta.title = QStringLiteral("Weekly sync");
    meta.platform = Platform::Zoom;
    meta.startedAt = at(2025, 3, 4, 14, 5);
    meta.endedAt = meta.startedAt.addSecs(32 * 60);
    meta.locale = TranscriptionLocale::automatic;
    meta.resolvedLocale = TranscriptionLocale::enUS;
    meta.attendees = {QStringLiteral("Dana"), QStringLiteral("Lee")};
    meta.attachments = {{QStringLiteral("plan.pdf"), 75.0, std::nullopt}};
    return meta;
}

Metadata bare()
{
    Metadata meta;
    meta.title = QStringLiteral("T");
    meta.startedAt = at(2025, 3, 4, 14, 5);
    return meta;
}

QString golden(const char* name)
{
    QFile file(QStringLiteral(NALTO_GOLDEN_DIR "/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QStringList transcriptLines(const QString& document)
{
    const qsizetype at = document.indexOf(QStringLiteral("## Transcript\n\n"));
    return document.mid(at + 15).split(QLatin1Char('\n'));
}

} // namespace

TEST(MarkdownExport, ReproducesTheWeeklySyncDocumentByteForByte)
{
    const QList<MergedSegment> turns{
        turn(0, AudioTrack::Mic, QStringLiteral("Alex"), QStringLiteral("Hello everyone.")),
        turn(5, AudioTrack::Remote, QStringLiteral("Dana"), QStringLiteral("Hi, can you see my screen?"), 0.9),
        turn(80, AudioTrack::Remote, QStringLiteral("Them"), QStringLiteral("mm"), 0.3),
    };
    const QString expected = golden("weekly_sync.md");
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(markdown(weeklySync(), turns, QStringLiteral("Alex"), false, berlin).toStdString(), expected.toStdString());
}

TEST(MarkdownExport, NamesTheFileByDateAndCleanedTitle)
{
    EXPECT_EQ(fileName(QStringLiteral("Q3: plan/review"), at(2025, 3, 4, 14, 5), berlin),
              QStringLiteral("2025-03-04 14-05 Q3- plan-review.md"));
    EXPECT_EQ(fileName(QString(), at(2025, 3, 4, 14, 5), berlin), QStringLiteral("2025-03-04 14-05 .md"));
    // The same moment in another zone gives that zone's wall time.
    EXPECT_EQ(fileName(QStringLiteral("x"), at(2025, 3, 4, 14, 5), QTimeZone("America/New_York")),
              QStringLiteral("2025-03-04 08-05 x.md"));
    // All ten reserved characters, then white space at the ends.
    EXPECT_EQ(fileName(QStringLiteral(" \ta/b:c\\d?e%f*g|h\"i<j>k \t"), at(2025, 3, 4, 14, 5), berlin),
              QStringLiteral("2025-03-04 14-05 a-b-c-d-e-f-g-h-i-j-k.md"));
}

TEST(MarkdownExport, FileNameDropsControlsAndStaysWithinTheNameLimit)
{
    // Titles come from calendars and models: a line break or NUL must not reach the file system.
    EXPECT_EQ(fileName(QStringLiteral("Plan\nB\u0000\u202Ex\n"), at(2025, 3, 4, 14, 5), berlin),
              QStringLiteral("2025-03-04 14-05 Plan B  x.md"));

    // "á" written as a + combining acute is one character of 3 UTF-8 bytes: 78 of them fill the
    // 235 bytes left for the title, and the cut never falls between a letter and its accent.
    const QString accented = QStringLiteral("a\u0301");
    const QString name = fileName(accented.repeated(100), at(2025, 3, 4, 14, 5), berlin);
    EXPECT_EQ(name, QStringLiteral("2025-03-04 14-05 ") + accented.repeated(78) + QStringLiteral(".md"));
    EXPECT_EQ(name.toUtf8().size(), 254);

    // A short title is left alone.
    EXPECT_EQ(fileName(QString(200, QLatin1Char('a')), at(2025, 3, 4, 14, 5), berlin).toUtf8().size(), 220);
}

TEST(MarkdownExport, LeavesOutHeaderLinesItHasNoValueFor)
{
    const QString doc = markdown(bare(), {}, std::nullopt, false, berlin);
    EXPECT_EQ(doc, QStringLiteral("# T\n\n- **Date:** 2025-03-04 14:05\n- **Platform:** Meeting\n"
                                  "- **Language:** Auto\n- **Speakers:** Me (microphone), Them (meeting audio)\n\n"
                                  "## Transcript\n\n_No speech was recognised._\n"));
}

TEST(MarkdownExport, PlacesAttachmentsByTime)
{
    Metadata meta = bare();
    meta.attachments = {{QStringLiteral("late.png"), 12.0, QStringLiteral("B2")},
                        {QStringLiteral("header-only.txt"), std::nullopt, std::nullopt},
                        {QStringLiteral("early.png"), 1.0, std::nullopt},
                        {QStringLiteral("also-late.png"), 11.0, std::nullopt}};
    const QList<MergedSegment> turns{turn(2, AudioTrack::Remote, QStringLiteral("Dana"), QStringLiteral("a")),
                                     turn(10, AudioTrack::Remote, QStringLiteral("Dana"), QStringLiteral("b"))};
    const QString doc = markdown(meta, turns, std::nullopt, false, berlin);
    EXPECT_TRUE(doc.contains(
        QStringLiteral("- **Attachments:** late.png, header-only.txt, early.png, also-late.png\n")));
    EXPECT_EQ(transcriptLines(doc),
              (QStringList{"_[00:01] Attached: early.png_", "", "**[00:02] Dana:** a", "",
                           "**[00:10] Dana:** b", "", "_[00:11] Attached: also-late.png_", "",
                           "_[00:12] Attached: late.png (attachment B2)_", ""}));

    // Without turns the timed files follow the notice directly.
    EXPECT_EQ(transcriptLines(markdown(meta, {}, std::nullopt, false, berlin)),
              (QStringList{"_No speech was recognised._", "_[00:01] Attached: early.png_", "",
                           "_[00:11] Attached: also-late.png_", "", "_[00:12] Attached: late.png (attachment B2)_",
                           ""}));
}

// The document is its head, then its blocks with an empty line between two: a reader handed a run of
// blocks (a page of the transcript) gets whole paragraphs, each written from its own turn, and no
// turn's text can split a block in two.
TEST(MarkdownExport, TheDocumentIsItsHeadAndItsBlocks)
{
    Metadata meta = bare();
    meta.attachments = {{QStringLiteral("late.png"), 99.0, std::nullopt},
                        {QStringLiteral("header-only.txt"), std::nullopt, std::nullopt},
                        {QStringLiteral("early.png"), 1.0, QStringLiteral("E1")},
                        {QStringLiteral("at-start.png"), 10.0, std::nullopt}};
    struct Case {
        const char* what;
        QList<MergedSegment> turns;
        QStringList blocks;
    };
    const Case cases[] = {
        {"turns and files",
         {turn(2, AudioTrack::Remote, QStringLiteral("D*"), QStringLiteral("one\n\ntwo\r\nthree\u2029four")),
          turn(10, AudioTrack::Mic, QStringLiteral("Alex (me)"), QStringLiteral("\n\n"), 0.2),
          turn(20, AudioTrack::Remote, QStringLiteral("D*"), QString())},
         {"_[00:01] Attached: early.png (attachment E1)_", "**[00:02] D\\*:** one  two  three four",
          "**[00:10] Alex (me):** _  _ (unclear)", "_[00:10] Attached: at-start.png_", "**[00:20] D\\*:** ",
          "_[01:39] Attached: late.png_"}},
        {"files without turns",
         {},
         {"_No speech was recognised._\n_[00:01] Attached: early.png (attachment E1)_", "_[00:10] Attached: at-start.png_",
          "_[01:39] Attached: late.png_"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> starts;
        for (const MergedSegment& t : c.turns)
            starts.push_back(t.start);
        const Blocks blocks(meta.attachments, starts);
        QStringList texts;
        for (qsizetype i = 0; i < blocks.size(); ++i) {
            const std::optional<qsizetype> row = blocks.turn(i);
            texts << blocks.text(i, row ? &c.turns[*row] : nullptr);
            EXPECT_FALSE(texts.last().contains(QStringLiteral("\n\n"))) << i;
        }
        EXPECT_EQ(texts, c.blocks);
        EXPECT_EQ(markdown(meta, c.turns, QStringLiteral("Alex"), true, berlin),
                  head(meta, c.turns, QStringLiteral("Alex"), true, berlin) + texts.join(QStringLiteral("\n\n"))
                      + QLatin1Char('\n'));
    }
    const Blocks none(bare().attachments, {});
    ASSERT_EQ(none.size(), 1);
    EXPECT_EQ(none.text(0, nullptr), QStringLiteral("_No speech was recognised._"));
    EXPECT_TRUE(head(bare(), {}, std::nullopt, false, berlin).endsWith(QStringLiteral("\n\n## Transcript\n\n")));
}

TEST(MarkdownExport, LanguageLine)
{
    struct Case {
        TranscriptionLocale locale;
        std::optional<TranscriptionLocale> resolved;
        const char* label;
    };
    const Case cases[] = {
        {TranscriptionLocale::automatic, TranscriptionLocale::deDE, "Deutsch (detected)"},
        {TranscriptionLocale::automatic, std::nullopt, "Auto"},
        {TranscriptionLocale::frFR, TranscriptionLocale::frFR, "Français"},
        {TranscriptionLocale::frFR, std::nullopt, "Français"},
        {TranscriptionLocale::nbNO, TranscriptionLocale::nbNO, "Norsk"},
        {TranscriptionLocale::ptBR, TranscriptionLocale::ptBR, "Português"},
    };
    for (const Case& c : cases) {
        Metadata meta = bare();
        meta.locale = c.locale;
        meta.resolvedLocale = c.resolved;
        EXPECT_EQ(languageLabel(meta), QString::fromUtf8(c.label));
    }
}

TEST(MarkdownExport, MarksOnlyTurnsBelowTheConfidenceThreshold)
{
    const QList<MergedSegment> turns{turn(0, AudioTrack::Remote, QStringLiteral("A"), QStringLiteral("x"), 0.45),
                                     turn(1, AudioTrack::Remote, QStringLiteral("A"), QStringLiteral("y"), 0.449),
                                     turn(2, AudioTrack::Remote, QStringLiteral("A"), QStringLiteral("z"))};
    const QStringList lines = transcriptLines(markdown(bare(), turns, std::nullopt, false, berlin));
    EXPECT_EQ(lines[0], QStringLiteral("**[00:00] A:** x"));
    EXPECT_EQ(lines[2], QStringLiteral("**[00:01] A:** _y_ (unclear)"));
    EXPECT_EQ(lines[4], QStringLiteral("**[00:02] A:** z"));
}

TEST(MarkdownExport, EscapesTitlesAndSpeakersButNotTurnText)
{
    const QString nine = QStringLiteral("\\`*_[]<>#");
    Metadata meta = bare();
    meta.title = nine;
    const QString doc = markdown(meta, {turn(0, AudioTrack::Remote, nine, nine)}, std::nullopt, false, berlin);
    const QString escaped = QStringLiteral("\\\\\\`\\*\\_\\[\\]\\<\\>\\#");
    EXPECT_TRUE(doc.startsWith(QStringLiteral("# ") + escaped + QLatin1Char('\n')));
    EXPECT_TRUE(doc.contains(QStringLiteral("**[00:00] ") + escaped + QStringLiteral(":** ") + nine + QLatin1Char('\n')));

    // A combining mark makes "*" another character.
    EXPECT_EQ(escape(QStringLiteral("*\u0301*")), QStringLiteral("*\u0301\\*"));
}

TEST(MarkdownExport, ControlsBecomeSpacesScalarForScalar)
{
    EXPECT_EQ(stripControls(QStringLiteral("a\nb\tc\r\nd\u2028e\u202Af\u2069g\u0085h\u200Bi")),
              QStringLiteral("a b c  d e f g h i"));
    // A format character outside the basic plane is one scalar and becomes one space.
    EXPECT_EQ(stripControls(QStringLiteral("x\U000E0001y")), QStringLiteral("x y"));
    EXPECT_EQ(stripControls(QStringLiteral("\u00E9\U0001F600")), QStringLiteral("\u00E9\U0001F600"));

    Metadata meta = bare();
    meta.title = QStringLiteral("A\nB");
    const QString doc = markdown(meta, {turn(0, AudioTrack::Remote, QStringLiteral("D\u202Ea"), QStringLiteral("l1\tl2"))},
                                 std::nullopt, false, berlin);
    EXPECT_TRUE(doc.startsWith(QStringLiteral("# A B\n")));
    EXPECT_TRUE(doc.contains(QStringLiteral("**[00:00] D a:** l1 l2\n")));
}

TEST(MarkdownExport, SpeakersLine)
{
    const auto remote = [](const char* name) { return turn(0, AudioTrack::Remote, QString::fromUtf8(name), QStringLiteral("t")); };
    const auto mic = turn(0, AudioTrack::Mic, QStringLiteral("Someone Else"), QStringLiteral("t"));
    struct Case {
        QList<MergedSegment> turns;
        std::optional<QString> user;
        bool markingMe;
        const char* line;
    };
    const Case cases[] = {
        {{remote("Dana"), remote("Them"), remote("Dana"), remote("Lee"), mic}, QStringLiteral("Alex"), false,
         "Alex (microphone), Dana, Lee (meeting audio); Them marks turns no voice could be matched to"},
        {{remote("Them"), mic}, QStringLiteral("Alex"), true, "Alex (me, microphone), Them (meeting audio)"},
        {{mic}, std::nullopt, true, "Me (microphone), Them (meeting audio)"},
        {{}, QStringLiteral("Me"), true, "Me (microphone), Them (meeting audio)"},
        {{}, QStringLiteral(" \n"), true, "Me (microphone), Them (meeting audio)"},
        {{remote("D*")}, QStringLiteral("  A_b\n"), false, "A\\_b (microphone), D\\* (meeting audio)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(speakersLine(c.turns, c.user, c.markingMe), QString::fromUtf8(c.line));
}
