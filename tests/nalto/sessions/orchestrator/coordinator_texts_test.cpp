// The capture status line and the note after a meeting was transcribed again.
#include "nalto/sessions/orchestrator/session_orchestrator.h"

#include <gtest/gtest.h>

namespace {

TEST(CaptureText, NamesTheAppOrTheSystemAndHowTheRecordingStarted)
{
    const struct {
        std::optional<QString> app;
        bool automatic;
        QString expected;
    } cases[] = {
        {QStringLiteral("Zoom"), false, QStringLiteral("Capturing Zoom")},
        {QStringLiteral("Zoom"), true, QStringLiteral("Capturing Zoom \u00B7 started automatically")},
        {std::nullopt, true, QStringLiteral("Capturing system audio \u00B7 started automatically")},
        {std::nullopt, false, QStringLiteral("Capturing system audio")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MeetingRecorder::captureText(c.app, c.automatic), c.expected) << c.expected.toStdString();
    EXPECT_EQ(MeetingRecorder::captureText(QStringLiteral("Zoom"), true).toUtf8(),
              QByteArray("Capturing Zoom \xC2\xB7 started automatically"));
}

const QString carriedPrefix = QStringLiteral("Speaker names carried over by timing: ");
const QString repickPrefix =
    QStringLiteral("The voices were detected differently this time, so these names need picking again: ");

TEST(ReprocessNote, CasesOfCarriedAndRepickedNames)
{
    const QHash<QString, QString> previous{{QStringLiteral("Speaker 1"), QStringLiteral("Anna")}};
    const struct {
        const char* what;
        QHash<QString, QString> carried;
        QStringList repick;
        QHash<QString, QString> previous;
        std::optional<QString> expected;
    } cases[] = {
        {"no names before: no note, even with names to carry",
         {{"Speaker 1", "Anna"}}, {"Bob"}, {}, std::nullopt},
        {"two labels to one name: listed once",
         {{"Speaker 1", "Anna"}, {"Speaker 2", "Anna"}, {"Speaker 3", "Bob"}}, {}, previous,
         carriedPrefix + "Anna, Bob."},
        {"names to pick again keep their order", {}, {"Zed", "Amy", "Bob"}, previous, repickPrefix + "Zed, Amy, Bob."},
        {"both: carried first, one space between",
         {{"Speaker 1", "Anna"}}, {"Bob"}, previous, carriedPrefix + "Anna. " + repickPrefix + "Bob."},
        {"neither: empty text", {}, {}, previous, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto note = AfterCallWork::reprocessNote(c.carried, c.repick, c.previous);
        EXPECT_EQ(note, c.expected);
        if (c.expected && c.expected->isEmpty()) {
            ASSERT_TRUE(note.has_value());
            EXPECT_TRUE(note->isEmpty());
        }
    }
}

TEST(ReprocessNote, CarriedNamesSortByTheCodePointsOfTheirComposedForm)
{
    // Capitals before lower case, accented letters after every unaccented ASCII letter (also when the
    // accent is a separate combining mark), and a name beyond the basic plane after one starting with
    // U+FF21 (by UTF-16 units it would come first).
    const QString fullwidth = QStringLiteral("\uFF21lpha");
    const QString script = QString::fromUcs4(U"\U0001D49Cda");
    const QString decomposed = QStringLiteral("E\u0301mile");
    QHash<QString, QString> carried;
    const QStringList names{script, QStringLiteral("zoe"), fullwidth, decomposed, QStringLiteral("Zoe"),
                            QStringLiteral("Eve"), QStringLiteral("\u00C5sa")};
    for (qsizetype i = 0; i < names.size(); ++i)
        carried.insert(QStringLiteral("Speaker %1").arg(i + 1), names[i]);

    const auto note = AfterCallWork::reprocessNote(carried, {}, {{QStringLiteral("Speaker 1"), QStringLiteral("X")}});
    const QStringList expected{QStringLiteral("Eve"), QStringLiteral("Zoe"), QStringLiteral("zoe"),
                               QStringLiteral("\u00C5sa"), decomposed, fullwidth, script};
    EXPECT_EQ(note, carriedPrefix + expected.join(QStringLiteral(", ")) + u'.');
}

} // namespace
