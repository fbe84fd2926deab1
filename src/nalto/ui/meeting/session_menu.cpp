#include "nalto/ui/meeting/session_menu.h"

#include "nalto/ui/kit/dialogs.h"
#include "nalto/ui/meeting/attachment_choice.h"
#include "nalto/ui/meeting/meeting_copy.h"
#include "nalto/sessions/orchestrator/retry_offer.h"
#include "nalto/store/meeting_session.h"
#include "nalto/store/transcript_segment.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

namespace nalto::ui {

namespace {

using Kind = MeetingPasses::PassStatus::Kind;

bool isGone(const std::shared_ptr<MeetingSession>& meeting)
{
    return !meeting || meeting->isDeleted() || !meeting->context();
}

int correctedTurns(const MeetingSession& meeting)
{
    int count = 0;
    for (const auto& turn : meeting.segments())
        count += turn->originalText().has_value() ? 1 : 0;
    return count;
}

} // namespace

SessionMenuItems::SessionMenuItems(SessionMenuContext context, std::shared_ptr<MeetingSession> meeting,
                                   bool showsShortcuts, std::function<void()> willOpenWindow)
    : m_context(std::move(context)), m_meeting(std::move(meeting)), m_showsShortcuts(showsShortcuts),
      m_willOpenWindow(std::move(willOpenWindow))
{
}

QString SessionMenuItems::userName() const
{
    return m_context.userName ? m_context.userName() : QString();
}

std::vector<SessionMenuItem> SessionMenuItems::items() const
{
    if (isGone(m_meeting))
        return {};
    const MeetingSession& m = *m_meeting;
    const SessionState state = m.state();
    const bool done = state == SessionState::done;
    const auto keys = [this](QKeyCombination combination) {
        return m_showsShortcuts ? QKeySequence(combination) : QKeySequence();
    };
    const auto item = [](Action action, const QString& title, bool shown, bool enabled, QKeySequence shortcut = {}) {
        SessionMenuItem i;
        i.action = action;
        i.title = title;
        i.shown = shown;
        i.enabled = enabled;
        i.shortcut = std::move(shortcut);
        return i;
    };
    const SessionMenuItem divider;

    bool summaryWaits = false;
    if (done) {
        const Kind status = m_context.passes.summaryStatus(m_meeting).kind;
        summaryWaits = status == Kind::queued || status == Kind::working;
    }

    std::vector<SessionMenuItem> list;
    list.push_back(item(Action::rename, QStringLiteral("Rename…"), true, true));
    list.push_back(item(Action::attachFile, QStringLiteral("Attach File…"), true, true, keys(Qt::CTRL | Qt::SHIFT | Qt::Key_A)));
    list.push_back(divider);
    list.push_back(item(Action::copySummary, QStringLiteral("Copy Summary"), true, canCopySummary(m),
                        keys(Qt::CTRL | Qt::ALT | Qt::Key_C)));
    list.push_back(item(Action::copyTranscript, QStringLiteral("Copy Transcript"), true, done,
                        keys(Qt::CTRL | Qt::SHIFT | Qt::Key_C)));
    SessionMenuItem link = item(Action::copyLink, QStringLiteral("Copy Link"), true, true);
    link.help = QStringLiteral("Copy a nalto:// link that opens this meeting from other apps");
    list.push_back(link);
    list.push_back(item(Action::exportTranscript, QStringLiteral("Export Transcript…"), true, done,
                        keys(Qt::CTRL | Qt::SHIFT | Qt::Key_E)));
    list.push_back(divider);
    list.push_back(item(Action::history, QStringLiteral("History…"), true, !m.revisions().empty()));
    list.push_back(item(Action::restoreOriginal, QStringLiteral("Restore Original Transcript…"), true,
                        correctedTurns(m) > 0));
    list.push_back(divider);
    // Only a failed meeting shows Retry: the look into its folder is for it alone.
    const RetryOffer retry = state == SessionState::failed ? retryOffer(m) : RetryOffer{};
    SessionMenuItem again = item(Action::retry, QStringLiteral("Retry"), state == SessionState::failed, retry.available);
    again.help = retry.help;
    list.push_back(again);
    list.push_back(item(Action::reprocess, QStringLiteral("Reprocess…"), m.hasAudio(), done));
    list.push_back(item(Action::summarize,
                        m.summaryMarkdown() ? QStringLiteral("Regenerate Summary…") : QStringLiteral("Summarize"),
                        m_context.passes.summariesEnabled(), done && !summaryWaits));
    list.push_back(divider);
    SessionMenuItem remove = item(Action::remove, QStringLiteral("Delete…"), true, state != SessionState::recording);
    remove.destructive = true;
    list.push_back(remove);
    return list;
}

void SessionMenuItems::trigger(Action action) const
{
    for (const SessionMenuItem& i : items())
        if (i.action == action) {
            if (i.shown && i.enabled)
                run(action);
            return;
        }
}

QList<QAction*> SessionMenuItems::fill(QMenu& menu) const
{
    QList<QAction*> added;
    menu.setToolTipsVisible(true);
    for (const SessionMenuItem& i : items()) {
        if (i.isDivider()) {
            added << menu.addSeparator();
            continue;
        }
        if (!i.shown)
            continue;
        QAction* action = menu.addAction(i.title);
        action->setEnabled(i.enabled);
        action->setShortcut(i.shortcut);
        if (!i.help.isEmpty())
            action->setToolTip(i.help);
        if (i.destructive)
            action->setProperty("destructive", true);
        QObject::connect(action, &QAction::triggered, action, [self = *this, which = i.action] { self.trigger(which); });
        added << action;
    }
    return added;
}

void SessionMenuItems::run(Action action) const
{
    const std::shared_ptr<MeetingSession> meeting = m_meeting;
    MeetingEdits& edits = m_context.edits;
    ui::DashboardState& state = m_context.dashboard;
    ui::Dialogs& dialogs = m_context.dialogs;
    const QPointer<MeetingEdits> editing(&edits);
    const QPointer<MeetingPasses> passes(&m_context.passes);
    switch (action) {
    case Action::rename:
        ui::promptRenameMeeting(dialogs, meeting->title(), [meeting, editing](std::optional<QString> title) {
            if (title && editing)
                editing->renameSession(meeting, *title);
        });
        return;
    case Action::attachFile: {
        if (m_willOpenWindow)
            m_willOpenWindow();
        const std::optional<ui::Destination>& selection = state.navigation().selection();
        if (!selection || !selection->isMeeting(meeting->id()))
            state.show(meeting.get(), m_context.openWindow);
        chooseFiles(dialogs, [meeting, editing](AttachmentSources files) {
            if (!files.empty() && editing && !isGone(meeting))
                editing->attachFiles(files, meeting);
        });
        return;
    }
    case Action::copySummary:
        copySummary(*meeting, userName(), state);
        return;
    case Action::copyTranscript:
        copyTranscript(*meeting, userName(), state);
        return;
    case Action::copyLink:
        copyLink(*meeting, state);
        return;
    case Action::exportTranscript:
        exportMarkdown(meeting, userName(), dialogs);
        return;
    case Action::history:
        if (m_willOpenWindow)
            m_willOpenWindow();
        state.showHistory(*meeting);
        // Opens the window and brings the app forward, the selection as it now is.
        state.show(nullptr, m_context.openWindow);
        return;
    case Action::restoreOriginal:
        ui::confirmRestoreOriginalTranscript(dialogs, meeting->title(), correctedTurns(*meeting),
                                                    [meeting, editing](bool yes) {
                                                        if (yes && editing)
                                                            editing->restoreAllTurns(meeting);
                                                    });
        return;
    case Action::retry:
        edits.retranscribe(meeting);
        return;
    case Action::reprocess:
        confirmAndReprocess(meeting, std::nullopt, edits, m_context.passes.summariesEnabled(), dialogs);
        return;
    case Action::summarize:
        ui::confirmSummaryRegeneration(dialogs, *meeting, [meeting, passes](bool yes) {
            if (yes && passes)
                passes->enqueueSummary(meeting, true);
        });
        return;
    case Action::remove:
        confirmAndDelete(meeting, edits, state, dialogs);
        return;
    case Action::divider:
        return;
    }
}

} // namespace nalto::ui
