#include "nalto/ui/kit/dialogs.h"

#include "brisko/core/text_sanitizer.h"
#include "nalto/ui/kit/app_activation.h"
#include "nalto/model/time_format.h"
#include "nalto/store/meeting_session.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace nalto::ui {

namespace {

QString quotedStraight(const QString& title)
{
    return u'"' + title + u'"';
}

QString quotedCurly(const QString& text)
{
    return u'\u201C' + text + u'\u201D';
}

QDialogButtonBox::ButtonRole roleOf(const DialogText& text, int index)
{
    if (index == 0)
        return text.destructive ? QDialogButtonBox::DestructiveRole : QDialogButtonBox::AcceptRole;
    return QDialogButtonBox::RejectRole;
}

} // namespace

// ---- Texts ----------------------------------------------------------------------------------------

DialogText attachmentRemovalText(const QString& fileName)
{
    return {QStringLiteral("Remove ") + quotedCurly(fileName) + QStringLiteral(" from this meeting?"),
            QStringLiteral("Nalto deletes its copy, which cannot be recovered. The original file, wherever you "
                           "attached it from, isn't touched."),
            {QStringLiteral("Remove"), QStringLiteral("Cancel")},
            true};
}

DialogText meetingDeletionText(const MeetingDeletion& meeting, const icu::Locale& locale)
{
    QString goes;
    if (meeting.attachments <= 0)
        goes = QStringLiteral("The transcript and the audio are");
    else if (meeting.attachments == 1)
        goes = QStringLiteral("The transcript, the audio and the attached file are");
    else
        goes = QStringLiteral("The transcript, the audio and %1 attached files are").arg(meeting.attachments);
    const QString length = meeting.duration ? formatDuration(*meeting.duration) : QStringLiteral("this");
    return {QStringLiteral("Permanently delete ") + quotedStraight(meeting.title) + u'?',
            QStringLiteral("Started ") + formatAbbreviatedDateTime(meeting.startedAt, locale) + QStringLiteral(". ") +
                goes + QStringLiteral(" removed and cannot be recovered."),
            {QStringLiteral("Delete ") + length + QStringLiteral(" meeting"), QStringLiteral("Cancel")},
            true};
}

DialogText summaryModelDownloadText(const QString& label, const QString& downloadSize)
{
    return {QStringLiteral("Download the summary model?"),
            QStringLiteral("Nalto downloads the ") + label + QStringLiteral(" model (") + downloadSize +
                QStringLiteral(") once from Hugging Face and runs it on this computer. Meetings never leave the "
                               "computer for this; the download is the only network use."),
            {QStringLiteral("Download ") + downloadSize, QStringLiteral("Cancel")}};
}

DialogText summaryModelRemovalText(const SummaryModelRemoval& removal)
{
    const QString frees = QStringLiteral("Frees ") + removal.downloadSize;
    QString informative;
    if (removal.turnsSummariesOff)
        informative = frees + QStringLiteral(" and turns summaries off. Summaries already written stay; turning "
                                             "summaries on again downloads the model again.");
    else if (!removal.waitsFor)
        informative = frees + QStringLiteral(". Summaries already written stay.");
    else
        informative = frees + QStringLiteral(". Summaries already written stay; new ones wait until the ") +
                      *removal.waitsFor + QStringLiteral(" model is downloaded.");
    return {QStringLiteral("Remove the ") + removal.label + QStringLiteral(" model?"), informative,
            {QStringLiteral("Remove"), QStringLiteral("Cancel")}};
}

DialogText reprocessText(const Reprocess& reprocess)
{
    QStringList sentences{QStringLiteral(
        "Transcription and speaker detection run again on the saved audio, with the current dictionary.")};
    if (reprocess.hasCorrections)
        sentences << QStringLiteral("Corrections to the text are replaced, though the history keeps them; words "
                                    "you added to the dictionary are applied again.");
    if (reprocess.hasSpeakerNames)
        sentences << QStringLiteral(
            "Speaker names are carried over by timing where the voices are detected the same way.");
    if (reprocess.rewritesEditedSummary)
        sentences << QStringLiteral(
            "The summary is written again, replacing your edits to it; the history keeps them.");
    return {QStringLiteral("Reprocess ") + quotedStraight(reprocess.title) + u'?', sentences.join(u' '),
            {QStringLiteral("Reprocess"), QStringLiteral("Cancel")}};
}

DialogText summaryRegenerationText()
{
    return {QStringLiteral("Regenerate the summary?"),
            QStringLiteral("The model writes it again from the transcript, replacing your edits to it. The history "
                           "keeps the edited version."),
            {QStringLiteral("Regenerate"), QStringLiteral("Cancel")}};
}

DialogText readFilesAgainText()
{
    return {QStringLiteral("Read the files again?"),
            QStringLiteral("The model writes On screen again from the files shown during the call, replacing the "
                           "edited version, yours or an AI app's. The history keeps it."),
            {QStringLiteral("Read Again"), QStringLiteral("Cancel")}};
}

DialogText mcpClientAccessText(const QString& appName, const QString& appPath)
{
    DialogText text{
        QStringLiteral("Allow ") + quotedCurly(brisko::TextSanitizer::clean(appName)) +
            QStringLiteral(" to read your meetings?"),
        brisko::TextSanitizer::clean(appPath, brisko::TextSanitizer::noLimit) +
            QStringLiteral(" connected to Nalto through its local MCP command. An allowed app can read finished "
                           "meetings, their transcripts, summaries and attachments, and use what you turned on in "
                           "Settings → MCP. Allow it only if you set up an AI app there. You can remove it in "
                           "Settings → MCP."),
        {QStringLiteral("Allow"), QStringLiteral("Don't Allow")}};
    text.defaultButton = 1;
    text.escapeButton = 1;
    return text;
}

DialogText restoreOriginalTranscriptText(const QString& title, int correctedLines)
{
    const QString goes = correctedLines == 1 ? QStringLiteral("1 corrected line goes")
                                             : QStringLiteral("%1 corrected lines go").arg(correctedLines);
    return {QStringLiteral("Restore the original transcript of ") + quotedStraight(title) + u'?',
            goes + QStringLiteral(" back to what was transcribed, whoever corrected them. Speaker names stay. The "
                                  "history keeps every change."),
            {QStringLiteral("Restore"), QStringLiteral("Cancel")}};
}

PromptText renameMeetingText(const QString& currentTitle)
{
    return {{QStringLiteral("Rename meeting"),
             QStringLiteral("The title heads the exported transcript. A calendar match later keeps your title."),
             {QStringLiteral("Rename"), QStringLiteral("Cancel")}},
            currentTitle,
            QStringLiteral("Title")};
}

std::optional<QString> renamedTitle(const QString& fieldText)
{
    const QString title = fieldText.trimmed();
    if (title.isEmpty())
        return std::nullopt;
    return title;
}

// ---- Questions ------------------------------------------------------------------------------------

void confirmAttachmentRemoval(Dialogs& dialogs, const QString& fileName, std::function<void(bool)> answer)
{
    dialogs.confirm(attachmentRemovalText(fileName), std::move(answer));
}

void confirmMeetingDeletion(Dialogs& dialogs, const MeetingDeletion& meeting, std::function<void(bool)> answer)
{
    dialogs.confirm(meetingDeletionText(meeting), std::move(answer));
}

void confirmSummaryModelDownload(Dialogs& dialogs, const QString& label, const QString& downloadSize,
                                 std::function<void(bool)> answer)
{
    dialogs.confirm(summaryModelDownloadText(label, downloadSize), std::move(answer));
}

void confirmSummaryModelRemoval(Dialogs& dialogs, const SummaryModelRemoval& removal, std::function<void(bool)> answer)
{
    dialogs.confirm(summaryModelRemovalText(removal), std::move(answer));
}

void confirmReprocess(Dialogs& dialogs, const Reprocess& reprocess, std::function<void(bool)> answer)
{
    dialogs.confirm(reprocessText(reprocess), std::move(answer));
}

void confirmSummaryRegeneration(Dialogs& dialogs, const MeetingSession& meeting, std::function<void(bool)> answer)
{
    if (!meeting.summaryEditedAt())
        return answer(true);
    dialogs.confirm(summaryRegenerationText(), std::move(answer));
}

void confirmReadFilesAgain(Dialogs& dialogs, const MeetingSession& meeting, std::function<void(bool)> answer)
{
    if (!meeting.onScreenEditedAt())
        return answer(true);
    dialogs.confirm(readFilesAgainText(), std::move(answer));
}

void confirmMCPClientAccess(Dialogs& dialogs, const QString& appName, const QString& appPath,
                            std::function<void(bool)> answer)
{
    dialogs.confirm(mcpClientAccessText(appName, appPath), std::move(answer));
}

void confirmRestoreOriginalTranscript(Dialogs& dialogs, const QString& title, int correctedLines,
                                      std::function<void(bool)> answer)
{
    dialogs.confirm(restoreOriginalTranscriptText(title, correctedLines), std::move(answer));
}

void promptRenameMeeting(Dialogs& dialogs, const QString& currentTitle,
                         std::function<void(std::optional<QString>)> answer)
{
    dialogs.prompt(renameMeetingText(currentTitle), [answer = std::move(answer)](std::optional<QString> text) {
        answer(text ? renamedTitle(*text) : std::nullopt);
    });
}

// ---- Message boxes --------------------------------------------------------------------------------

void MessageBoxDialogs::confirm(const DialogText& text, std::function<void(bool)> answer)
{
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Nalto"), text.message);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->setInformativeText(text.informative);
    box->setAccessibleName(text.message);
    box->setAccessibleDescription(text.informative);
    QList<QPushButton*> buttons;
    for (int i = 0; i < text.buttons.size(); ++i) {
        QPushButton* button = box->addButton(text.buttons[i], QMessageBox::ButtonRole(roleOf(text, i)));
        button->setAccessibleName(text.buttons[i]);
        buttons << button;
    }
    if (text.defaultButton >= 0 && text.defaultButton < buttons.size())
        box->setDefaultButton(buttons[text.defaultButton]);
    if (text.escapeButton >= 0 && text.escapeButton < buttons.size())
        box->setEscapeButton(buttons[text.escapeButton]);
    QPushButton* first = buttons.value(0);
    // finished() comes once however the box goes: a button, Escape, or the window closed.
    QObject::connect(box, &QMessageBox::finished, box, [box, first, answer = std::move(answer)](int) {
        answer(first && box->clickedButton() == first);
    });
    activateApplication();
    // show(), not open(): open() makes a dialog without a parent modal to no window at all.
    box->show();
    box->raise();
    box->activateWindow();
}

void MessageBoxDialogs::saveLocation(const SaveRequest& request, std::function<void(std::optional<QString>)> answer)
{
    auto* dialog = new QFileDialog(nullptr, request.title, QDir::homePath(), request.nameFilter);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDefaultSuffix(QFileInfo(request.fileName).suffix());
    dialog->selectFile(request.fileName);
    // finished() comes once however the dialog goes; the chosen file only with Save.
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, answer = std::move(answer)](int result) {
        const QStringList chosen = dialog->selectedFiles();
        if (result == QDialog::Accepted && !chosen.isEmpty() && !chosen.first().isEmpty())
            answer(chosen.first());
        else
            answer(std::nullopt);
    });
    activateApplication();
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void MessageBoxDialogs::openFiles(const OpenRequest& request, std::function<void(QStringList)> answer)
{
    auto* dialog = new QFileDialog(nullptr, request.title, QDir::homePath());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setNameFilters(request.nameFilters);
    if (!request.acceptLabel.isEmpty())
        dialog->setLabelText(QFileDialog::Accept, request.acceptLabel);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, answer = std::move(answer)](int result) {
        QStringList chosen;
        if (result == QDialog::Accepted)
            for (const QString& path : dialog->selectedFiles())
                if (!path.isEmpty())
                    chosen << path;
        answer(chosen);
    });
    activateApplication();
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void MessageBoxDialogs::prompt(const PromptText& text, std::function<void(std::optional<QString>)> answer)
{
    auto* dialog = new QDialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setWindowTitle(QStringLiteral("Nalto"));
    dialog->setAccessibleName(text.dialog.message);
    auto* layout = new QVBoxLayout(dialog);

    auto* message = new QLabel(text.dialog.message, dialog);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    message->setTextFormat(Qt::PlainText);
    auto* informative = new QLabel(text.dialog.informative, dialog);
    informative->setTextFormat(Qt::PlainText);
    informative->setWordWrap(true);
    auto* field = new QLineEdit(text.text, dialog);
    field->setFixedSize(300, 24);
    field->setPlaceholderText(text.placeholder);
    field->setAccessibleName(text.placeholder);
    field->selectAll();
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* first = nullptr;
    for (int i = 0; i < text.dialog.buttons.size(); ++i) {
        QPushButton* button = buttons->addButton(text.dialog.buttons[i], roleOf(text.dialog, i));
        button->setAccessibleName(text.dialog.buttons[i]);
        if (i == 0)
            first = button;
        if (i == text.dialog.defaultButton) {
            button->setDefault(true);
            button->setAutoDefault(true);
        } else {
            button->setAutoDefault(false);
        }
    }
    informative->setMinimumWidth(field->width());
    layout->addWidget(message);
    layout->addWidget(informative);
    layout->addWidget(field);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Escape and closing the window reject; only the first button accepts.
    QObject::connect(buttons, &QDialogButtonBox::clicked, dialog, [dialog, first](QAbstractButton* clicked) {
        if (clicked == first)
            dialog->accept();
        else
            dialog->reject();
    });
    QObject::connect(dialog, &QDialog::finished, dialog, [field, answer = std::move(answer)](int result) {
        answer(result == QDialog::Accepted ? std::optional<QString>(field->text()) : std::nullopt);
    });
    activateApplication();
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    field->setFocus(Qt::OtherFocusReason);
}

} // namespace nalto::ui
