// The dashboard's questions, its start-failure banner and its signed-out state as the desktop draws
// them, under Xvfb in the light and the dark scheme: each fits (texts whole or cut with "…", the
// buttons shown inside the window), is saved for review in <build>/screenshots/tray, and its
// buttons are read back by name over the accessibility bus.

#include "nalto/calendar/calendar_service.h"
#include "nalto/calendar/today_calendar.h"
#include "nalto/ui/kit/dialogs.h"
#include "nalto/ui/dashboard/dashboard_notices.h"
#include "nalto/ui/dashboard/dashboard_window.h"
#include "nalto/store/session_store.h"
#include "platform/defaults/user_defaults.h"

#include "../state/manual_state_clock.h"
#include "../../store/store_fixture.h"
#include "atspi_readback.h"
#include "../tray/fake_controls.h"
#include "manual_clock.h"
#include "memory_calendar.h"
#include "services.h"
#include "test_env.h"
#include "view_shots.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace nalto::ui;
using nalto::ui::DashboardWindow;
using Failure = RecordingPhase::StartFailure;

#define EXPECT_NO_LAYOUT_PROBLEMS(problems)                                                                  \
    do {                                                                                                     \
        const QStringList found = (problems);                                                                \
        EXPECT_TRUE(found.isEmpty()) << qPrintable(found.join(QStringLiteral("; ")));                        \
    } while (false)

namespace {

QDateTime onDay(int hour, int minute)
{
    return QDateTime(QDate(2026, 3, 10), QTime(hour, minute), Qt::UTC);
}

// On the display, with this process's widgets published on the accessibility bus.
void needDisplayAndBus()
{
    testsupport::publishOwnTree();
    NALTO_NEED_SERVICE(testsupport::display());
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    NALTO_NEED_SERVICE(testsupport::atspi());
}

// The buttons of the shown windows as the bus names them.
QStringList busButtons()
{
    const auto tree = testsupport::ownBusTree();
    EXPECT_TRUE(tree) << "this process's widgets did not reach the accessibility bus";
    return tree ? testsupport::busNames(*tree, QStringLiteral("push button")) : QStringList();
}

struct Question {
    const char* name;
    DialogText text;
};

std::vector<Question> questions()
{
    return {
        {"remove-attachment", attachmentRemovalText("Quarterly numbers, final version (2).xlsx")},
        {"delete-meeting", meetingDeletionText({"Weekly product sync with the design team", onDay(9, 5), 3720, 3})},
        {"download-model", summaryModelDownloadText("Balanced", "2.5 GB")},
        {"remove-model", summaryModelRemovalText({"Light", "1.1 GB", false, QString("Balanced")})},
        {"reprocess", reprocessText({"Weekly product sync", true, true, true})},
        {"regenerate-summary", summaryRegenerationText()},
        {"read-files-again", readFilesAgainText()},
        {"mcp-access", mcpClientAccessText("claude", "/home/mia/.local/bin/claude")},
        {"restore-transcript", restoreOriginalTranscriptText("Weekly product sync", 12)},
        {"rename-meeting", renameMeetingText("Weekly product sync").dialog},
    };
}

template <typename T>
T* shownWindow()
{
    T* found = nullptr;
    (void)QTest::qWaitFor([&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* each = qobject_cast<T*>(widget); each && each->isVisible())
                found = each;
        return found != nullptr;
    });
    return found;
}

// The check itself: what it must catch, and what it must let pass.
TEST(LayoutCheck, CatchesACutTextAndAControlHiddenOrOutsideTheWindow)
{
    NALTO_NEED_SERVICE(testsupport::display());
    QWidget window;
    window.setFixedSize(200, 100);
    auto* cut = new QLabel(QStringLiteral("A sentence far too long for the narrow window it sits in"), &window);
    cut->setGeometry(0, 0, 120, 20);
    auto* elided = new QLabel(QStringLiteral("A sentence cut on purpose…"), &window);
    elided->setGeometry(0, 20, 60, 20);
    auto* outside = new QPushButton(QStringLiteral("Far"), &window);
    outside->setGeometry(180, 80, 60, 30);
    auto* hidden = new QPushButton(QStringLiteral("Gone"), &window);
    hidden->hide();
    showAndWait(window);
    const QStringList problems = layoutProblems(window, {"Far", "Gone", "Missing"});
    EXPECT_EQ(problems.filter("does not fit").size(), 1) << qPrintable(problems.join('\n'));
    EXPECT_TRUE(problems.filter("does not fit")[0].contains("narrow window"));
    EXPECT_EQ(problems.filter("\"Far\" lies outside the window").size(), 1);
    EXPECT_EQ(problems.filter("\"Gone\" is hidden").size(), 1);
    EXPECT_EQ(problems.filter("no control is named \"Missing\"").size(), 1);

    cut->setGeometry(0, 0, 200, 20);
    cut->setText(QStringLiteral("Fits"));
    outside->setGeometry(100, 60, 60, 30);
    hidden->show();
    EXPECT_NO_LAYOUT_PROBLEMS(layoutProblems(window, {"Far", "Gone"}));
}

TEST(DialogShots, EachQuestionFitsAndNamesItsButtons)
{
    needDisplayAndBus();
    MessageBoxDialogs dialogs;
    for (const Scheme scheme : {Scheme::light, Scheme::dark}) {
        const SchemePalette palette(scheme);
        for (const Question& question : questions()) {
            SCOPED_TRACE(std::string(question.name) + " " + qPrintable(schemeName(scheme)));
            std::optional<bool> answered;
            QWidget* window = nullptr;
            if (std::string(question.name) == "rename-meeting") {
                promptRenameMeeting(dialogs, "Weekly product sync", [&](std::optional<QString>) { answered = false; });
                window = shownWindow<QDialog>();
            } else {
                dialogs.confirm(question.text, [&](bool yes) { answered = yes; });
                window = shownWindow<QMessageBox>();
            }
            ASSERT_NE(window, nullptr);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
            EXPECT_NO_LAYOUT_PROBLEMS(layoutProblems(*window, question.text.buttons));
            saveScreenshot(*window, QStringLiteral("dialog-%1-%2").arg(question.name, schemeName(scheme)));
            if (scheme == Scheme::light) {
                const QStringList onBus = busButtons();
                for (const QString& button : question.text.buttons)
                    EXPECT_TRUE(onBus.contains(button)) << qPrintable(button) << " among " << qPrintable(onBus.join(", "));
            }
            for (QPushButton* button : window->findChildren<QPushButton*>())
                if (button->text() == question.text.buttons.last())
                    button->click();
            ASSERT_TRUE(QTest::qWaitFor([&] { return answered.has_value(); }));
            EXPECT_FALSE(*answered);
        }
    }
}

class NoticeShots : public StoreFixture {
protected:
    void SetUp() override
    {
        needDisplayAndBus();
        if (IsSkipped() || HasFatalFailure())
            return;
        StoreFixture::SetUp();
        defaults.set(CalendarService::accessKey, QStringLiteral("granted"));
        service = std::make_unique<CalendarService>(calendarStore, defaults, [](auto answer) { answer(true); });
        calendar = std::make_unique<TodayCalendar>(*service, clock);
        sessions = std::make_unique<SessionStore>(context());
    }

    std::unique_ptr<DashboardWindow> makeWindow(std::optional<QUrl> invite = std::nullopt)
    {
        DashboardWindow::Environment environment{dashboard, controls, defaults, [] {}, {}};
        environment.isSignedIn = [] { return false; };
        environment.pendingInvite = [invite] { return invite; };
        auto window = std::make_unique<DashboardWindow>(
            std::move(environment), DashboardWindow::Pages{clock, *calendar, *sessions, [] { return QStringLiteral("Mia"); }});
        // The frame at its smallest.
        window->resize(window->minimumSizeHint());
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return window;
    }

    platform::UserDefaults defaults{testsupport::freshDir() + QStringLiteral("/Nalto.conf")};
    testsupport::MemoryCalendar calendarStore;
    testsupport::ManualClock clock{onDay(9, 50)};
    ManualStateClock stateClock{onDay(9, 50)};
    DashboardState dashboard{{defaults, stateClock, QStringLiteral("2.1.0"), {}, std::nullopt, std::nullopt}};
    FakeControls controls;
    std::unique_ptr<CalendarService> service;
    std::unique_ptr<TodayCalendar> calendar;
    std::unique_ptr<SessionStore> sessions;
};

TEST_F(NoticeShots, EachFailedStartsBannerFits)
{
    const struct {
        const char* name;
        Failure reason;
        QString message;
        QStringList buttons;
    } cases[] = {
        {"microphone", Failure::microphone,
         "Nalto can't use the microphone. Allow it in the sound settings, then start again.",
         {"Microphone Settings", "Dismiss"}},
        {"audio-capture", Failure::audioCapture, "Capturing the call's audio failed: the sound server refused the stream.",
         {"Audio Settings", "Dismiss"}},
        {"other", Failure::other, "The meeting's folder could not be made: No space left on device.", {"Dismiss"}},
    };
    for (const Scheme scheme : {Scheme::light, Scheme::dark}) {
        const SchemePalette palette(scheme);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " " + qPrintable(schemeName(scheme)));
            auto window = makeWindow();
            controls.setPhase(RecordingPhase::failed(c.message, c.reason));
            settleLayout();
            EXPECT_NO_LAYOUT_PROBLEMS(layoutProblems(*window, c.buttons));
            saveScreenshot(*window, QStringLiteral("dashboard-banner-%1-%2").arg(c.name, schemeName(scheme)));
            if (scheme == Scheme::light) {
                const QStringList onBus = busButtons();
                for (const QString& button : c.buttons)
                    EXPECT_TRUE(onBus.contains(button)) << qPrintable(button) << " among " << qPrintable(onBus.join(", "));
            }
            controls.setPhase(RecordingPhase::idle());
        }
    }
}

TEST_F(NoticeShots, TheSignedOutStateFits)
{
    for (const Scheme scheme : {Scheme::light, Scheme::dark}) {
        const SchemePalette palette(scheme);
        auto window = makeWindow(QUrl("nalto://invite/abc"));
        ASSERT_TRUE(window->signedOutView()->isVisible());
        settleLayout();
        EXPECT_NO_LAYOUT_PROBLEMS(layoutProblems(*window, {"Sign in to start transcribing", "Sign In…"}));
        saveScreenshot(*window, QStringLiteral("dashboard-signed-out-%1").arg(schemeName(scheme)));
        if (scheme == Scheme::light)
            EXPECT_TRUE(busButtons().contains("Sign In…"));
    }
}

} // namespace
