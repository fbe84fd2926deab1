// The updater's section, notice and windows on a real X server, with screenshots for review in
// <build>/screenshots/updater.
#include "brisko/updater/update_settings_section.h"
#include "brisko/updater/update_windows.h"
#include "brisko/updater/updater_texts.h"

#include "services.h"
#include "updater_fixture.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLayout>
#include <QPushButton>

using namespace brisko;
using namespace std::chrono_literals;

namespace {

void saveScreenshot(QWidget& widget, const QString& name)
{
    QDir().mkpath(QStringLiteral(NALTO_SCREENSHOT_DIR));
    const QString path = QStringLiteral(NALTO_SCREENSHOT_DIR "/") + name + QStringLiteral(".png");
    EXPECT_TRUE(widget.grab().save(path)) << qPrintable(path);
}

void showAndWait(QWidget& widget)
{
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
}

QStringList labelTexts(const QWidget& widget)
{
    QStringList texts;
    for (const QLabel* label : widget.findChildren<QLabel*>())
        if (label->isVisibleTo(&widget) && !label->text().isEmpty())
            texts << label->text();
    return texts;
}

QStringList buttonTitles(const QWidget& widget)
{
    QStringList titles;
    for (const QPushButton* button : widget.findChildren<QPushButton*>())
        titles << button->text();
    return titles;
}

class UpdateViews : public updatertest::UpdaterFixture {
protected:
    void SetUp() override
    {
        NALTO_NEED_SERVICE(testsupport::display());
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        UpdaterFixture::SetUp();
    }
};

TEST_F(UpdateViews, TheSectionInEachState)
{
    publish({});
    struct Row {
        const char* name;
        bool devBuild, withKey, required, pending;
        QStringList texts;
    };
    const QStringList available{UpdaterTexts::updateAutomaticallyDetail()};
    const Row rows[] = {
        {"section-dev-build", true, true, false, false, {UpdaterTexts::devBuild()}},
        {"section-unconfigured", false, false, false, false, {UpdaterTexts::unconfigured()}},
        {"section-available", false, true, false, false, available},
        {"section-pending-and-required", false, true, true, true,
         {UpdaterTexts::updateRequired(), UpdaterTexts::updateRequiredDetail(), UpdaterTexts::updateAutomaticallyDetail(),
          UpdaterTexts::pendingInstall()}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        defaults.remove(QStringLiteral("updates.lastCheckTime"));
        idle = !row.pending;
        const auto updater = makeUpdater(row.devBuild, row.withKey);
        if (row.required) {
            // The notice without the check it would start.
            updater->setUpdatesAutomatically(false);
            updater->setUpdateRequired(true);
            updater->setUpdatesAutomatically(true);
        }
        if (row.pending) {
            clock.advance(0ms);
            ASSERT_TRUE(QTest::qWaitFor([&] { return updater->isUpdatePending(); }, 20000));
        }
        UpdateSettingsSection section(*updater);
        section.resize(460, std::max(section.sizeHint().height(), section.layout()->totalHeightForWidth(460)));
        showAndWait(section);
        EXPECT_EQ(section.title(), QStringLiteral("Updates"));
        EXPECT_EQ(labelTexts(section), row.texts);
        if (section.checkButton()) {
            EXPECT_EQ(section.checkButton()->isVisible(), !row.pending);
        }
        saveScreenshot(section, QString::fromLatin1(row.name));
    }
}

TEST_F(UpdateViews, EachWindowOfACheck)
{
    UpdateWindows windows(QStringLiteral("Nalto"));
    bool cancelled = false;
    std::optional<bool> reply;
    struct Step {
        const char* name;
        std::function<void()> show;
        QStringList texts;
        QStringList buttons;
    };
    const Step steps[] = {
        {"window-checking", [&] { windows.showChecking([&] { cancelled = true; }); }, {UpdaterTexts::checking()},
         {UpdaterTexts::cancel()}},
        {"window-up-to-date", [&] { windows.showUpToDate(QStringLiteral("0.1.0")); },
         {QStringLiteral("You're up to date"), QStringLiteral("Nalto 0.1.0 is the newest version.")}, {UpdaterTexts::ok()}},
        {"window-update-found",
         [&] {
             windows.showUpdateFound({QStringLiteral("0.2.0"), QUrl(QStringLiteral("https://127.0.0.1/a")), 1, {}},
                                     QStringLiteral("0.1.0"), [&](bool install) { reply = install; });
         },
         {QStringLiteral("A new version of Nalto is available"), QStringLiteral("Nalto 0.2.0 is ready to install. You have 0.1.0.")},
         {QStringLiteral("Install and Relaunch"), QStringLiteral("Later")}},
        {"window-installing", [&] { windows.showInstalling(); }, {UpdaterTexts::installing()}, {}},
        {"window-error",
         [&] { windows.showError({UpdateError::Kind::badSignature, QStringLiteral("The downloaded update isn't signed by the app's maker.")}); },
         {QStringLiteral("Couldn't update"), QStringLiteral("The downloaded update isn't signed by the app's maker.")},
         {UpdaterTexts::ok()}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.show();
        QDialog* window = windows.window();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        EXPECT_EQ(labelTexts(*window), step.texts);
        EXPECT_EQ(buttonTitles(*window), step.buttons);
        saveScreenshot(*window, QString::fromLatin1(step.name));
    }

    // The buttons answer the check, and closing a window answers as its last button does.
    windows.showChecking([&] { cancelled = true; });
    windows.window()->findChildren<QPushButton*>().at(0)->click();
    EXPECT_TRUE(cancelled);
    windows.showUpdateFound({QStringLiteral("0.2.0"), {}, 1, {}}, QStringLiteral("0.1.0"), [&](bool install) { reply = install; });
    windows.window()->findChildren<QPushButton*>().at(0)->click();
    EXPECT_EQ(reply, true);
    reply.reset();
    windows.showUpdateFound({QStringLiteral("0.2.0"), {}, 1, {}}, QStringLiteral("0.1.0"), [&](bool install) { reply = install; });
    windows.window()->reject();
    EXPECT_EQ(reply, false);
    windows.dismiss();
    EXPECT_EQ(windows.window(), nullptr);
}

} // namespace
