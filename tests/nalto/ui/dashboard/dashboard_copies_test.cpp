// Copying a meeting in the dashboard window, over a real store file and the real coordinator, offscreen:
// the user's own name from the settings is the one name in the page's copies, its export, the sidebar
// row's copies and the transcript's rows; and every copy, from the toolbar's Copy menu, the "More" menu
// or a row's context menu, shows the copied toast over the window, naming what was copied.

#include "nalto/ui/kit/copied_toast.h"
#include "nalto/ui/kit/dialogs.h"
#include "nalto/ui/dashboard/meeting_list_view.h"
#include "nalto/ui/meeting/page/meeting_header.h"
#include "nalto/ui/meeting/page/meeting_page.h"
#include "nalto/sessions/orchestrator/session_orchestrator.h"
#include "nalto/system/app_settings.h"
#include "nalto/ui/meeting/transcript/transcript_layout.h"
#include "nalto/ui/meeting/transcript/transcript_view.h"

#include "dashboard_window_fixture.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <chrono>
#include "../meeting/meeting_parts.h"

using namespace nalto::ui;
using namespace std::chrono_literals;

namespace {

// Questions are answered no; the save panel answers with the path the test gives it.
class SavingDialogs : public Dialogs {
public:
    void confirm(const DialogText&, std::function<void(bool)> answer) override { answer(false); }
    void prompt(const PromptText&, std::function<void(std::optional<QString>)> answer) override
    {
        answer(std::nullopt);
    }
    void saveLocation(const SaveRequest&, std::function<void(std::optional<QString>)> answer) override
    {
        answer(savePath);
    }
    std::optional<QString> savePath;
};

class WindowCopies : public DashboardWindowFixture {
protected:
    void SetUp() override
    {
        DashboardWindowFixture::SetUp();
        const QJsonArray turns{QJsonObject{{"start", 0}, {"end", 4}, {"track", "remote"}, {"speaker", "Speaker 1"},
                                           {"text", "The road map goes out on Friday"}},
                               QJsonObject{{"start", 6}, {"end", 9}, {"track", "mic"}, {"speaker", ""},
                                           {"text", "Good, I'll send it."}}};
        library->add(QJsonObject{
            {"meetings", QJsonArray{QJsonObject{{"key", "sync"},
                                                {"title", "Weekly product sync"},
                                                {"start", now.addDays(-1).toString(Qt::ISODate)},
                                                {"seconds", 3600},
                                                {"turns", turns},
                                                {"summary", QJsonObject{{"text", "## Action items\n- @ME: send the road map"},
                                                                        {"model", "m"}}}}}}});
        defaults.set(QString(AppSettings::Key::userName), QStringLiteral("Dana Reyes"));

        SessionOrchestrator::Services services;
        services.key = KeySource::keyring();
        services.store = &library->store();
        services.defaults = &defaults;
        services.calendar = service.get();
        coordinator = std::make_unique<SessionOrchestrator>(std::move(services));

        DashboardWindow::Environment environment = windowEnvironment();
        environment.isSignedIn = [] { return true; };
        DashboardWindow::Pages pages = windowPages();
        // As the app hands it over: read from the settings at each use.
        pages.userName = [this] { return AppSettings::userName(defaults); };
        pages.parts.emplace(testsupport::meetingParts(*coordinator));
        pages.dialogs = &dialogs;
        dashboard.navigation().setSelection(Destination::meeting(id("sync")));
        window = std::make_unique<DashboardWindow>(std::move(environment), std::move(pages));
        showAt(*window);
        ASSERT_TRUE(window->meetingPage() && window->meetingPage()->meeting());
    }

    void TearDown() override
    {
        window.reset();
        coordinator.reset();
    }

    nalto::ui::MeetingHeader& header() const { return *window->meetingPage()->header(); }

    static QAction* item(QMenu* menu, const QString& text)
    {
        for (QAction* a : menu->actions())
            if (a->text() == text)
                return a;
        ADD_FAILURE() << "no item " << qPrintable(text);
        return nullptr;
    }

    // What one item of a menu puts on the clipboard.
    static QString copied(QMenu* menu, const QString& text)
    {
        QGuiApplication::clipboard()->clear();
        if (QAction* a = item(menu, text))
            a->trigger();
        return QGuiApplication::clipboard()->text();
    }

    QMenu* rowMenu() const
    {
        return window->meetingList()->popUpMeetingMenu(id("sync"), window->mapToGlobal(QPoint(40, 120)));
    }

    QMenu* moreMenu() const
    {
        QMenu* menu = header().moreButton()->menu();
        emit menu->aboutToShow();
        return menu;
    }

    SavingDialogs dialogs;
    std::unique_ptr<SessionOrchestrator> coordinator;
    std::unique_ptr<DashboardWindow> window;
};

TEST_F(WindowCopies, TheUsersNameIsTheOneNameInTheCopiesTheExportAndTheTranscriptRows)
{
    QMenu* copyMenu = header().copyButton()->menu();
    const QString summary = copied(copyMenu, QStringLiteral("Copy Summary"));
    EXPECT_TRUE(summary.contains(QStringLiteral("- Dana Reyes: send the road map"))) << qPrintable(summary);
    const QString transcript = copied(copyMenu, QStringLiteral("Copy Transcript"));
    EXPECT_TRUE(transcript.contains(QStringLiteral("**[00:06] Dana Reyes:** Good, I'll send it.")))
        << qPrintable(transcript);
    EXPECT_FALSE(transcript.contains(QStringLiteral("Me:"))) << qPrintable(transcript);

    // The sidebar row's menu copies the very same texts.
    QMenu* row = rowMenu();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(copied(row, QStringLiteral("Copy Summary")), summary);
    EXPECT_EQ(copied(row, QStringLiteral("Copy Transcript")), transcript);
    row->close();

    // The export writes what Copy Transcript copied.
    dialogs.savePath = testsupport::freshDir() + QStringLiteral("/sync.md");
    QTest::mouseClick(header().exportButton(), Qt::LeftButton);
    QFile file(*dialogs.savePath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), transcript);

    // The transcript's rows name the microphone's turns so too.
    auto* pane = qobject_cast<nalto::ui::TranscriptView*>(window->meetingPage()->transcript());
    ASSERT_NE(pane, nullptr);
    if (!pane->showsRows())
        pane->toggleButton()->click();
    ASSERT_TRUE(pane->showsRows());
    ASSERT_NE(pane->rowsLayout(), nullptr);
    QStringList headers;
    for (const nalto::ui::Row& r : pane->rowsLayout()->rows)
        if (const auto* h = std::get_if<nalto::ui::HeaderRow>(&r))
            headers << h->name;
    EXPECT_EQ(headers, (QStringList{"Speaker 1", "Dana Reyes"}));

    // A new name reaches every one of them at once.
    defaults.set(QString(AppSettings::Key::userName), QStringLiteral("Dee"));
    EXPECT_TRUE(copied(copyMenu, QStringLiteral("Copy Summary")).contains(QStringLiteral("- Dee: send the road map")));
    headers.clear();
    for (const nalto::ui::Row& r : pane->rowsLayout()->rows)
        if (const auto* h = std::get_if<nalto::ui::HeaderRow>(&r))
            headers << h->name;
    EXPECT_EQ(headers, (QStringList{"Speaker 1", "Dee"}));
}

TEST_F(WindowCopies, EachCopyShowsTheToastOverTheWindowNamingWhatWasCopied)
{
    const QList<CopiedToast*> toasts = window->findChildren<CopiedToast*>();
    ASSERT_EQ(toasts.size(), 1) << "one toast, over the window";
    CopiedToast* toast = toasts.front();
    EXPECT_FALSE(toast->isVisible());

    struct Case {
        const char* place;
        std::function<QMenu*()> menu;
    };
    const std::vector<Case> places{{"the toolbar's Copy menu", [this] { return header().copyButton()->menu(); }},
                                   {"the More menu", [this] { return moreMenu(); }},
                                   {"the row's context menu", [this] { return rowMenu(); }}};
    const std::vector<std::pair<QString, QString>> copies{{"Copy Summary", "Summary copied"},
                                                          {"Copy Transcript", "Transcript copied"},
                                                          {"Copy Link", "Link copied"}};
    for (const Case& place : places) {
        SCOPED_TRACE(place.place);
        for (const auto& [text, label] : copies) {
            SCOPED_TRACE(text.toStdString());
            QMenu* menu = place.menu();
            ASSERT_NE(menu, nullptr);
            EXPECT_FALSE(copied(menu, text).isEmpty());
            menu->close();
            EXPECT_TRUE(toast->isVisible());
            EXPECT_EQ(toast->label(), label);
            EXPECT_TRUE(QTest::qWaitFor([&] { return toast->isSettled(); }, 5000));
            EXPECT_TRUE(window->rect().contains(toast->capsuleGeometry()));
        }
        // It goes once its time is up, and the next copy brings it back.
        stateClock.advance(1500ms);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !toast->isVisible(); }, 5000));
    }
    // Over the window's foot, centred.
    dashboard.showCopied(QStringLiteral("Link"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return toast->isSettled(); }, 5000));
    const QRect capsule = toast->capsuleGeometry();
    EXPECT_EQ(capsule.bottom() + 1, window->height() - CopiedToast::bottomMargin);
    EXPECT_LE(std::abs(capsule.center().x() - window->width() / 2), 1);
}

} // namespace
