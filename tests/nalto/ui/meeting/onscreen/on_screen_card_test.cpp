// The On screen card over a real store file in the test's data root and the real coordinator's
// reading state (its model and power scripted), offscreen: when the card shows, each status with its
// texts and enabled buttons, the waiting texts, the fact rows with their times, thumbnails and find
// highlights, the editor's saves, "Read Again…" over an edited text, the developer copy, and the
// thumbnail read off the main thread.

#include "nalto/ui/kit/view_style.h"
#include "nalto/ui/kit/card.h"
#include "nalto/ui/meeting/onscreen/on_screen_card_text.h"
#include "nalto/ui/meeting/onscreen/on_screen_thumbnail.h"
#include "nalto/ui/meeting/summary/summary_card_text.h"

#include "on_screen_card_fixture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSemaphore>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

using namespace onscreencardtest;
using nalto::ui::OnScreenThumbnail;
namespace Texts = nalto::ui::OnScreenCardText;
using StatusKind = MeetingPasses::PassStatus::Kind;

class OnScreenCardTest : public OnScreenCardFixture {};

TEST(OnScreenCardTexts, WaitingTextsAndMatchingTimes)
{
    using State = SummaryModel::State;
    EXPECT_EQ(Texts::waitingText(false, true, State{Kind::absent, 0, {}}), "Waiting to read the files…");
    EXPECT_EQ(Texts::waitingText(true, false, State{Kind::ready, 0, {}}), "Waiting until the current recording ends…");
    EXPECT_EQ(Texts::waitingText(false, false, State{Kind::downloading, 0.425, {}}),
              "Waiting for the summary model to download (42 %)…");
    EXPECT_EQ(Texts::waitingText(false, false, State{Kind::failed, 0, {}}),
              "Waiting for the summary model; see Settings → Summaries.");
    EXPECT_EQ(Texts::matchingAttachment(std::nullopt, {}), nullptr);
}

TEST_F(OnScreenCardTest, NoCardWithoutMaterial)
{
    start();
    auto meeting = spokenMeeting();
    card->setMeeting(meeting);
    EXPECT_FALSE(card->hasContent());
    EXPECT_FALSE(card->frame()->isVisible());

    meeting->setOnScreenMarkdown(QString());
    save();
    EXPECT_FALSE(card->frame()->isVisible()) << "an empty text without attachments shows no card";
    attach(meeting, std::nullopt, QStringLiteral("notes.png"));
    EXPECT_FALSE(card->frame()->isVisible()) << "a picture without a time in the call is no On screen material";

    meeting->setOnScreenMarkdown(std::nullopt);
    attach(meeting, 12, QStringLiteral("deck.png"));
    EXPECT_TRUE(card->frame()->isVisible());
    EXPECT_EQ(card->status().kind, StatusKind::none);
}

TEST_F(OnScreenCardTest, NotReadOffersReadFilesOrTheSettingsAndDisablesWhatCannotRun)
{
    auto& c = start();
    auto meeting = spokenMeeting();
    attach(meeting, 12, QStringLiteral("deck.png"));
    card->setMeeting(meeting);
    EXPECT_EQ(statusText(), "Nalto can read the files shown during the call on this computer and note what they add.");
    EXPECT_EQ(readButtonText(), "Read Files");
    EXPECT_TRUE(readButtonEnabled());
    EXPECT_EQ(shown(QStringLiteral("onScreenEdit")), nullptr) << "no header buttons before a reading";
    click(QStringLiteral("onScreenRead"));
    EXPECT_EQ(card->status().kind, StatusKind::queued);
    EXPECT_TRUE(c.work().passes().onScreenAsked().contains(meeting->id()));
    EXPECT_EQ(statusText(), "Waiting to read the files…");

    // A meeting still being recorded: the read button is there but disabled.
    start();
    auto live = spokenMeeting();
    live->setStateRaw(QStringLiteral("recording"));
    attach(live, 3, QStringLiteral("live.png"));
    card->setMeeting(live);
    EXPECT_EQ(readButtonText(), "Read Files");
    EXPECT_FALSE(readButtonEnabled());
    EXPECT_EQ(readButtonHelp(), "Available once the transcript is ready.");
    EXPECT_EQ(shown<QPushButton>(QStringLiteral("onScreenRead"))->accessibleDescription(), readButtonHelp());


    // Summaries off: the way to the setting, and every read button disabled.
    start("summariesEnabled=false\nuserName=Ana");
    card->setMeeting(meeting);
    EXPECT_EQ(readButtonText(), QString());
    click(QStringLiteral("onScreenTurnOn"));
    EXPECT_EQ(dashboard->settingsPage(), nalto::ui::SettingsPage::summaries);
    meeting->setOnScreenError(QStringLiteral("The model could not read the files."));
    save();
    ASSERT_EQ(card->status().kind, StatusKind::failed);
    EXPECT_EQ(statusText(), "The model could not read the files.");
    EXPECT_EQ(readButtonText(), "Retry");
    EXPECT_FALSE(readButtonEnabled());
    EXPECT_EQ(readButtonHelp(), "Summaries are turned off in Settings → Summaries.");
}

TEST_F(OnScreenCardTest, ABatteryHeldReadingShowsItsNoticeAboveOlderFactsAndReadNowLetsItRun)
{
    auto& c = start();
    auto meeting = spokenMeeting();
    attach(meeting, 12, QStringLiteral("deck.png"));
    storeFacts(meeting, QStringLiteral("- [00:12] The Atlas roadmap moves phase 2 to Dana in April."));
    card->setMeeting(meeting);
    ASSERT_EQ(card->status().kind, StatusKind::current);
    QWidget* const rowBefore = factRow(0);
    power->onBattery = true;
    c.work().passes().enqueueOnScreen(meeting, false);
    card->refresh(); // the scripted power source tells nobody
    ASSERT_EQ(card->status().kind, StatusKind::outdated);
    EXPECT_EQ(statusText(), "Waiting until this computer is plugged in…");
    EXPECT_EQ(factRow(0), rowBefore) << "the older facts stay below the notice, as they were (no thumbnail read again)";
    EXPECT_EQ(shown(QStringLiteral("onScreenStale")), nullptr) << "the waiting row stands in for the notice";
    trace->clear();
    click(QStringLiteral("onScreenReadNow"));
    EXPECT_FALSE(c.work().passes().isOnScreenHeldOnBattery(meeting));

    // Without older facts only the notice shows.
    auto unread = spokenMeeting();
    attach(unread, 20, QStringLiteral("other.png"));
    c.work().passes().enqueueOnScreen(unread, false);
    card->setMeeting(unread);
    ASSERT_EQ(card->status().kind, StatusKind::queued);
    EXPECT_EQ(statusText(), "Waiting until this computer is plugged in…");
    EXPECT_EQ(factRow(0), nullptr);
    EXPECT_EQ(shown(QStringLiteral("onScreenFooterRow")), nullptr);
    EXPECT_NE(shown(QStringLiteral("onScreenReadNow")), nullptr);
}

TEST_F(OnScreenCardTest, FactRowsTieTimesToTheirFilesAndMarkTheCurrentMatch)
{
    start();
    auto meeting = spokenMeeting();
    const auto first = attach(meeting, 65.2, QStringLiteral("first.png"), slide({QStringLiteral("T")}));
    attach(meeting, 65.9, QStringLiteral("second.png"));
    // The On screen material is the pictures with a time in the call; one in its first second reads 00:00.
    const auto opening = attach(meeting, 0.4, QStringLiteral("agenda.png"));
    attach(meeting, std::nullopt, QStringLiteral("notes.png"));
    storeFacts(meeting, QStringLiteral("## On screen\n"
                                       "- [01:05] The budget review moves the budget to April.\n"
                                       "- [00:00] The agenda lists budget, hiring and the budget owner.\n"
                                       "- No time here, only the budget and the budget again.\n"
                                       "- [09:59] ⚠ The slide says the budget is 10k, the call said a budget of 12k."));
    card->setMeeting(meeting);
    ASSERT_EQ(card->status().kind, StatusKind::current);

    // 01:05 links the first of the two files at that second; 00:00 the file in the first second.
    auto* time0 = factRow(0)->findChild<QToolButton*>(QStringLiteral("onScreenTime"));
    ASSERT_NE(time0, nullptr);
    EXPECT_EQ(time0->text(), "01:05");
    EXPECT_EQ(time0->toolTip(), "Show in the transcript");
    QTest::mouseClick(time0, Qt::LeftButton);
    EXPECT_EQ(shownInTranscript, QList<QUuid>{first->id()});
    auto* thumb0 = factRow(0)->findChild<OnScreenThumbnail*>();
    ASSERT_NE(thumb0, nullptr);
    EXPECT_EQ(thumb0->toolTip(), "first.png");
    ASSERT_TRUE(QTest::qWaitFor([&] { return thumb0->isLoaded(); }, 10000));
    EXPECT_FALSE(thumb0->image().isNull());
    QTest::mouseClick(thumb0, Qt::LeftButton);
    EXPECT_EQ(previewer.pending(), 1) << "a click on the thumbnail opens the file";
    ASSERT_TRUE(QTest::qWaitFor([&] { return previewer.pending() == 0; }, 10000));

    auto* thumb1 = factRow(1)->findChild<OnScreenThumbnail*>();
    ASSERT_NE(thumb1, nullptr);
    EXPECT_EQ(thumb1->toolTip(), opening->fileName());
    // A fact without a time: neither time nor thumbnail.
    EXPECT_EQ(factRow(2)->findChild<QWidget*>(QStringLiteral("onScreenTime")), nullptr);
    EXPECT_EQ(factRow(2)->findChild<OnScreenThumbnail*>(), nullptr);
    // An unmatched time is plain secondary text, and a warning line its mark.
    auto* time3 = factRow(3)->findChild<QLabel*>(QStringLiteral("onScreenTime"));
    ASSERT_NE(time3, nullptr);
    EXPECT_EQ(time3->text(), "09:59");
    EXPECT_EQ(factRow(3)->findChild<OnScreenThumbnail*>(), nullptr);
    bool warned = false;
    for (QLabel* label : factRow(3)->findChildren<QLabel*>())
        warned = warned || label->toolTip() == "A screen and what was said disagree";
    EXPECT_TRUE(warned);
    EXPECT_EQ(factRow(4), nullptr);

    // The find spot (2, 1): only the third row's second match is the current one.
    dashboard->list().setSettledSearchQuery(QStringLiteral("budget"));
    card->setFindSpot(SearchHighlight::Spot{2, 1});
    const QString current = nalto::ui::SummaryCardText::currentMatchColor().name();
    const QString match = nalto::ui::SummaryCardText::matchColor().name();
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(factHtml(n).count(current, Qt::CaseInsensitive), n == 2 ? 1 : 0);
        EXPECT_GE(factHtml(n).count(match, Qt::CaseInsensitive), n == 2 ? 1 : 2);
    }
    // A meeting that is not done shows no highlight.
    meeting->setStateRaw(QStringLiteral("processing"));
    save();
    EXPECT_EQ(card->query(), QString());
    EXPECT_EQ(factHtml(2).count(match, Qt::CaseInsensitive), 0);

    // Another scheme: the next redraw makes the rows in its inks.
    const QPalette light = QApplication::palette();
    QPalette dark = light;
    dark.setColor(QPalette::Window, Qt::black);
    dark.setColor(QPalette::WindowText, Qt::white);
    QApplication::setPalette(dark);
    meeting->setStateRaw(QStringLiteral("done"));
    save();
    ASSERT_NE(factRow(3), nullptr);
    auto* darkTime = factRow(3)->findChild<QLabel*>(QStringLiteral("onScreenTime"));
    ASSERT_NE(darkTime, nullptr);
    EXPECT_EQ(darkTime->palette().color(QPalette::WindowText), nalto::ui::inkColor(dark, nalto::ui::Ink::secondary));
    QApplication::setPalette(light);
}

TEST_F(OnScreenCardTest, AHeadingOnlyTextSaysTheFilesAddNothingWithItsFooterAndButtons)
{
    start();
    auto meeting = spokenMeeting();
    attach(meeting, 12, QStringLiteral("deck.png"));
    storeFacts(meeting, QStringLiteral("## On screen\nJust a heading and free text."));
    card->setMeeting(meeting);
    ASSERT_EQ(card->status().kind, StatusKind::current);
    bool said = false;
    for (QLabel* label : card->body()->findChildren<QLabel*>())
        said = said || (label->isVisibleTo(card.get()) &&
                        label->text() == "The files shown during the call add nothing the transcript doesn't say.");
    EXPECT_TRUE(said);
    EXPECT_TRUE(shown<QLabel>(QStringLiteral("onScreenFooter"))->text().startsWith("Read on this computer"));
    EXPECT_EQ(readButtonText(), "Read Again…");
    for (const char* name : {"onScreenReadings", "onScreenCopy", "onScreenEdit"})
        EXPECT_NE(shown(QString::fromLatin1(name)), nullptr) << name;
    click(QStringLiteral("onScreenCopy"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "## On screen\n## On screen\nJust a heading and free text.\n");
}

TEST_F(OnScreenCardTest, TheEditorSavesThroughTheCoordinatorAndKeepsWhatItRefuses)
{
    auto& c = start();
    auto meeting = spokenMeeting();
    attach(meeting, 12, QStringLiteral("deck.png"));
    storeFacts(meeting, QStringLiteral("- [00:12] The Atlas roadmap moves phase 2 to Dana in April."));
    card->setMeeting(meeting);

    // Unchanged: the editor closes and no revision is written.
    click(QStringLiteral("onScreenEdit"));
    ASSERT_TRUE(card->isEditing());
    EXPECT_EQ(shown(QStringLiteral("onScreenEdit")), nullptr) << "no header buttons while editing";
    click(QStringLiteral("onScreenSave"));
    EXPECT_FALSE(card->isEditing());
    EXPECT_EQ(revisionsOf(*meeting, QStringLiteral("onScreen")), 0);

    // 41 lines: the message in orange under the editor, which keeps the text.
    click(QStringLiteral("onScreenEdit"));
    QString many;
    for (int i = 0; i < 41; ++i)
        many += QStringLiteral("- [00:%1] Fact number %2 about the roadmap.\n").arg(i % 50, 2, 10, QLatin1Char('0')).arg(i);
    card->editor()->setPlainText(many);
    QTest::keyClick(card->editor(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(card->isEditing());
    ASSERT_TRUE(card->editError());
    auto* error = shown<QLabel>(QStringLiteral("onScreenSaveError"));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->text(), *card->editError());
    EXPECT_EQ(error->palette().color(QPalette::WindowText), nalto::ui::systemOrange());
    EXPECT_EQ(card->editor()->toPlainText(), many);

    // Esc saves nothing.
    QTest::keyClick(card->editor(), Qt::Key_Escape);
    EXPECT_FALSE(card->isEditing());
    EXPECT_EQ(revisionsOf(*meeting, QStringLiteral("onScreen")), 0);

    // An edit on an outdated card makes it current, and the footer says it was edited.
    attach(meeting, 40, QStringLiteral("later.png"));
    ASSERT_EQ(card->status().kind, StatusKind::outdated);
    EXPECT_EQ(shown<QLabel>(QStringLiteral("onScreenStatus"))->text(), "Files were attached or removed since this was written.");
    EXPECT_EQ(readButtonText(), "Read Again");
    click(QStringLiteral("onScreenEdit"));
    card->editor()->setPlainText(QStringLiteral("- [00:12] The Atlas roadmap moves phase 2 to Dana in May."));
    click(QStringLiteral("onScreenSave"));
    EXPECT_FALSE(card->isEditing());
    EXPECT_EQ(card->status().kind, StatusKind::current);
    EXPECT_EQ(revisionsOf(*meeting, QStringLiteral("onScreen")), 1);
    EXPECT_TRUE(shown<QLabel>(QStringLiteral("onScreenFooter"))->text().contains("Edited")) <<
        qPrintable(shown<QLabel>(QStringLiteral("onScreenFooter"))->text());

    // "Read Again…" over an edited text asks first; Cancel changes nothing.
    click(QStringLiteral("onScreenRead"));
    EXPECT_EQ(dialogs.asked, QStringList{"Read the files again?"});
    EXPECT_EQ(card->status().kind, StatusKind::current);
    EXPECT_TRUE(c.work().passes().onScreenQueue().empty());
    dialogs.yes = true;
    click(QStringLiteral("onScreenRead"));
    EXPECT_EQ(card->status().kind, StatusKind::queued);
}

TEST_F(OnScreenCardTest, TheDeveloperCopyGivesABlockPerFileInMeetingOrder)
{
    start();
    auto meeting = spokenMeeting();
    const auto read = attach(meeting, 75, QStringLiteral("deck.png"));
    attach(meeting, 130, QStringLiteral("photo.png"));
    auto sealed = AudioSeal::seal(QByteArray("Atlas roadmap\nPhase 2 owner Dana"), testKey(), 65536);
    ASSERT_TRUE(SA::writeSealed(*sealed, SA::fileURL(read->id(), meeting->id(), DataDirectory::attachmentsURL(), SA::FileRole::Record),
                                true)
                    .ok());
    storeFacts(meeting, QStringLiteral("- [01:15] The Atlas roadmap gives phase 2 to Dana."));
    card->setMeeting(meeting);
    QGuiApplication::clipboard()->clear();
    bool copied = false;
    card->copyReadings([&] { copied = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return copied; }, 10000));
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              "## [01:15] deck.png\nAtlas roadmap\nPhase 2 owner Dana\n\n## [02:10] photo.png\n(no reading)");
}

TEST(OnScreenThumbnailRead, AHeldBackReadLeavesTheEventLoopFreeAndABadOneKeepsThePlaceholder)
{
    QSemaphore release;
    OnScreenThumbnail held(QUuid::createUuid(), QUuid::createUuid(), QStringLiteral("a.png"),
                           [&](const QUuid&, const QUuid&) -> std::optional<QByteArray> {
                               release.acquire();
                               return std::nullopt;
                           });
    held.show();
    ASSERT_TRUE(held.isLoading());
    bool ticked = false;
    QTimer::singleShot(0, [&] { ticked = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticked; }, 5000)) << "the event loop ran while the read was held";
    EXPECT_FALSE(held.isLoaded());
    release.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.isLoaded(); }, 5000));
    EXPECT_TRUE(held.image().isNull());

    OnScreenThumbnail garbage(QUuid::createUuid(), QUuid::createUuid(), QStringLiteral("b.png"),
                              [](const QUuid&, const QUuid&) -> std::optional<QByteArray> { return QByteArray("not a picture"); });
    garbage.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return garbage.isLoaded(); }, 5000));
    EXPECT_TRUE(garbage.image().isNull());
}

} // namespace

namespace {

// The read button's reasons, in order: the setting, the meeting's state, then the files.
TEST(OnScreenCardTexts, ADisabledReadButtonSaysWhy)
{
    using Texts::readUnavailable;
    EXPECT_EQ(readUnavailable(true, SessionState::done, true), std::nullopt);
    EXPECT_EQ(readUnavailable(true, SessionState::done, false), "No files were attached to this meeting.");
    EXPECT_EQ(readUnavailable(true, SessionState::processing, false), "Available once the transcript is ready.");
    EXPECT_EQ(readUnavailable(false, SessionState::failed, false), "Summaries are turned off in Settings → Summaries.");
}

} // namespace
