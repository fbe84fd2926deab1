#pragma once
// The one list of actions on a single meeting, shown by every menu that acts on one: the window's
// Meeting menu (with keyboard shortcuts, for the meeting the window's page shows), each recent meeting
// of the tray panel, each meeting row of the sidebar and the meeting page's "More" menu. `items()` is
// the plain model (titles, which show, which are enabled, shortcuts, dividers), recomputed from the
// meeting, its passes and the settings each time; `fill()` puts it into a menu, and each entry checks
// its rule again when chosen. Every change goes to the edits (a summary request to the passes); navigation and the copied confirmation to
// the dashboard state; questions (and the choice of files to attach) to the dialogs. Main thread.

#include "nalto/ui/state/dashboard_state.h"
#include "nalto/sessions/orchestrator/meeting_edits.h"
#include "nalto/sessions/orchestrator/meeting_passes.h"

#include <QKeySequence>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class MeetingSession;
class QAction;
class QMenu;

namespace nalto::ui {
class Dialogs;
}

namespace nalto::ui {

// What the items reach beyond the meeting.
struct SessionMenuContext {
    MeetingEdits& edits;
    MeetingPasses& passes;
    ui::DashboardState& dashboard;
    ui::Dialogs& dialogs;
    // Opens the window "dashboard", bringing an open one forward.
    ui::OpenWindow openWindow;
    // The user's name as set (blank: "Me").
    std::function<QString()> userName;
};

struct SessionMenuItem {
    enum class Action {
        rename,
        attachFile,
        copySummary,
        copyTranscript,
        copyLink,
        exportTranscript,
        history,
        restoreOriginal,
        retry,
        reprocess,
        summarize,
        remove,
        divider,
    };
    Action action = Action::divider;
    QString title;
    bool shown = true;
    bool enabled = true;
    QKeySequence shortcut; // empty without one, and always without shortcuts
    QString help;          // the item's tooltip; empty without one
    bool destructive = false;

    bool isDivider() const { return action == Action::divider; }
    bool operator==(const SessionMenuItem&) const = default;
};

class SessionMenuItems {
public:
    using Action = SessionMenuItem::Action;

    // `willOpenWindow` runs first in the two items that bring the dashboard window forward.
    SessionMenuItems(SessionMenuContext context, std::shared_ptr<MeetingSession> meeting, bool showsShortcuts,
                     std::function<void()> willOpenWindow = {});

    // The twelve items in order with the dividers between their groups; items that do not show are
    // listed with `shown` false. Empty for a meeting deleted or held by no store context.
    std::vector<SessionMenuItem> items() const;
    // Runs the item as chosen now: nothing unless it shows and is enabled.
    void trigger(Action action) const;
    // Appends the items that show (and the dividers) to `menu`; answers the actions added.
    QList<QAction*> fill(QMenu& menu) const;

private:
    void run(Action action) const;
    QString userName() const;

    SessionMenuContext m_context;
    std::shared_ptr<MeetingSession> m_meeting;
    bool m_showsShortcuts = false;
    std::function<void()> m_willOpenWindow;
};

} // namespace nalto::ui
