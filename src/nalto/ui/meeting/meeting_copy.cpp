#include "nalto/ui/meeting/meeting_copy.h"

#include "base/log.h"
#include "nalto/ui/state/dashboard_state.h"
#include "nalto/ui/kit/dialogs.h"
#include "nalto/search/meeting_links.h"
#include "nalto/sessions/orchestrator/meeting_edits.h"
#include "nalto/store/markdown_exporter.h"
#include "nalto/store/meeting_session.h"
#include "nalto/store/meeting_snapshot.h"
#include "nalto/store/session_store.h"
#include "nalto/store/user_display_name.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QSaveFile>
#include <QStringList>
#include <QTimeZone>

namespace nalto::ui {

namespace {

// One plain-text item replaces whatever the clipboard held.
void putOnClipboard(const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
}

// The reason a write failed as a sentence of its own.
QString writeFailure(const QString& path, const QString& reason)
{
    QString sentence = QStringLiteral("\u201C") + path + QStringLiteral("\u201D couldn't be written: ") + reason;
    if (!sentence.endsWith(u'.'))
        sentence += u'.';
    return sentence;
}

} // namespace

bool canCopySummary(const MeetingSession& meeting)
{
    if (meeting.summaryMarkdown())
        return true;
    const std::optional<QString> onScreen = meeting.onScreenMarkdown();
    return onScreen && !onScreen->isEmpty();
}

std::optional<QString> onScreenSection(const MeetingSession& meeting, const QString& userName)
{
    const std::optional<QString> text = meeting.onScreenWithNames(userDisplayName(userName));
    if (!text)
        return std::nullopt;
    const QString trimmed = trimmingWhitespaceAndNewlines(*text);
    if (trimmed.isEmpty())
        return std::nullopt;
    return QStringLiteral("## On screen\n") + trimmed;
}

std::optional<QString> summaryMarkdown(const MeetingSession& meeting, const QString& userName)
{
    QStringList parts;
    if (const std::optional<QString> summary = meeting.summaryWithNames(userDisplayName(userName)))
        parts << trimmingWhitespaceAndNewlines(*summary);
    if (const std::optional<QString> onScreen = onScreenSection(meeting, userName))
        parts << *onScreen;
    if (parts.isEmpty())
        return std::nullopt;
    return QStringLiteral("# ") + meeting.title() + QStringLiteral("\n\n") + parts.join(QStringLiteral("\n\n")) + u'\n';
}

void copySummary(const MeetingSession& meeting, const QString& userName, ui::DashboardState& toast)
{
    const std::optional<QString> text = summaryMarkdown(meeting, userName);
    if (!text)
        return;
    putOnClipboard(*text);
    toast.showCopied(QStringLiteral("Summary"));
}

void copyOnScreen(const MeetingSession& meeting, const QString& userName, ui::DashboardState& toast)
{
    const std::optional<QString> text = onScreenSection(meeting, userName);
    if (!text)
        return;
    putOnClipboard(*text + u'\n');
    toast.showCopied(QStringLiteral("On screen"));
}

QString transcriptMarkdown(const MeetingSession& meeting, const QString& userName)
{
    const std::vector<MergedSegment> turns = SessionReads::speakerList(meeting);
    const QList<MergedSegment> named =
        MeetingSnapshot::displaySpeakers(QList<MergedSegment>(turns.begin(), turns.end()), userName, false);
    return MarkdownExporter::markdown(SessionReads::markdownMetadata(meeting), named, userName, false,
                                      QTimeZone::systemTimeZone());
}

void copyTranscript(const MeetingSession& meeting, const QString& userName, ui::DashboardState& toast)
{
    putOnClipboard(transcriptMarkdown(meeting, userName));
    toast.showCopied(QStringLiteral("Transcript"));
}

void copyLink(const MeetingSession& meeting, ui::DashboardState& toast)
{
    putOnClipboard(meetingLink(meeting.id()));
    toast.showCopied(QStringLiteral("Link"));
}

void exportMarkdown(const std::shared_ptr<MeetingSession>& meeting, const QString& userName,
                    ui::Dialogs& dialogs, std::function<void(std::optional<QString>)> done)
{
    const auto finish = [done](std::optional<QString> path) {
        if (done)
            done(std::move(path));
    };
    if (!meeting)
        return finish(std::nullopt);
    const ui::SaveRequest question{
        QStringLiteral("Export Transcript"),
        MarkdownExporter::fileName(meeting->title(), meeting->startedAt(), QTimeZone::systemTimeZone()),
        QStringLiteral("Markdown (*.md)")};
    ui::Dialogs* asking = &dialogs;
    dialogs.saveLocation(question, [meeting, userName, asking, finish](std::optional<QString> path) {
        if (!path || path->isEmpty())
            return finish(std::nullopt);
        // Built now, after the question: the meeting may have changed while it was open.
        const QByteArray bytes = transcriptMarkdown(*meeting, userName).toUtf8();
        QSaveFile file(*path);
        // Unbuffered, so a failed write is seen before the commit moves a cut file into place.
        if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && file.write(bytes) == bytes.size() &&
            file.commit())
            return finish(path);
        const QString reason = writeFailure(*path, file.errorString());
        qCCritical(Log::storage(), "Export failed: %s", qUtf8Printable(reason));
        ui::DialogText warning;
        warning.message = QStringLiteral("The transcript couldn't be exported.");
        warning.informative = reason;
        warning.buttons = {QStringLiteral("OK")};
        warning.escapeButton = 0;
        asking->confirm(warning, [finish](bool) { finish(std::nullopt); });
    });
}

CopyContent copyCommandContent(const MeetingSession& meeting, const QString& userName)
{
    if (const std::optional<QString> text = summaryMarkdown(meeting, userName))
        return {*text, QStringLiteral("Summary")};
    return {meetingLink(meeting.id()), QStringLiteral("Link")};
}

void confirmAndReprocess(const std::shared_ptr<MeetingSession>& meeting, std::optional<TranscriptionLocale> language,
                         MeetingEdits& edits, bool summariesEnabled, ui::Dialogs& dialogs)
{
    if (!meeting)
        return;
    ui::Reprocess question;
    question.title = meeting->title();
    question.hasCorrections = meeting->hasEditedSegments();
    question.hasSpeakerNames = !meeting->speakerNames().isEmpty();
    question.rewritesEditedSummary = meeting->summaryEditedAt().has_value() && summariesEnabled;
    ui::confirmReprocess(dialogs, question,
                                [meeting, language, edits = QPointer<MeetingEdits>(&edits)](bool yes) {
                                    if (!yes || !edits)
                                        return;
                                    if (language)
                                        edits->changeLanguage(meeting, *language);
                                    else
                                        edits->reprocess(meeting);
                                });
}

void confirmAndDelete(const std::shared_ptr<MeetingSession>& meeting, MeetingEdits& edits,
                      ui::DashboardState& dashboard, ui::Dialogs& dialogs)
{
    if (!meeting)
        return;
    const ui::MeetingDeletion question{meeting->title(), meeting->startedAt(), meeting->duration(),
                                              int(meeting->attachments().size())};
    ui::confirmMeetingDeletion(
        dialogs, question,
        [meeting, edits = QPointer<MeetingEdits>(&edits),
         state = QPointer<ui::DashboardState>(&dashboard)](bool yes) {
            if (!yes)
                return;
            const QUuid id = meeting->id();
            if (state) {
                // Through the setter, so the step is recorded as for any selection change.
                if (state->navigation().selection() && state->navigation().selection()->isMeeting(id))
                    state->navigation().setSelection(std::nullopt);
                state->navigation().forget(id);
            }
            if (edits)
                edits->deleteSession(meeting);
        });
}

} // namespace nalto::ui
