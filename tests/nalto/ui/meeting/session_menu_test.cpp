// The actions on one meeting over a real store file and the real coordinator (its summary model
// scripted), offscreen: which items show and which are enabled for meetings in each state, the summary
// item while its summary waits and is written, and what the actions do: the summary queued without a
// question, a blank or cancelled rename, deleting the meeting shown or another, the window brought
// forward (after the panel closes) by History and Attach File, and shortcuts only where asked for.

#include "../state/manual_state_clock.h"
#include "../../sessions/orchestrator/orchestrator_fixture.h"
#include "nalto/ui/state/dashboard_state.h"
#include "nalto/ui/kit/dialogs.h"
#include "nalto/ui/meeting/session_menu.h"
#include "nalto/store/transcript_revision.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <gtest/gtest.h>

namespace {

using namespace orchestratortest;
using nalto::ui::SessionMenuContext;
using nalto::ui::SessionMenuItem;
using nalto::ui::SessionMenuItems;
using Action = SessionMenuItem::Action;
using nalto::ui::Destination;

// Questions answered as the test says; every question is recorded.
class ScriptedDialogs : public nalto::ui::Dialogs {
public:
    void confirm(const nalto::ui::DialogText& text, std::function<void(bool)> answer) override
    {
        asked << text.message;
        answer(yes);
    }
    void prompt(const nalto::ui::PromptText& text, std::function<void(std::optional<QString>)> answer) override
    {
        asked << text.dialog.message;
        answer(typed);
    }
    void openFiles(const nalto::ui::OpenRequest& request, std::function<void(QStringList)> answer) override
    {
        trace->push_back("choose " + request.acceptLabel.toStdString());
        answer(files);
    }
    explicit ScriptedDialogs(Trace trace) : trace(std::move(trace)) {}
    Trace trace;
    bool yes = true;
    std::optional<QString> typed;
    QStringList files;
    QStringList asked;
};

// The items as a menu shows them: hidden ones left out, "[off]" after a disabled one, "—" a divider.
QStringList shown(const std::vector<SessionMenuItem>& items)
{
    QStringList out;
    for (const SessionMenuItem& i : items) {
        if (i.isDivider())
            out << QStringLiteral("—");
        else if (i.shown)
            out << i.title + (i.enabled ? QString() : QStringLiteral(" [off]"));
    }
    return out;
}

class SessionMenuTest : public OrchestratorFixture {
protected:
    void SetUp() override
    {
        OrchestratorFixture::SetUp();
        make();
    }

    SessionMenuItems menu(const std::shared_ptr<MeetingSession>& meeting, bool shortcuts = false,
                          std::function<void()> willOpenWindow = {})
    {
        SessionMenuContext context{coordinator->edits(), coordinator->work().passes(), dashboard, dialogs,
                                   [this](const QString& id) { trace->push_back("open " + id.toStdString()); },
                                   [] { return QStringLiteral("Ana"); }};
        return SessionMenuItems(context, meeting, shortcuts, std::move(willOpenWindow));
    }

    // `audio`: whether the meeting's sealed track is in its folder (false: retention deleted it).
    std::shared_ptr<MeetingSession> meetingIn(const char* state, bool audio = true)
    {
        auto meeting = spokenMeeting();
        meeting->setStateRaw(QString::fromLatin1(state));
        if (audio)
            placeTrack(*meeting);
        else
            meeting->setAudioDeletedAt(at(700));
        save();
        return meeting;
    }

    static void placeTrack(const MeetingSession& meeting)
    {
        const QString folder = DataDirectory::sessionFolder(meeting.id(), DataDirectory::root());
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile track(folder + QStringLiteral("/remote.nlta"));
        ASSERT_TRUE(track.open(QIODevice::WriteOnly));
    }

    void addRevision(const std::shared_ptr<MeetingSession>& meeting)
    {
        auto turn = meeting->sortedSegments().front();
        turn->setOriginalText(turn->text());
        turn->setText(QStringLiteral("Corrected."));
        turn->setEditedAt(at(650));
        auto revision = std::make_shared<TranscriptRevision>(at(650), TranscriptRevision::Kind::text, turn->start(),
                                                             std::nullopt, turn->originalText(),
                                                             QStringLiteral("Corrected."), RevisionAuthor::user());
        revision->setSession(meeting);
        save();
    }

    platform::UserDefaults dashboardDefaults{testsupport::freshDir() + QStringLiteral("/Dashboard.conf")};
    ManualStateClock stateClock{at(0)};
    nalto::ui::DashboardState dashboard{
        {dashboardDefaults, stateClock, QStringLiteral("2.1.0"), {}, std::nullopt, std::nullopt}};
    ScriptedDialogs dialogs{trace};
};

TEST_F(SessionMenuTest, WhatShowsAndIsEnabledFollowsTheMeeting)
{
    const QString link = QStringLiteral("Copy Link");
    const struct {
        const char* name;
        std::function<std::shared_ptr<MeetingSession>()> meeting;
        bool summaries;
        QStringList items;
    } cases[] = {
        {"recording, with a revision",
         [this] {
             auto m = meetingIn("recording");
             addRevision(m);
             m->setEndedAt(std::nullopt);
             save();
             return m;
         },
         true,
         {"Rename…", "Attach File…", "—", "Copy Summary [off]", "Copy Transcript [off]", link,
          "Export Transcript… [off]", "—", "History…", "Restore Original Transcript…", "—", "Reprocess… [off]",
          "Summarize [off]", "—", "Delete… [off]"}},
        {"failed, its audio removed", [this] { return meetingIn("failed", false); }, true,
         {"Rename…", "Attach File…", "—", "Copy Summary [off]", "Copy Transcript [off]", link,
          "Export Transcript… [off]", "—", "History… [off]", "Restore Original Transcript… [off]", "—", "Retry [off]",
          "Summarize [off]", "—", "Delete…"}},
        {"failed, its audio files gone though retention left them",
         [this] {
             auto m = spokenMeeting();
             m->setStateRaw(QStringLiteral("failed"));
             save();
             return m;
         },
         true,
         {"Rename…", "Attach File…", "—", "Copy Summary [off]", "Copy Transcript [off]", link,
          "Export Transcript… [off]", "—", "History… [off]", "Restore Original Transcript… [off]", "—", "Retry [off]",
          "Reprocess… [off]", "Summarize [off]", "—", "Delete…"}},
        {"failed, with audio", [this] { return meetingIn("failed"); }, true,
         {"Rename…", "Attach File…", "—", "Copy Summary [off]", "Copy Transcript [off]", link,
          "Export Transcript… [off]", "—", "History… [off]", "Restore Original Transcript… [off]", "—", "Retry",
          "Reprocess… [off]", "Summarize [off]", "—", "Delete…"}},
        {"done, summaries off", [this] {
             auto m = meetingIn("done");
             m->setSummaryMarkdown(QStringLiteral("Agreed."));
             save();
             return m;
         },
         false,
         {"Rename…", "Attach File…", "—", "Copy Summary", "Copy Transcript", link, "Export Transcript…", "—",
          "History… [off]", "Restore Original Transcript… [off]", "—", "Reprocess…", "—", "Delete…"}},
        {"done, its summary run failed", [this] {
             auto m = meetingIn("done");
             m->setSummaryError(QStringLiteral("The model stopped."));
             save();
             return m;
         },
         true,
         {"Rename…", "Attach File…", "—", "Copy Summary [off]", "Copy Transcript", link, "Export Transcript…", "—",
          "History… [off]", "Restore Original Transcript… [off]", "—", "Reprocess…", "Summarize", "—", "Delete…"}},
        {"done with a summary, audio removed", [this] {
             auto m = meetingIn("done", false);
             m->setSummaryMarkdown(QStringLiteral("Agreed."));
             save();
             return m;
         },
         true,
         {"Rename…", "Attach File…", "—", "Copy Summary", "Copy Transcript", link, "Export Transcript…", "—",
          "History… [off]", "Restore Original Transcript… [off]", "—", "Regenerate Summary…", "—", "Delete…"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        coordinator->setSummariesEnabled(c.summaries);
        const auto meeting = c.meeting();
        const std::vector<SessionMenuItem> items = menu(meeting).items();
        EXPECT_EQ(shown(items), c.items);
        // Every item is listed, shown or not, in one order.
        ASSERT_EQ(items.size(), 16u);
        EXPECT_EQ(items[11].action, Action::retry);
        EXPECT_EQ(items[15].action, Action::remove);
        EXPECT_TRUE(items[15].destructive);
        EXPECT_EQ(items[5].help, QStringLiteral("Copy a nalto:// link that opens this meeting from other apps"));
    }
}

// A failed meeting whose audio files are gone, though retention never deleted them: Retry would only
// fail again with the same sentence. The item says why instead, and the edit itself leaves the
// meeting as it is (no processing run, so no calendar question either).
TEST_F(SessionMenuTest, RetryWithNothingToWorkOnSaysWhyAndTriesNothing)
{
    auto gone = spokenMeeting();
    gone->setStateRaw(QStringLiteral("failed"));
    gone->setErrorMessage(QStringLiteral("The meeting audio is empty."));
    save();
    const auto deleted = meetingIn("failed", false);
    const auto kept = meetingIn("failed");

    const SessionMenuItem goneRetry = menu(gone).items()[11];
    EXPECT_FALSE(goneRetry.enabled);
    EXPECT_EQ(goneRetry.help, "Its audio is no longer on this computer, so there is nothing to transcribe again.");
    EXPECT_EQ(menu(deleted).items()[11].help, "Its audio was deleted 12 hours after the call");
    const SessionMenuItem keptRetry = menu(kept).items()[11];
    EXPECT_TRUE(keptRetry.enabled);
    EXPECT_EQ(keptRetry.help, "Transcribe the call again");

    menu(gone).trigger(Action::retry);
    coordinator->edits().retranscribe(gone);
    EXPECT_EQ(gone->state(), SessionState::failed);
    EXPECT_EQ(gone->errorMessage(), "The meeting audio is empty.");
    EXPECT_TRUE(coordinator->work().processingQueue().empty());

    menu(kept).trigger(Action::retry);
    ASSERT_EQ(coordinator->work().processingQueue().size(), 1u);
    EXPECT_EQ(coordinator->work().processingQueue().front()->id(), kept->id());
}

TEST_F(SessionMenuTest, TheSummaryItemWaitsWhileTheSummaryIsQueuedOrWritten)
{
    coordinator->setSummariesEnabled(true);
    const auto meeting = meetingIn("done");
    const auto summaryItem = [&] {
        const auto items = menu(meeting).items();
        return shown({items[13]}).value(0);
    };
    EXPECT_EQ(summaryItem(), QStringLiteral("Summarize"));

    // Chosen without summary edits: queued at once, no question.
    menu(meeting).trigger(Action::summarize);
    EXPECT_TRUE(dialogs.asked.isEmpty());
    ASSERT_EQ(coordinator->work().passes().summaryStatus(meeting).kind, PassStatus::Kind::queued);
    EXPECT_EQ(summaryItem(), QStringLiteral("Summarize [off]"));
    // A disabled item does nothing when chosen (a stale shortcut, say).
    menu(meeting).trigger(Action::summarize);
    EXPECT_EQ(coordinator->work().passes().summaryStatus(meeting).kind, PassStatus::Kind::queued);
    // The drain writes it.
    ASSERT_TRUE(serveUntil([&] { return coordinator->work().passes().summaryStatus(meeting).kind == PassStatus::Kind::current; }));

    // Being written (another meeting, not queued): disabled until the summary is stored.
    const auto other = meetingIn("done");
    const auto otherItem = [&] { return shown({menu(other).items()[13]}).value(0); };
    Hold hold;
    script->hold = &hold;
    QObject context;
    bool done = false;
    QCoro::connect(coordinator->work().passes().summarizeSession(other), &context, [&] { done = true; });
    ASSERT_TRUE(serveUntil([&] { return hold.arrived.load(); }));
    EXPECT_EQ(coordinator->work().passes().summaryStatus(other).kind, PassStatus::Kind::working);
    EXPECT_EQ(otherItem(), QStringLiteral("Summarize [off]"));
    hold.release.set_value();
    ASSERT_TRUE(serveUntil([&] { return done; }));
    EXPECT_EQ(otherItem(), QStringLiteral("Regenerate Summary…"));

    // An edited summary asks first; no leaves it.
    other->setSummaryEditedAt(at(900));
    save();
    dialogs.yes = false;
    menu(other).trigger(Action::summarize);
    EXPECT_EQ(dialogs.asked, QStringList{QStringLiteral("Regenerate the summary?")});
    EXPECT_EQ(coordinator->work().passes().summaryStatus(other).kind, PassStatus::Kind::current);
}

TEST_F(SessionMenuTest, RenameChangesTheTitleOnlyForAName)
{
    const auto meeting = meetingIn("done");
    const struct {
        std::optional<QString> typed;
        QString title;
    } cases[] = {{QStringLiteral("   "), QStringLiteral("Weekly sync")},
                 {std::nullopt, QStringLiteral("Weekly sync")},
                 {QStringLiteral("  Pricing  "), QStringLiteral("Pricing")}};
    for (const auto& c : cases) {
        dialogs.typed = c.typed;
        menu(meeting).trigger(Action::rename);
        EXPECT_EQ(meeting->title(), c.title) << c.typed.value_or("(cancelled)").toStdString();
    }
    EXPECT_EQ(dialogs.asked.count(QStringLiteral("Rename meeting")), 3);
}

TEST_F(SessionMenuTest, DeletingTheMeetingShownClearsTheSelectionAndItsHistory)
{
    const auto a = meetingIn("done");
    const auto b = meetingIn("done");
    const auto c = meetingIn("done");
    dashboard.navigation().setSelection(Destination::meeting(a->id()));
    dashboard.navigation().setSelection(Destination::meeting(b->id()));
    dashboard.navigation().setSelection(Destination::meeting(a->id()));
    dashboard.navigation().setSelection(Destination::meeting(c->id()));
    dashboard.navigation().goBack(); // shows a; back: a, b; forward: c

    // Another meeting: the selection stays; the meeting leaves the history.
    menu(b).trigger(Action::remove);
    EXPECT_TRUE(b->isDeleted() || !b->context());
    EXPECT_EQ(dashboard.navigation().selection(), Destination::meeting(a->id()));
    for (const Destination& d : dashboard.navigation().backStack())
        EXPECT_FALSE(d.isMeeting(b->id()));

    // The meeting shown: no selection, and gone from both histories.
    menu(a).trigger(Action::remove);
    EXPECT_EQ(dashboard.navigation().selection(), std::nullopt);
    for (const auto* stack : {&dashboard.navigation().backStack(), &dashboard.navigation().forwardStack()})
        for (const Destination& d : *stack)
            EXPECT_FALSE(d.isMeeting(a->id()));
    EXPECT_TRUE(a->isDeleted() || !a->context());

    // Cancelled: nothing happens.
    dialogs.yes = false;
    dashboard.navigation().setSelection(Destination::meeting(c->id()));
    menu(c).trigger(Action::remove);
    EXPECT_EQ(dashboard.navigation().selection(), Destination::meeting(c->id()));
    EXPECT_FALSE(c->isDeleted());
    EXPECT_EQ(dialogs.asked.count(QStringLiteral("Permanently delete \"Weekly sync\"?")), 3);
}

TEST_F(SessionMenuTest, HistoryAndAttachBringTheWindowForwardAfterThePanelCloses)
{
    const auto meeting = meetingIn("done");
    addRevision(meeting);
    const auto dismiss = [this] { trace->push_back("dismiss"); };
    trace->clear();
    menu(meeting, false, dismiss).trigger(Action::history);
    EXPECT_EQ(*trace, (std::vector<std::string>{"dismiss", "open dashboard"}));
    EXPECT_EQ(dashboard.navigation().selection(), Destination::meeting(meeting->id()));
    EXPECT_EQ(dashboard.historySessionID(), meeting->id());

    // Attach opens the window only when the meeting is not the one shown; the chooser comes either way.
    trace->clear();
    menu(meeting, false, dismiss).trigger(Action::attachFile);
    EXPECT_EQ(*trace, (std::vector<std::string>{"dismiss", "choose Attach"}));
    dashboard.navigation().setSelection(Destination::today());
    trace->clear();
    menu(meeting, false, dismiss).trigger(Action::attachFile);
    EXPECT_EQ(*trace, (std::vector<std::string>{"dismiss", "open dashboard", "choose Attach"}));
    EXPECT_EQ(dashboard.navigation().selection(), Destination::meeting(meeting->id()));

    // The files chosen go to the coordinator for this meeting.
    const QString folder = testsupport::freshDir();
    QFile note(folder + QStringLiteral("/note.txt"));
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.write("Agenda");
    note.close();
    dialogs.files = {note.fileName()};
    menu(meeting).trigger(Action::attachFile);
    EXPECT_EQ(coordinator->edits().attachingCounts().value(meeting->id()), 1);
    ASSERT_TRUE(serveUntil([&] { return coordinator->edits().attachingCounts().value(meeting->id()) == 0; }));
}

TEST_F(SessionMenuTest, OnlyAMenuThatAsksCarriesShortcuts)
{
    const auto meeting = meetingIn("done");
    QStringList keys;
    for (const SessionMenuItem& i : menu(meeting, true).items())
        if (!i.shortcut.isEmpty())
            keys << i.title + QStringLiteral(" ") + i.shortcut.toString(QKeySequence::PortableText);
    EXPECT_EQ(keys, (QStringList{"Attach File… Ctrl+Shift+A", "Copy Summary Ctrl+Alt+C", "Copy Transcript Ctrl+Shift+C",
                                 "Export Transcript… Ctrl+Shift+E"}));
    for (const SessionMenuItem& i : menu(meeting, false).items())
        EXPECT_TRUE(i.shortcut.isEmpty()) << i.title.toStdString();

    // The filled menu: dividers where the groups part, shortcuts as the model says, the link's help.
    QMenu filled;
    const QList<QAction*> added = menu(meeting, true).fill(filled);
    EXPECT_EQ(added, filled.actions());
    QStringList titles;
    for (const QAction* a : filled.actions())
        titles << (a->isSeparator() ? QStringLiteral("—") : a->text());
    EXPECT_EQ(titles, (QStringList{"Rename…", "Attach File…", "—", "Copy Summary", "Copy Transcript", "Copy Link",
                                   "Export Transcript…", "—", "History…", "Restore Original Transcript…", "—",
                                   "Reprocess…", "Summarize", "—", "Delete…"}));
    EXPECT_EQ(filled.actions()[4]->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    EXPECT_EQ(filled.actions()[5]->toolTip(), QStringLiteral("Copy a nalto:// link that opens this meeting from other apps"));

    // A deleted meeting has no items.
    coordinator->edits().deleteSession(meeting);
    EXPECT_TRUE(menu(meeting).items().empty());
}

} // namespace
