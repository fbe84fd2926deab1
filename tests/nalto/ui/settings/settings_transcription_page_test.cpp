// The Transcription page offscreen, driven by clicks over the real coordinator, MCP hub, calendar
// service and notification service (see transcription_page_fixture.h): the language switches and
// pickers with what the coordinator stores, the name's commit, the warnings while notifications cannot
// show, the calendar row and its question, the accessibility row against the desktop's own request
// and pane, and the capture row without a display.

#include "transcription_page_fixture.h"

#include "nalto/ui/kit/view_style.h"
#include "nalto/files/published_models.h"
#include "nalto/ui/settings/setting_caption.h"
#include "nalto/ui/settings/settings_summaries_page.h"
#include "speech_model_server.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>

using namespace transcriptionpage;

namespace {

using L = TranscriptionLocale;

QStringList raw(const std::vector<L>& list)
{
    QStringList out;
    for (L l : list)
        out << rawValue(l);
    return out;
}

QStringList pickerItems(QComboBox* picker)
{
    QStringList out;
    for (int i = 0; i < picker->count(); ++i)
        out << picker->itemText(i);
    return out;
}

// What a page table case starts from, does and should end with.
struct LanguageCase {
    const char* name;
    QByteArray settings;
    std::vector<std::pair<L, bool>> clicks; // switches clicked, in order, with the value asked for
    std::optional<L> pick;                  // then chosen in "Default language"
    QStringList enabled;                    // stored "enabledLanguages"
    QString locale;                         // stored "transcriptionLocale"
    QString usual;                          // stored "usualLanguage"
    std::vector<L> disabled;                // switches that cannot be changed
    int caption;                            // the caption for this many languages
    QStringList defaultChoices;             // empty: "Default language" hidden
    bool fallbackShown;
};

class LanguageTable : public PageFixture, public ::testing::WithParamInterface<LanguageCase> {};

} // namespace

TEST_P(LanguageTable, ClicksStoreTheLanguagesAndShowTheirPickers)
{
    const LanguageCase& c = GetParam();
    SettingsTranscriptionPage& p = show(c.settings);
    for (const auto& [language, on] : c.clicks) {
        QCheckBox* toggle = p.languageToggle(language);
        ASSERT_TRUE(toggle);
        if (toggle->isChecked() != on)
            click(toggle);
    }
    if (c.pick) {
        const int index = p.defaultLanguagePicker()->findData(rawValue(*c.pick));
        ASSERT_GE(index, 0);
        p.defaultLanguagePicker()->setCurrentIndex(index);
        emit p.defaultLanguagePicker()->activated(index);
    }

    EXPECT_EQ(stored("enabledLanguages"), c.enabled);
    EXPECT_EQ(storedText("transcriptionLocale"), c.locale);
    EXPECT_EQ(storedText("usualLanguage"), c.usual);
    for (L language : SettingsTranscriptionPage::languages()) {
        const bool on = c.enabled.contains(rawValue(language));
        EXPECT_EQ(p.languageToggle(language)->isChecked(), on) << qPrintable(rawValue(language));
        const bool locked = std::ranges::find(c.disabled, language) != c.disabled.end();
        EXPECT_EQ(p.languageToggle(language)->isEnabled(), !locked) << qPrintable(rawValue(language));
    }
    EXPECT_EQ(p.languagesCaptionView()->line()->text(), SettingsTranscriptionPage::languagesCaption(c.caption));
    EXPECT_EQ(p.defaultLanguageRow()->isVisible(), !c.defaultChoices.isEmpty());
    if (!c.defaultChoices.isEmpty()) {
        EXPECT_EQ(pickerItems(p.defaultLanguagePicker()), c.defaultChoices);
        EXPECT_EQ(p.defaultLanguagePicker()->currentData().toString(), c.locale);
    }
    EXPECT_EQ(p.fallbackRow()->isVisible(), c.fallbackShown);
    if (c.fallbackShown)
        EXPECT_EQ(p.fallbackPicker()->currentData().toString(), c.usual);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LanguageTable,
    ::testing::Values(
        LanguageCase{"OneLanguageIsLocked", "enabledLanguages=en-US\ntranscriptionLocale=en-US\nusualLanguage=en-US",
                     {{L::enUS, false}}, std::nullopt, {"en-US"}, "en-US", "en-US", {L::enUS}, 1, {}, false},
        LanguageCase{"ASecondLanguageKeepsTheDefaultAndOffersAuto",
                     "enabledLanguages=en-US\ntranscriptionLocale=en-US\nusualLanguage=en-US", {{L::deDE, true}},
                     std::nullopt, {"en-US", "de-DE"}, "en-US", "en-US", {}, 2, {"Auto", "English", "Deutsch"}, false},
        LanguageCase{"ChoosingAutoShowsTheFallback",
                     "enabledLanguages=en-US\ntranscriptionLocale=en-US\nusualLanguage=en-US", {{L::deDE, true}}, L::automatic,
                     {"en-US", "de-DE"}, "auto", "en-US", {}, 2, {"Auto", "English", "Deutsch"}, true},
        LanguageCase{"AutoDownToOneLanguageBecomesThatLanguage",
                     "enabledLanguages=en-US, de-DE, fr-FR\ntranscriptionLocale=auto\nusualLanguage=de-DE",
                     {{L::deDE, false}, {L::frFR, false}}, std::nullopt, {"en-US"}, "en-US", "en-US", {L::enUS}, 1, {},
                     false},
        LanguageCase{"TurningOffTheDefaultMakesAutoAndTheFallbackMoves",
                     "enabledLanguages=en-US, de-DE, fr-FR\ntranscriptionLocale=de-DE\nusualLanguage=de-DE",
                     {{L::deDE, false}}, std::nullopt, {"en-US", "fr-FR"}, "auto", "en-US", {}, 2,
                     {"Auto", "English", "Fran\u00e7ais"}, true},
        LanguageCase{"FourLanguages", "enabledLanguages=en-US, de-DE, fr-FR\ntranscriptionLocale=auto\nusualLanguage=en-US",
                     {{L::plPL, true}}, std::nullopt, {"en-US", "de-DE", "fr-FR", "pl-PL"}, "auto", "en-US", {}, 4,
                     {"Auto", "English", "Deutsch", "Fran\u00e7ais", "Polski"}, true},
        LanguageCase{"FiveLanguagesLockTheOtherThree",
                     "enabledLanguages=en-US, de-DE, fr-FR, pl-PL\ntranscriptionLocale=auto\nusualLanguage=en-US",
                     {{L::itIT, true}, {L::esES, true}}, std::nullopt, {"en-US", "de-DE", "fr-FR", "it-IT", "pl-PL"}, "auto",
                     "en-US", {L::esES, L::nbNO, L::ptBR}, 5,
                     {"Auto", "English", "Deutsch", "Fran\u00e7ais", "Italiano", "Polski"}, true},
        LanguageCase{"PortugueseThenGermanAreStoredInTheFixedOrder",
                     "enabledLanguages=en-US\ntranscriptionLocale=en-US\nusualLanguage=en-US",
                     {{L::ptBR, true}, {L::deDE, true}}, std::nullopt, {"en-US", "de-DE", "pt-BR"}, "en-US", "en-US", {},
                     2, {"Auto", "English", "Deutsch", "Portugu\u00eas"}, false}),
    [](const ::testing::TestParamInfo<LanguageCase>& info) { return std::string(info.param.name); });

TEST(LanguagesAfterToggle, KeepsTheFixedOrderAndNeverGivesAnEmptyList)
{
    using P = SettingsTranscriptionPage;
    EXPECT_EQ(raw(P::languagesAfterToggle({L::ptBR}, L::deDE, true)), (QStringList{"de-DE", "pt-BR"}));
    EXPECT_TRUE(P::languagesAfterToggle({L::enUS}, L::enUS, false).empty());
    EXPECT_EQ(raw(P::languagesAfterToggle({L::enUS, L::frFR}, L::enUS, false)), (QStringList{"fr-FR"}));
}

namespace {

// The page over the preparation of the two Whisper models, their model server on loopback.
class SpeechModelRows : public PageFixture {
protected:
    using Kind = LiveModels::Progress::Kind;

    void SetUp() override
    {
        PageFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(models.start());
        preparation = models.make(gate);
        speechModels = preparation.get();
    }
    void TearDown() override
    {
        tabs.reset(); // the page, before what it shows
        preparation.reset();
        PageFixture::TearDown();
    }
    // "The speech model (3 MB)": a model's name with the size of the file served for it.
    QString sized(const ModelRow& row) const
    {
        return PublishedModels::title(*PublishedModels::find(row.id));
    }

    livetest::SpeechModelServer models;
    AsyncGate gate;
    std::unique_ptr<LiveModels> preparation;
};

} // namespace

TEST_F(SpeechModelRows, TellTheWaitTheFailureWithOneTryAgainAndTheProgressUntilTheModelsAreThere)
{
    models.file(models.postCallRow).status = 503;
    models.file(models.liveRow).status = 503;
    SettingsTranscriptionPage& p = show("liveTranscription=true\nenabledLanguages=en-US");
    const auto& rows = p.speechModelRows();
    ASSERT_EQ(rows.size(), 2u);
    bool mayRun = false; // a recording runs
    preparation->prepare({L::enUS}, [&] { return mayRun; }, true);
    for (std::size_t i : {0u, 1u}) {
        const ModelRow& row = i == 0 ? models.postCallRow : models.liveRow;
        const QString name = sized(row);
        EXPECT_TRUE(rows[i].row->isVisible()) << i;
        EXPECT_EQ(rows[i].text->text(), name.left(1).toUpper() + name.mid(1) + " downloads between meetings.");
        EXPECT_FALSE(rows[i].bar->isVisible());
        EXPECT_FALSE(rows[i].retry->isVisible());
    }

    mayRun = true;
    preparation->resume();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return preparation->progress(1).kind == Kind::failed && !preparation->isPreparing(); }, 60000));
    ASSERT_EQ(preparation->progress(0).kind, Kind::failed);
    for (std::size_t i : {0u, 1u}) {
        EXPECT_EQ(rows[i].text->text(), preparation->progress(i).failure);
        EXPECT_FALSE(rows[i].text->text().contains("ggml-")) << qPrintable(rows[i].text->text());
        EXPECT_EQ(rows[i].text->palette().color(QPalette::WindowText), nalto::ui::systemOrange());
    }
    EXPECT_EQ(rows[0].text->text(),
              QStringLiteral("The server answered 503 (Service Unavailable) for %1.").arg(sized(models.postCallRow)));
    EXPECT_TRUE(rows[0].retry->isVisible());
    EXPECT_FALSE(rows[1].retry->isVisible()) << "one Try Again tries both";
    EXPECT_EQ(rows[0].retry->text(), "Try Again");

    // Tried again, the post-call model comes part-way and then holds: its row shows how far.
    models.file(models.postCallRow).status = 200;
    models.file(models.postCallRow).stallAfter = models.postCallBody.size() / 2;
    models.file(models.liveRow).status = 200;
    rows[0].retry->click();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return preparation->progress(0).kind == Kind::downloading && preparation->progress(0).fraction > 0;
    }, 60000));
    const double fraction = preparation->progress(0).fraction;
    EXPECT_LE(fraction, 0.51);
    EXPECT_TRUE(rows[0].bar->isVisible());
    EXPECT_EQ(rows[0].bar->value(), int(fraction * 1000));
    EXPECT_EQ(rows[0].text->text(), "Downloading the speech model: "
                                        + PublishedModels::progressText(
                                            fraction, PublishedModels::sizeText(models.postCallBody.size())));
    EXPECT_FALSE(rows[0].retry->isVisible());
    models.server.resumeStalled();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return preparation->progress(0).kind == Kind::ready && preparation->progress(1).kind == Kind::ready;
    }, 60000));
    EXPECT_FALSE(rows[0].row->isVisible());
    EXPECT_FALSE(rows[1].row->isVisible());
}

TEST_F(SpeechModelRows, TheLiveModelsRowShowsOnlyWhileTheLivePreviewIsOn)
{
    SettingsTranscriptionPage& p = show("liveTranscription=false\nenabledLanguages=en-US");
    preparation->prepare({L::enUS}, [] { return false; }, false);
    const auto& rows = p.speechModelRows();
    EXPECT_TRUE(rows[0].row->isVisible());
    EXPECT_FALSE(rows[1].row->isVisible());
    click(p.liveToggle());
    EXPECT_TRUE(rows[1].row->isVisible());
}

using NameField = PageFixture;

TEST_F(NameField, ReturnStoresTheTrimmedNameAndLeavingStoresAClearedOne)
{
    SettingsTranscriptionPage& p = show("userName=Ana");
    EXPECT_EQ(p.nameField()->text(), "Ana");
    // The caption under the field says where the name goes: the transcript shows it too.
    const QString caption = "What your own turns are called in Export, Copy and for AI apps; your account's name until "
                            "you type another. Leave it empty for \"Me\" everywhere.";
    EXPECT_EQ(p.nameField()->accessibleDescription(), caption);
    const QList<QLabel*> labels = p.findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                            [&](const QLabel* l) { return l->text() == caption && l->isVisible(); }));
    p.nameField()->setFocus();
    p.nameField()->clear();
    QTest::keyClicks(p.nameField(), "  Anna  ");
    QTest::keyClick(p.nameField(), Qt::Key_Return);
    EXPECT_EQ(storedText("userName"), "Anna");
    EXPECT_EQ(p.nameField()->text(), "Anna");
    EXPECT_EQ(hub->userName(), "Anna");

    p.nameField()->clear();
    tabs->setCurrentIndex(1); // another tab: the page hides
    EXPECT_TRUE(defaults->contains("userName"));
    EXPECT_EQ(storedText("userName"), "");
    EXPECT_EQ(hub->userName(), "");
    tabs->setCurrentIndex(0);
    EXPECT_EQ(p.nameField()->text(), "");
    EXPECT_EQ(p.nameField()->placeholderText(), "Me");
}

TEST_F(NameField, AnUnchangedNameWritesNothingSoTheAccountsNameIsNotFrozen)
{
    SettingsTranscriptionPage& p = show("");
    // The account's profile arrives: the hub keeps its name and tells of the change.
    defaults->set(QStringLiteral("accountName"), QStringLiteral("Ana Account"));
    emit hub->userNameChanged();
    EXPECT_EQ(p.nameField()->text(), "Ana Account");
    const QString before = settingsText();
    p.nameField()->setFocus();
    QTest::keyClick(p.nameField(), Qt::Key_Return);
    tabs->setCurrentIndex(1);
    tabs->setCurrentIndex(0);
    p.commitName();
    EXPECT_EQ(settingsText(), before) << "the settings file stays byte for byte as it was";
    EXPECT_FALSE(defaults->contains("userName"));

    defaults->set(QStringLiteral("accountName"), QStringLiteral("Ana Renamed"));
    emit hub->userNameChanged();
    EXPECT_EQ(hub->userName(), "Ana Renamed");
    tabs->setCurrentIndex(1); // each showing reads the name afresh
    tabs->setCurrentIndex(0);
    EXPECT_EQ(p.nameField()->text(), "Ana Renamed");
    EXPECT_FALSE(defaults->contains("userName"));
}

using Notifications = PageFixture;

TEST_F(Notifications, WithoutAServerEachWarningShowsOnlyWhileItsSwitchIsOn)
{
    NALTO_NEED_SERVICE(testsupport::sessionBus());
    SettingsTranscriptionPage& p = show("recordingReminder=false\ncalendarMatching=true\ncallReminders=true");
    EXPECT_TRUE(p.notificationsDenied());
    EXPECT_FALSE(p.reminderWarning()->isVisible());
    EXPECT_TRUE(p.callRemindersWarning()->isVisible());

    click(p.reminderToggle());
    EXPECT_EQ(storedText("recordingReminder"), "true");
    EXPECT_TRUE(p.reminderWarning()->isVisible()) << "shown at once when the switch is turned on";
    click(p.callRemindersToggle());
    EXPECT_FALSE(p.callRemindersWarning()->isVisible());

    // Calendar titles off hide the call reminders and the calendar row with them.
    click(p.callRemindersToggle());
    EXPECT_TRUE(p.callRemindersWarning()->isVisible());
    click(p.calendarToggle());
    EXPECT_EQ(storedText("calendarMatching"), "false");
    EXPECT_FALSE(p.callRemindersRow()->isVisible());
    EXPECT_FALSE(p.callRemindersWarning()->isVisible());
    EXPECT_FALSE(p.calendarStatusRow()->isVisible());
    click(p.calendarToggle());
    EXPECT_TRUE(p.callRemindersRow()->isVisible());
    EXPECT_TRUE(p.calendarStatusRow()->isVisible());
}

TEST_F(Notifications, WithAServerNoneShowsAndOneStartedMeanwhileCountsAtTheNextActivation)
{
    NALTO_NEED_SERVICE(testsupport::sessionBus());
    SettingsTranscriptionPage& p = show("recordingReminder=true\ncalendarMatching=true\ncallReminders=true");
    ASSERT_TRUE(p.reminderWarning()->isVisible());
    server = std::make_unique<testsupport::NotificationServer>();
    ASSERT_TRUE(server->isRunning());
    EXPECT_TRUE(p.reminderWarning()->isVisible()) << "nothing polls while the app is in the background";
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_FALSE(p.notificationsDenied());
    EXPECT_FALSE(p.reminderWarning()->isVisible());
    EXPECT_FALSE(p.callRemindersWarning()->isVisible());

    SettingsTranscriptionPage& again = show("recordingReminder=true\ncalendarMatching=true\ncallReminders=true", true);
    EXPECT_FALSE(again.reminderWarning()->isVisible());
    EXPECT_FALSE(again.callRemindersWarning()->isVisible());
}

using CalendarRow = PageFixture;

TEST_F(CalendarRow, EachGrantHasItsTextAndDeniedAsksAgain)
{
    struct Case {
        QByteArray settings;
        QString text;
        bool button;
    };
    const std::vector<Case> cases{
        {"calendarMatching=true", "Nalto will ask for Calendar access when a meeting ends.", false},
        {"calendarMatching=true\ncalendarAccess=granted",
         "Uses the matching event's title and attendee names. Nothing is written to your calendar.", false},
        {"calendarMatching=true\ncalendarAccess=denied", "Calendar access is off for Nalto.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings.toStdString());
        SettingsTranscriptionPage& p = show(c.settings);
        EXPECT_EQ(p.calendarStatus()->text(), c.text);
        EXPECT_EQ(p.calendarSettingsButton()->isVisible(), c.button);
    }
    SettingsTranscriptionPage& p = show("calendarMatching=true\ncalendarAccess=denied");
    click(p.calendarSettingsButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return questions == 1; }));
    EXPECT_EQ(storedText("calendarAccess"), "granted");
    EXPECT_EQ(p.calendarStatus()->text(),
              "Uses the matching event's title and attendee names. Nothing is written to your calendar.");
    EXPECT_FALSE(p.calendarSettingsButton()->isVisible());
}

namespace {

// Stands in for at-spi2-core's launcher on the private session bus: records who asked it for the
// accessibility bus, and answers with no address (so nothing becomes trusted).
class BusLauncherStandIn : public QDBusVirtualObject {
public:
    BusLauncherStandIn() : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "a11y-standin"))
    {
        m_bus.registerVirtualObject(QStringLiteral("/org/a11y/bus"), this);
        owned = m_bus.registerService(QStringLiteral("org.a11y.Bus"));
    }
    ~BusLauncherStandIn() override
    {
        m_bus.unregisterService(QStringLiteral("org.a11y.Bus"));
        m_bus.unregisterObject(QStringLiteral("/org/a11y/bus"));
        QDBusConnection::disconnectFromBus("a11y-standin");
    }
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() != QLatin1String("GetAddress"))
            return false;
        askedBy << message.service();
        connection.send(message.createErrorReply(QDBusError::Failed, QStringLiteral("no bus here")));
        return true;
    }
    bool owned = false;
    QStringList askedBy;

private:
    QDBusConnection m_bus;
};

} // namespace

using PermissionRows = PageFixture;

TEST_F(PermissionRows, WithoutTheAccessibilityBusOpenSettingsRequestsItAndStartsThePane)
{
    NALTO_NEED_SERVICE(testsupport::sessionBus());
    BusLauncherStandIn launcher;
    ASSERT_TRUE(launcher.owned);
    // A stub settings program on PATH records the arguments it was started with.
    const QString bin = testsupport::freshDir();
    const QString record = bin + "/started";
    QFile stub(bin + "/gnome-control-center");
    ASSERT_TRUE(stub.open(QIODevice::WriteOnly));
    stub.write(("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record + "'\n").toUtf8());
    stub.close();
    stub.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP");
    qputenv("PATH", bin.toUtf8() + ":" + path);
    qputenv("XDG_CURRENT_DESKTOP", "GNOME");

    SettingsTranscriptionPage& p = show("speakerNames=true");
    ASSERT_TRUE(p.accessibilityRow()->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.accessibilityButton()->isVisible(); }, 20000));
    EXPECT_EQ(p.accessibilityStatus()->text(), "Needs Accessibility access for Nalto.");
    const qsizetype before = launcher.askedBy.count(QDBusConnection::sessionBus().baseService());
    click(p.accessibilityButton());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return launcher.askedBy.count(QDBusConnection::sessionBus().baseService()) > before; }, 10000))
        << "the app asked the session bus for the accessibility bus";
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(record); }, 10000));
    QFile started(record);
    ASSERT_TRUE(started.open(QIODevice::ReadOnly));
    EXPECT_EQ(started.readAll(), "universal-access\n");
    qputenv("PATH", path);
    qputenv("XDG_CURRENT_DESKTOP", desktop);
}

TEST_F(PermissionRows, WithoutADisplayTheCaptureRowAsksForAccess)
{
    const QByteArray display = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");
    int asked = 0;
    PermissionProbes scripted = PermissionProbes::desktop(nullptr);
    scripted.requestScreenCapture = [&asked](std::function<void()> done) {
        ++asked;
        done();
    };
    probes = scripted;
    SettingsTranscriptionPage& p = show("speakerNames=true\nvisualSpeakers=false");
    EXPECT_FALSE(p.screenRow()->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !states->screenCaptureAllowed(); }, 10000));
    click(p.visualToggle());
    EXPECT_EQ(storedText("visualSpeakers"), "true");
    EXPECT_EQ(asked, 1) << "turning it on without access asks once";
    ASSERT_TRUE(p.screenRow()->isVisible());
    EXPECT_EQ(p.screenStatus()->text(), "Needs Screen Recording access for Nalto; it applies from the next meeting.");
    EXPECT_TRUE(p.screenButton()->isVisible());

    // Name speakers off hides the visual switch and both rows under it.
    click(p.speakerNamesToggle());
    EXPECT_FALSE(p.accessibilityRow()->isVisible());
    EXPECT_FALSE(p.visualRow()->isVisible());
    EXPECT_FALSE(p.screenRow()->isVisible());
    if (!display.isEmpty())
        qputenv("DISPLAY", display);
}

TEST_F(PermissionRows, SwitchesWriteThroughTheCoordinator)
{
    SettingsTranscriptionPage& p = show("autoRecord=true\nliveTranscription=false");
    click(p.autoRecordToggle());
    click(p.liveToggle());
    EXPECT_EQ(storedText("autoRecord"), "false");
    EXPECT_EQ(storedText("liveTranscription"), "true");
    EXPECT_FALSE(coordinator->autoRecordEnabled());
    EXPECT_TRUE(coordinator->liveTranscriptionEnabled());
    // A change from elsewhere (the tray's menu) redraws the page.
    coordinator->setAutoRecordEnabled(true);
    EXPECT_TRUE(p.autoRecordToggle()->isChecked());
}
