// The Summaries page offscreen over the real summary model and coordinator (summary_model_fixture.h):
// the low-memory line at its byte, the better-model hint with Not Now and Switch, the summaries switch
// asking before a download, a download that fails with the downloader's sentence and is tried again,
// removing the selected model and another one, the other models' lines, and the battery row.

#include "nalto/ui/settings/settings_summaries_page.h"

#include "nalto/ui/kit/view_style.h"
#include "nalto/files/published_models.h"
#include "log_capture.h"
#include "summary_model_fixture.h"

#include "nalto/system/power_source.h"

#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace summaryfixture;
using nalto::ui::SettingsSummariesPage;
using Kind = SummaryModel::State::Kind;

namespace {

class SummariesPage : public SummaryFixture {
protected:
    void TearDown() override
    {
        page.reset();
        SummaryFixture::TearDown();
    }


    SettingsSummariesPage& show(const QByteArray& settings, std::uint64_t memory,
                                const std::vector<LocalModel>& installed = {})
    {
        page.reset();
        makeModel(settings, memory, installed);
        SettingsSummariesPage::Options options;
        options.memory = [memory] { return memory; };
        page = std::make_unique<SettingsSummariesPage>(*coordinator, *model, *defaults, dialogs, options);
        page->resize(600, 900);
        page->show();
        QCoreApplication::processEvents();
        return *page;
    }

    QStringList otherLines() const
    {
        QStringList out;
        for (QWidget* row : page->otherModelRows())
            for (QLabel* label : row->findChildren<QLabel*>())
                out << label->text();
        return out;
    }

    std::unique_ptr<SettingsSummariesPage> page;
};

} // namespace

TEST(SummariesPageRules, RemovingAnotherModelNamesItsReplacementAndWhatToWaitFor)
{
    using P = SettingsSummariesPage;
    struct Case {
        const char* name;
        LocalModel removed;
        LocalModel selected;
        std::vector<LocalModel> installed;
        std::optional<LocalModel> inUse;
        P::Removal expected;
    };
    const std::vector<Case> cases{
        {"the one in use, nothing left: wait for the selected", light, large, {light}, light, {std::nullopt, large}},
        {"the one in use, another left: it replaces it", light, large, {light, balanced}, balanced, {balanced, std::nullopt}},
        {"in use with two others left: the largest", light, large, {light, balanced, large}, large, {large, std::nullopt}},
        {"one not in use", balanced, light, {light, balanced}, light, {light, std::nullopt}},
        {"in use, the selected still installed", balanced, light, {light, balanced}, balanced, {light, std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(P::removalOf(c.removed, c.selected, c.installed, c.inUse), c.expected);
    }
    EXPECT_EQ(P::otherModelText(light, large, light), "Light \u00b7 6 GB \u00b7 in use until High accuracy is downloaded");
    EXPECT_EQ(P::otherModelText(balanced, large, light), "Balanced \u00b7 7 GB \u00b7 not in use");
    EXPECT_EQ(PublishedModels::progressText(0.4299, "6 GB"), "42 % of 6 GB");
    EXPECT_EQ(PublishedModels::progressText(0, "6 GB"), "0 % of 6 GB");
    EXPECT_EQ(PublishedModels::progressText(1, "15 GB"), "100 % of 15 GB");
}

TEST_F(SummariesPage, TheLowMemoryLineIsAtFifteenAndAHalfGiB)
{
    EXPECT_TRUE(show("", 16'642'998'271).lowMemoryWarning()->isVisible());
    EXPECT_FALSE(show("", 16'642'998'272).lowMemoryWarning()->isVisible());
    EXPECT_FALSE(show("", 16 * gib).lowMemoryWarning()->isVisible());
}

TEST_F(SummariesPage, TheHintDismissedStaysAwayUntilABetterModelIsRecommended)
{
    SettingsSummariesPage& p = show("summariesEnabled=false\nsummaryModel=qwen3.5-9b", 24 * gib);
    ASSERT_TRUE(p.hintRow()->isVisible());
    EXPECT_EQ(p.hintText()->text(), "The Balanced model fits this computer and writes better summaries. 7 GB download.");
    p.notNowButton()->click();
    EXPECT_FALSE(p.hintRow()->isVisible());
    EXPECT_EQ(defaults->value("summaryModelHintDismissed").toString(), balanced.id);

    // The page made again reads the dismissal back; more memory recommends another model.
    EXPECT_FALSE(show("summariesEnabled=false\nsummaryModel=qwen3.5-9b\nsummaryModelHintDismissed=gemma4-12b", 24 * gib).hintRow()->isVisible());
    SettingsSummariesPage& more = show("summariesEnabled=false\nsummaryModel=qwen3.5-9b\nsummaryModelHintDismissed=gemma4-12b", 32 * gib);
    ASSERT_TRUE(more.hintRow()->isVisible());
    EXPECT_EQ(more.hintText()->text(),
              "The High accuracy model fits this computer and writes better summaries. 15 GB download.");

    // Switch with summaries off only selects.
    more.switchButton()->click();
    EXPECT_EQ(model->selected(), large);
    EXPECT_FALSE(model->downloadRunning());
    EXPECT_FALSE(more.stateRow()->isVisible()) << "summaries off and the model not downloaded: no state row";
    EXPECT_FALSE(more.hintRow()->isVisible());
    EXPECT_TRUE(dialogs.asked.isEmpty());
}

TEST_F(SummariesPage, SwitchWithSummariesOnStartsTheDownload)
{
    SettingsSummariesPage& p = show("summariesEnabled=true\nsummaryModel=qwen3.5-9b", 32 * gib);
    ASSERT_TRUE(p.hintRow()->isVisible());
    p.switchButton()->click();
    EXPECT_EQ(model->selected(), large);
    EXPECT_TRUE(model->downloadRunning() || model->state().kind != Kind::absent);
    EXPECT_TRUE(dialogs.asked.isEmpty()) << "Switch asks nothing";
}

TEST_F(SummariesPage, TurningSummariesOnAsksAndAFailedDownloadIsToldAndTriedAgain)
{
    SettingsSummariesPage& p = show("summariesEnabled=false", 16 * gib);
    EXPECT_FALSE(p.stateRow()->isVisible());
    dialogs.answer = false;
    p.summariesToggle()->click();
    ASSERT_EQ(dialogs.asked, QStringList{"Download the summary model?"});
    EXPECT_FALSE(p.summariesToggle()->isChecked());
    EXPECT_FALSE(coordinator->summariesEnabled());
    EXPECT_FALSE(model->downloadRunning());
    EXPECT_EQ(model->state().kind, Kind::absent);

    dialogs.answer = true;
    p.summariesToggle()->click();
    EXPECT_EQ(dialogs.asked.size(), 2);
    EXPECT_TRUE(coordinator->summariesEnabled());
    EXPECT_TRUE(p.summariesToggle()->isChecked());
    EXPECT_EQ(defaults->value("summariesEnabled").toString(), "true");
    // Switched on, the model's download starts at once: the row shows it from 0 %.
    ASSERT_TRUE(p.stateRow()->isVisible());
    EXPECT_TRUE(p.progressBar()->isVisible());
    EXPECT_EQ(p.stateText()->text(), "0 % of 6 GB");
    EXPECT_EQ(p.stateButton()->text(), "Cancel");

    // The hub's address is a closed port on this machine: the download fails with the downloader's words.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->state().kind == Kind::failed; }, 60000));
    EXPECT_EQ(p.stateText()->text(), "Download failed: " + model->state().message);
    EXPECT_FALSE(model->state().message.isEmpty());
    EXPECT_EQ(p.stateButton()->text(), "Try Again");
    EXPECT_EQ(p.stateText()->palette().color(QPalette::WindowText), nalto::ui::systemOrange());
    p.stateButton()->click();
    EXPECT_TRUE(model->downloadRunning() || model->state().kind == Kind::downloading);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->state().kind == Kind::failed; }, 60000));
}

TEST_F(SummariesPage, RemoveModelConfirmedTurnsSummariesOffAndRemovesIt)
{
    SettingsSummariesPage& p = show("summariesEnabled=true", 16 * gib, {light});
    ASSERT_EQ(model->state().kind, Kind::ready);
    EXPECT_EQ(p.stateText()->text(), "Light \u00b7 6 GB \u00b7 in use");
    ASSERT_EQ(p.stateButton()->text(), "Remove Model\u2026");

    dialogs.answer = false;
    p.stateButton()->click();
    ASSERT_EQ(dialogs.texts.size(), 1);
    EXPECT_EQ(dialogs.texts[0].message, "Remove the Light model?");
    EXPECT_EQ(dialogs.texts[0].informative, "Frees 6 GB and turns summaries off. Summaries already written stay; "
                                            "turning summaries on again downloads the model again.");
    EXPECT_TRUE(coordinator->summariesEnabled());
    EXPECT_TRUE(model->isInstalled(light));

    dialogs.answer = true;
    p.stateButton()->click();
    EXPECT_FALSE(coordinator->summariesEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isInstalled(light) && !model->deleting(light.id); }));
    EXPECT_FALSE(QFile::exists(SummaryModel::readyMarkerPath(models, light)));
    EXPECT_FALSE(p.stateRow()->isVisible()) << "summaries off and nothing downloaded";
}

TEST_F(SummariesPage, OtherDownloadedModelsTellWhetherTheyAreInUseAndAskWithWhatToWaitFor)
{
    SettingsSummariesPage& p = show("summariesEnabled=false\nsummaryModel=gemma4-26b", 64 * gib, {light});
    ASSERT_EQ(model->modelInUse(), light);
    EXPECT_EQ(otherLines(), QStringList{"Light \u00b7 6 GB \u00b7 in use until High accuracy is downloaded"});
    dialogs.answer = false;
    QPushButton* remove = p.otherModelRows().front()->findChild<QPushButton*>();
    ASSERT_TRUE(remove);
    remove->click();
    ASSERT_EQ(dialogs.texts.size(), 1);
    EXPECT_EQ(dialogs.texts[0].informative,
              "Frees 6 GB. Summaries already written stay; new ones wait until the High accuracy model is downloaded.");
    EXPECT_TRUE(model->isInstalled(light));

    dialogs.answer = true;
    remove->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.otherModelRows().empty() && !model->deleting(light.id); }));
    EXPECT_FALSE(model->isInstalled(light));

    SettingsSummariesPage& two = show("summariesEnabled=false\nsummaryModel=gemma4-26b", 64 * gib, {light, balanced});
    EXPECT_EQ(otherLines(), (QStringList{"Light \u00b7 6 GB \u00b7 not in use",
                                         "Balanced \u00b7 7 GB \u00b7 in use until High accuracy is downloaded"}));
    dialogs.texts.clear();
    dialogs.answer = false;
    two.otherModelRows().back()->findChild<QPushButton*>()->click();
    ASSERT_EQ(dialogs.texts.size(), 1);
    EXPECT_EQ(dialogs.texts[0].informative, "Frees 7 GB. Summaries already written stay.")
        << "another downloaded model replaces the one in use";
}

TEST_F(SummariesPage, TheBatteryRowShowsOnlyOnAComputerWithABattery)
{
    power->hasBattery = false;
    EXPECT_FALSE(show("summariesOnBattery=true", 16 * gib).batteryRow()->isVisible());
    power->hasBattery = true;
    SettingsSummariesPage& p = show("summariesOnBattery=false", 16 * gib);
    ASSERT_TRUE(p.batteryRow()->isVisible());
    trace->clear();
    p.batteryToggle()->click();
    EXPECT_NE(std::ranges::find(*trace, "drain"), trace->end()) << "work held for power is let go at once";
    EXPECT_TRUE(coordinator->summariesOnBattery());
    EXPECT_EQ(defaults->value("summariesOnBattery").toString(), "true");
}

namespace {

// The page over a model hub on loopback that serves the model file, stalling it part-way when told.
class SummariesDownload : public SummariesPage {
protected:
    void SetUp() override
    {
        SummariesPage::SetUp();
        QString message;
        ASSERT_TRUE(server.start(&message)) << qPrintable(message);
        hub = &server;
        testsupport::ServedFile file;
        file.body = servedModel;
        file.onRequest = [this](const testsupport::ServedRequest&, testsupport::ServedFile&) { ++requests; };
        server.serve(modelPath(light), file);
    }

    testsupport::HttpsServer server;
    int requests = 0;
};

} // namespace

TEST_F(SummariesDownload, DeclinedNothingIsFetchedAcceptedTheProgressRisesToTheModelInUse)
{
    SettingsSummariesPage& p = show("summariesEnabled=false\nsummaryModel=qwen3.5-9b", 16 * gib);
    dialogs.answer = false;
    p.summariesToggle()->click();
    EXPECT_FALSE(p.summariesToggle()->isChecked());
    EXPECT_EQ(requests, 0) << "a declined question fetches nothing";

    server.file(modelPath(light)).stallAfter = servedModel.size() * 2 / 5;
    dialogs.answer = true;
    p.summariesToggle()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->state().kind == Kind::downloading && model->state().fraction > 0; },
                                60000));
    ASSERT_TRUE(p.progressBar()->isVisible());
    EXPECT_EQ(p.stateText()->text(), PublishedModels::progressText(model->state().fraction, "6 GB"));
    EXPECT_LE(model->state().fraction, 0.41) << "the server holds the rest back";
    EXPECT_NE(p.stateText()->text(), "0 % of 6 GB") << qPrintable(p.stateText()->text());
    EXPECT_EQ(p.progressBar()->value(), int(model->state().fraction * 1000));
    EXPECT_EQ(p.stateButton()->text(), "Cancel");
    server.resumeStalled();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->state().kind == Kind::ready; }, 60000));
    EXPECT_EQ(p.stateText()->text(), "Light \u00b7 6 GB \u00b7 in use");
    EXPECT_FALSE(p.progressBar()->isVisible());
}

TEST_F(SummariesDownload, CancelLeavesItNotDownloadedAndAServerErrorIsToldThenTriedAgain)
{
    server.file(modelPath(light)).stallAfter = 1000;
    SettingsSummariesPage& p = show("summariesEnabled=true\nsummaryModel=qwen3.5-9b", 16 * gib);
    p.stateButton()->click(); // Download
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.stateButton()->text() == "Cancel"; }, 60000));
    p.stateButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->state().kind == Kind::absent && !model->downloadRunning(); }, 60000));
    EXPECT_EQ(p.stateText()->text(), "The Light model isn't downloaded.");
    EXPECT_EQ(p.stateButton()->text(), "Download");
    server.resumeStalled();

    server.file(modelPath(light)).stallAfter.reset();
    server.file(modelPath(light)).statuses = {500};
    p.stateButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->state().kind == Kind::failed; }, 60000));
    EXPECT_EQ(p.stateText()->text(), "Download failed: " + model->state().message);
    EXPECT_TRUE(model->state().message.contains("500")) << qPrintable(model->state().message);
    EXPECT_EQ(p.stateButton()->text(), "Try Again");
    p.stateButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->state().kind == Kind::ready; }, 60000));
    EXPECT_EQ(p.stateText()->text(), "Light \u00b7 6 GB \u00b7 in use");
}

TEST_F(SummariesDownload, AFailedProjectorIsToldAsTheModelThatWasPickedAndLoggedByItsFile)
{
    withProjector = true;
    testsupport::ServedFile projector;
    projector.body = servedProjector;
    projector.status = 404;
    server.serve(modelPath(light, "mmproj-F16.gguf"), projector);
    LogCapture log;
    SettingsSummariesPage& p = show("summariesEnabled=true\nsummaryModel=qwen3.5-9b", 16 * gib);
    p.stateButton()->click(); // Download
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->state().kind == Kind::failed; }, 60000));

    const QString& message = model->state().message;
    EXPECT_EQ(p.stateText()->text(), "Download failed: " + message);
    EXPECT_EQ(message, "The server answered 404 (Not Found) for the Light summary model (6 GB).");
    for (const QString& name : {QStringLiteral("mmproj"), QStringLiteral(".gguf"), QStringLiteral("127.0.0.1")})
        EXPECT_FALSE(p.stateText()->text().contains(name)) << qPrintable(p.stateText()->text());
    bool logged = false;
    for (const QString& line : log.messages())
        logged = logged || (line.contains("failed") && line.contains(modelPath(light, "mmproj-F16.gguf")));
    EXPECT_TRUE(logged) << "the log names the file: " << log.messages().join('\n').toStdString();
}

namespace {

// python3-dbusmock's UPower on the private bus: its devices cleared, and a battery added when asked.
QDBusMessage upower(const QString& interface, const QString& method, const QVariantList& arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall("org.freedesktop.UPower", "/org/freedesktop/UPower",
                                                          interface, method);
    message.setArguments(arguments);
    return QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), "summaries-upower")
        .call(message, QDBus::Block, 10000);
}

void upowerDevices(bool battery)
{
    const QDBusReply<QList<QDBusObjectPath>> devices = upower("org.freedesktop.UPower", "EnumerateDevices", {});
    ASSERT_TRUE(devices.isValid()) << qPrintable(devices.error().message());
    for (const QDBusObjectPath& path : devices.value())
        upower("org.freedesktop.DBus.Mock", "RemoveDevice", {QVariant::fromValue(path)});
    if (battery) {
        const QDBusReply<QString> added = upower("org.freedesktop.DBus.Mock", "AddDischargingBattery",
                                                 {"BAT0", "Battery", 80.0, qlonglong(3600)});
        ASSERT_TRUE(added.isValid()) << qPrintable(added.error().message());
    }
}

} // namespace

TEST_F(SummariesPage, UPowersBatteryShowsTheBatteryRowAndNoBatteryHidesIt)
{
    NALTO_NEED_SERVICE(testsupport::upowerMock());
    for (const bool battery : {true, false}) {
        SCOPED_TRACE(battery ? "a battery" : "no battery");
        upowerDevices(battery);
        auto source = std::make_unique<PowerSource>(platform::power::PowerService(
            QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), "summaries-upower"),
            testsupport::freshDir(), testsupport::freshDir()));
        ASSERT_TRUE(source->followsUPower());
        makePower = [&source] { return std::make_unique<PowerSourceAdapter>(*source); };
        SettingsSummariesPage& p = show("summariesOnBattery=true", 16 * gib);
        EXPECT_EQ(p.batteryRow()->isVisible(), battery);
        page.reset();
        coordinator.reset(); // before the power source it reads
        makePower = nullptr;
    }
    QDBusConnection::disconnectFromBus("summaries-upower");
}
