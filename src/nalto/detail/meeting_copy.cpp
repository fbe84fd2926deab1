#include "nalto/detail/meeting_copy.h"

#include "nalto/dashboard/dashboard_state.h"
#include "nalto/dashboard/dialogs.h"
#include "nalto/search/meeting_links.h"
#include "nalto/sessions/orchestrator/session_orchestrator.h"
#include "nalto/store/markdown_exporter.h"
#include "nalto/store/meeting_snapshot.h"
#include "nalto/store/session_store.h"
#include "nalto/store/meeting_attachment.h"
#include "nalto/store/meeting_session.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QSaveFile>
#include <QTimeZone>
#include <QStringList>

namespace nalto::detail {

namespace {

bool present(const std::optional<QString>& text)
{
    return text && !text->trimmed().isEmpty();
}

} // namespace

bool canCopySummary(const MeetingSession& meeting)
{
    return meeting.summaryMarkdown().has_value() || present(meeting.onScreenMarkdown());
}

std::optional<QString> summaryMarkdown(const MeetingSession& meeting, const QString& userName)
{
    const std::optional<QString> summary = meeting.summaryWithNames(userName);
    const std::optional<QString> onScreen = meeting.onScreenWithNames(userName);
    if (!present(summary) && !present(onScreen))
        return std::nullopt;
    QStringList parts{QStringLiteral("# ") + meeting.title()};
    if (present(summary))
        parts << summary->trimmed();
    if (present(onScreen))
        parts << onScreen->trimmed();
    return parts.join(QStringLiteral("\n\n")) + u'\n';
}

void copySummary(const MeetingSession& meeting, const QString& userName, dashboard::DashboardState& toast)
{
    const std::optional<QString> text = summaryMarkdown(meeting, userName);
    if (!text)
        return;
    QGuiApplication::clipboard()->setText(*text);
    toast.showCopied(QStringLiteral("Summary"));
}

std::optional<QString> transcriptMarkdown(const std::shared_ptr<MeetingSession>& meeting, SessionStore& store,
                                          const QString& userName)
{
    if (!meeting)
        return std::nullopt;
    const std::optional<MeetingSnapshot> snapshot = MeetingSnapshot::make(meeting, store, true, false);
    if (!snapshot)
        return std::nullopt;
    return MarkdownExporter::markdown(snapshot->markdownMetadata(MeetingSnapshot::FileReferences::none),
                                      snapshot->markdownSegments(userName), userName, true,
                                      QTimeZone::systemTimeZone());
}

void copyTranscript(const std::shared_ptr<MeetingSession>& meeting, SessionStore& store, const QString& userName,
                    dashboard::DashboardState& toast)
{
    const std::optional<QString> text = transcriptMarkdown(meeting, store, userName);
    if (!text)
        return;
    QGuiApplication::clipboard()->setText(*text);
    toast.showCopied(QStringLiteral("Transcript"));
}

void copyLink(const MeetingSession& meeting, dashboard::DashboardState& toast)
{
    QGuiApplication::clipboard()->setText(search::meetingLink(meeting.id()));
    toast.showCopied(QStringLiteral("Link"));
}

void exportMarkdown(const std::shared_ptr<MeetingSession>& meeting, SessionStore& store, const QString& userName,
                    dashboard::Dialogs& dialogs, std::function<void(std::optional<QString>)> done)
{
    const auto finish = [done](std::optional<QString> path) {
        if (done)
            done(std::move(path));
    };
    std::optional<QString> text = transcriptMarkdown(meeting, store, userName);
    if (!text)
        return finish(std::nullopt);
    const dashboard::SaveRequest question{
        QStringLiteral("Export Transcript"),
        MarkdownExporter::fileName(meeting->title(), meeting->startedAt(), QTimeZone::systemTimeZone()),
        QStringLiteral("Markdown (*.md)")};
    dialogs.saveLocation(question, [text = std::move(*text), finish](std::optional<QString> path) {
        if (!path)
            return finish(std::nullopt);
        QSaveFile file(*path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
            return finish(std::nullopt);
        finish(path);
    });
}

void confirmAndReprocess(const std::shared_ptr<MeetingSession>& meeting, TranscriptionLocale language,
                         SessionOrchestrator& orchestrator, dashboard::Dialogs& dialogs)
{
    if (!meeting)
        return;
    dashboard::Reprocess question;
    question.title = meeting->title();
    if (const std::optional<MeetingSnapshot> snapshot = MeetingSnapshot::make(meeting, orchestrator.store(), true, false))
        question.hasCorrections = snapshot->hasCorrections();
    question.hasSpeakerNames = !meeting->speakerNames().isEmpty();
    question.rewritesEditedSummary = meeting->summaryEditedAt().has_value() && orchestrator.summariesEnabled();
    dashboard::confirmReprocess(dialogs, question,
                                [meeting, language, orchestrator = QPointer<SessionOrchestrator>(&orchestrator)](bool yes) {
                                    if (yes && orchestrator)
                                        orchestrator->changeLanguage(meeting, language);
                                });
}

CopyPayload copyPayload(const MeetingSession& meeting, const QString& userName)
{
    if (meeting.summaryMarkdown())
        if (const std::optional<QString> text = summaryMarkdown(meeting, userName))
            return {*text, QStringLiteral("Summary")};
    return {search::meetingLink(meeting.id()), QStringLiteral("Link")};
}

void deleteMeetingWithConfirmation(const std::shared_ptr<MeetingSession>& meeting, dashboard::Dialogs& dialogs,
                                   dashboard::DashboardState& dashboard,
                                   std::function<void(const std::shared_ptr<MeetingSession>&)> remove)
{
    const dashboard::MeetingDeletion question{meeting->title(), meeting->startedAt(), meeting->duration(),
                                              int(meeting->attachments().size())};
    dashboard::confirmMeetingDeletion(dialogs, question, [meeting, &dashboard, remove = std::move(remove)](bool yes) {
        if (!yes)
            return;
        const QUuid id = meeting->id();
        if (dashboard.selection() && dashboard.selection()->isSession(id))
            dashboard.setSelection(dashboard::Destination::today());
        dashboard.forget(id);
        remove(meeting);
    });
}

} // namespace nalto::detail
