#include "nalto/detail/meeting_copy.h"

#include "nalto/dashboard/dashboard_state.h"
#include "nalto/dashboard/dialogs.h"
#include "nalto/search/meeting_links.h"
#include "nalto/store/meeting_attachment.h"
#include "nalto/store/meeting_session.h"

#include <QClipboard>
#include <QGuiApplication>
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
