#include "nalto/selftest/correct_test.h"
#include "nalto/selftest/tap_self_test.h"

#include "elapsed_text.h"
#include "self_test_run.h"
#include "test_env.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace TapSelfTest;
using namespace selftesttest;

TEST(CorrectTest, ReadsTheTurnLinesOfATranscript)
{
    const QString text = QStringLiteral(
        "# Weekly sync\r\n"
        "\r\n"
        "**[12:04] Speaker 2:** hello\r\n"
        "**[12:05]  Me\t:** a text with :** inside\n"
        "**[12:06] me:** lower\u2028**[12:07] Me (microphone):** tagged\u2029"
        "**[no bracket:** skipped\x0b**[1] no colon** skipped\x0c"
        "Plain line\u0085**[12:08] Anna:**   kept as is  \r");
    const std::vector<MergedSegment> turns = correctionTurns(text);
    struct Expected {
        QString speaker;
        QString text;
        AudioTrack track;
    } expected[] = {
        {"Speaker 2", "hello", AudioTrack::Remote},
        {"Me", "a text with :** inside", AudioTrack::Mic},
        {"me", "lower", AudioTrack::Remote},
        {"Me (microphone)", "tagged", AudioTrack::Remote},
        {"Anna", "  kept as is  ", AudioTrack::Remote},
    };
    ASSERT_EQ(turns.size(), std::size(expected));
    for (size_t i = 0; i < turns.size(); ++i) {
        EXPECT_EQ(turns[i].speaker, expected[i].speaker) << i;
        EXPECT_EQ(turns[i].text, expected[i].text) << i;
        EXPECT_EQ(turns[i].track, expected[i].track) << i;
        EXPECT_EQ(turns[i].start, double(i));
        EXPECT_EQ(turns[i].end, double(i + 1));
        EXPECT_FALSE(turns[i].confidence);
    }
}

TEST(CorrectTest, TakesTheDictionaryFromTheArgumentAfterPrompt)
{
    struct Case {
        QStringList later;
        QStringList lines;
    } cases[] = {
        {{}, {}},
        {{"--prompt"}, {}},
        {{"--prompt", ","}, {}},
        {{"--prompt", " Anna = Ana ,\tNalto, ,"}, {"Anna = Ana", "Nalto"}},
        {{"x", "--prompt", "A", "--prompt", "B"}, {"A"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(correctionLines(c.later), c.lines) << c.later.join(' ').toStdString();
}

TEST(CorrectTest, TheBuiltProgramWritesTheRepairedTranscript)
{
    const QString meeting = scratchFile(QStringLiteral("t.md"), "# Sync\n\n**[12:04] Speaker 2:** hello\n\n**[12:05] Me:** Ana is here\n");
    const QByteArray unchanged = "**[00:00] Speaker 2:** hello\n\n**[00:01] Me:** Ana is here\n";
    struct Case {
        QStringList arguments;
        QByteArray report;
    } cases[] = {
        {{meeting}, "<!-- took Ns, 0 of 2 lines changed -->\n" + unchanged},
        {{meeting, "--prompt"}, "<!-- took Ns, 0 of 2 lines changed -->\n" + unchanged},
        {{meeting, "--prompt", ","}, "<!-- took Ns, 0 of 2 lines changed -->\n" + unchanged},
        {{meeting, "--prompt", "Anna = Ana"},
         "<!-- took Ns, 1 of 2 lines changed -->\n**[00:00] Speaker 2:** hello\n\n**[00:01] Me:** Anna is here\n"},
        {{scratchFile(QStringLiteral("t.md"), "no turns\n")}, "<!-- took Ns, 0 of 0 lines changed -->\n\n"},
    };
    for (const Case& c : cases) {
        const NaltoRun run = runNalto(QStringList{"--correct-test"} + c.arguments);
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_EQ(withoutElapsed(fileBytes(reportLocation("correct-test.md"))), c.report) << c.arguments.join(' ').toStdString();
    }
}

TEST(CorrectTest, TurnsPastAnHourReadWithHours)
{
    QByteArray text;
    for (int i = 0; i < 3601; ++i)
        text += "**[00:00] Anna:** turn " + QByteArray::number(i) + "\n";
    const NaltoRun run = runNalto({"--correct-test", scratchFile(QStringLiteral("t.md"), text)});
    ASSERT_EQ(run.status, 0);
    const QList<QByteArray> lines = fileBytes(reportLocation("correct-test.md")).split('\n');
    ASSERT_EQ(lines.size(), 7203);
    EXPECT_EQ(withoutElapsed(lines[0]), "<!-- took Ns, 0 of 3601 lines changed -->");
    EXPECT_EQ(lines[1], "**[00:00] Anna:** turn 0");
    EXPECT_EQ(lines[7199], "**[59:59] Anna:** turn 3599");
    EXPECT_EQ(lines[7201], "**[1:00:00] Anna:** turn 3600");
}

TEST(CorrectTest, AFileThatIsNotUtf8TextFails)
{
    for (const QString& path : {scratchFile(QStringLiteral("t.md"), "**[00:00] Anna:** caf\xe9\n"), QStringLiteral("/nonexistent/t.md")}) {
        const NaltoRun run = runNalto({"--correct-test", path});
        EXPECT_EQ(run.status, 0);
        const QByteArray report = fileBytes(reportLocation("correct-test.md"));
        EXPECT_TRUE(report.startsWith("Failed: \xe2\x80\x9ct.md\xe2\x80\x9d couldn")) << report.toStdString();
        EXPECT_EQ(report.count('\n'), 1);
        EXPECT_TRUE(report.endsWith('\n'));
    }
}
