#pragma once
// The questions the app asks before a destructive or costly step, and the rename prompt. Each question
// is a pure text builder (what the alert says, its buttons, which one Return and Escape press) plus one
// call on the app's `Dialogs`, which shows it application-modal and answers later through a callback:
// true for the first button, false for any other way out. Nothing here changes a meeting; the caller
// acts on the answer. Main thread.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include <unicode/locid.h>

class MeetingSession;

namespace nalto::ui {

// One alert: its texts and buttons in order. Return presses `defaultButton`, Escape `escapeButton`.
struct DialogText {
    QString message;
    QString informative;
    QStringList buttons;
    bool destructive = false; // the first button deletes something for good
    int defaultButton = 0;
    int escapeButton = 1;

    bool operator==(const DialogText&) const = default;
};

// The rename prompt's alert with its one-line field.
struct PromptText {
    DialogText dialog;
    QString text;        // the field's text when it opens
    QString placeholder; // shown while the field is empty

    bool operator==(const PromptText&) const = default;
};

// The file a save asks for: what it proposes and which files it lists.
struct SaveRequest {
    QString title;
    QString fileName;   // proposed in the folder the dialog opens in
    QString nameFilter; // "ZIP archives (*.zip)"
    bool operator==(const SaveRequest&) const = default;
};

// The files an open question lets the user pick: several files, never folders.
struct OpenRequest {
    QString title;       // the dialog's title line, which also says what may be chosen
    QString acceptLabel; // the button that takes the choice
    QStringList nameFilters; // "Attachments (*.png *.pdf …)", "All files (*)"
    bool operator==(const OpenRequest&) const = default;
};

// Where the questions are shown: the app's message boxes, or a test's stand-in.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Shows the alert; `answer` is called once, true when the first button was chosen.
    virtual void confirm(const DialogText& text, std::function<void(bool)> answer) = 0;
    // Shows the prompt; `answer` is called once with the field's text as it stands when the first
    // button was chosen, none for any other way out.
    virtual void prompt(const PromptText& text, std::function<void(std::optional<QString>)> answer) = 0;
    // Asks where to save a file; `answer` is called once with the path chosen, none when cancelled.
    // Without a dialog of its own a stand-in cancels.
    virtual void saveLocation(const SaveRequest& request, std::function<void(std::optional<QString>)> answer)
    {
        (void)request;
        answer(std::nullopt);
    }
    // Asks for existing files to open; `answer` is called once with the chosen paths in the dialog's
    // order, empty when cancelled. Without a dialog of its own a stand-in cancels.
    virtual void openFiles(const OpenRequest& request, std::function<void(QStringList)> answer)
    {
        (void)request;
        answer({});
    }
};

// The app's dialogs: message boxes (the rename prompt a small dialog with a 300 × 24 px field) that
// block input to the app's other windows while they show, opened after the app comes to the front,
// never in a nested event loop.
class MessageBoxDialogs final : public Dialogs {
public:
    void confirm(const DialogText& text, std::function<void(bool)> answer) override;
    void prompt(const PromptText& text, std::function<void(std::optional<QString>)> answer) override;
    // A file dialog that lets the user make folders and asks before replacing a file.
    void saveLocation(const SaveRequest& request, std::function<void(std::optional<QString>)> answer) override;
    // A file dialog for one or more existing files.
    void openFiles(const OpenRequest& request, std::function<void(QStringList)> answer) override;
};

// What a meeting's deletion question names.
struct MeetingDeletion {
    QString title;
    QDateTime startedAt;
    std::optional<double> duration; // seconds; none while unknown
    int attachments = 0;
};

// What the question before removing the summary model names.
struct SummaryModelRemoval {
    QString label;
    QString downloadSize;
    bool turnsSummariesOff = false;
    std::optional<QString> waitsFor; // the label of the model new summaries will wait for
};

// What the question before transcribing a meeting again names.
struct Reprocess {
    QString title;
    bool hasCorrections = false;
    bool hasSpeakerNames = false;
    bool rewritesEditedSummary = false;
};

// The texts, one builder per question.
DialogText attachmentRemovalText(const QString& fileName);
DialogText meetingDeletionText(const MeetingDeletion& meeting, const icu::Locale& locale = icu::Locale::getDefault());
DialogText summaryModelDownloadText(const QString& label, const QString& downloadSize);
DialogText summaryModelRemovalText(const SummaryModelRemoval& removal);
DialogText reprocessText(const Reprocess& reprocess);
DialogText summaryRegenerationText();
DialogText readFilesAgainText();
// The name is shown as one clean line: an app names itself, so it may carry line breaks, direction
// overrides or a whole paragraph. "Don't Allow" is what Return and Escape press: a stray Return must
// not let an app read every meeting.
DialogText mcpClientAccessText(const QString& appName, const QString& appPath);
DialogText restoreOriginalTranscriptText(const QString& title, int correctedLines);
PromptText renameMeetingText(const QString& currentTitle);
// The title a rename prompt's field gives: trimmed of white space and line breaks, none when blank.
std::optional<QString> renamedTitle(const QString& fieldText);

// The questions. Regenerating a summary, or reading the files again, over notes nobody edited asks
// nothing and answers true at once.
void confirmAttachmentRemoval(Dialogs& dialogs, const QString& fileName, std::function<void(bool)> answer);
void confirmMeetingDeletion(Dialogs& dialogs, const MeetingDeletion& meeting, std::function<void(bool)> answer);
void confirmSummaryModelDownload(Dialogs& dialogs, const QString& label, const QString& downloadSize,
                                 std::function<void(bool)> answer);
void confirmSummaryModelRemoval(Dialogs& dialogs, const SummaryModelRemoval& removal, std::function<void(bool)> answer);
void confirmReprocess(Dialogs& dialogs, const Reprocess& reprocess, std::function<void(bool)> answer);
void confirmSummaryRegeneration(Dialogs& dialogs, const MeetingSession& meeting, std::function<void(bool)> answer);
void confirmReadFilesAgain(Dialogs& dialogs, const MeetingSession& meeting, std::function<void(bool)> answer);
void confirmMCPClientAccess(Dialogs& dialogs, const QString& appName, const QString& appPath,
                            std::function<void(bool)> answer);
void confirmRestoreOriginalTranscript(Dialogs& dialogs, const QString& title, int correctedLines,
                                      std::function<void(bool)> answer);
void promptRenameMeeting(Dialogs& dialogs, const QString& currentTitle,
                         std::function<void(std::optional<QString>)> answer);

} // namespace nalto::ui
