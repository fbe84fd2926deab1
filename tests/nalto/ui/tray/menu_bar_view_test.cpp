// The menu-bar panel over a stand-in coordinator, offscreen: the header in every phase, the notices,
// the controls and their shortcuts, the timer on a hand-moved clock, the live transcript and the
// recent meetings.

#include "nalto/ui/tray/live_transcript_peek.h"
#include "nalto/ui/tray/menu_bar_texts.h"
#include "nalto/ui/tray/menu_bar_view.h"
#include "nalto/ui/tray/recent_sessions_view.h"
#include "nalto/ui/kit/dashboard_activity_status.h"
#include "nalto/ui/kit/copied_toast.h"
#include "nalto/ui/kit/recording_timer.h"
#include "nalto/ui/kit/view_style.h"
#include "nalto/ui/state/coordinator_recording_control.h"

#include "../state/manual_state_clock.h"
#include "../../store/store_fixture.h"
#include "fake_controls.h"
#include "log_capture.h"
#include "manual_clock.h"
#include "nalto/live/live_models.h"
#include "nalto/live/live_preview.h"
#include "nalto/live/live_transcriber.h"
#include "speech_model_server.h"
#include "nalto/system/app_settings.h"
#include "platform/defaults/user_defaults.h"
#include "test_env.h"
#include "meeting_tracks.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QEnterEvent>
#include <QStyle>
#include <QStyleOptionButton>
#include <QLayout>
#include <QListView>
#include <QMenu>
#include <QScrollBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace nalto::ui;
using namespace std::chrono_literals;
using Failure = RecordingPhase::StartFailure;

namespace {

// A final piece of recognised speech.
inline RawSegment spoken(double start, double end, const QString& text)
{
    RawSegment segment;
    segment.start = start;
    segment.end = end;
    segment.text = text;
    return segment;
}

// Runs what a change left posted (layout requests) until nothing more is posted.
void settle()
{
    for (int round = 0; round < 10; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

const QColor orange = nalto::ui::systemOrange();
const QColor red = nalto::ui::systemRed();
const QColor green(0x34, 0xc7, 0x59);

class PanelTest : public StoreFixture {
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        controls.startedAt = clock.now();
    }

    // The panel, made on first use so each test can set the stand-in up first.
    MenuBarView& panel()
    {
        if (!m_panel) {
            m_panel = std::make_unique<MenuBarView>(PanelEnvironment{
                controls, dashboard, defaults, clock,
                [this](const QString& id) { opened << id; }, [this] { ++activations; },
                [this] { return signedIn; }, [this] { ++signInSteps; }, [this] { return trusted; },
                [this] { return screenAllowed; },
                [this](PermissionHelp p) { settingsOpened << p; },
                [this](const QUrl& url) {
                    links << url;
                    return true;
                },
                [this] { ++quits; }, [] { return QStringLiteral("Ada"); }, [this] { return modelUnavailable; },
                speechModels});
            m_panel->show();
        }
        return *m_panel;
    }

    std::shared_ptr<MeetingSession> meeting(const QString& title, qint64 start, const QString& state)
    {
        auto m = newMeeting(title, start);
        m->setStateRaw(state);
        if (state != QStringLiteral("recording"))
            m->setEndedAt(at(start + 1800));
        return m;
    }

    testsupport::ManualClock clock{QDateTime(QDate(2026, 3, 10), QTime(10, 0), Qt::UTC)};
    ManualStateClock stateClock{QDateTime(QDate(2026, 3, 10), QTime(10, 0), Qt::UTC)};
    platform::UserDefaults defaults{testsupport::freshDir() + QStringLiteral("/Nalto.conf")};
    nalto::ui::DashboardState dashboard{
        {defaults, stateClock, QStringLiteral("2.1.0"), [this] { ++activations; }, std::nullopt, std::nullopt}};
    FakeControls controls;
    bool signedIn = true;
    bool trusted = true;
    bool screenAllowed = true;
    bool modelUnavailable = false;
    LiveModels* speechModels = nullptr;
    QStringList opened;
    int activations = 0;
    int signInSteps = 0;
    int quits = 0;
    QList<PermissionHelp> settingsOpened;
    QList<QUrl> links;

private:
    std::unique_ptr<MenuBarView> m_panel;
};

// --- The header in each state ----------------------------------------------------------------------------

struct HeaderCase {
    const char* name;
    std::function<void(FakeControls&, bool& trusted)> setUp;
    QString title;
    QString detail; // the idle row's "· …" or the line below; empty: none
    QString inlineNote;
    QString symbol;
    bool warning;
    QString toolTip;
};

class HeaderTest : public PanelTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(HeaderTest, ShowsTitleDetailAndSymbol)
{
    const HeaderCase& c = GetParam();
    c.setUp(controls, trusted);
    MenuBarView& view = panel();
    EXPECT_EQ(view.statusTitleText(), c.title);
    EXPECT_EQ(view.statusDetailText(), c.detail);
    EXPECT_EQ(view.inlineNoteText(), c.inlineNote);
    EXPECT_EQ(view.stateSymbol(), c.symbol);
    EXPECT_EQ(view.detailIsWarning(), c.warning);
    EXPECT_EQ(view.headerToolTip(), c.toolTip);
}

const QDateTime started(QDate(2026, 3, 10), QTime(9, 58), Qt::UTC);

INSTANTIATE_TEST_SUITE_P(
    Phases, HeaderTest,
    ::testing::Values(
        HeaderCase{"IdleAutomatic", [](FakeControls& c, bool&) { c.autoRecord = true; }, "Ready",
                   "· starts with your next call", "", "", false,
                   "Transcription starts when a meeting app opens your microphone."},
        HeaderCase{"IdleByHand", [](FakeControls& c, bool&) { c.autoRecord = false; }, "Ready",
                   "· start before the meeting begins", "", "", false,
                   "Automatic start is off in Settings → Transcription."},
        HeaderCase{"PausedWithStalledMicrophone",
                   [](FakeControls& c, bool&) {
                       c.setPhase(RecordingPhase::recording(started));
                       c.paused = true;
                       c.stalled = true;
                       c.capture = QStringLiteral("Capturing Zoom");
                   },
                   "Paused", "Nothing is captured until you resume.", "", "pause.circle.fill", false, ""},
        HeaderCase{"RecordingPlain", [](FakeControls& c, bool&) { c.setPhase(RecordingPhase::recording(started)); },
                   "Transcribing", "", "", "record.circle.fill", false, ""},
        HeaderCase{"RecordingWithCaptureLine",
                   [](FakeControls& c, bool&) {
                       c.setPhase(RecordingPhase::recording(started));
                       c.capture = QStringLiteral("Capturing Zoom · started automatically");
                   },
                   "Transcribing", "", "· Capturing Zoom · started automatically", "record.circle.fill", false, ""},
        HeaderCase{"RemoteSilent",
                   [](FakeControls& c, bool&) {
                       c.setPhase(RecordingPhase::recording(started));
                       c.silent = true;
                       c.capture = QStringLiteral("Capturing Zoom");
                   },
                   "Transcribing",
                   "Nalto hasn't heard anyone else in this call yet. If others are speaking, their side isn't being "
                   "captured.",
                   "", "record.circle.fill", true, ""},
        HeaderCase{"SpeakersWithoutAccessibility",
                   [](FakeControls& c, bool& trusted) {
                       c.setPhase(RecordingPhase::recording(started));
                       c.needsAccessibility = true;
                       trusted = false;
                   },
                   "Transcribing", "Speakers won't be named: Nalto doesn't have Accessibility access.", "",
                   "record.circle.fill", true, ""},
        HeaderCase{"SpeakersNeededButTrustedNow",
                   [](FakeControls& c, bool&) {
                       c.setPhase(RecordingPhase::recording(started));
                       c.needsAccessibility = true;
                       c.capture = QStringLiteral("Capturing system audio");
                   },
                   "Transcribing", "", "· Capturing system audio", "record.circle.fill", false, ""},
        HeaderCase{"FailedStart",
                   [](FakeControls& c, bool&) {
                       c.setPhase(RecordingPhase::failed(QStringLiteral("The microphone isn't available."),
                                                         Failure::microphone));
                   },
                   "Transcription could not start", "The microphone isn't available.", "",
                   "exclamationmark.triangle", false, ""}),
    [](const ::testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

TEST_F(PanelTest, IdleDotIsGreenOnlyWithAutomaticStart)
{
    EXPECT_EQ(panel().dotColor(), green);
    controls.set(controls.autoRecord, false);
    EXPECT_NE(panel().dotColor(), green);
    EXPECT_LT(panel().dotColor().alphaF(), 1.0); // the secondary ink
}

TEST_F(PanelTest, RecordingShowsTheLiveTranscriptAndOtherPhasesTheRecentList)
{
    EXPECT_TRUE(panel().showsRecent());
    controls.setPhase(RecordingPhase::recording(started));
    EXPECT_TRUE(panel().showsLiveTranscript());
    EXPECT_FALSE(panel().showsRecent());
    controls.setPhase(RecordingPhase::failed(QStringLiteral("No."), Failure::other));
    EXPECT_TRUE(panel().showsRecent());
    EXPECT_FALSE(panel().showsLiveTranscript());
}

// --- Height -------------------------------------------------------------------------------------------------

// Whether the widget is placed by a layout of its parent (directly or in a nested layout).
bool laidOut(const QLayout* layout, const QWidget* widget)
{
    if (!layout)
        return false;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget() == widget || laidOut(item->layout(), widget))
            return true;
    }
    return false;
}

// What is wrong with the panel's height: it is as tall as its layout needs at its width, and every shown
// widget a layout places that may grow or shrink is at least as tall as its text needs. Empty when all
// is well.
QStringList fitProblems(MenuBarView& view)
{
    QStringList problems;
    QLayout* layout = view.layout();
    const int content = layout->hasHeightForWidth() ? layout->totalHeightForWidth(view.width())
                                                    : layout->totalSizeHint().height();
    if (view.width() != MenuBarView::panelWidth)
        problems << QStringLiteral("the panel is %1 wide").arg(view.width());
    if (view.height() != content)
        problems << QStringLiteral("the panel is %1 tall, its content %2").arg(view.height()).arg(content);
    for (QWidget* widget : view.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&view) || !laidOut(widget->parentWidget()->layout(), widget) ||
            widget->minimumHeight() == widget->maximumHeight())
            continue;
        const int needed =
            widget->hasHeightForWidth() ? widget->heightForWidth(widget->width()) : widget->sizeHint().height();
        if (widget->height() < needed)
            problems << QStringLiteral("%1 \"%2\" is %3 tall, its text needs %4")
                            .arg(QString::fromLatin1(widget->metaObject()->className()),
                                 widget->property("text").toString())
                            .arg(widget->height())
                            .arg(needed);
    }
    return problems;
}

void expectFits(MenuBarView& view, const char* when)
{
    const QStringList problems = fitProblems(view);
    EXPECT_TRUE(problems.isEmpty()) << when << ": " << qPrintable(problems.join(QStringLiteral("; ")));
}

struct FitCase {
    const char* name;
    bool processingError;
    bool recording;
    bool failedStart = false;
};

class PanelFitTest : public PanelTest, public ::testing::WithParamInterface<FitCase> {};

TEST_P(PanelFitTest, IsAsTallAsItsContentAndNoRowIsShorterThanItsText)
{
    const FitCase& c = GetParam();
    auto failed = meeting(QStringLiteral("Budget review with finance"), 2 * 3600, QStringLiteral("failed"));
    failed->setErrorMessage(QStringLiteral("The meeting audio is empty."));
    auto weekly = meeting(QStringLiteral("Weekly product sync"), 3 * 3600, QStringLiteral("done"));
    weekly->setSummaryMarkdown(QStringLiteral("## Overview\nShipping on Friday."));
    controls.recent = {meeting(QStringLiteral("Design critique"), 4 * 3600, QStringLiteral("processing")), weekly,
                       failed, meeting(QStringLiteral("1:1 Anna"), 3600, QStringLiteral("done"))};
    save();
    if (c.processingError)
        controls.processingError = QStringLiteral("Transcribing \"Budget review with finance\" failed: The meeting "
                                                  "audio is empty. Check the microphone in the sound settings.");
    if (c.recording) {
        controls.capture = QStringLiteral("Capturing Zoom");
        controls.setPhase(RecordingPhase::recording(clock.now().addSecs(-130)));
    }
    if (c.failedStart)
        controls.setPhase(RecordingPhase::failed(
            QStringLiteral("Nalto can't use the microphone. Allow it in the desktop's privacy settings."),
            Failure::microphone));
    MenuBarView& view = panel();
    settle();
    expectFits(view, "first opening");

    // Opened again, and changed while open: a pause, a warning, the line on what is finishing.
    view.dismiss();
    view.show();
    settle();
    expectFits(view, "second opening");
    if (c.recording) {
        controls.set(controls.stalled, true);
        settle();
        expectFits(view, "with a warning");
        controls.pause();
        settle();
        expectFits(view, "paused");
    }
    controls.set(controls.queue, std::vector<SessionControls::MeetingPtr>{controls.recent[0]});
    settle();
    expectFits(view, "finishing one");
    controls.set(controls.processingError, std::nullopt);
    settle();
    expectFits(view, "error dismissed");
}

INSTANTIATE_TEST_SUITE_P(
    States, PanelFitTest,
    ::testing::Values(FitCase{"Idle", false, false}, FitCase{"IdleWithAProcessingError", true, false},
                      FitCase{"Recording", false, true}, FitCase{"RecordingWithAProcessingError", true, true},
                      FitCase{"FailedStart", false, false, true}),
    [](const ::testing::TestParamInfo<FitCase>& info) { return std::string(info.param.name); });

// --- Failure row, background work, Dismiss -------------------------------------------------------------

TEST_F(PanelTest, FailureRowOffersWhatFixesEachKindOfFailure)
{
    const struct {
        Failure failure;
        QStringList buttons;
    } cases[] = {
        {Failure::microphone, {"Microphone Settings", "Why?", "Dismiss"}},
        {Failure::audioCapture, {"Audio Settings", "Why?", "Dismiss"}},
        {Failure::account, {"Account Settings", "Dismiss"}},
        {Failure::other, {"Dismiss"}},
    };
    for (const auto& c : cases) {
        controls.setPhase(RecordingPhase::failed(QStringLiteral("It failed."), c.failure));
        EXPECT_EQ(panel().failureButtons(), c.buttons) << static_cast<int>(c.failure);
        EXPECT_FALSE(panel().startButton()->isVisibleTo(&panel()));
    }

    controls.setPhase(RecordingPhase::failed(QStringLiteral("No microphone."), Failure::microphone));
    panel().failureSettingsButton()->click();
    ASSERT_EQ(settingsOpened.size(), 1);
    EXPECT_EQ(settingsOpened[0], PermissionHelp::microphone);
}

TEST_F(PanelTest, BackgroundWorkCountsTheQueue)
{
    controls.set(controls.queue, std::vector<SessionControls::MeetingPtr>{newMeeting()});
    EXPECT_EQ(panel().backgroundText(), "Finishing 1 transcript in the background. You can start another.");
    controls.set(controls.queue, std::vector<SessionControls::MeetingPtr>{newMeeting(), newMeeting(), newMeeting()});
    EXPECT_EQ(panel().backgroundText(), "Finishing 3 transcripts in the background. You can start another.");
    EXPECT_EQ(panel().processingErrorText(), "");
}

// The line's count agrees with the rows that say "Finishing transcript": each meeting once, whether it is
// queued, shown, or both; and a meeting queued but beyond the list still counts.
struct FinishingCase {
    const char* name;
    std::vector<int> queued; // positions in the store's newest-first list (7 meetings, 6 shown)
    std::vector<int> marked; // positions of the meetings in state processing
    bool recording;          // the list gives way to the live transcript
    const char* expected;
};

class FinishingCountTest : public PanelTest, public ::testing::WithParamInterface<FinishingCase> {};

TEST_P(FinishingCountTest, AgreesWithTheRowsItStandsBeside)
{
    const FinishingCase& c = GetParam();
    std::vector<SessionControls::MeetingPtr> meetings;
    for (int i = 0; i < 7; ++i)
        meetings.push_back(meeting(QStringLiteral("Meeting %1").arg(i), (7 - i) * 3600, QStringLiteral("done")));
    for (int i : c.marked)
        meetings[i]->setStateRaw(QStringLiteral("processing"));
    save();
    controls.recent = meetings;
    for (int i : c.queued)
        controls.queue.push_back(meetings[i]);
    if (c.recording)
        controls.setPhase(RecordingPhase::recording(controls.startedAt));
    MenuBarView& view = panel();
    EXPECT_EQ(view.backgroundText(), QString::fromUtf8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Background, FinishingCountTest,
    ::testing::Values(
        FinishingCase{"QueuedAndShown", {0}, {0}, false,
                      "Finishing 1 transcript in the background. You can start another."},
        FinishingCase{"TwoShownOneQueued", {0}, {0, 2}, false,
                      "Finishing 2 transcripts in the background. You can start another."},
        FinishingCase{"ShownNotYetQueued", {}, {1}, false,
                      "Finishing 1 transcript in the background. You can start another."},
        FinishingCase{"QueuedBeyondTheList", {0, 6}, {0, 6}, false,
                      "Finishing 2 transcripts in the background. You can start another."},
        FinishingCase{"NothingToFinish", {}, {}, false, ""},
        FinishingCase{"WhileRecordingTheQueueAlone", {0}, {0, 2}, true,
                      "Finishing 1 transcript in the background. You can start another."}),
    [](const ::testing::TestParamInfo<FinishingCase>& info) { return std::string(info.param.name); });

TEST_F(PanelTest, ProcessingErrorDismissReturnsAFailedStartToIdle)
{
    controls.setPhase(RecordingPhase::failed(QStringLiteral("No."), Failure::other));
    controls.set(controls.processingError, QStringLiteral("Transcribing \"Standup\" failed: The meeting audio is empty."));
    MenuBarView& view = panel();
    EXPECT_EQ(view.backgroundText(), "");
    EXPECT_EQ(view.processingErrorText(), "Transcribing \"Standup\" failed: The meeting audio is empty.");

    view.processingDismissButton()->click();
    EXPECT_TRUE(controls.phase().isIdle());
    EXPECT_FALSE(controls.processingError.has_value());
    EXPECT_EQ(view.processingErrorText(), "");
    EXPECT_EQ(view.statusTitleText(), "Ready");
}

TEST_F(PanelTest, FailureDismissLeavesTheFailureAndShowsTheIdleControls)
{
    controls.setPhase(RecordingPhase::failed(QStringLiteral("No."), Failure::other));
    panel().failureDismissButton()->click();
    EXPECT_TRUE(controls.phase().isIdle());
    EXPECT_TRUE(panel().startButton()->isVisibleTo(&panel()));
}

// --- Notices --------------------------------------------------------------------------------------------------

TEST_F(PanelTest, AccessibilityNoticeComesBeforeScreenRecording)
{
    controls.speakerNames = true;
    controls.visualSpeakers = true;
    trusted = false;
    screenAllowed = false;
    MenuBarView& view = panel();
    EXPECT_EQ(view.noticeText(), "Speaker names are off: Nalto needs Accessibility access.");
    view.noticeButton()->click();
    ASSERT_EQ(settingsOpened.size(), 1);
    EXPECT_EQ(settingsOpened[0], PermissionHelp::accessibility);

    trusted = true; // granted meanwhile: the next check shows the other notice
    view.refresh();
    EXPECT_EQ(view.noticeText(), "Detecting who is speaking on screen is off: Nalto needs Screen Recording access.");

    controls.set(controls.speakerNames, false);
    trusted = false;
    view.refresh();
    EXPECT_EQ(view.noticeText(), "");
}

TEST_F(PanelTest, PermissionsAreCheckedEveryTwoSecondsOnlyWhileShown)
{
    MenuBarView& view = panel();
    const auto timers = view.findChildren<QTimer*>();
    const auto check = std::find_if(timers.begin(), timers.end(), [](QTimer* t) { return t->interval() == 2000; });
    ASSERT_NE(check, timers.end());
    EXPECT_TRUE((*check)->isActive());
    view.dismiss();
    EXPECT_FALSE((*check)->isActive());
}

// --- What's New --------------------------------------------------------------------------------------------------

TEST_F(PanelTest, WhatsNewRowAndItsDismissal)
{
    EXPECT_FALSE(panel().showsWhatsNew());
    defaults.set(AppSettings::Key::whatsNewVersion, QStringLiteral("2.1.0"));
    defaults.set(AppSettings::Key::whatsNewFromVersion, QStringLiteral("2.0.3"));
    EXPECT_TRUE(panel().showsWhatsNew());
    EXPECT_EQ(panel().whatsNewText(), "Updated to 2.1.0");

    panel().whatsNewDismissButton()->click();
    EXPECT_FALSE(defaults.contains(AppSettings::Key::whatsNewVersion));
    EXPECT_FALSE(defaults.contains(AppSettings::Key::whatsNewFromVersion));
    EXPECT_FALSE(panel().showsWhatsNew());
}

TEST_F(PanelTest, WhatsNewAsksTheDashboardForTheRange)
{
    defaults.set(AppSettings::Key::whatsNewVersion, QStringLiteral("2.1.0"));
    defaults.set(AppSettings::Key::whatsNewFromVersion, QStringLiteral("2.0.3"));
    MenuBarView& view = panel();
    view.whatsNewButton()->click();
    EXPECT_FALSE(view.isVisible());
    ASSERT_TRUE(dashboard.whatsNew().has_value());
    EXPECT_EQ(dashboard.whatsNew()->from, QStringLiteral("2.0.3"));
    EXPECT_EQ(dashboard.whatsNew()->to, QStringLiteral("2.1.0"));
    EXPECT_EQ(opened, QStringList{"dashboard"});
    EXPECT_FALSE(defaults.contains(AppSettings::Key::whatsNewVersion));
}

// --- Controls -----------------------------------------------------------------------------------------------------

TEST_F(PanelTest, LanguageMenuOffersAutoOnlyWithSeveralLanguages)
{
    controls.languages = {TranscriptionLocale::deDE};
    controls.locale = TranscriptionLocale::deDE;
    EXPECT_EQ(panel().languageMenuItems(), QStringList{"Deutsch"});
    EXPECT_EQ(panel().languageButtonAccessibleName(), "Language: Deutsch");

    controls.languages = {TranscriptionLocale::enUS, TranscriptionLocale::deDE};
    controls.set(controls.locale, TranscriptionLocale::automatic);
    EXPECT_EQ(panel().languageMenuItems(), (QStringList{"Auto", "English", "Deutsch"}));
    EXPECT_EQ(panel().languageButtonAccessibleName(), "Language: Auto");

    panel().languageButton()->menu()->actions().at(2)->trigger();
    EXPECT_EQ(controls.locale, TranscriptionLocale::deDE);
    EXPECT_EQ(panel().languageButtonAccessibleName(), "Language: Deutsch");
}

TEST_F(PanelTest, SignInRowShowsOnlyWhenSignedOutAndIdle)
{
    signedIn = false;
    EXPECT_TRUE(panel().showsSignIn());
    EXPECT_TRUE(panel().startButton()->isVisibleTo(&panel()));
    controls.setPhase(RecordingPhase::recording(started));
    EXPECT_FALSE(panel().showsSignIn());
}

TEST_F(PanelTest, SignInOpensSetupOnceShownElseTheAccountPage)
{
    signedIn = false;
    int settingsWindows = 0;
    dashboard.setOpenSettingsWindow([&] { ++settingsWindows; });
    panel().signInButton()->click();
    EXPECT_EQ(dashboard.settingsPage(), nalto::ui::SettingsPage::account);
    EXPECT_EQ(settingsWindows, 1);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(signInSteps, 0);

    defaults.set(QStringLiteral("setupShown"), true);
    panel().show();
    panel().signInButton()->click();
    EXPECT_EQ(signInSteps, 1);
    EXPECT_EQ(opened, QStringList{"setup"});
    EXPECT_FALSE(panel().isVisible());
}

TEST_F(PanelTest, ControlKeyRStartsWhenIdleAndStopsWhenRecording)
{
    MenuBarView& view = panel();
    EXPECT_FALSE(view.pauseShortcut()->isEnabled());
    view.recordShortcut()->trigger();
    EXPECT_EQ(controls.starts, 1);
    EXPECT_TRUE(controls.phase().isRecording());
    EXPECT_TRUE(view.pauseShortcut()->isEnabled());
    EXPECT_EQ(view.recordShortcut()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));

    view.pauseShortcut()->trigger();
    EXPECT_TRUE(controls.paused);
    EXPECT_EQ(view.pauseButton()->text(), "Resume");
    view.pauseShortcut()->trigger();
    EXPECT_FALSE(controls.paused);
    EXPECT_EQ(view.pauseButton()->text(), "Pause");

    view.recordShortcut()->trigger();
    EXPECT_EQ(controls.stops, 1);
    EXPECT_TRUE(controls.phase().isIdle());
    EXPECT_FALSE(view.pauseShortcut()->isEnabled());

    // After a failed start Ctrl+R does nothing: the failure is dismissed first.
    controls.setPhase(RecordingPhase::failed(QStringLiteral("No."), Failure::other));
    view.recordShortcut()->trigger();
    EXPECT_EQ(controls.starts, 1);
}

TEST_F(PanelTest, CopyMessageTwiceRestartsTheToast)
{
    controls.setPhase(RecordingPhase::recording(started));
    MenuBarView& view = panel();
    view.copyMessageButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), chatMessage());
    EXPECT_EQ(dashboard.copied(), QStringLiteral("Message"));
    stateClock.advance(1000ms);
    QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
    view.copyMessageButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), chatMessage());
    stateClock.advance(1000ms); // 2 s after the first copy, 1 s after the second
    EXPECT_EQ(dashboard.copied(), QStringLiteral("Message"));
    stateClock.advance(600ms);
    EXPECT_FALSE(dashboard.copied().has_value());
    EXPECT_TRUE(view.isVisible()); // the panel stays open
}

TEST_F(PanelTest, FooterOpensTheWindowAndQuits)
{
    MenuBarView& view = panel();
    view.openShortcut()->trigger();
    EXPECT_EQ(opened, QStringList{"dashboard"});
    EXPECT_EQ(activations, 1);
    EXPECT_FALSE(view.isVisible());
    view.show();
    view.quitButton()->click();
    view.quitShortcut()->trigger();
    EXPECT_EQ(quits, 2);
}

TEST_F(PanelTest, EscapeClosesThePanel)
{
    MenuBarView& view = panel();
    int dismissals = 0;
    QObject::connect(&view, &MenuBarView::dismissed, [&] { ++dismissals; });
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_FALSE(view.isVisible());
    EXPECT_EQ(dismissals, 1);
}

// While recording: "Pause" (or "Resume") and "Stop" side by side, each with its title and symbol, in
// equal shares of their row.
TEST_F(PanelTest, PauseAndStopTakeEqualSharesOfTheirRow)
{
    controls.setPhase(RecordingPhase::recording(started));
    MenuBarView& view = panel();
    settle();
    nalto::ui::TitledPauseButton* pause = view.pauseButton();
    QPushButton* stop = view.stopButton();
    const auto expectShares = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(pause->width(), stop->width());
        EXPECT_EQ(pause->y(), stop->y());
        EXPECT_EQ(pause->width() + 8 + stop->width(), pause->parentWidget()->width()); // the whole row
    };
    EXPECT_EQ(pause->text(), "Pause");
    EXPECT_EQ(pause->symbol(), "pause.fill");
    EXPECT_FALSE(pause->icon().isNull());
    EXPECT_EQ(pause->toolTip(), "Pause transcribing: nothing is captured until you resume (Ctrl+P)");
    EXPECT_EQ(stop->text(), "Stop");
    EXPECT_FALSE(stop->icon().isNull());
    expectShares("recording");

    pause->click();
    EXPECT_TRUE(controls.paused);
    EXPECT_EQ(pause->text(), "Resume");
    EXPECT_EQ(pause->symbol(), "play.fill");
    EXPECT_EQ(pause->toolTip(), "Resume transcribing (Ctrl+P)");
    settle();
    expectShares("paused");

    pause->click(); // reads the pause again: resumes
    EXPECT_FALSE(controls.paused);
    EXPECT_EQ(pause->text(), "Pause");
}

// The line under a paused header is in the secondary ink, also when a warning stood there in orange
// just before.
TEST_F(PanelTest, ThePausedLineIsSecondaryAfterAWarning)
{
    controls.setPhase(RecordingPhase::recording(started));
    controls.stalled = true;
    MenuBarView& view = panel();
    ASSERT_TRUE(view.detailIsWarning());
    EXPECT_EQ(view.detailColor(), orange);

    controls.pause();
    EXPECT_EQ(view.statusDetailText(), "Nothing is captured until you resume.");
    EXPECT_FALSE(view.detailIsWarning());
    EXPECT_EQ(view.detailColor(), nalto::ui::inkColor(view.palette(), nalto::ui::Ink::secondary));
}

// The copied confirmation stands where it covers none of the panel's controls (over the status header),
// not over the footer's "Open Nalto" and "Quit" at the panel's bottom edge.
TEST_F(PanelTest, TheCopiedToastCoversNoControl)
{
    auto summarised = meeting(QStringLiteral("Sync"), 0, QStringLiteral("done"));
    summarised->setSummaryMarkdown(QStringLiteral("## Overview\nWe agreed."));
    save();
    controls.recent = {summarised, meeting(QStringLiteral("Standup"), 3600, QStringLiteral("done"))};
    MenuBarView& view = panel();
    settle();
    nalto::ui::CopiedToast* toast = view.copiedToast();
    const auto expectCoversNoControl = [&](const char* when) {
        SCOPED_TRACE(when);
        ASSERT_TRUE(QTest::qWaitFor([&] { return toast->isSettled(); }, 5000));
        ASSERT_TRUE(toast->isVisible());
        const QRect capsule = toast->capsuleGeometry();
        EXPECT_TRUE(view.rect().contains(capsule));
        for (QWidget* control : view.findChildren<QWidget*>()) {
            if (!control->isVisibleTo(&view) ||
                !(qobject_cast<QAbstractButton*>(control) || qobject_cast<SessionRow*>(control)))
                continue;
            const QRect place(control->mapTo(&view, QPoint(0, 0)), control->size());
            EXPECT_FALSE(capsule.intersects(place))
                << qPrintable(toast->label()) << " covers " << control->metaObject()->className() << " \""
                << qPrintable(control->property("text").toString()) << "\"";
        }
    };

    // Idle: a recent meeting's summary, copied from its row.
    SessionRow* row = view.recentView()->rows().at(0);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(row, &enter);
    row->copyButton()->click();
    EXPECT_EQ(toast->label(), "Summary copied");
    expectCoversNoControl("idle");

    // Recording: the message for the call's chat, with pause and stop right under the header.
    stateClock.advance(2s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return toast->isSettled() && !toast->isVisible(); }, 5000));
    controls.setPhase(RecordingPhase::recording(started));
    settle();
    view.copyMessageButton()->click();
    EXPECT_EQ(toast->label(), "Message copied");
    expectCoversNoControl("recording");
}

// "Open Nalto"'s symbol, the "Recent" heading and the recent rows' titles stand in one column with the
// header's content; the footer's and the rows' hover backgrounds reach 6 px past it.
TEST_F(PanelTest, FooterSymbolAndRecentRowsLineUpWithTheRowsAbove)
{
    controls.recent = {meeting(QStringLiteral("Sync"), 0, QStringLiteral("done"))};
    save();
    MenuBarView& view = panel();
    settle();
    const int column = view.layout()->contentsMargins().left();
    const auto leftOf = [&](QWidget* widget, const QRect& inside) { return widget->mapTo(&view, inside.topLeft()).x(); };

    QPushButton* open = view.openButton();
    QStyleOptionButton option;
    option.initFrom(open);
    option.text = open->text();
    option.icon = open->icon();
    option.iconSize = open->iconSize();
    const QRect face = open->style()->subElementRect(QStyle::SE_PushButtonContents, &option, open);
    EXPECT_EQ(leftOf(open, face), column) << "the symbol of \"Open Nalto\"";
    EXPECT_EQ(leftOf(open, open->rect()), column - 6) << "its hover background";

    QLabel* heading = nullptr;
    for (QLabel* label : view.recentView()->findChildren<QLabel*>())
        if (label->text() == QStringLiteral("Recent"))
            heading = label;
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(leftOf(heading, heading->contentsRect()), column) << "the heading";

    SessionRow* row = view.recentView()->rows().at(0);
    QLabel* title = nullptr;
    for (QLabel* label : row->findChildren<QLabel*>())
        if (label->text() == QStringLiteral("Sync"))
            title = label;
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(leftOf(title, title->contentsRect()), column) << "the row's title";
    EXPECT_EQ(leftOf(row, row->rect()), column - 6) << "the row's hover background";
    EXPECT_EQ(row->width(), view.width() - 2 * column + 12);
}

// --- Timer --------------------------------------------------------------------------------------------------------

TEST_F(PanelTest, TimerCountsWholeSecondsFromTheStart)
{
    controls.startedAt = clock.now().addSecs(-(59 * 60 + 59));
    controls.setPhase(RecordingPhase::recording(controls.startedAt));
    MenuBarView& view = panel();
    EXPECT_EQ(view.timerText(), "59:59");
    EXPECT_EQ(view.timerColor(), red);
    // The timer is as wide as its text's shape: no gap after "59:59", room for "1:00:00" from the hour on.
    auto* timer = view.findChild<nalto::ui::RecordingTimer*>();
    ASSERT_NE(timer, nullptr);
    const QFontMetrics metrics(timer->font());
    EXPECT_LT(timer->minimumWidth(), metrics.horizontalAdvance(QStringLiteral("0:00:00")));
    EXPECT_GE(timer->minimumWidth(), metrics.horizontalAdvance(QStringLiteral("59:59")));
    clock.advance(1000ms);
    EXPECT_EQ(view.timerText(), "1:00:00");
    EXPECT_GE(timer->minimumWidth(), metrics.horizontalAdvance(QStringLiteral("0:00:00")));
    // Nine hours on: the wall clock jumps to a second before ten hours, then the next tick comes.
    clock.setWallClock(controls.startedAt.addSecs(10 * 3600 - 1));
    clock.advance(1000ms);
    EXPECT_EQ(view.timerText(), "10:00:00");
}

// Wherever the elapsed time shows (the panel's header, the dashboard's status strip), it counts the time
// since the recording's start, pauses included: a pause only turns it orange. (The tracks take silence
// while paused, so the clock stays at the recording's own position.)
enum class TimerPlace { panel, dashboardStrip };

class PausedTimerTest : public PanelTest, public ::testing::WithParamInterface<TimerPlace> {
protected:
    // The recording under way, started 130 s ago, with its meeting.
    std::shared_ptr<MeetingSession> startRecording()
    {
        controls.startedAt = clock.now().addSecs(-130);
        auto call = meeting(QStringLiteral("Call"), 0, QStringLiteral("recording"));
        call->setStartedAt(controls.startedAt);
        controls.current = call;
        controls.setPhase(RecordingPhase::recording(controls.startedAt));
        return call;
    }
    void show()
    {
        if (GetParam() == TimerPlace::panel) {
            panel();
            return;
        }
        recorder = std::make_unique<nalto::ui::CoordinatorRecordingControl>(controls);
        strip = std::make_unique<nalto::ui::DashboardActivityStatus>(*recorder, dashboard, clock);
    }
    QString shown()
    {
        return GetParam() == TimerPlace::panel ? panel().timerText() : strip->timer()->text();
    }
    QColor colour()
    {
        if (GetParam() == TimerPlace::panel)
            return panel().timerColor();
        const nalto::ui::RecordingTimer& timer = *strip->timer();
        return timer.palette().color(timer.foregroundRole());
    }

    std::unique_ptr<nalto::ui::CoordinatorRecordingControl> recorder;
    std::unique_ptr<nalto::ui::DashboardActivityStatus> strip;
};

TEST_P(PausedTimerTest, GoesOnCountingWhilePausedInOrange)
{
    startRecording();
    show();
    EXPECT_EQ(shown(), "02:10");
    EXPECT_EQ(colour(), red);

    controls.pause();
    EXPECT_EQ(colour(), orange);
    EXPECT_EQ(shown(), "02:10");
    clock.advance(10s);
    EXPECT_EQ(shown(), "02:20");
    controls.announce(); // drawn again during the pause
    EXPECT_EQ(shown(), "02:20");

    controls.resume();
    EXPECT_EQ(colour(), red);
    EXPECT_EQ(shown(), "02:20"); // no jump
    clock.advance(1s);
    EXPECT_EQ(shown(), "02:21");
}

TEST_P(PausedTimerTest, ShownFirstDuringAPauseCountsFromTheStart)
{
    auto call = startRecording();
    // The meeting keeps its earlier pauses; they are part of the recording's time.
    call->setPauseOffsets({30, 50, 100});
    controls.paused = true;
    show();
    EXPECT_EQ(shown(), "02:10");
    EXPECT_EQ(colour(), orange);
    clock.advance(30s);
    EXPECT_EQ(shown(), "02:40");
}

INSTANTIATE_TEST_SUITE_P(Places, PausedTimerTest,
                         ::testing::Values(TimerPlace::panel, TimerPlace::dashboardStrip),
                         [](const ::testing::TestParamInfo<TimerPlace>& info) {
                             return std::string(info.param == TimerPlace::panel ? "Panel" : "DashboardStrip");
                         });

TEST_F(PanelTest, TimerTicksOnTheRecordingsOwnSeconds)
{
    // Started half a second past a wall-clock second: the ticks fall half a second past too.
    controls.startedAt = clock.now().addMSecs(-2500);
    controls.setPhase(RecordingPhase::recording(controls.startedAt));
    MenuBarView& view = panel();
    EXPECT_EQ(view.timerText(), "00:02");
    clock.advance(499ms);
    EXPECT_EQ(view.timerText(), "00:02");
    clock.advance(1ms);
    EXPECT_EQ(view.timerText(), "00:03");
}

TEST_F(PanelTest, StartInTheFutureReadsZero)
{
    controls.startedAt = clock.now().addSecs(5);
    controls.setPhase(RecordingPhase::recording(controls.startedAt));
    EXPECT_EQ(panel().timerText(), "00:00");
    clock.advance(6s);
    EXPECT_EQ(panel().timerText(), "00:01");
}

TEST_F(PanelTest, PauseButtonOutsideARecordingChangesNothing)
{
    nalto::ui::CoordinatorRecordingControl recorder(controls);
    nalto::ui::PauseButton button(recorder);
    button.click();
    EXPECT_FALSE(controls.paused);
    EXPECT_EQ(button.text(), "Pause");
}

// Without a speech model and any way to fetch one the panel says so before a recording starts; not
// while one runs, and not once a model is at hand again.
TEST_F(PanelTest, SaysBeforeARecordingWhenNoSpeechModelCanBeHad)
{
    EXPECT_TRUE(panel().speechModelNotice().isEmpty());
    modelUnavailable = true;
    panel().refresh();
    EXPECT_EQ(panel().speechModelNotice(), speechModelNoticeText());
    EXPECT_TRUE(speechModelNoticeText().contains("speech model"));

    controls.setPhase(RecordingPhase::recording(controls.startedAt));
    EXPECT_TRUE(panel().speechModelNotice().isEmpty());
    controls.setPhase(RecordingPhase::idle());
    EXPECT_FALSE(panel().speechModelNotice().isEmpty());
    // The check runs again with the permission notice's while the panel is shown.
    modelUnavailable = false;
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel().speechModelNotice().isEmpty(); }, 5000));
}

// While the model that transcribes after the call is not on the computer, the panel tells how its
// download between meetings goes: its failure by the model's name with "Try Again", then its progress;
// nothing while a recording runs, and nothing once the model is there. The panel keeps its height in
// step with the line.
class PanelSpeechModelTest : public PanelTest {
protected:
    using Kind = LiveModels::Progress::Kind;

    void SetUp() override
    {
        PanelTest::SetUp();
        ASSERT_TRUE(models.start());
        preparation = models.make(gate);
        speechModels = preparation.get();
    }

    livetest::SpeechModelServer models;
    AsyncGate gate;
    std::unique_ptr<LiveModels> preparation;
};

TEST_F(PanelSpeechModelTest, TellsTheFailureWithTryAgainThenTheProgressUntilTheModelIsThere)
{
    models.file(models.postCallRow).status = 503;
    const QString name = PublishedModels::title(*PublishedModels::find(models.postCallRow.id));
    EXPECT_TRUE(panel().speechModelNotice().isEmpty()) << "nothing was tried yet";
    preparation->prepare({TranscriptionLocale::enUS}, [] { return true; }, false);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return preparation->progress(0).kind == Kind::failed && !preparation->isPreparing(); }, 60000));
    EXPECT_EQ(panel().speechModelNotice(),
              QStringLiteral("The server answered 503 (Service Unavailable) for %1.").arg(name));
    EXPECT_TRUE(panel().speechModelRetryButton()->isVisible());
    settle();
    EXPECT_EQ(panel().height(), panel().sizeHint().height());

    controls.setPhase(RecordingPhase::recording(controls.startedAt));
    EXPECT_TRUE(panel().speechModelNotice().isEmpty()) << "not while a recording runs";
    controls.setPhase(RecordingPhase::idle());

    // Tried again, the download comes part-way and holds: the line says how far.
    models.file(models.postCallRow).status = 200;
    models.file(models.postCallRow).stallAfter = models.postCallBody.size() / 2;
    panel().speechModelRetryButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return preparation->progress(0).kind == Kind::downloading && preparation->progress(0).fraction > 0;
    }, 60000));
    EXPECT_EQ(panel().speechModelNotice(),
              LiveModels::progressLine(preparation->targets()[0], preparation->progress(0)));
    EXPECT_TRUE(panel().speechModelNotice().startsWith("Downloading the speech model: "));
    EXPECT_FALSE(panel().speechModelRetryButton()->isVisible());

    models.server.resumeStalled();
    ASSERT_TRUE(QTest::qWaitFor([&] { return preparation->progress(0).kind == Kind::ready; }, 60000));
    EXPECT_TRUE(panel().speechModelNotice().isEmpty());
    settle();
    EXPECT_EQ(panel().height(), panel().sizeHint().height());
}

// The Today page's Retry reaches the coordinator with the stored meeting looked up by its identifier;
// a meeting deleted meanwhile is not retried.
TEST_F(PanelTest, TheDashboardsRetryLooksTheMeetingUpByItsIdentifier)
{
    auto failed = meeting(QStringLiteral("Vendor call"), 0, QStringLiteral("failed"));
    auto gone = meeting(QStringLiteral("Old call"), 100, QStringLiteral("failed"));
    controls.recent = {failed, gone};
    save();
    nalto::ui::CoordinatorRecordingControl recorder(controls);
    recorder.retranscribe(failed->id());
    ASSERT_EQ(controls.retried.size(), 1u);
    EXPECT_EQ(controls.retried[0]->id(), failed->id());

    context().deleteRecord(gone);
    save();
    recorder.retranscribe(gone->id());
    recorder.retranscribe(QUuid::createUuid());
    EXPECT_EQ(controls.retried.size(), 1u);
}

// --- Live transcript ---------------------------------------------------------------------------------------------

class LivePeekTest : public PanelTest {
protected:
    std::unique_ptr<LivePreviewState> preview(bool detecting)
    {
        auto* transcript = new LiveTranscript(TranscriptionLocale::enUS, dictionary);
        auto state = std::make_unique<LivePreviewState>(transcript, detecting,
                                                        std::vector<TranscriptionLocale>{TranscriptionLocale::enUS},
                                                        QStringList{});
        transcript->setParent(state.get());
        return state;
    }
    std::shared_ptr<LiveDictionary> dictionary = std::make_shared<LiveDictionary>(nullptr);
};

TEST_F(LivePeekTest, WithoutAPreviewSaysWhy)
{
    LiveTranscriptPeek peek;
    peek.setPreview(nullptr, false);
    EXPECT_EQ(peek.placeholderText(),
              "Live transcription is off in Settings → Transcription. The full transcript is made after the call.");
    peek.setPreview(nullptr, true);
    EXPECT_EQ(peek.placeholderText(),
              "No live preview for this call's language. The full transcript is made after the call.");
}

TEST_F(LivePeekTest, ListensUntilTheFirstLine)
{
    auto state = preview(true);
    LiveTranscriptPeek peek;
    peek.show();
    peek.setPreview(state.get(), true);
    EXPECT_EQ(peek.placeholderText(), "Listening for the call's language…");
    state->setDetecting(false);
    EXPECT_EQ(peek.placeholderText(), "Listening…");
    EXPECT_FALSE(peek.linesView()->isVisible());

    state->transcript()->updateProvisional(AudioTrack::Mic, 0.5, 1.5, QStringLiteral("Hello every"));
    EXPECT_EQ(peek.placeholderText(), "");
    EXPECT_TRUE(peek.linesView()->isVisible());
    EXPECT_EQ(peek.linesView()->height(), LiveTranscriptPeek::linesHeight);
}

TEST_F(LivePeekTest, LinesNameTheirSpeakersAndMarkProvisionalWords)
{
    auto state = preview(false);
    LiveTranscriptPeek peek;
    peek.show();
    peek.setPreview(state.get(), true);
    LiveTranscript& transcript = *state->transcript();
    transcript.append(AudioTrack::Remote, {spoken(0.0, 2.0, QStringLiteral("Can you hear me?"))});
    transcript.updateProvisional(AudioTrack::Mic, 2.5, 3.0, QStringLiteral("Yes I"));

    LiveLinesModel& model = *peek.model();
    ASSERT_EQ(model.rowCount(), 2);
    const QModelIndex them = model.index(0);
    EXPECT_EQ(them.data().toString(), "Them Can you hear me?");
    EXPECT_TRUE(them.data(LiveLinesModel::remoteRole).toBool());
    EXPECT_FALSE(them.data(LiveLinesModel::provisionalRole).toBool());
    const QModelIndex me = model.index(1);
    EXPECT_EQ(me.data(LiveLinesModel::speakerRole).toString(), "Me");
    EXPECT_FALSE(me.data(LiveLinesModel::remoteRole).toBool());
    EXPECT_TRUE(me.data(LiveLinesModel::provisionalRole).toBool());

    // The provisional line grows in place, then turns final.
    transcript.updateProvisional(AudioTrack::Mic, 2.5, 3.5, QStringLiteral("Yes I can"));
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.index(1).data(LiveLinesModel::textRole).toString(), "Yes I can");
    transcript.append(AudioTrack::Mic, {spoken(2.5, 3.6, QStringLiteral("Yes I can."))});
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_FALSE(model.index(1).data(LiveLinesModel::provisionalRole).toBool());
}

TEST_F(LivePeekTest, NoteStandsAboveTheLinesThatRemain)
{
    auto state = preview(false);
    LiveTranscriptPeek peek;
    peek.show();
    peek.setPreview(state.get(), true);
    state->transcript()->append(AudioTrack::Remote, {spoken(0.0, 2.0, QStringLiteral("First words."))});
    state->transcript()->setNote(QStringLiteral("The live preview stopped: the model failed. The recording continues."));
    EXPECT_EQ(peek.noteText(), "The live preview stopped: the model failed. The recording continues.");
    EXPECT_EQ(peek.model()->rowCount(), 1);
    EXPECT_TRUE(peek.linesView()->isVisible());
}

TEST_F(LivePeekTest, APreviewThatIsOffShowsItsNoteAlone)
{
    // Detecting or not, a note before any line says why nothing comes: nothing is listened for.
    for (bool detecting : {true, false}) {
        SCOPED_TRACE(detecting);
        auto state = preview(detecting);
        LiveTranscriptPeek peek;
        peek.show();
        peek.setPreview(state.get(), true);
        ASSERT_FALSE(peek.placeholderText().isEmpty());
        state->transcript()->setNote(LiveTranscriber::notInstalledNote());
        EXPECT_EQ(peek.noteText(), LiveTranscriber::notInstalledNote());
        EXPECT_EQ(peek.placeholderText(), "");
        EXPECT_FALSE(peek.linesView()->isVisible());
    }
}

TEST_F(LivePeekTest, ALongCallOpensAtTheNewestLine)
{
    auto state = preview(false);
    for (int i = 0; i < 60; ++i)
        state->transcript()->append(AudioTrack::Remote,
                                    {spoken(i * 2.0, i * 2.0 + 1.5, QStringLiteral("Line number %1.").arg(i))});
    LiveTranscriptPeek peek;
    peek.resize(316, 300);
    peek.show();
    peek.setPreview(state.get(), true);
    QApplication::processEvents();
    QListView* view = peek.linesView();
    EXPECT_EQ(view->height(), LiveTranscriptPeek::linesHeight);
    EXPECT_GT(view->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
    const QModelIndex last = peek.model()->index(59);
    EXPECT_TRUE(view->viewport()->rect().intersects(view->visualRect(last)));
}

// --- Recent meetings ---------------------------------------------------------------------------------------------

TEST_F(PanelTest, ShowsSixOfTheTwentyNewestMeetings)
{
    std::vector<SessionControls::MeetingPtr> newest;
    for (int i = 24; i >= 0; --i)
        newest.push_back(meeting(QStringLiteral("Meeting %1").arg(i), i * 3600, QStringLiteral("done")));
    save();
    newest.resize(20); // what the store answers for a limit of 20
    controls.recent = newest;
    MenuBarView& view = panel();
    EXPECT_EQ(controls.lastLimit, 20);
    const auto& rows = view.recentView()->rows();
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0]->titleText(), "Meeting 24");
    EXPECT_EQ(rows[5]->titleText(), "Meeting 19");
    EXPECT_EQ(view.recentView()->emptyText(), "");
}

// The read sorts the whole library: the app makes the panel at start, hidden, and the coordinator
// changes often, so a hidden panel reads the recent meetings only once it shows.
TEST_F(PanelTest, AHiddenPanelReadsTheRecentMeetingsOnlyWhenItShows)
{
    controls.recent = {meeting(QStringLiteral("Standup"), 0, QStringLiteral("done"))};
    save();
    MenuBarView view(PanelEnvironment{controls, dashboard, defaults, clock, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}});
    controls.announce();
    EXPECT_EQ(controls.recentReads, 0);
    view.show();
    EXPECT_EQ(controls.recentReads, 1);
    ASSERT_EQ(view.recentView()->rows().size(), 1u);
    EXPECT_EQ(view.recentView()->rows()[0]->titleText(), "Standup");
    controls.announce();
    EXPECT_EQ(controls.recentReads, 2);
    view.hide();
    controls.announce();
    EXPECT_EQ(controls.recentReads, 2);
}

TEST_F(PanelTest, ADeletedMeetingIsSkipped)
{
    std::vector<SessionControls::MeetingPtr> seven;
    for (int i = 7; i >= 1; --i)
        seven.push_back(meeting(QStringLiteral("Meeting %1").arg(i), i * 3600, QStringLiteral("done")));
    save();
    context().deleteRecord(seven[2]);
    controls.recent = seven;
    const auto& rows = panel().recentView()->rows();
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[2]->titleText(), "Meeting 4");
    EXPECT_EQ(rows[5]->titleText(), "Meeting 1");
}

TEST_F(PanelTest, NoMeetingsYetOnlyWhenTheStoreSaysSo)
{
    EXPECT_EQ(panel().recentView()->emptyText(), "No meetings yet.");

    LogCapture log;
    controls.recent = {meeting(QStringLiteral("Standup"), 0, QStringLiteral("done"))};
    controls.recentError = objectstore::StoreError{objectstore::StoreError::Kind::io, 10, QStringLiteral("The disk failed.")};
    controls.announce();
    EXPECT_EQ(panel().recentView()->emptyText(), "Couldn't load recent meetings.");
    EXPECT_TRUE(panel().recentView()->rows().empty());
    EXPECT_TRUE(log.messages().contains(QStringLiteral("Fetching the recent meetings failed: The disk failed.")))
        << qPrintable(log.messages().join(u'\n'));
}

TEST_F(PanelTest, RowsShowWhatStateTheMeetingIsIn)
{
    auto failed = meeting(QStringLiteral("Budget"), 0, QStringLiteral("failed"));
    failed->setErrorMessage(QStringLiteral("The meeting audio is empty."));
    failed->setAudioDeletedAt(at(50'000));
    auto retryable = meeting(QStringLiteral("Review"), 100, QStringLiteral("failed"));
    auto processing = meeting(QStringLiteral("Planning"), 200, QStringLiteral("processing"));
    auto recording = meeting(QStringLiteral("Call"), 300, QStringLiteral("recording"));
    auto plain = meeting(QStringLiteral("Chat"), 400, QStringLiteral("done"));
    auto summarised = meeting(QStringLiteral("Sync"), 500, QStringLiteral("done"));
    summarised->setSummaryMarkdown(QStringLiteral("## Overview\nWe agreed."));
    save();
    testsupport::placeTrack(retryable->id());
    controls.recent = {failed, retryable, processing, recording, plain, summarised};
    const auto& rows = panel().recentView()->rows();
    ASSERT_EQ(rows.size(), 6u);

    ASSERT_NE(rows[0]->retryButton(), nullptr);
    EXPECT_FALSE(rows[0]->retryButton()->isEnabled());
    EXPECT_TRUE(rows[0]->detailText().endsWith(QStringLiteral(" · 30 min · The meeting audio is empty.")))
        << qPrintable(rows[0]->detailText());
    ASSERT_NE(rows[1]->retryButton(), nullptr);
    EXPECT_TRUE(rows[1]->retryButton()->isEnabled());
    rows[1]->retryButton()->click();
    ASSERT_EQ(controls.retried.size(), 1u);
    EXPECT_EQ(controls.retried[0], retryable);

    EXPECT_EQ(rows[2]->statusText(), "Finishing transcript");
    EXPECT_EQ(rows[2]->copyButton(), nullptr);
    EXPECT_EQ(rows[3]->statusText(), "Transcribing");
    EXPECT_EQ(rows[4]->copyButton(), nullptr); // nothing to copy
    ASSERT_NE(rows[5]->copyButton(), nullptr);
    EXPECT_FALSE(rows[5]->copyButton()->isVisibleTo(rows[5]));
}

TEST_F(PanelTest, HoverRevealsCopyAndACopiedSummaryIsConfirmed)
{
    auto summarised = meeting(QStringLiteral("Sync"), 0, QStringLiteral("done"));
    summarised->setSummaryMarkdown(QStringLiteral("## Overview\nWe agreed."));
    save();
    controls.recent = {summarised};
    SessionRow* row = panel().recentView()->rows().at(0);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(row, &enter);
    EXPECT_TRUE(row->showsActions());
    row->copyButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "# Sync\n\n## Overview\nWe agreed.\n");
    EXPECT_EQ(dashboard.copied(), QStringLiteral("Summary"));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(row, &leave);
    EXPECT_FALSE(row->showsActions());
}

TEST_F(PanelTest, ClickingARowClosesThePanelAndShowsTheMeeting)
{
    auto done = meeting(QStringLiteral("Sync"), 0, QStringLiteral("done"));
    save();
    controls.recent = {done};
    MenuBarView& view = panel();
    SessionRow* row = view.recentView()->rows().at(0);
    EXPECT_EQ(row->toolTip(), "Open in the Nalto window");
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(20, 8));
    EXPECT_FALSE(view.isVisible());
    ASSERT_TRUE(dashboard.navigation().selection().has_value());
    EXPECT_TRUE(dashboard.navigation().selection()->isMeeting(done->id()));
    EXPECT_EQ(opened, QStringList{"dashboard"});
}

// --- A row's action while the list is rebuilt ----------------------------------------------------------------

// Each action a row offers, pressed while the coordinator changes and the panel draws its list again in
// the middle of it (the row is gone before the action ends); and pressed on a row whose meeting was
// deleted after it was drawn. Under the sanitizers a row read after its list was rebuilt fails the test.
enum class RowAction { retry, copy, open };

struct RowActionCase {
    const char* name;
    RowAction action;
    bool meetingGone;
};

class RowActionTest : public PanelTest, public ::testing::WithParamInterface<RowActionCase> {};

TEST_P(RowActionTest, ActsOnItsOwnMeetingOnlyOrNotAtAll)
{
    const RowActionCase& c = GetParam();
    auto other = meeting(QStringLiteral("Other"), 7200, c.action == RowAction::retry ? QStringLiteral("failed")
                                                                                     : QStringLiteral("done"));
    auto target = meeting(QStringLiteral("Target"), 3600, c.action == RowAction::retry ? QStringLiteral("failed")
                                                                                       : QStringLiteral("done"));
    for (const auto& m : {other, target})
        m->setSummaryMarkdown(QStringLiteral("## Overview\n") + m->title() + QStringLiteral(" agreed."));
    save();
    for (const auto& m : {other, target})
        testsupport::placeTrack(m->id());
    controls.recent = {other, target};
    MenuBarView& view = panel();
    ASSERT_EQ(view.recentView()->rows().size(), 2u);
    SessionRow* row = view.recentView()->rows()[1];
    ASSERT_EQ(row->titleText(), "Target");

    // The list is drawn again in the middle of every action.
    int rebuilds = 0;
    const auto rebuild = [&] {
        ++rebuilds;
        view.refresh();
    };
    controls.duringCommand = rebuild;
    QObject::connect(&dashboard, &nalto::ui::DashboardState::copiedChanged, &view, rebuild);
    QObject::connect(&view, &MenuBarView::dismissed, &view, rebuild);
    QGuiApplication::clipboard()->clear();

    if (c.meetingGone) {
        context().deleteRecord(target);
        save();
    }
    switch (c.action) {
    case RowAction::retry:
        ASSERT_NE(row->retryButton(), nullptr);
        row->retryButton()->click();
        break;
    case RowAction::copy: {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(row, &enter);
        ASSERT_NE(row->copyButton(), nullptr);
        row->copyButton()->click();
        break;
    }
    case RowAction::open:
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(20, 8));
        break;
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    if (c.meetingGone) {
        EXPECT_TRUE(controls.retried.empty());
        EXPECT_EQ(QGuiApplication::clipboard()->text(), "");
        EXPECT_FALSE(dashboard.navigation().selection().has_value());
        return;
    }
    EXPECT_GE(rebuilds, 1);
    switch (c.action) {
    case RowAction::retry:
        ASSERT_EQ(controls.retried.size(), 1u);
        EXPECT_EQ(controls.retried[0], target);
        break;
    case RowAction::copy:
        EXPECT_EQ(QGuiApplication::clipboard()->text(), "# Target\n\n## Overview\nTarget agreed.\n");
        break;
    case RowAction::open:
        EXPECT_FALSE(view.isVisible());
        ASSERT_TRUE(dashboard.navigation().selection().has_value());
        EXPECT_TRUE(dashboard.navigation().selection()->isMeeting(target->id()));
        EXPECT_EQ(opened, QStringList{"dashboard"});
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RowActionTest,
    ::testing::Values(RowActionCase{"Retry", RowAction::retry, false},
                      RowActionCase{"CopySummary", RowAction::copy, false},
                      RowActionCase{"Open", RowAction::open, false},
                      RowActionCase{"RetryOfADeletedMeeting", RowAction::retry, true},
                      RowActionCase{"CopyOfADeletedMeeting", RowAction::copy, true},
                      RowActionCase{"OpenOfADeletedMeeting", RowAction::open, true}),
    [](const ::testing::TestParamInfo<RowActionCase>& info) { return std::string(info.param.name); });

} // namespace
