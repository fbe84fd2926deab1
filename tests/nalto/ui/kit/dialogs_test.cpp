// The app's questions: every text and button as the user reads it, and the real message boxes
// offscreen, answered by a timer while the event loop keeps running.

#include "nalto/ui/kit/dialogs.h"
#include "nalto/store/meeting_session.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace nalto::ui;

namespace nalto::ui {
void PrintTo(const DialogText& text, std::ostream* out)
{
    *out << qPrintable(text.message) << " | " << qPrintable(text.informative) << " | "
         << qPrintable(text.buttons.join(" / ")) << (text.destructive ? " (destructive)" : "") << " default "
         << text.defaultButton << " escape " << text.escapeButton;
}
} // namespace nalto::ui

namespace {

const icu::Locale english("en_US");
// ICU writes a narrow no-break space before the day period.

QDateTime march4(int hour, int minute)
{
    return QDateTime(QDate(2026, 3, 4), QTime(hour, minute), Qt::LocalTime);
}

DialogText text(QString message, QString informative, QStringList buttons, bool destructive = false)
{
    return {std::move(message), std::move(informative), std::move(buttons), destructive};
}

struct TextCase {
    const char* what;
    std::function<DialogText()> build;
    DialogText expected;
};

const QString deletionTail = QStringLiteral(" removed and cannot be recovered.");
const QString reprocessFirst =
    QStringLiteral("Transcription and speaker detection run again on the saved audio, with the current dictionary.");
const QString mcpTail = QStringLiteral(
    " connected to Nalto through its local MCP command. An allowed app can read finished meetings, their "
    "transcripts, summaries and attachments, and use what you turned on in Settings → MCP. Allow it only if you "
    "set up an AI app there. You can remove it in Settings → MCP.");

DialogText mcp(const QString& name, const QString& path)
{
    DialogText t = text(QStringLiteral("Allow “") + name + QStringLiteral("” to read your meetings?"), path + mcpTail,
                        {"Allow", "Don't Allow"});
    t.defaultButton = 1;
    t.escapeButton = 1;
    return t;
}

const TextCase textCases[] = {
    {"attachment removal", [] { return attachmentRemovalText("slides.pdf"); },
     text("Remove “slides.pdf” from this meeting?",
          "Nalto deletes its copy, which cannot be recovered. The original file, wherever you attached it from, "
          "isn't touched.",
          {"Remove", "Cancel"}, true)},
    {"deletion without a duration or attachments",
     [] { return meetingDeletionText({"Standup", march4(9, 5), std::nullopt, 0}, english); },
     text("Permanently delete \"Standup\"?",
          "Started Mar 4, 2026, 9:05\u202FAM. The transcript and the audio are" + deletionTail,
          {"Delete this meeting", "Cancel"}, true)},
    {"deletion with one attachment", [] { return meetingDeletionText({"Standup", march4(14, 30), 300, 1}, english); },
     text("Permanently delete \"Standup\"?",
          "Started Mar 4, 2026, 2:30\u202FPM. The transcript, the audio and the attached file are" + deletionTail,
          {"Delete 5 min meeting", "Cancel"}, true)},
    {"deletion with three attachments", [] { return meetingDeletionText({"Q1", march4(9, 0), 7500, 3}, english); },
     text("Permanently delete \"Q1\"?",
          "Started Mar 4, 2026, 9:00\u202FAM. The transcript, the audio and 3 attached files are" + deletionTail,
          {"Delete 2 h 5 min meeting", "Cancel"}, true)},
    {"model download", [] { return summaryModelDownloadText("Balanced", "2.5 GB"); },
     text("Download the summary model?",
          "Nalto downloads the Balanced model (2.5 GB) once from Hugging Face and runs it on this computer. Meetings "
          "never leave the computer for this; the download is the only network use.",
          {"Download 2.5 GB", "Cancel"})},
    {"model removal that turns summaries off",
     [] { return summaryModelRemovalText({"Light", "1.1 GB", true, QString("Balanced")}); },
     text("Remove the Light model?",
          "Frees 1.1 GB and turns summaries off. Summaries already written stay; turning summaries on again "
          "downloads the model again.",
          {"Remove", "Cancel"})},
    {"model removal with nothing to wait for", [] { return summaryModelRemovalText({"Light", "1.1 GB", false, {}}); },
     text("Remove the Light model?", "Frees 1.1 GB. Summaries already written stay.", {"Remove", "Cancel"})},
    {"model removal with a model to wait for",
     [] { return summaryModelRemovalText({"Light", "1.1 GB", false, QString("Balanced")}); },
     text("Remove the Light model?",
          "Frees 1.1 GB. Summaries already written stay; new ones wait until the Balanced model is downloaded.",
          {"Remove", "Cancel"})},
    {"reprocess with nothing edited", [] { return reprocessText({"Standup", false, false, false}); },
     text("Reprocess \"Standup\"?", reprocessFirst, {"Reprocess", "Cancel"})},
    {"reprocess with everything edited", [] { return reprocessText({"Standup", true, true, true}); },
     text("Reprocess \"Standup\"?",
          reprocessFirst +
              " Corrections to the text are replaced, though the history keeps them; words you added to the "
              "dictionary are applied again. Speaker names are carried over by timing where the voices are "
              "detected the same way. The summary is written again, replacing your edits to it; the history keeps "
              "them.",
          {"Reprocess", "Cancel"})},
    {"reprocess with speaker names only", [] { return reprocessText({"Standup", false, true, false}); },
     text("Reprocess \"Standup\"?",
          reprocessFirst + " Speaker names are carried over by timing where the voices are detected the same way.",
          {"Reprocess", "Cancel"})},
    {"summary regeneration", [] { return summaryRegenerationText(); },
     text("Regenerate the summary?",
          "The model writes it again from the transcript, replacing your edits to it. The history keeps the edited "
          "version.",
          {"Regenerate", "Cancel"})},
    {"reading the files again", [] { return readFilesAgainText(); },
     text("Read the files again?",
          "The model writes On screen again from the files shown during the call, replacing the edited version, "
          "yours or an AI app's. The history keeps it.",
          {"Read Again", "Cancel"})},
    {"an AI app's access", [] { return mcpClientAccessText("claude", "/usr/bin/claude"); },
     mcp("claude", "/usr/bin/claude")},
    {"an AI app that names itself over several lines",
     [] { return mcpClientAccessText(QStringLiteral("Chat\n\u202Eppa\tApp"), QStringLiteral("/opt/chat\n/bin")); },
     mcp(QStringLiteral("Chat ppa App"), "/opt/chat /bin")},
    {"an AI app with a long name", [] { return mcpClientAccessText(QString(200, u'x'), "/x"); },
     mcp(QString(59, u'x') + QStringLiteral("…"), "/x")},
    {"restoring one line", [] { return restoreOriginalTranscriptText("Standup", 1); },
     text("Restore the original transcript of \"Standup\"?",
          "1 corrected line goes back to what was transcribed, whoever corrected them. Speaker names stay. The "
          "history keeps every change.",
          {"Restore", "Cancel"})},
    {"restoring two lines", [] { return restoreOriginalTranscriptText("Standup", 2); },
     text("Restore the original transcript of \"Standup\"?",
          "2 corrected lines go back to what was transcribed, whoever corrected them. Speaker names stay. The "
          "history keeps every change.",
          {"Restore", "Cancel"})},
    {"renaming", [] { return renameMeetingText("Standup").dialog; },
     text("Rename meeting", "The title heads the exported transcript. A calendar match later keeps your title.",
          {"Rename", "Cancel"})},
};

TEST(DialogTexts, ReadAsTheQuestionsSay)
{
    for (const TextCase& c : textCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.build(), c.expected);
    }
    const PromptText rename = renameMeetingText("Standup");
    EXPECT_EQ(rename.text, "Standup");
    EXPECT_EQ(rename.placeholder, "Title");
}

TEST(DialogTexts, ARenamedTitleIsTrimmedAndNeverBlank)
{
    const struct {
        QString field;
        std::optional<QString> title;
    } cases[] = {
        {"Weekly sync", QString("Weekly sync")},
        {"  \n Weekly sync\t\n", QString("Weekly sync")},
        {" \n\t ", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(renamedTitle(c.field), c.title) << qPrintable(c.field);
}

// Records what it was asked and answers as told.
class AnsweringDialogs : public Dialogs {
public:
    void confirm(const DialogText& text, std::function<void(bool)> answer) override
    {
        asked << text.message;
        answer(yes);
    }
    void prompt(const PromptText& text, std::function<void(std::optional<QString>)> answer) override
    {
        asked << text.dialog.message;
        answer(field);
    }
    QStringList asked;
    bool yes = false;
    std::optional<QString> field;
};

TEST(DialogQuestions, NotesNobodyEditedAreWrittenAgainWithoutAsking)
{
    MeetingSession meeting(QUuid::createUuid(), Platform::Zoom, march4(9, 0), TranscriptionLocale::automatic, "M");
    AnsweringDialogs dialogs;
    std::optional<bool> regenerate, readAgain;
    confirmSummaryRegeneration(dialogs, meeting, [&](bool yes) { regenerate = yes; });
    confirmReadFilesAgain(dialogs, meeting, [&](bool yes) { readAgain = yes; });
    EXPECT_EQ(regenerate, true);
    EXPECT_EQ(readAgain, true);
    EXPECT_TRUE(dialogs.asked.isEmpty());

    meeting.setSummaryEditedAt(march4(10, 0));
    meeting.setOnScreenEditedAt(march4(10, 0));
    confirmSummaryRegeneration(dialogs, meeting, [&](bool yes) { regenerate = yes; });
    confirmReadFilesAgain(dialogs, meeting, [&](bool yes) { readAgain = yes; });
    EXPECT_EQ(regenerate, false);
    EXPECT_EQ(readAgain, false);
    EXPECT_EQ(dialogs.asked, (QStringList{"Regenerate the summary?", "Read the files again?"}));
}

TEST(DialogQuestions, TheRenamePromptGivesTheTrimmedTitle)
{
    AnsweringDialogs dialogs;
    std::optional<QString> title = QString("unset");
    dialogs.field = QString(" New title \n");
    promptRenameMeeting(dialogs, "Old", [&](std::optional<QString> t) { title = t; });
    EXPECT_EQ(title, QString("New title"));
    dialogs.field = QString("   ");
    promptRenameMeeting(dialogs, "Old", [&](std::optional<QString> t) { title = t; });
    EXPECT_EQ(title, std::nullopt);
}

// ---- The real message boxes, offscreen -----------------------------------------------------------

template <typename T>
T* openWindow()
{
    T* found = nullptr;
    (void)QTest::qWaitFor([&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* w = qobject_cast<T*>(widget); w && w->isVisible())
                found = w;
        return found != nullptr;
    });
    return found;
}

QPushButton* buttonTitled(QWidget* window, const QString& title)
{
    for (QPushButton* button : window->findChildren<QPushButton*>())
        if (button->text() == title)
            return button;
    return nullptr;
}

TEST(MessageBoxes, TheFirstButtonIsYesAndEveryOtherWayOutIsNo)
{
    const struct {
        const char* what;
        DialogText text;
        std::function<void(QMessageBox&)> act;
        bool expected;
    } cases[] = {
        {"first button", attachmentRemovalText("a.png"), [](QMessageBox& b) { buttonTitled(&b, "Remove")->click(); },
         true},
        {"second button", attachmentRemovalText("a.png"), [](QMessageBox& b) { buttonTitled(&b, "Cancel")->click(); },
         false},
        {"Escape", reprocessText({"M", false, false, false}), [](QMessageBox& b) { QTest::keyClick(&b, Qt::Key_Escape); },
         false},
        {"Return", reprocessText({"M", false, false, false}), [](QMessageBox& b) { QTest::keyClick(&b, Qt::Key_Return); },
         true},
        {"Return on an AI app's access", mcpClientAccessText("chat", "/bin/chat"),
         [](QMessageBox& b) { QTest::keyClick(&b, Qt::Key_Return); }, false},
        {"Escape on an AI app's access", mcpClientAccessText("chat", "/bin/chat"),
         [](QMessageBox& b) { QTest::keyClick(&b, Qt::Key_Escape); }, false},
        {"the window closed", summaryRegenerationText(), [](QMessageBox& b) { b.close(); }, false},
    };
    MessageBoxDialogs dialogs;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A timer of the app keeps running while the question waits: nothing nests an event loop.
        int ticks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(5);
        std::optional<bool> answer;
        dialogs.confirm(c.text, [&](bool yes) { answer = yes; });
        EXPECT_FALSE(answer) << "the call returns before the answer";
        auto* box = openWindow<QMessageBox>();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
        EXPECT_EQ(box->text(), c.text.message);
        EXPECT_EQ(box->informativeText(), c.text.informative);
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        QStringList titles;
        for (QAbstractButton* button : box->buttons())
            titles << button->text();
        titles.sort();
        QStringList expectedTitles = c.text.buttons;
        expectedTitles.sort();
        EXPECT_EQ(titles, expectedTitles);
        EXPECT_EQ(box->defaultButton()->text(), c.text.buttons[c.text.defaultButton]);
        const int before = ticks;
        EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= before + 3; }));
        EXPECT_FALSE(answer);
        QPointer<QMessageBox> gone(box);
        QTimer::singleShot(0, box, [&c, box] { c.act(*box); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, c.expected);
        EXPECT_TRUE(QTest::qWaitFor([&] { return gone.isNull(); })) << "the box is let go";
    }
}

TEST(MessageBoxes, TheRenamePromptTrimsAndGivesNoneForBlankOrCancel)
{
    const struct {
        const char* what;
        QString typed;
        std::function<void(QDialog&)> act;
        std::optional<QString> expected;
    } cases[] = {
        {"Rename", "  Weekly sync \n", [](QDialog& d) { buttonTitled(&d, "Rename")->click(); }, QString("Weekly sync")},
        {"Return", "Weekly sync", [](QDialog& d) { QTest::keyClick(d.focusWidget(), Qt::Key_Return); },
         QString("Weekly sync")},
        {"blank", "   ", [](QDialog& d) { buttonTitled(&d, "Rename")->click(); }, std::nullopt},
        {"Cancel", "Weekly sync", [](QDialog& d) { buttonTitled(&d, "Cancel")->click(); }, std::nullopt},
        {"Escape", "Weekly sync", [](QDialog& d) { QTest::keyClick(d.focusWidget(), Qt::Key_Escape); }, std::nullopt},
    };
    MessageBoxDialogs dialogs;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<std::optional<QString>> answer;
        promptRenameMeeting(dialogs, "Standup", [&](std::optional<QString> title) { answer = title; });
        auto* dialog = openWindow<QDialog>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
        auto* field = dialog->findChild<QLineEdit*>();
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->text(), "Standup");
        EXPECT_EQ(field->placeholderText(), "Title");
        EXPECT_EQ(field->size(), QSize(300, 24));
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->focusWidget() == field; }));
        field->setText(c.typed);
        EXPECT_FALSE(answer);
        QPointer<QDialog> gone(dialog);
        QTimer::singleShot(0, dialog, [&c, dialog] { c.act(*dialog); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, c.expected);
        EXPECT_TRUE(QTest::qWaitFor([&] { return gone.isNull(); }));
    }
}

} // namespace
