// The panel, the owl and the dashboard window on a real X server, in the states a user meets, saved
// for review in <build>/screenshots/tray.

#include "nalto/ui/dashboard/dashboard_window.h"
#include "nalto/ui/kit/copied_toast.h"
#include "nalto/ui/kit/elided_label.h"
#include "nalto/ui/tray/menu_bar_icon.h"
#include "nalto/ui/tray/menu_bar_view.h"
#include "nalto/ui/tray/recent_sessions_view.h"

#include "../state/manual_state_clock.h"
#include "view_shots.h"
#include "../../store/store_fixture.h"
#include "fake_controls.h"
#include "manual_clock.h"
#include "nalto/live/live_preview.h"
#include "nalto/system/app_settings.h"
#include "platform/defaults/user_defaults.h"
#include "scaled_app_font.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace nalto::ui;
using nalto::ui::DashboardWindow;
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

class Shots : public StoreFixture {
protected:
    void SetUp() override
    {
        NALTO_NEED_SERVICE(testsupport::display());
        StoreFixture::SetUp();
        const QDateTime now = clock.now();
        auto add = [&](const QString& title, qint64 minutesAgo, qint64 length, const QString& state) {
            auto m = std::make_shared<MeetingSession>(QUuid::createUuid(), Platform::Zoom,
                                                      now.addSecs(-minutesAgo * 60), TranscriptionLocale::enUS, title);
            context().insert(m);
            m->setStateRaw(state);
            if (length > 0)
                m->setEndedAt(m->startedAt().addSecs(length * 60));
            return m;
        };
        auto weekly = add(QStringLiteral("Weekly product sync"), 30, 42, QStringLiteral("done"));
        weekly->setSummaryMarkdown(QStringLiteral("## Overview\nShipping on Friday."));
        auto failed = add(QStringLiteral("Budget review with finance"), 26 * 60, 18, QStringLiteral("failed"));
        failed->setErrorMessage(QStringLiteral("The meeting audio is empty."));
        controls.recent = {add(QStringLiteral("Design critique"), 3, 25, QStringLiteral("processing")), weekly,
                           add(QStringLiteral("1:1 Anna"), 5 * 60, 30, QStringLiteral("done")), failed,
                           add(QStringLiteral("Customer call: Northwind"), 50 * 60, 55, QStringLiteral("done"))};
        save();
    }

    MenuBarView& panel()
    {
        if (!m_panel) {
            m_panel = std::make_unique<MenuBarView>(
                PanelEnvironment{controls, dashboard, defaults, clock, {}, {}, [this] { return signedIn; }, {},
                                 [this] { return trusted; }, [] { return true; }, {}, {}, {}, {}});
            m_panel->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
            showAndWait(*m_panel);
        }
        m_panel->refresh();
        QApplication::processEvents();
        return *m_panel;
    }

    testsupport::ManualClock clock{QDateTime::currentDateTime()};
    ManualStateClock stateClock{QDateTime::currentDateTime()};
    platform::UserDefaults defaults{testsupport::freshDir() + QStringLiteral("/Nalto.conf")};
    nalto::ui::DashboardState dashboard{
        {defaults, stateClock, QStringLiteral("2.1.0"), {}, std::nullopt, std::nullopt}};
    FakeControls controls;
    bool signedIn = true;
    bool trusted = true;
    std::unique_ptr<MenuBarView> m_panel;
};

TEST_F(Shots, IdleWithWhatsNewAndANotice)
{
    defaults.set(AppSettings::Key::whatsNewVersion, QStringLiteral("2.1.0"));
    defaults.set(AppSettings::Key::whatsNewFromVersion, QStringLiteral("2.0.3"));
    controls.speakerNames = true;
    controls.languages = {TranscriptionLocale::enUS, TranscriptionLocale::deDE};
    controls.locale = TranscriptionLocale::automatic;
    controls.queue = {controls.recent[0]};
    trusted = false;
    signedIn = false;
    saveScreenshot(panel(), QStringLiteral("panel-idle"));
}

TEST_F(Shots, RecordingWithLiveLines)
{
    auto dictionary = std::make_shared<LiveDictionary>(nullptr);
    auto* transcript = new LiveTranscript(TranscriptionLocale::enUS, dictionary);
    LivePreviewState state(transcript, false, {TranscriptionLocale::enUS}, {});
    transcript->setParent(&state);
    const QStringList them = {QStringLiteral("Thanks for joining. Let's start with the release."),
                              QStringLiteral("The build from last night passed every check."),
                              QStringLiteral("Anna, can you take the notes for the launch list?")};
    double at = 0;
    for (const QString& line : them) {
        transcript->append(AudioTrack::Remote, {spoken(at, at + 3, line)});
        transcript->append(AudioTrack::Mic, {spoken(at + 3.5, at + 5, QStringLiteral("Sounds good to me."))});
        at += 6;
    }
    transcript->updateProvisional(AudioTrack::Remote, at, at + 1, QStringLiteral("We should also check the"));
    controls.preview = &state;
    controls.liveEnabled = true;
    controls.capture = QStringLiteral("Capturing Zoom · started automatically");
    controls.setPhase(RecordingPhase::recording(clock.now().addSecs(-(12 * 60 + 7))));
    saveScreenshot(panel(), QStringLiteral("panel-recording"));
    controls.preview = nullptr;
}

TEST_F(Shots, PausedWithAWarning)
{
    controls.setPhase(RecordingPhase::recording(clock.now().addSecs(-(3 * 60 + 41))));
    controls.stalled = true;
    saveScreenshot(panel(), QStringLiteral("panel-warning"));
    controls.set(controls.paused, true);
    saveScreenshot(panel(), QStringLiteral("panel-paused"));
}

TEST_F(Shots, FailedStart)
{
    controls.setPhase(RecordingPhase::failed(
        QStringLiteral("Nalto can't use the microphone. Allow it in the desktop's privacy settings."),
        Failure::microphone));
    saveScreenshot(panel(), QStringLiteral("panel-failed"));
}

TEST_F(Shots, RecentListWithAHoveredRow)
{
    MenuBarView& view = panel();
    SessionRow* row = view.recentView()->rows().at(1);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(row, &enter);
    QApplication::processEvents();
    saveScreenshot(view, QStringLiteral("panel-recent-hover"));
}

TEST_F(Shots, TheOwlInItsThreeMoods)
{
    QImage sheet(3 * 80 + 3 * 22 * 2, 80, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(0x2b, 0x2b, 0x2b));
    QPainter painter(&sheet);
    int x = 8;
    for (const char* name : {"OwlClosed", "OwlOpen", "OwlSquint"}) {
        painter.drawImage(QPoint(x, 8), MenuBarIcon::image(QString::fromLatin1(name), 64));
        painter.drawImage(QPoint(x + 66, 8), MenuBarIcon::image(QString::fromLatin1(name), 22));
        x += 100;
    }
    painter.end();
    QDir().mkpath(QStringLiteral(NALTO_SCREENSHOT_DIR));
    EXPECT_TRUE(sheet.save(QStringLiteral(NALTO_SCREENSHOT_DIR "/owl-moods.png")));
}

TEST_F(Shots, TheWindowWithoutATray)
{
    DashboardWindow window({dashboard, controls, defaults, {}, {}});
    window.setTrayAvailable(false);
    window.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.size(), DashboardWindow::firstSize);
    EXPECT_TRUE(window.showsNoTrayBanner());
    QApplication::processEvents();
    saveScreenshot(window, QStringLiteral("window-no-tray"));
    window.setTrayAvailable(true);
    EXPECT_FALSE(window.showsNoTrayBanner());
}

// The panel at its width, in the light and the dark scheme: idle over recent meetings of which one
// failed for a long reason, and recording with a long capture note.
class PanelShots : public Shots, public ::testing::WithParamInterface<Scheme> {};

TEST_P(PanelShots, IdleAndRecordingWithLongLines)
{
    const SchemePalette scheme(GetParam());
    controls.recent[3]->setErrorMessage(
        QStringLiteral("The transcript could not be written because the disk that holds the meeting library is "
                       "full. Free some space, then press Retry."));
    saveScreenshot(panel(), QStringLiteral("panel-min-width-") + schemeName(GetParam()));
    controls.capture = QStringLiteral("Capturing Zoom and the USB conference speaker in the meeting room · "
                                      "started automatically");
    controls.setPhase(RecordingPhase::recording(clock.now().addSecs(-(12 * 60 + 7))));
    saveScreenshot(panel(), QStringLiteral("panel-recording-min-width-") + schemeName(GetParam()));
}

using testsupport::ScaledAppFont;

// Paused with the copied message's toast over the header, and idle after a failed transcription, at
// the usual font and 1.25 times larger (where the line beside "Copy Message" has to give way).
TEST_P(PanelShots, PausedAndAfterAFailedTranscription)
{
    const SchemePalette scheme(GetParam());
    for (const qreal scale : {1.0, 1.25}) {
        SCOPED_TRACE(scale);
        const ScaledAppFont font(scale);
        const QString suffix = (scale > 1 ? QStringLiteral("-large-") : QStringLiteral("-")) + schemeName(GetParam());
        m_panel.reset();
        controls.set(controls.processingError,
                     QStringLiteral("Transcribing \"Budget review with finance\" failed: ggml-large-v3-turbo.bin could "
                                    "not be downloaded because its server can't be reached."));
        saveScreenshot(panel(), QStringLiteral("panel-error") + suffix);

        controls.set(controls.processingError, std::nullopt);
        controls.setPhase(RecordingPhase::recording(clock.now().addSecs(-(3 * 60 + 41))));
        controls.set(controls.paused, true);
        MenuBarView& view = panel();
        view.copyMessageButton()->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.copiedToast()->isSettled(); }, 5000));
        saveScreenshot(view, QStringLiteral("panel-paused-copied") + suffix);
        // The line before "Copy Message" gives way to it (cut with "…" if need be), never runs under it.
        QPushButton* copy = view.copyMessageButton();
        for (auto* line : view.findChildren<nalto::ui::ElidedLabel*>())
            if (line->fullText() == QStringLiteral("Let the others know you're transcribing.")) {
                EXPECT_LE(line->geometry().right(), copy->geometry().left()) << qPrintable(line->text());
                // At the usual font the row has room for the whole line.
                if (scale == 1.0)
                    EXPECT_FALSE(line->isElided()) << qPrintable(line->text());
            }
        controls.setPhase(RecordingPhase::idle());
        controls.paused = false;
        stateClock.advance(std::chrono::seconds(2));
    }
}

INSTANTIATE_TEST_SUITE_P(Schemes, PanelShots, ::testing::Values(Scheme::light, Scheme::dark),
                         [](const ::testing::TestParamInfo<Scheme>& info) {
                             return schemeName(info.param).toStdString();
                         });

} // namespace
