// The app's settings keys read by their real owners: the coordinator, the summary model, the dashboard
// state, the first-run steps, the What's New offer and the app settings' readers, on an empty settings
// file and on one whose values are of the wrong kind (a text for a Boolean, a number for a text, a text
// for a list). Every reading is the key table's, no reading writes the file, and "DiagnosticsDisabled"
// in the user's own file turns nothing off.

#include "brisko/diagnostics/diagnostics_policy.h"
#include "nalto/ui/state/dashboard_state.h"
#include "nalto/ui/state/pending_whats_new.h"
#include "nalto/sessions/orchestrator/session_orchestrator.h"
#include "nalto/system/first_run.h"
#include "nalto/summaries/local_model.h"
#include "nalto/summaries/summary_model.h"
#include "nalto/system/app_settings.h"
#include "platform/defaults/user_defaults.h"
#include "platform/posix/user_account.h"

#include "../ui/state/manual_state_clock.h"
#include "../store/session_store_fixture.h"
#include "settings_file.h"
#include "test_env.h"

#include <QCryptographicHash>
#include <QFile>
#include <gtest/gtest.h>

#include <map>

namespace {

using AppSettings::KeyRow;
using AppSettings::keyTable;

constexpr std::uint64_t sixteenGiB = std::uint64_t(16) << 30;

QString yesNo(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString orNone(const std::optional<QString>& value)
{
    return value ? *value : QStringLiteral("none");
}

QString languages(const std::vector<TranscriptionLocale>& list)
{
    QStringList raw;
    for (TranscriptionLocale l : list)
        raw << rawValue(l);
    return raw.join(u',');
}

// The owners of the keys over one settings file, each reading as the app does at start.
struct Owners {
    platform::UserDefaults& defaults;
    SessionOrchestrator& coordinator;
    SummaryModel& summaries;
    nalto::ui::DashboardState& dashboard;
    nalto::ui::PendingWhatsNew& whatsNew;
};

using Reader = std::function<QString(Owners&)>;

// Each key's reading through its owner.
const std::map<QString, Reader>& readers()
{
    static const std::map<QString, Reader> all{
        {"autoRecord", [](Owners& o) { return yesNo(o.coordinator.autoRecordEnabled()); }},
        {"recordingReminder", [](Owners& o) { return yesNo(o.coordinator.recordingReminderEnabled()); }},
        {"liveTranscription", [](Owners& o) { return yesNo(o.coordinator.liveTranscriptionEnabled()); }},
        {"calendarMatching", [](Owners& o) { return yesNo(o.coordinator.calendarMatchingEnabled()); }},
        {"callReminders", [](Owners& o) { return yesNo(o.coordinator.callRemindersEnabled()); }},
        {"enabledLanguages", [](Owners& o) { return languages(o.coordinator.enabledLanguages()); }},
        {"transcriptionLocale", [](Owners& o) { return rawValue(AppSettings::transcriptionLocale(o.defaults)); }},
        {"usualLanguage", [](Owners& o) { return rawValue(o.coordinator.usualLanguage()); }},
        {"userName", [](Owners& o) { return AppSettings::userName(o.defaults); }},
        {"accountName", [](Owners& o) { return orNone(o.defaults.stringValue(AppSettings::Key::accountName)); }},
        {"speakerNames", [](Owners& o) { return yesNo(o.coordinator.speakerNamesEnabled()); }},
        {"visualSpeakers", [](Owners& o) { return yesNo(o.coordinator.visualSpeakersEnabled()); }},
        {"summariesEnabled", [](Owners& o) { return yesNo(o.coordinator.summariesEnabled()); }},
        {"summariesOnBattery", [](Owners& o) { return yesNo(o.coordinator.summariesOnBattery()); }},
        {"summaryModel", [](Owners& o) { return o.summaries.selected().id; }},
        {"summaryModelFallback",
         [](Owners& o) { return o.summaries.fallback() ? o.summaries.fallback()->id : QStringLiteral("none"); }},
        {"summaryModelHintDismissed",
         [](Owners& o) { return orNone(AppSettings::summaryModelHintDismissed(o.defaults)); }},
        {"mcpEnabled", [](Owners& o) { return yesNo(AppSettings::mcpEnabled(o.defaults)); }},
        {"mcpAttachmentsEnabled", [](Owners& o) { return yesNo(AppSettings::mcpAttachmentsEnabled(o.defaults)); }},
        {"mcpCorrectionsEnabled", [](Owners& o) { return yesNo(AppSettings::mcpCorrectionsEnabled(o.defaults)); }},
        {"showInDock", [](Owners& o) { return yesNo(o.dashboard.showInDock()); }},
        {"firstRunDone", [](Owners& o) { return yesNo(AppSettings::firstRunDone(o.defaults)); }},
        {"setupShown", [](Owners& o) { return yesNo(AppSettings::setupShown(o.defaults)); }},
        {"setupFinishedSteps",
         [](Owners& o) { return QString::number(FirstRun::finishedSteps(o.defaults).size()) + " steps"; }},
        {"lastLaunchedVersion",
         [](Owners& o) { return orNone(AppSettings::lastLaunchedVersion(o.defaults)); }},
        {"whatsNewVersion", [](Owners& o) { return orNone(o.whatsNew.version()); }},
        {"whatsNewFromVersion", [](Owners& o) { return orNone(o.whatsNew.fromVersion()); }},
        {"glossary", [](Owners& o) { return QString::number(AppSettings::dictionaryLines(o.defaults).size()) + " lines"; }},
        {"callRemindersPosted",
         [](Owners& o) { return QString::number(AppSettings::callRemindersPosted(o.defaults).value_or(QVariantMap()).size()); }},
        {"searchIndexPending",
         [](Owners& o) { return QString::number(AppSettings::searchIndexPending(o.defaults).size()) + " meetings"; }},
        {"firstMeetingTipSeen", [](Owners& o) { return yesNo(AppSettings::firstMeetingTipSeen(o.defaults)); }},
        {"transcriptEditHintSeen", [](Owners& o) { return yesNo(AppSettings::transcriptEditHintSeen(o.defaults)); }},
        {"noTrayBannerDismissed", [](Owners& o) { return yesNo(AppSettings::noTrayBannerDismissed(o.defaults)); }},
        {"calendarAccess", [](Owners& o) { return orNone(AppSettings::calendarAccess(o.defaults)); }},
        {"icsCalendars", [](Owners& o) { return QString::number(AppSettings::icsCalendars(o.defaults).size()) + " sources"; }},
        {"calendarAddresses",
         [](Owners& o) { return QString::number(AppSettings::calendarAddresses(o.defaults).size()) + " addresses"; }},
        {"DiagnosticsDisabled", [](Owners&) { return yesNo(brisko::diagnostics::diagnosticsDisabledByPolicy()); }},
    };
    return all;
}

class SettingsKeys : public SessionStoreFixture {
protected:
    void SetUp() override
    {
        SessionStoreFixture::SetUp();
        // No system-wide settings file: the policy is off.
        qputenv("XDG_CONFIG_DIRS", testsupport::freshDir(QStringLiteral("xdg")).toLocal8Bit());
        path = testsupport::freshDir(QStringLiteral("keys")) + QStringLiteral("/Nalto.conf");
        models = testsupport::freshDir(QStringLiteral("models"));
    }
    void TearDown() override
    {
        qunsetenv("XDG_CONFIG_DIRS");
        SessionStoreFixture::TearDown();
    }

    // Every key read through its owner, over the file as it stands.
    std::map<QString, QString> readAll()
    {
        std::map<QString, QString> readings;
        platform::UserDefaults defaults(path);
        SessionOrchestrator::Services services;
        services.key = KeySource::keyring();
        services.store = store.get();
        services.defaults = &defaults;
        SessionOrchestrator coordinator(std::move(services));
        SummaryModel::Environment summaryEnvironment;
        summaryEnvironment.modelsFolder = models;
        summaryEnvironment.defaults = &defaults;
        summaryEnvironment.physicalMemory = sixteenGiB;
        SummaryModel summaries(std::move(summaryEnvironment));
        ManualStateClock clock(QDateTime(QDate(2026, 3, 10), QTime(10, 0)));
        nalto::ui::DashboardState dashboard(
            {defaults, clock, QStringLiteral("1.4.0"), [] {}, std::nullopt, std::nullopt});
        nalto::ui::PendingWhatsNew whatsNew(defaults);
        Owners owners{defaults, coordinator, summaries, dashboard, whatsNew};
        for (const auto& [key, read] : readers())
            readings[key] = read(owners);
        return readings;
    }

    QByteArray fileHash() const
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return "absent";
        return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
    }

    QString path;
    QString models;
};

// The readings of an empty file, by the key table's "when absent".
std::map<QString, QString> absentReadings()
{
    const QString recommended = LocalModel::recommended(sixteenGiB).id;
    return {{"autoRecord", "true"},
            {"recordingReminder", "true"},
            {"liveTranscription", "false"},
            {"calendarMatching", "true"},
            {"callReminders", "true"},
            {"enabledLanguages", "en-US"},
            {"transcriptionLocale", "auto"},
            {"usualLanguage", "en-US"},
            {"userName", platform::posix::fullUserName()},
            {"accountName", "none"},
            {"speakerNames", "true"},
            {"visualSpeakers", "false"},
            {"summariesEnabled", "false"},
            {"summariesOnBattery", "false"},
            {"summaryModel", recommended},
            {"summaryModelFallback", "none"},
            {"summaryModelHintDismissed", "none"},
            {"mcpEnabled", "false"},
            {"mcpAttachmentsEnabled", "true"},
            {"mcpCorrectionsEnabled", "false"},
            {"showInDock", "false"},
            {"firstRunDone", "false"},
            {"setupShown", "false"},
            {"setupFinishedSteps", "0 steps"},
            {"lastLaunchedVersion", "none"},
            {"whatsNewVersion", "none"},
            {"whatsNewFromVersion", "none"},
            {"glossary", "0 lines"},
            {"callRemindersPosted", "0"},
            {"searchIndexPending", "0 meetings"},
            {"firstMeetingTipSeen", "false"},
            {"transcriptEditHintSeen", "false"},
            {"noTrayBannerDismissed", "false"},
            {"calendarAccess", "none"},
            {"icsCalendars", "0 sources"},
            {"calendarAddresses", "0 addresses"},
            {"DiagnosticsDisabled", "false"}};
}

} // namespace

TEST_F(SettingsKeys, TheTableListsEachKeyOnceAndEveryKeyHasAnOwnerHere)
{
    QStringList names;
    for (const KeyRow& row : keyTable) {
        const QString name = row.name;
        EXPECT_FALSE(names.contains(name)) << qPrintable(name);
        names << name;
        EXPECT_TRUE(readers().contains(name)) << qPrintable(name);
        EXPECT_EQ(AppSettings::keyRow(row.name), &row);
    }
    EXPECT_EQ(names.size(), 37);
    EXPECT_EQ(readers().size(), std::size_t(names.size()));
    EXPECT_EQ(AppSettings::keyRow(QLatin1StringView("diagnostics.consent")), nullptr);
}

TEST_F(SettingsKeys, AnEmptyFileReadsAsTheTableSaysAndStaysUntouched)
{
    ASSERT_TRUE(testsupport::writeSettingsFile(path, ""));
    const QByteArray before = fileHash();
    const std::map<QString, QString> readings = readAll();
    for (const auto& [key, expected] : absentReadings())
        EXPECT_EQ(readings.at(key), expected) << qPrintable(key);
    EXPECT_EQ(fileHash(), before);
}

// Values of the wrong kind read as the table's fallback: a switch that is on by default stays on for a
// text, one that is off stays off; a number is no language; a text is no list of steps or languages.
TEST_F(SettingsKeys, WrongKindsReadAsTheTablesFallbackAndStayUntouched)
{
    QByteArray lines;
    std::map<QString, QString> expected = absentReadings();
    for (const KeyRow& row : keyTable) {
        const QByteArray name = QByteArray(row.name.data(), row.name.size());
        switch (row.type) {
        case AppSettings::KeyType::boolean:
            if (row.name == AppSettings::Key::diagnosticsDisabled)
                continue;
            lines += name + "=maybe\n";
            break;
        case AppSettings::KeyType::text:
            if (row.name == AppSettings::Key::transcriptionLocale || row.name == AppSettings::Key::usualLanguage
                || row.name == AppSettings::Key::summaryModel)
                lines += name + "=42\n";
            break;
        case AppSettings::KeyType::textList:
        case AppSettings::KeyType::integerList:
            // A lone text is a list of one for the lists of texts as stored.
            if (row.name != AppSettings::Key::searchIndexPending && row.name != AppSettings::Key::icsCalendars
                && row.name != AppSettings::Key::calendarAddresses)
                lines += name + "=nothing of the kind\n";
            break;
        case AppSettings::KeyType::textToNumberMap:
            break;
        }
    }
    ASSERT_TRUE(testsupport::writeSettingsFile(path, lines));
    const QByteArray before = fileHash();
    const std::map<QString, QString> readings = readAll();
    for (const auto& [key, value] : expected)
        EXPECT_EQ(readings.at(key), value) << qPrintable(key);
    EXPECT_EQ(fileHash(), before);
}

// The organisation's switch lives in the system-wide file only: the user's own cannot set it.
TEST_F(SettingsKeys, DiagnosticsDisabledInTheUsersOwnFileChangesNothing)
{
    ASSERT_TRUE(testsupport::writeSettingsFile(path, "DiagnosticsDisabled=true"));
    const QByteArray before = fileHash();
    EXPECT_EQ(readAll().at("DiagnosticsDisabled"), "false");
    EXPECT_FALSE(brisko::diagnostics::diagnosticsDisabledByPolicy());
    EXPECT_EQ(fileHash(), before);
}
