// The Summary card over a real store file in the test's data root and the real coordinator's summary
// state (its model, power and summarizer scripted), offscreen: each status with its texts and buttons,
// currentness through speaker renames and a corrected turn, the numbered rows and their find
// highlights, and the editor: unchanged and changed saves, regenerating an edited summary, a save the
// store file refuses, a summary written while the editor is open, and a failed run over a summary.

#include "../card_fixture.h"
#include "nalto/ui/kit/card.h"
#include "nalto/ui/kit/view_style.h"
#include "nalto/ui/meeting/summary/summary_card.h"
#include "nalto/ui/meeting/summary/summary_card_text.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

using namespace cardtest;
using nalto::ui::SummaryCard;
namespace Texts = nalto::ui::SummaryCardText;
using StatusKind = MeetingPasses::PassStatus::Kind;

class SummaryCardTest : public CardFixture<SummaryCard> {
protected:
    Coordinator& start(const QByteArray& settings = "summariesEnabled=true\nuserName=Ana", Kind model = Kind::ready,
                       bool installed = true)
    {
        auto& c = makeWithDashboard(settings, model, installed);
        show(std::make_unique<SummaryCard>(SummaryCard::Environment{c, c.recording(), c.work().passes(), c.edits(), *dashboard, *store, *defaults, &dialogs}));
        return c;
    }

    QString statusText() const
    {
        auto* label = shown<QLabel>(QStringLiteral("summaryStatus"));
        return label ? label->text() : QString();
    }
    QString rowText(int n) const
    {
        auto* row = shown(QStringLiteral("find-summary-%1").arg(n));
        if (!row)
            return {};
        auto* label = qobject_cast<QLabel*>(row);
        if (!label)
            label = row->findChildren<QLabel*>().back();
        return label->accessibleName();
    }
    QLabel* rowLabel(int n) const
    {
        auto* row = shown(QStringLiteral("find-summary-%1").arg(n));
        auto* label = qobject_cast<QLabel*>(row);
        return label ? label : row->findChildren<QLabel*>().back();
    }
    QString rowHtml(int n) const { return rowLabel(n)->text(); }
    QPlainTextEdit* editor() const { return shown<QPlainTextEdit>(QStringLiteral("summaryEditor")); }

    std::shared_ptr<MeetingSession> twoVoices()
    {
        return finishedMeeting({{5, AudioTrack::Remote, QStringLiteral("Speaker 1"), QStringLiteral("The price is agreed.")},
                                {9, AudioTrack::Remote, QStringLiteral("Speaker 2"), QStringLiteral("Fine by me.")},
                                {13, AudioTrack::Mic, QStringLiteral("Me"), QStringLiteral("Good, I'll write it up.")}});
    }

};

TEST_F(SummaryCardTest, WithoutASummaryItWaitsForTheTranscriptThenOffersSummarize)
{
    auto& c = start();
    auto meeting = spokenMeeting();
    meeting->setStateRaw(QStringLiteral("processing"));
    save();
    card->setMeeting(meeting);
    EXPECT_EQ(card->status().kind, StatusKind::none);
    EXPECT_EQ(statusText(), QStringLiteral("Written once the transcript is ready."));
    ASSERT_NE(shown<QPushButton>(QStringLiteral("summaryAction")), nullptr);
    EXPECT_EQ(shown<QPushButton>(QStringLiteral("summaryAction"))->text(), QStringLiteral("Summarize"));
    EXPECT_FALSE(shown<QPushButton>(QStringLiteral("summaryAction"))->isEnabled());
    EXPECT_EQ(shown<QPushButton>(QStringLiteral("summaryAction"))->toolTip(),
              QStringLiteral("Available once the transcript is ready."));
    EXPECT_FALSE(shown(QStringLiteral("summaryCopy"))) << "copy and edit only over a summary";

    meeting->setStateRaw(QStringLiteral("done"));
    save();
    EXPECT_EQ(statusText(), QStringLiteral("No summary yet."));
    ASSERT_TRUE(shown<QPushButton>(QStringLiteral("summaryAction"))->isEnabled());
    EXPECT_EQ(shown<QPushButton>(QStringLiteral("summaryAction"))->toolTip(), QString());
    click(QStringLiteral("summaryAction"));
    EXPECT_TRUE(dialogs.asked.isEmpty()) << "nothing was edited by hand";
    ASSERT_EQ(c.work().passes().summaryQueue().size(), 1u);
    EXPECT_TRUE(c.work().passes().summaryOnBattery().contains(meeting->id())) << "a request by hand may run on battery";
    EXPECT_EQ(card->status().kind, StatusKind::queued);
    EXPECT_EQ(statusText(), QStringLiteral("Waiting for other meetings…"));
}

TEST_F(SummaryCardTest, SummariesTurnedOffDisableTheRunButtonsAndOfferTheSettings)
{
    start("userName=Ana");
    auto empty = spokenMeeting();
    auto failed = spokenMeeting();
    failed->setSummaryError(QStringLiteral("The model stopped."));
    auto written = spokenMeeting();
    written->setSummaryMarkdown(QStringLiteral("## Overview\nPricing was agreed."));
    written->setSummaryGeneratedAt(at(700));
    save();

    card->setMeeting(empty);
    EXPECT_EQ(shown(QStringLiteral("summaryAction")), nullptr);
    click(QStringLiteral("summaryTurnOn"));
    EXPECT_EQ(dashboard->settingsPage(), nalto::ui::SettingsPage::summaries);

    const struct {
        std::shared_ptr<MeetingSession> meeting;
        const char* button;
    } cases[] = {{failed, "Retry"}, {written, "Regenerate"}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.button);
        card->setMeeting(k.meeting);
        auto* action = shown<QPushButton>(QStringLiteral("summaryAction"));
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->text(), QString::fromLatin1(k.button));
        EXPECT_FALSE(action->isEnabled());
        // A disabled button says why, to the pointer and to a screen reader.
        EXPECT_EQ(action->toolTip(), QStringLiteral("Summaries are turned off in Settings → Summaries."));
        EXPECT_EQ(action->accessibleDescription(), action->toolTip());
        EXPECT_EQ(shown(QStringLiteral("summaryTurnOn")), nullptr);
    }
    EXPECT_NE(shown(QStringLiteral("summaryCopy")), nullptr) << "copy and edit stay";
    EXPECT_NE(shown(QStringLiteral("summaryEdit")), nullptr);
}

TEST_F(SummaryCardTest, FollowsARunFromFailedThroughWritingToCurrent)
{
    auto& c = start();
    auto meeting = spokenMeeting();
    meeting->setSummaryError(QStringLiteral("The model stopped."));
    save();
    card->setMeeting(meeting);
    EXPECT_EQ(card->status().kind, StatusKind::failed);
    EXPECT_EQ(statusText(), QStringLiteral("The model stopped."));
    EXPECT_EQ(shown<QPushButton>(QStringLiteral("summaryAction"))->text(), QStringLiteral("Retry"));

    Hold hold;
    script->hold = &hold;
    QObject context;
    bool done = false;
    QCoro::connect(c.work().passes().summarizeSession(meeting), &context, [&] { done = true; });
    ASSERT_TRUE(serveUntil([&] { return hold.arrived.load(); }));
    EXPECT_EQ(card->status().kind, StatusKind::working);
    EXPECT_EQ(statusText(), QStringLiteral("Writing the summary on this computer…"));
    EXPECT_EQ(shown(QStringLiteral("summaryAction")), nullptr);
    hold.release.set_value();
    ASSERT_TRUE(serveUntil([&] { return done; }));

    EXPECT_EQ(card->status().kind, StatusKind::current);
    EXPECT_EQ(rowText(0), QStringLiteral("Pricing was agreed."));
    EXPECT_EQ(shown(QStringLiteral("summaryRunFailed")), nullptr) << "a run that succeeded clears the error";
    EXPECT_TRUE(shown<QLabel>(QStringLiteral("summaryFooter"))->text().startsWith(QStringLiteral("Written at ")));
    click(QStringLiteral("summaryCopy"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("# Pricing review\n\n## Overview\nPricing was agreed.\n"));
}

TEST_F(SummaryCardTest, AQueuedSummaryHidesTheOldOneOnMainsAndKeepsItUnderTheBatteryRow)
{
    auto& c = start();
    auto meeting = spokenMeeting();
    summarize(meeting);
    card->setMeeting(meeting);
    ASSERT_EQ(card->status().kind, StatusKind::current);

    // On mains power the old summary gives way to the waiting row.
    c.work().passes().enqueueSummary(meeting, false);
    EXPECT_EQ(card->status().kind, StatusKind::queued);
    EXPECT_EQ(statusText(), QStringLiteral("Waiting for other meetings…"));
    EXPECT_EQ(shown(QStringLiteral("find-summary-0")), nullptr);
    EXPECT_EQ(shown(QStringLiteral("summaryCopy")), nullptr);

    // Held on battery it stays, under the battery row.
    power->onBattery = true;
    card->refresh(); // the scripted power source tells nobody
    EXPECT_EQ(card->status().kind, StatusKind::outdated);
    EXPECT_EQ(statusText(), QStringLiteral("Waiting until this computer is plugged in…"));
    EXPECT_EQ(rowText(0), QStringLiteral("Pricing was agreed."));
    EXPECT_NE(shown(QStringLiteral("summaryCopy")), nullptr);
    EXPECT_EQ(shown(QStringLiteral("summaryStaleNotice")), nullptr) << "the waiting row stands in for the notice";

    // A recording under way: the battery row never shows.
    c.recording().setPhase(SessionOrchestrator::Phase::recording(QDateTime::currentDateTimeUtc()));
    EXPECT_EQ(statusText(), QStringLiteral("Waiting until the current recording ends…"));
    EXPECT_EQ(shown(QStringLiteral("summaryWriteNow")), nullptr);
    c.recording().setPhase(SessionOrchestrator::Phase::idle());

    ASSERT_NE(shown(QStringLiteral("summaryWriteNow")), nullptr);
    trace->clear();
    click(QStringLiteral("summaryWriteNow"));
    EXPECT_TRUE(c.work().passes().summaryOnBattery().contains(meeting->id()));
    EXPECT_FALSE(c.work().passes().isSummaryHeldOnBattery(meeting));
    ASSERT_TRUE(serveUntil([&] { return c.work().passes().summaryQueue().empty(); })) << "the queued work starts on battery";
    EXPECT_EQ(card->status().kind, StatusKind::current);
}

TEST_F(SummaryCardTest, AQueuedSummaryWithoutAModelSaysWhatItWaitsFor)
{
    const struct {
        Kind model;
        const char* reason;
    } cases[] = {
        {Kind::downloading, "Waiting for the summary model to download (0 %)…"},
        {Kind::failed, "Waiting for the summary model; see Settings → Summaries."},
        {Kind::absent, "Waiting for the summary model; see Settings → Summaries."},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.reason);
        auto& c = start("summariesEnabled=true\nuserName=Ana", k.model, false);
        auto meeting = spokenMeeting();
        save();
        card->setMeeting(meeting);
        c.work().passes().enqueueSummary(meeting, true);
        ASSERT_EQ(card->status().kind, StatusKind::queued);
        EXPECT_EQ(statusText(), QString::fromUtf8(k.reason));
    }
}

TEST_F(SummaryCardTest, CurrentnessFollowsTheSpeakersNamesAndTheTurns)
{
    auto& c = start();
    auto meeting = twoVoices();
    c.edits().renameSpeaker({QStringLiteral("Speaker 1")}, QStringLiteral("Kim"), meeting);
    c.edits().renameSpeaker({QStringLiteral("Speaker 2")}, QStringLiteral("Lee"), meeting);
    script->second = QStringLiteral("## Overview\n@S1 agreed the price with @S2.");
    summarize(meeting);
    card->setMeeting(meeting);
    ASSERT_EQ(card->status().kind, StatusKind::current);
    EXPECT_EQ(rowText(0), QStringLiteral("Kim agreed the price with Lee."));

    const QString notice = QStringLiteral("The transcript or its speakers changed since this summary was written.");
    const struct {
        const char* name;
        StatusKind kind;
        const char* row;
    } steps[] = {
        {"Kimberly", StatusKind::current, "Kimberly agreed the price with Lee."},
        {"Lee", StatusKind::outdated, nullptr},
        {"Kim", StatusKind::current, "Kim agreed the price with Lee."},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        c.edits().renameSpeaker({QStringLiteral("Speaker 1")}, QString::fromLatin1(step.name), meeting);
        EXPECT_EQ(card->status().kind, step.kind);
        if (step.row)
            EXPECT_EQ(rowText(0), QString::fromLatin1(step.row));
        auto* stale = shown(QStringLiteral("summaryStaleNotice"));
        EXPECT_EQ(stale != nullptr, step.kind == StatusKind::outdated);
        if (stale) {
            EXPECT_EQ(statusText(), notice);
            EXPECT_EQ(shown<QPushButton>(QStringLiteral("summaryAction"))->text(), QStringLiteral("Regenerate"));
        }
    }
    c.edits().correctTranscript(turnAt(*meeting, 9), QStringLiteral("Fine by me, too."));
    EXPECT_EQ(card->status().kind, StatusKind::outdated);
    EXPECT_EQ(statusText(), notice);
}

TEST_F(SummaryCardTest, AStatusChangeKeepsTheSectionsWithTheirMarksAndANewPaletteMakesThemAgain)
{
    auto& c = start();
    auto meeting = spokenMeeting();
    script->second = QStringLiteral("## Overview\n- Pricing was agreed.");
    summarize(meeting);
    card->setMeeting(meeting);
    dashboard->list().setSettledSearchQuery(QStringLiteral("agreed"));
    card->setFindSpot(SearchHighlight::Spot{0, 0});
    QLabel* line = rowLabel(0);
    const QString match = Texts::matchColor().name();
    const QString current = Texts::currentMatchColor().name();
    ASSERT_EQ(rowHtml(0).count(current), 1);

    // Out of date: the notice comes above the same sections, marked as they were, and marked anew.
    c.edits().correctTranscript(turnAt(*meeting, 5), QStringLiteral("The price is fixed."));
    ASSERT_EQ(card->status().kind, StatusKind::outdated);
    auto* stale = shown(QStringLiteral("summaryStaleNotice"));
    ASSERT_NE(stale, nullptr);
    EXPECT_EQ(rowLabel(0), line);
    EXPECT_EQ(rowHtml(0).count(current), 1);
    QLayout* body = card->body()->layout();
    EXPECT_LT(body->indexOf(stale), body->indexOf(shown(QStringLiteral("summaryText"))));
    card->setFindSpot(std::nullopt);
    EXPECT_EQ(rowHtml(0).count(current), 0);
    EXPECT_EQ(rowHtml(0).count(match), 1);

    // Another scheme: the next redraw makes the sections in its inks.
    const QPalette light = QApplication::palette();
    QPalette dark = light;
    dark.setColor(QPalette::Window, Qt::black);
    dark.setColor(QPalette::WindowText, Qt::white);
    QApplication::setPalette(dark);
    c.edits().correctTranscript(turnAt(*meeting, 5), QStringLiteral("The price is agreed."));
    ASSERT_NE(shown(QStringLiteral("find-summary-0")), nullptr);
    auto* dot = shown(QStringLiteral("find-summary-0"))->findChildren<QLabel*>().front();
    ASSERT_EQ(dot->text(), QStringLiteral("\u2022"));
    EXPECT_EQ(dot->palette().color(QPalette::WindowText), nalto::ui::inkColor(dark, nalto::ui::Ink::secondary));
    EXPECT_EQ(rowHtml(0).count(match), 1);
    QApplication::setPalette(light);
}

TEST_F(SummaryCardTest, RowsAreNumberedThroughTheSectionsAndCarryTheFindHighlights)
{
    start();
    auto meeting = spokenMeeting();
    meeting->setSummaryMarkdown(QStringLiteral("## Overview\nFirst alpha.\nSecond alpha.\n- one\n- two alpha alpha\n- three\n"
                                               "## Next\n- four\n- five\n## Risks\n- None"));
    meeting->setSummaryGeneratedAt(at(700));
    save();
    card->setMeeting(meeting);
    const QStringList rows{"First alpha.", "Second alpha.", "one", "two alpha alpha", "three", "four", "five"};
    for (int i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rowText(i), rows[i]) << i;
    EXPECT_EQ(shown(QStringLiteral("find-summary-7")), nullptr);
    bool none = false;
    for (QLabel* label : card->findChildren<QLabel*>())
        none = none || (label->isVisibleTo(card.get()) && label->text() == QStringLiteral("None"));
    EXPECT_TRUE(none) << "a section with nothing left says so";

    dashboard->list().setSettledSearchQuery(QStringLiteral("alpha"));
    card->setFindSpot(SearchHighlight::Spot{3, 1});
    const QString match = Texts::matchColor().name();
    const QString current = Texts::currentMatchColor().name();
    EXPECT_EQ(rowHtml(3).count(match), 1);
    EXPECT_EQ(rowHtml(3).count(current), 1);
    EXPECT_LT(rowHtml(3).indexOf(match), rowHtml(3).indexOf(current)) << "the second match is the current one";
    for (int i : {0, 1}) {
        EXPECT_EQ(rowHtml(i).count(match), 1) << i;
        EXPECT_EQ(rowHtml(i).count(current), 0) << i;
    }
    EXPECT_EQ(rowHtml(5).count(match), 0);

    // Another match or query marks the rows drawn in place: the labels stay, their marks move.
    QLabel* fourth = rowLabel(3);
    card->setFindSpot(SearchHighlight::Spot{0, 0});
    EXPECT_EQ(rowLabel(3), fourth);
    EXPECT_EQ(rowHtml(3).count(current), 0);
    EXPECT_EQ(rowHtml(3).count(match), 2);
    EXPECT_EQ(rowHtml(0).count(current), 1);
    dashboard->list().setSettledSearchQuery(QStringLiteral("four"));
    card->setFindSpot(SearchHighlight::Spot{5, 0});
    EXPECT_EQ(rowLabel(3), fourth);
    EXPECT_FALSE(rowHtml(3).contains(match));
    EXPECT_FALSE(rowHtml(0).contains(current));
    EXPECT_EQ(rowHtml(5).count(current), 1);
    dashboard->list().setSettledSearchQuery(QStringLiteral("alpha"));
    card->setFindSpot(SearchHighlight::Spot{3, 1});

    // A meeting that is not done highlights nothing.
    meeting->setStateRaw(QStringLiteral("processing"));
    save();
    for (int i = 0; i < rows.size(); ++i) {
        EXPECT_FALSE(rowHtml(i).contains(match)) << i;
        EXPECT_FALSE(rowHtml(i).contains(current)) << i;
    }
}

TEST_F(SummaryCardTest, SavingTheTextUnchangedStoresNothingAndAnEditShowsInTheFooter)
{
    auto& c = start();
    auto meeting = spokenMeeting();
    summarize(meeting);
    card->setMeeting(meeting);
    click(QStringLiteral("summaryEdit"));
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(editor()->toPlainText(), QStringLiteral("## Overview\nPricing was agreed."));
    EXPECT_EQ(shown(QStringLiteral("summaryCopy")), nullptr) << "the header buttons hide while editing";
    EXPECT_EQ(shown(QStringLiteral("find-summary-0")), nullptr);
    const auto saves = store->saves();
    click(QStringLiteral("summarySave"));
    EXPECT_EQ(editor(), nullptr);
    EXPECT_EQ(store->saves(), saves);
    EXPECT_EQ(revisionsOf(*meeting, QStringLiteral("summary")), 0);
    EXPECT_EQ(meeting->summaryEditedAt(), std::nullopt);

    click(QStringLiteral("summaryEdit"));
    editor()->setPlainText(QStringLiteral("## Overview\nPricing was agreed by Ana."));
    editor()->setFocus();
    QTest::keyClick(editor(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(editor(), nullptr);
    EXPECT_EQ(meeting->summaryWithNames(QStringLiteral("Ana")), QStringLiteral("## Overview\nPricing was agreed by Ana."));
    EXPECT_NE(meeting->summaryEditedAt(), std::nullopt);
    EXPECT_EQ(revisionsOf(*meeting, QStringLiteral("summary")), 1);
    EXPECT_EQ(rowText(0), QStringLiteral("Pricing was agreed by Ana."));
    EXPECT_TRUE(shown<QLabel>(QStringLiteral("summaryFooter"))->text().contains(QStringLiteral("Edited at ")));

    // Escape closes the editor and keeps nothing.
    click(QStringLiteral("summaryEdit"));
    editor()->setPlainText(QStringLiteral("## Overview\nThrown away."));
    QTest::keyClick(editor(), Qt::Key_Escape);
    EXPECT_EQ(editor(), nullptr);
    EXPECT_EQ(rowText(0), QStringLiteral("Pricing was agreed by Ana."));

    // Regenerating the edited summary asks first; Cancel leaves all as it was.
    c.edits().correctTranscript(turnAt(*meeting, 5), QStringLiteral("The price is fixed."));
    ASSERT_NE(shown(QStringLiteral("summaryStaleNotice")), nullptr);
    click(QStringLiteral("summaryAction"));
    EXPECT_EQ(dialogs.asked, QStringList{QStringLiteral("Regenerate the summary?")});
    EXPECT_TRUE(c.work().passes().summaryQueue().empty());
    EXPECT_EQ(card->status().kind, StatusKind::outdated);
    dialogs.yes = true;
    click(QStringLiteral("summaryAction"));
    EXPECT_EQ(c.work().passes().summaryQueue().size(), 1u);
}

TEST_F(SummaryCardTest, ASaveTheStoreRefusesKeepsTheEditorWithTheDraftAndTheSentence)
{
    start();
    auto meeting = spokenMeeting();
    summarize(meeting);
    card->setMeeting(meeting);
    click(QStringLiteral("summaryEdit"));
    const QString draft = QStringLiteral("## Overview\nMy own words.");
    editor()->setPlainText(draft);
    failSaves();
    LogCapture log;
    click(QStringLiteral("summarySave"));
    context().rollback();
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(editor()->toPlainText(), draft);
    auto* error = shown<QLabel>(QStringLiteral("summarySaveError"));
    ASSERT_NE(error, nullptr);
    EXPECT_FALSE(error->text().isEmpty());
    EXPECT_EQ(log.count(QStringLiteral("Editing summary failed: ") + error->text()), 1);

    allowSaves();
    click(QStringLiteral("summarySave"));
    EXPECT_EQ(editor(), nullptr);
    EXPECT_EQ(meeting->summaryMarkdown(), draft);
}

TEST_F(SummaryCardTest, ASummaryWrittenWhileEditingKeepsTheDraft)
{
    start();
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "Save" : "Cancel");
        script->second = QStringLiteral("## Overview\nPricing was agreed.");
        auto meeting = spokenMeeting();
        summarize(meeting);
        card->setMeeting(meeting);
        click(QStringLiteral("summaryEdit"));
        const QString draft = QStringLiteral("## Overview\nMy own words.");
        editor()->setPlainText(draft);
        EXPECT_EQ(shown(QStringLiteral("summaryWrittenMeanwhile")), nullptr);

        script->second = QStringLiteral("## Overview\nA newer summary.");
        summarize(meeting);
        ASSERT_NE(editor(), nullptr) << "the editor stays open";
        EXPECT_EQ(editor()->toPlainText(), draft);
        EXPECT_NE(shown(QStringLiteral("summaryWrittenMeanwhile")), nullptr);

        click(keep ? QStringLiteral("summarySave") : QStringLiteral("summaryCancel"));
        EXPECT_EQ(editor(), nullptr);
        if (keep) {
            EXPECT_EQ(meeting->summaryMarkdown(), draft);
            bool kept = false;
            for (const auto& r : meeting->revisions())
                kept = kept || (r->fieldRaw() == QStringLiteral("summary") &&
                                r->oldValue().value_or(QString()).contains(QStringLiteral("A newer summary.")));
            EXPECT_TRUE(kept) << "the history keeps the summary the edit replaced";
        } else {
            EXPECT_EQ(rowText(0), QStringLiteral("A newer summary."));
        }
    }
}

TEST_F(SummaryCardTest, AFailedRunOverASummaryShowsItsSentenceUntilARunSucceeds)
{
    start();
    auto meeting = spokenMeeting();
    summarize(meeting);
    card->setMeeting(meeting);
    script->failWith = SummarizerError{SummarizerError::Kind::failed, QStringLiteral("The model stopped.")};
    summarize(meeting);
    ASSERT_TRUE(meeting->summaryError().has_value());
    EXPECT_EQ(card->status().kind, StatusKind::current);
    auto* notice = shown(QStringLiteral("summaryRunFailed"));
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->findChild<QLabel*>(QStringLiteral("summaryStatus"))->text(), *meeting->summaryError());
    EXPECT_EQ(rowText(0), QStringLiteral("Pricing was agreed.")) << "the summary stays under it";

    script->failWith.reset();
    summarize(meeting);
    EXPECT_EQ(shown(QStringLiteral("summaryRunFailed")), nullptr);
}

TEST_F(SummaryCardTest, ADeletedMeetingShowsNothing)
{
    auto& c = start();
    auto meeting = spokenMeeting();
    summarize(meeting);
    card->setMeeting(meeting);
    ASSERT_TRUE(card->frame()->isVisibleTo(card.get()));
    c.edits().deleteSession(meeting);
    EXPECT_FALSE(card->frame()->isVisibleTo(card.get()));
}

} // namespace
