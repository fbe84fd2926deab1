// A meeting's page over a real store file in a fresh folder and the real recording coordinator,
// offscreen: the failure notice and Retry, when the transcript opens and may collapse, the
// first-meeting tip, a deleted meeting, the scrolls to the attachments and to an attachment's row, a
// fresh start for another meeting, and find: the bar's line, stepping by button, key and request,
// "Done", and what a store change or a rename does to the current match.

#include "nalto/ui/state/dashboard_state.h"
#include "nalto/ui/kit/card.h"
#include "nalto/ui/meeting/meeting_find.h"
#include "nalto/ui/meeting/page/find_bar.h"
#include "nalto/ui/meeting/page/first_meeting_tip.h"
#include "nalto/ui/meeting/page/meeting_page.h"
#include "nalto/files/data_directory.h"
#include "nalto/ui/meeting/onscreen/on_screen_card.h"
#include "nalto/sessions/orchestrator/session_orchestrator.h"
#include "nalto/store/meeting_attachment.h"
#include "nalto/store/meeting_session.h"
#include "nalto/store/transcript_segment.h"
#include "nalto/ui/meeting/summary/summary_card.h"
#include "nalto/ui/meeting/summary/summary_card_text.h"
#include "nalto/summaries/summary_prompt.h"
#include "nalto/system/app_settings.h"
#include "nalto/ui/meeting/transcript/transcript_view.h"
#include "platform/defaults/user_defaults.h"

#include "../state/manual_state_clock.h"
#include "meeting_library.h"
#include "test_env.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include "meeting_parts.h"

using nalto::ui::MeetingPage;
using Kind = MeetingPasses::PassStatus::Kind;

namespace {

const QDateTime now(QDate(2026, 3, 26), QTime(10, 0), Qt::UTC);

QJsonObject turn(double start, const char* track, const char* speaker, const char* text)
{
    return QJsonObject{{"start", start}, {"end", start + 4}, {"track", track}, {"speaker", speaker}, {"text", text}};
}

QJsonObject meeting(const char* key, const char* state, QJsonArray turns, const char* summary = nullptr)
{
    QJsonObject m{{"key", key},
                  {"title", QString::fromLatin1(key).toUpper()},
                  {"state", state},
                  {"start", now.addDays(-1).toString(Qt::ISODate)},
                  {"seconds", 3600},
                  {"turns", turns}};
    if (summary)
        m.insert("summary", QJsonObject{{"text", summary}, {"model", "m"}});
    return m;
}

class MeetingPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        library = mcptest::MeetingLibrary::open(root + QStringLiteral("/default.store"), now);
        SessionOrchestrator::Services services;
        services.key = KeySource::keyring();
        services.store = &library->store();
        services.defaults = &defaults;
        coordinator = std::make_unique<SessionOrchestrator>(std::move(services));
    }

    void TearDown() override
    {
        page.reset();
        coordinator.reset();
    }

    void add(const QJsonObject& m) { library->add(QJsonObject{{"meetings", QJsonArray{m}}}); }
    std::shared_ptr<MeetingSession> stored(const char* key) { return library->meeting(library->id(key)); }

    MeetingPage& show(const char* key)
    {
        if (!page) {
            page = std::make_unique<MeetingPage>(MeetingPage::Environment{
                dashboard, library->store(), defaults, [this] { return AppSettings::userName(defaults); },
                testsupport::meetingParts(coordinator.get())});
            page->resize(820, 520);
            page->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        }
        page->setMeeting(stored(key));
        return *page;
    }

    QString barLine() const { return page->findBar()->countText(); }

    QString root = testsupport::freshDir();
    platform::UserDefaults defaults{testsupport::freshDir() + QStringLiteral("/Nalto.conf")};
    ManualStateClock stateClock{now};
    nalto::ui::DashboardState dashboard{
        {defaults, stateClock, QStringLiteral("2.1.0"), {}, std::nullopt, std::nullopt}};
    std::unique_ptr<mcptest::MeetingLibrary> library;
    std::unique_ptr<SessionOrchestrator> coordinator;
    std::unique_ptr<MeetingPage> page;
};

TEST_F(MeetingPageTest, AFailedMeetingIsRetriedOnlyWhileItsAudioIsThere)
{
    add(meeting("gone", "failed", {}));
    add(meeting("kept", "failed", {}));
    add(meeting("lost", "failed", {}));
    for (const char* key : {"gone", "kept", "lost"})
        stored(key)->setErrorMessage(QStringLiteral("The transcription stopped."));
    stored("gone")->setAudioDeletedAt(now);
    ASSERT_TRUE(library->store().save().ok());
    // "kept" has its sealed track; "lost" lost its folder, though retention never deleted its audio.
    const QString folder = DataDirectory::sessionFolder(library->id("kept"), DataDirectory::root());
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile track(folder + QStringLiteral("/mic.nlta"));
    ASSERT_TRUE(track.open(QIODevice::WriteOnly));
    track.close();

    MeetingPage& p = show("gone");
    ASSERT_TRUE(p.failureNotice()->isVisible());
    EXPECT_TRUE(p.failureNotice()->findChild<QLabel*>() != nullptr);
    ASSERT_NE(p.retryButton(), nullptr);
    EXPECT_EQ(p.retryButton()->text(), "Retry");
    EXPECT_FALSE(p.retryButton()->isEnabled());
    EXPECT_EQ(p.retryButton()->toolTip(), "Its audio was deleted 12 hours after the call");
    EXPECT_FALSE(p.showsFindBar());

    // Nothing for Retry to work on: it says why instead of trying.
    show("lost");
    ASSERT_TRUE(p.failureNotice()->isVisible());
    EXPECT_FALSE(p.retryButton()->isEnabled());
    const QString why = QStringLiteral("Its audio is no longer on this computer, so there is nothing to transcribe again.");
    EXPECT_EQ(p.retryButton()->toolTip(), why);
    EXPECT_EQ(p.retryButton()->accessibleDescription(), why);

    show("kept");
    ASSERT_TRUE(p.retryButton()->isEnabled());
    EXPECT_EQ(p.retryButton()->toolTip(), "Transcribe the call again");
    QTest::mouseClick(p.retryButton(), Qt::LeftButton);
    ASSERT_EQ(coordinator->work().processingQueue().size(), 1u);
    EXPECT_EQ(coordinator->work().processingQueue().front()->id(), library->id("kept"));
    EXPECT_EQ(stored("kept")->state(), SessionState::processing);
    EXPECT_FALSE(p.failureNotice()->isVisible());
    EXPECT_EQ(stored("gone")->state(), SessionState::failed);

    // Without a stored message there is no notice.
    add(meeting("quiet", "failed", {}));
    show("quiet");
    EXPECT_FALSE(p.failureNotice()->isVisible());
}

TEST_F(MeetingPageTest, TheTranscriptOpensAsTheSummaryAllows)
{
    add(meeting("ready", "done", {turn(0, "remote", "Speaker 1", "hello")}, "- We agreed."));
    add(meeting("waiting", "done", {turn(0, "remote", "Speaker 1", "hello")}));
    add(meeting("recording", "recording", {turn(0, "remote", "Speaker 1", "hello")}));

    // Summaries off and none stored: no summary card, and the transcript cannot collapse.
    MeetingPage& p = show("waiting");
    EXPECT_FALSE(p.showsSummary());
    EXPECT_TRUE(p.transcriptExpanded());
    p.setTranscriptExpanded(false);
    EXPECT_TRUE(p.transcript()->showsRows());
    auto* pane = qobject_cast<nalto::ui::TranscriptView*>(p.transcript());
    ASSERT_NE(pane, nullptr);
    EXPECT_FALSE(pane->toggleButton()->isVisible());

    // A ready summary: collapsed, and the user may open it.
    show("ready");
    EXPECT_TRUE(p.showsSummary());
    EXPECT_FALSE(p.transcriptExpanded());
    EXPECT_FALSE(p.transcript()->showsRows());
    ASSERT_TRUE(pane->toggleButton()->isVisible());
    pane->toggleButton()->click();
    EXPECT_TRUE(p.transcriptExpanded());
    ASSERT_EQ(pane->model()->rowCount(), 2);
    EXPECT_EQ(pane->model()->index(0).data().toString(), "Speaker 1");
    EXPECT_EQ(pane->model()->index(1).data().toString(), "hello");

    // A summary waiting its turn keeps it open; a recording meeting too.
    coordinator->setSummariesEnabled(true);
    coordinator->work().passes().enqueueSummary(stored("waiting"), true);
    ASSERT_EQ(coordinator->work().passes().summaryStatus(stored("waiting")).kind, Kind::queued);
    show("waiting");
    EXPECT_TRUE(p.showsSummary());
    EXPECT_TRUE(p.transcriptExpanded());
    EXPECT_TRUE(p.transcript()->showsRows());
    show("recording");
    EXPECT_TRUE(p.transcriptExpanded());
}

TEST_F(MeetingPageTest, TheTipShowsAfterSetupOnADoneMeetingUntilDismissed)
{
    add(meeting("done", "done", {}));
    add(meeting("other", "done", {}));
    add(meeting("recording", "recording", {}));
    MeetingPage& p = show("done");
    EXPECT_FALSE(p.tip()->isVisible()); // setup never shown
    defaults.set(QString(MeetingPage::setupShownKey), true);
    EXPECT_TRUE(p.tip()->isVisible());
    show("recording");
    EXPECT_FALSE(p.tip()->isVisible());
    show("done");
    ASSERT_TRUE(p.tip()->isVisible());
    auto* dismiss = p.tip()->findChild<QPushButton*>();
    ASSERT_NE(dismiss, nullptr);
    EXPECT_EQ(dismiss->text(), "Dismiss");
    dismiss->click();
    EXPECT_FALSE(p.tip()->isVisible());
    EXPECT_TRUE(defaults.boolValue(QString(MeetingPage::firstMeetingTipSeenKey)));
    show("other");
    EXPECT_FALSE(p.tip()->isVisible());

    // A page made afresh over the same settings file (the app started again) keeps it hidden.
    page.reset();
    platform::UserDefaults reopened(defaults.filePath());
    MeetingPage again({dashboard, library->store(), reopened, [] { return QString(); }, testsupport::meetingParts(coordinator.get())});
    again.setMeeting(stored("done"));
    again.show();
    EXPECT_TRUE(reopened.boolValue(QString(MeetingPage::setupShownKey)));
    EXPECT_FALSE(again.tip()->isVisible());
}

TEST_F(MeetingPageTest, TheTipFollowsTheSummariesSettingAndWrapsWhole)
{
    add(meeting("done", "done", {}));
    defaults.set(QString(MeetingPage::setupShownKey), true);
    MeetingPage& p = show("done");
    ASSERT_TRUE(p.tip()->isVisible());
    nalto::ui::FirstMeetingTip* tip = p.tipCard();
    EXPECT_EQ(tip->headlineLabel()->text(), "Your first meeting is ready.");
    const QString off = "Name a speaker from the Speakers card and every turn follows. For a summary above the "
                        "transcript, turn on Settings \u2192 Summaries.";
    const QString on = "Name a speaker from the Speakers card and every turn follows. The summary appears above the "
                       "transcript once it's written.";
    EXPECT_EQ(tip->detailLabel()->text(), off);
    coordinator->setSummariesEnabled(true);
    EXPECT_EQ(tip->detailLabel()->text(), on);
    coordinator->setSummariesEnabled(false);
    EXPECT_EQ(tip->detailLabel()->text(), off);
    EXPECT_EQ(tip->detailLabel()->textFormat(), Qt::PlainText);

    // At 300 px the text wraps onto lines tall enough for all of it, and the button stays inside.
    nalto::ui::FirstMeetingTip narrow(coordinator.get(), {});
    narrow.resize(300, narrow.heightForWidth(300));
    narrow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&narrow));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QLabel* text = narrow.detailLabel();
    EXPECT_TRUE(text->wordWrap());
    EXPECT_GE(text->height(), text->heightForWidth(text->width()));
    EXPECT_GT(text->height(), 2 * text->fontMetrics().height());
    EXPECT_LE(narrow.dismissButton()->geometry().right(), narrow.width());
}

TEST_F(MeetingPageTest, ACardWithoutContentKeepsItsHeaderAndFrame)
{
    nalto::ui::Card card(QStringLiteral("Speakers"), QStringLiteral("person.2"), nullptr);
    card.resize(300, card.sizeHint().height());
    card.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
    EXPECT_TRUE(card.titleLabel()->isVisible());
    EXPECT_EQ(card.titleLabel()->text(), "Speakers");
    EXPECT_EQ(card.titleLabel()->textFormat(), Qt::PlainText);
    // The header inset 14 px on every side.
    EXPECT_GE(card.sizeHint().height(), card.titleLabel()->sizeHint().height() + 28);
    EXPECT_EQ(card.titleLabel()->geometry().top() >= 14, true);
}

TEST_F(MeetingPageTest, ADeletedMeetingLeavesAnEmptyPageAndNoFocusedMeeting)
{
    add(meeting("doomed", "done", {turn(0, "remote", "Speaker 1", "the zebra")}));
    dashboard.list().setSettledSearchQuery(QStringLiteral("zebra"));
    MeetingPage& p = show("doomed");
    EXPECT_EQ(dashboard.focusedMeeting(), library->id("doomed"));
    ASSERT_TRUE(p.showsFindBar());
    ASSERT_TRUE(library->store().edits().deleteSession(stored("doomed")).ok());
    EXPECT_TRUE(p.showsNothing());
    EXPECT_FALSE(p.scrollArea()->widget()->isVisible());
    EXPECT_FALSE(p.findBar()->isVisible());
    EXPECT_EQ(p.find().count(), 0);
    EXPECT_EQ(dashboard.focusedMeeting(), std::nullopt);
}

TEST_F(MeetingPageTest, EveryAttachmentsRequestScrollsAndShowInTranscriptCentresTheRowLater)
{
    add(mcptest::MeetingLibrary::generated("long", "Long", now.addDays(-1), 3600, 200, 3));
    MeetingPage& p = show("long");
    ASSERT_FALSE(p.transcriptExpanded()); // its summary is ready
    QSignalSpy scrolls(&p, &MeetingPage::scrollStarted);

    p.requestShowAttachments();
    p.requestShowAttachments();
    EXPECT_EQ(p.showAttachmentsRequest(), 2);
    EXPECT_EQ(scrolls.size(), 2);

    scrolls.clear();
    const auto attachment = stored("long")->attachmentsSorted().at(2);
    p.showInTranscript(attachment->id());
    EXPECT_TRUE(p.transcriptExpanded());
    EXPECT_EQ(scrolls.size(), 0); // not yet: 80 ms later
    ASSERT_TRUE(scrolls.wait(2000));
    const auto row = p.transcript()->rowRect(nalto::ui::TranscriptRow::attachment(attachment->id()));
    ASSERT_TRUE(row);
    const QRect inContent(p.transcript()->mapTo(p.scrollArea()->widget(), row->topLeft()), row->size());
    const int viewport = p.scrollArea()->viewport()->height();
    QScrollBar* bar = p.scrollArea()->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(scrolls.at(0).at(0).toInt(), std::clamp(inContent.center().y() - viewport / 2, 0, bar->maximum()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->value() == scrolls.at(0).at(0).toInt(); }, 2000));
}

TEST_F(MeetingPageTest, FindCountsStepsAndFollowsTheMeeting)
{
    QJsonObject sync = meeting("sync", "done",
                               {turn(0, "remote", "Speaker 1", "the road"), turn(4.5, "remote", "Speaker 2", "map here"),
                                turn(20, "remote", "Speaker 1", "road map again"), turn(30, "mic", "Me", "fine")},
                               "- A road map and a road map.");
    sync.insert("speakerNames", QJsonObject{{"Speaker 1", "Ana"}, {"Speaker 2", "Ana"}});
    add(sync);
    add(meeting("rec", "recording", {turn(0, "remote", "Speaker 1", "road map")}));
    add(meeting("failed", "failed", {turn(0, "remote", "Speaker 1", "road map")}));

    MeetingPage& p = show("sync");
    EXPECT_FALSE(p.showsFindBar());
    dashboard.list().setSearch(QStringLiteral("road map"));
    dashboard.list().setSettledSearchQuery(QStringLiteral("road map"));
    ASSERT_TRUE(p.showsFindBar());
    EXPECT_EQ(barLine(), "1 of 4 for \u201Croad map\u201D");
    EXPECT_EQ(p.summarySpot(), (SearchHighlight::Spot{0, 0}));
    EXPECT_TRUE(p.transcriptExpanded()); // the transcript has matches
    // Across Ana's two turns: one match, marked in both, aimed at the first.
    ASSERT_EQ(p.find().matches.size(), 2u);
    EXPECT_EQ(p.find().matches[0].pieces.size(), 2u);
    EXPECT_EQ(p.find().targets[0], stored("sync")->sortedSegments()[0]->persistentId());

    // The bar's buttons, the keys and Return in the field (the request) step, wrapping both ways.
    p.findBar()->nextButton()->click();
    EXPECT_EQ(barLine(), "2 of 4 for \u201Croad map\u201D");
    EXPECT_EQ(p.summarySpot(), (SearchHighlight::Spot{0, 1}));
    QApplication::setActiveWindow(page.get());
    QTest::keyClick(page.get(), Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(p.currentMatch(), 2);
    QTest::keyClick(page.get(), Qt::Key_F3);
    EXPECT_EQ(p.currentMatch(), 3);
    dashboard.requests().requestFindNext();
    EXPECT_EQ(p.currentMatch(), 0);
    QTest::keyClick(page.get(), Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(barLine(), "4 of 4 for \u201Croad map\u201D");
    EXPECT_EQ(p.findBar()->previousButton()->toolTip(), "Previous match (Ctrl+Shift+G)");
    EXPECT_EQ(p.findBar()->nextButton()->toolTip(), "Next match (Ctrl+G or Return in the search field)");

    // Naming Speaker 2 apart splits the run: one transcript match is left, and the current match keeps
    // its transcript index, clamped to the last match.
    coordinator->edits().renameSpeaker({QStringLiteral("Speaker 2")}, QStringLiteral("Ben"), stored("sync"));
    EXPECT_EQ(p.find().matches.size(), 1u);
    EXPECT_EQ(p.currentMatch(), 2);
    EXPECT_EQ(barLine(), "3 of 3 for \u201Croad map\u201D");

    // A recording or a failed meeting shows no bar; "Done" empties the search.
    show("rec");
    EXPECT_FALSE(p.showsFindBar());
    EXPECT_EQ(p.find().count(), 0);
    show("failed");
    EXPECT_FALSE(p.showsFindBar());
    show("sync");
    ASSERT_TRUE(p.showsFindBar());
    p.findBar()->doneButton()->click();
    EXPECT_EQ(dashboard.list().search(), "");
}

TEST_F(MeetingPageTest, TheSummarySectionHoldsTheSummaryCardWhoseRowsFindReaches)
{
    add(meeting("notes", "done", {turn(0, "remote", "Speaker 1", "hello")},
                "## Overview\nA kiwi.\n- One kiwi and a kiwi.\n## Next\n- Buy kiwi."));
    add(meeting("empty", "done", {turn(0, "remote", "Speaker 1", "hello")}));
    MeetingPage& p = show("notes");
    ASSERT_NE(p.summaryCard(), nullptr);
    EXPECT_TRUE(p.summarySection()->isVisible());
    EXPECT_EQ(p.summaryCard()->parentWidget(), p.summarySection());

    dashboard.list().setSettledSearchQuery(QStringLiteral("kiwi"));
    p.stepMatch(+1);
    ASSERT_EQ(p.summarySpot(), (SearchHighlight::Spot{1, 0}));
    const auto* row = p.summarySection()->findChild<QWidget*>(QStringLiteral("find-summary-1"));
    ASSERT_NE(row, nullptr);
    const QString current = nalto::ui::SummaryCardText::currentMatchColor().name();
    EXPECT_TRUE(row->findChildren<QLabel*>().back()->text().contains(current));
    EXPECT_NE(p.summarySection()->findChild<QWidget*>(QStringLiteral("find-summary-2")), nullptr);

    // Summaries off and none stored: the section stays hidden.
    show("empty");
    EXPECT_FALSE(p.summarySection()->isVisible());
}

TEST_F(MeetingPageTest, TheOnScreenSectionHoldsTheOnScreenCardWhoseFactRowsFindReaches)
{
    QJsonObject slides = meeting("slides", "done", {turn(0, "remote", "Speaker 1", "hello")});
    slides.insert("onScreen", QJsonObject{{"text", "- [00:10] A kiwi on the first slide.\n- [00:20] Two kiwi and a kiwi."}});
    slides.insert("attachments", QJsonArray{QJsonObject{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                                        {"name", "first.png"},
                                                        {"type", "public.png"},
                                                        {"kind", "image"},
                                                        {"bytes", 1000},
                                                        {"addedAt", now.addDays(-1).addSecs(10).toString(Qt::ISODate)},
                                                        {"at", 10}}});
    add(slides);
    add(meeting("plain", "done", {turn(0, "remote", "Speaker 1", "hello")}));
    MeetingPage& p = show("slides");
    ASSERT_NE(p.onScreenCard(), nullptr);
    EXPECT_TRUE(p.onScreenSection()->isVisible());
    EXPECT_EQ(p.onScreenCard()->parentWidget(), p.onScreenSection());

    // The second match is the second fact's first: its row marks it, and the page scrolls to the row.
    dashboard.list().setSettledSearchQuery(QStringLiteral("kiwi"));
    QSignalSpy scrolls(&p, &MeetingPage::scrollStarted);
    p.stepMatch(+1);
    ASSERT_EQ(p.onScreenSpot(), (SearchHighlight::Spot{1, 0}));
    const auto* row = p.onScreenSection()->findChild<QWidget*>(QStringLiteral("find-onscreen-1"));
    ASSERT_NE(row, nullptr);
    const QString current = nalto::ui::SummaryCardText::currentMatchColor().name();
    EXPECT_TRUE(row->findChild<QLabel*>(QStringLiteral("onScreenFact"))->text().contains(current));
    EXPECT_GE(scrolls.size(), 1);

    // No On screen text and no picture shown in the call: no section.
    show("plain");
    EXPECT_FALSE(p.onScreenSection()->isVisible());
}

TEST_F(MeetingPageTest, ASummaryReadyLaterAddsMatchesWithoutACurrentOneAndKeepsTheTranscriptOpen)
{
    add(meeting("later", "done", {turn(0, "remote", "Speaker 1", "nothing here")}));
    coordinator->setSummariesEnabled(true);
    coordinator->work().passes().enqueueSummary(stored("later"), true);
    ASSERT_EQ(coordinator->work().passes().summaryStatus(stored("later")).kind, Kind::queued);
    dashboard.list().setSettledSearchQuery(QStringLiteral("zebra"));
    MeetingPage& p = show("later");
    EXPECT_EQ(barLine(), "No matches in this meeting");
    EXPECT_FALSE(p.findBar()->nextButton()->isEnabled());
    EXPECT_TRUE(p.transcriptExpanded());

    // The summary leaves the queue and is stored: the store's change adds its matches, with no
    // current one.
    coordinator->setSummariesEnabled(false);
    const auto m = stored("later");
    ASSERT_TRUE(library->store()
                    .edits().storeSummary(QStringLiteral("## Notes\n\n- A zebra and a zebra.\n- One zebra more."), {},
                                  SummaryPrompt::fingerprint(SessionReads::mergedSegments(*m),
                                                                               m->speakerNames()),
                                  QStringLiteral("m"), m)
                    .ok());
    ASSERT_EQ(coordinator->work().passes().summaryStatus(m).kind, Kind::current);
    EXPECT_EQ(barLine(), "3 matches for \u201Czebra\u201D");
    EXPECT_EQ(p.currentMatch(), std::nullopt);
    EXPECT_TRUE(p.transcriptExpanded());
    p.stepMatch(+1);
    EXPECT_EQ(p.currentMatch(), 0);
}

TEST_F(MeetingPageTest, AnotherMeetingStartsWithItsOwnExpansionAndFind)
{
    add(meeting("one", "done", {turn(0, "remote", "Speaker 1", "zebra")}, "- Plain."));
    add(meeting("two", "done", {turn(0, "remote", "Speaker 1", "zebra zebra")}, "- Plain."));
    dashboard.list().setSettledSearchQuery(QStringLiteral("zebra"));
    MeetingPage& p = show("one");
    EXPECT_TRUE(p.transcriptExpanded());
    p.setTranscriptExpanded(false);
    show("two");
    EXPECT_TRUE(p.transcriptExpanded()); // its find has transcript matches
    // Folded first (its summary is ready), opened by its matches: its own rows show.
    auto* pane = qobject_cast<nalto::ui::TranscriptView*>(p.transcript());
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(pane->showsRows());
    ASSERT_EQ(pane->model()->rowCount(), 2);
    EXPECT_EQ(pane->model()->index(1).data().toString(), "zebra zebra");
    EXPECT_EQ(p.currentMatch(), 0);
    EXPECT_EQ(barLine(), "1 of 2 for \u201Czebra\u201D");
    p.stepMatch(+1);
    dashboard.list().setSettledSearchQuery(QString());
    show("one");
    EXPECT_FALSE(p.transcriptExpanded()); // a ready summary and no query
    EXPECT_FALSE(pane->showsRows());
    pane->toggleButton()->click();
    ASSERT_EQ(pane->model()->rowCount(), 2);
    EXPECT_EQ(pane->model()->index(1).data().toString(), "zebra");
    EXPECT_EQ(p.currentMatch(), std::nullopt);
    EXPECT_FALSE(p.showsFindBar());
}

// The turns are read and folded for find once and kept across queries and renames; a turn's new
// text is found at once.
TEST_F(MeetingPageTest, FindReadsTheTurnsAgainOnlyWhenOneChanged)
{
    add(meeting("sync", "done", {turn(0, "remote", "Speaker 1", "the road map"), turn(20, "mic", "Me", "fine")}));
    using nalto::ui::FindSource;
    using nalto::ui::findSource;
    using nalto::ui::MeetingFind;
    auto shown = stored("sync");
    const FindSource first = findSource(*shown, "Me", false, false);
    ASSERT_NE(first.runs, nullptr);
    ASSERT_TRUE(library->store().edits().rename(shown, QStringLiteral("Renamed")).ok());
    const FindSource renamed = findSource(*shown, "Me", false, false, &first);
    EXPECT_EQ(renamed.runs, first.runs) << "a rename changes no turn";
    EXPECT_EQ(renamed, first);

    show("sync");
    dashboard.list().setSettledSearchQuery(QStringLiteral("road"));
    EXPECT_EQ(barLine(), "1 of 1 for \u201Croad\u201D");
    dashboard.list().setSettledSearchQuery(QString());
    dashboard.list().setSettledSearchQuery(QStringLiteral("fine"));
    EXPECT_EQ(barLine(), "1 of 1 for \u201Cfine\u201D");

    shown->sortedSegments()[1]->setText(QStringLiteral("fine, fine"));
    ASSERT_TRUE(library->store().save().ok());
    EXPECT_EQ(barLine(), "1 of 2 for \u201Cfine\u201D");
    const FindSource edited = findSource(*shown, "Me", false, false, &renamed);
    EXPECT_NE(edited.runs, renamed.runs);
    EXPECT_EQ(MeetingFind::of(edited, u"fine").matches.size(), 2u);
    FindSource unfolded = edited;
    unfolded.runs.reset();
    EXPECT_EQ(MeetingFind::of(unfolded, u"fine"), MeetingFind::of(edited, u"fine")) << "the kept runs find as the turns do";
}

TEST_F(MeetingPageTest, AChangedUserNameFindsAgainAndAnUnrelatedChangeKeepsTheResult)
{
    add(meeting("mine", "done", {turn(0, "mic", "Me", "fine")}, "- @ME will send the notes."));
    add(meeting("other", "done", {}));
    AppSettings::setUserName(defaults, QStringLiteral("Mia Wong"));
    dashboard.list().setSettledSearchQuery(QStringLiteral("Mia"));
    MeetingPage& p = show("mine");
    EXPECT_EQ(barLine(), "1 of 1 for \u201CMia\u201D");
    p.stepMatch(+1);
    // Another meeting renamed: the same result, the current match where it was.
    ASSERT_TRUE(library->store().edits().rename(stored("other"), QStringLiteral("Elsewhere")).ok());
    EXPECT_EQ(p.currentMatch(), 0);
    AppSettings::setUserName(defaults, QStringLiteral("Zoe Park"));
    EXPECT_EQ(barLine(), "No matches in this meeting");
    EXPECT_EQ(p.currentMatch(), std::nullopt);
}

TEST_F(MeetingPageTest, EscapeSelectsToday)
{
    add(meeting("one", "done", {}));
    dashboard.navigation().setSelection(nalto::ui::Destination::meeting(library->id("one")));
    show("one");
    QApplication::setActiveWindow(page.get());
    QTest::keyClick(page.get(), Qt::Key_Escape);
    EXPECT_TRUE(dashboard.navigation().isShowingToday());
}

} // namespace
