#pragma once
// The four places that offer a meeting's actions, over one real store file and the real coordinator:
// the dashboard window (its Meeting menu, the sidebar's rows, the page's "More" menu) and the tray
// panel's recent meetings. A done meeting "sync" with a summary and a corrected line, a failed one
// "broken"; the panel lists both. What the window is asked to open, and whether the panel still showed
// then, is recorded.

#include "nalto/ui/kit/dialogs.h"
#include "nalto/ui/meeting/page/meeting_header.h"
#include "nalto/ui/meeting/page/meeting_page.h"
#include "nalto/ui/meeting/session_menu.h"
#include "nalto/ui/dashboard/meeting_list_view.h"
#include "nalto/ui/tray/menu_bar_view.h"
#include "nalto/ui/tray/recent_sessions_view.h"
#include "nalto/sessions/orchestrator/session_orchestrator.h"
#include "nalto/store/meeting_session.h"
#include "nalto/store/transcript_revision.h"
#include "nalto/store/transcript_segment.h"

#include "../dashboard/dashboard_window_fixture.h"
#include "meeting_tracks.h"

#include <QAction>
#include <QJsonArray>
#include <QJsonObject>
#include <QMenu>
#include "../meeting/meeting_parts.h"

// Every question is answered no and recorded.
class RecordingDialogs : public nalto::ui::Dialogs {
public:
    void confirm(const nalto::ui::DialogText& text, std::function<void(bool)> answer) override
    {
        asked << text.message;
        answer(false);
    }
    void prompt(const nalto::ui::PromptText& text, std::function<void(std::optional<QString>)> answer) override
    {
        asked << text.dialog.message;
        answer(std::nullopt);
    }
    QStringList asked;
};

// A menu's entries as shown: "—" for a divider, "[off]" after a disabled item, the shortcut after a tab.
inline QStringList menuEntries(const QList<QAction*>& actions)
{
    QStringList out;
    for (const QAction* a : actions) {
        if (a->isSeparator()) {
            out << QStringLiteral("—");
            continue;
        }
        QString entry = a->text();
        if (!a->isEnabled())
            entry += QStringLiteral(" [off]");
        if (!a->shortcut().isEmpty())
            entry += u'\t' + a->shortcut().toString(QKeySequence::PortableText);
        out << entry;
    }
    return out;
}

class SessionMenuFixture : public DashboardWindowFixture {
protected:
    void SetUp() override
    {
        DashboardWindowFixture::SetUp();
        const QDateTime started = now.addDays(-1);
        const QJsonArray turns{QJsonObject{{"start", 0}, {"end", 4}, {"track", "remote"}, {"speaker", "Speaker 1"},
                                           {"text", "The road map goes out on Friday"}},
                               QJsonObject{{"start", 6}, {"end", 9}, {"track", "mic"}, {"speaker", ""},
                                           {"text", "Good, I'll send it."}}};
        const QJsonObject sync{{"key", "sync"},
                               {"title", "Weekly product sync"},
                               {"platform", "meet"},
                               {"start", started.toString(Qt::ISODate)},
                               {"seconds", 3600},
                               {"turns", turns},
                               {"summary", QJsonObject{{"text", "## Overview\nThe road map goes out Friday."},
                                                       {"model", "m"}}}};
        const QJsonObject broken{{"key", "broken"},
                                 {"title", "Budget review"},
                                 {"state", "failed"},
                                 {"platform", "zoom"},
                                 {"start", now.addDays(-2).toString(Qt::ISODate)},
                                 {"seconds", 1500}};
        library->add(QJsonObject{{"meetings", QJsonArray{sync, broken}}});
        // One corrected line with its revision: History and Restore are enabled.
        auto meeting = library->meeting(id("sync"));
        auto turn = meeting->sortedSegments().front();
        turn->setOriginalText(turn->text());
        turn->setText(QStringLiteral("The road map goes out on Friday morning"));
        turn->setEditedAt(now.addSecs(-3600));
        auto revision = std::make_shared<TranscriptRevision>(now.addSecs(-3600), TranscriptRevision::Kind::text, 0.0,
                                                             std::nullopt, turn->originalText(), turn->text(),
                                                             RevisionAuthor::user());
        revision->setSession(meeting);
        library->store().context().insert(revision);
        ASSERT_TRUE(library->store().save().ok());
        // The failed meeting's audio is there: Retry has something to work on.
        testsupport::placeTrack(id("broken"));

        SessionOrchestrator::Services services;
        services.key = KeySource::keyring();
        services.store = &library->store();
        services.defaults = &defaults;
        services.calendar = service.get();
        coordinator = std::make_unique<SessionOrchestrator>(std::move(services));
        coordinator->setSummariesEnabled(true);
    }

    void TearDown() override
    {
        panel.reset();
        window.reset();
        menuContext.reset();
        coordinator.reset();
    }

    void makeWindow(bool shown = true)
    {
        window.reset();
        nalto::ui::DashboardWindow::Environment environment = windowEnvironment();
        environment.isSignedIn = [] { return true; };
        environment.openWindow = [this](const QString& which) { opened << which; };
        nalto::ui::DashboardWindow::Pages pages = windowPages();
        pages.parts.emplace(testsupport::meetingParts(*coordinator));
        pages.dialogs = &dialogs;
        window = std::make_unique<nalto::ui::DashboardWindow>(std::move(environment), std::move(pages));
        if (shown)
            showAt(*window);
    }

    // The panel listing the stored meetings, its "…" menus over the coordinator.
    nalto::ui::MenuBarView& makePanel()
    {
        controls.recent = {library->meeting(id("sync")), library->meeting(id("broken"))};
        menuContext = std::make_unique<nalto::ui::SessionMenuContext>(nalto::ui::SessionMenuContext{
            coordinator->edits(), coordinator->work().passes(), dashboard, dialogs,
            [this](const QString& which) {
                opened << which;
                panelShownAtOpen = panel && panel->isVisible();
            },
            [] { return QStringLiteral("Mia"); }});
        nalto::ui::PanelEnvironment environment{controls, dashboard, defaults, clock, {}, {}, {}, {}, {}, {},
                                                     {}, {}, {}, [] { return QStringLiteral("Mia"); }};
        environment.sessionMenu = menuContext.get();
        panel = std::make_unique<nalto::ui::MenuBarView>(std::move(environment));
        panel->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
        return *panel;
    }

    nalto::ui::SessionRow* row(const char* key) const
    {
        for (nalto::ui::SessionRow* r : panel->recentView()->rows())
            if (r->meeting()->id() == id(key))
                return r;
        return nullptr;
    }

    nalto::ui::MeetingPage* page() const { return window->meetingPage(); }

    RecordingDialogs dialogs;
    std::unique_ptr<SessionOrchestrator> coordinator;
    std::unique_ptr<nalto::ui::SessionMenuContext> menuContext;
    std::unique_ptr<nalto::ui::DashboardWindow> window;
    std::unique_ptr<nalto::ui::MenuBarView> panel;
    QStringList opened;
    bool panelShownAtOpen = false;
};
