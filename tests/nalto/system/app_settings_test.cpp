#include "nalto/system/app_settings.h"

#include "settings_file.h"
#include "test_env.h"

#include "platform/defaults/user_defaults.h"
#include "platform/posix/user_account.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

using platform::UserDefaults;
using L = TranscriptionLocale;
using Languages = std::vector<TranscriptionLocale>;

namespace {

// A settings file of the test's own: written as text the way a user or an older version left it, and
// read back through a fresh defaults object, so what counts is what the file holds.
class AppSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { open(); }

    void open()
    {
        defaults.reset();
        defaults = std::make_unique<UserDefaults>(path);
    }
    // The file holds `lines` under [General] and nothing else.
    void writeFile(const QString& lines)
    {
        defaults.reset();
        ASSERT_TRUE(testsupport::writeSettingsFile(path, lines.toUtf8()));
        open();
    }
    // Writes what this run set and opens the file afresh.
    void reopen()
    {
        defaults->sync();
        open();
    }
    QByteArray fileBytes()
    {
        defaults->sync();
        return testsupport::fileBytes(path);
    }

    const QString path = testsupport::freshDir() + "/Nalto.conf";
    std::unique_ptr<UserDefaults> defaults;
};

TEST_F(AppSettingsTest, StoresTheLanguagesInTheirOrderAtMostFive)
{
    const struct {
        Languages given;
        QStringList stored;
    } cases[] = {
        {{L::ptBR, L::automatic, L::deDE, L::ptBR}, {"de-DE", "pt-BR"}},
        {{L::ptBR, L::plPL, L::nbNO, L::itIT, L::frFR, L::esES, L::deDE, L::enUS},
         {"en-US", "de-DE", "es-ES", "fr-FR", "it-IT"}},
        {{}, {"en-US"}},
        {{L::automatic}, {"en-US"}},
    };
    for (const auto& c : cases) {
        writeFile({});
        EXPECT_FALSE(defaults->contains(AppSettings::Key::enabledLanguages));
        EXPECT_EQ(AppSettings::enabledLanguages(*defaults), Languages{L::enUS});
        AppSettings::setEnabledLanguages(*defaults, c.given);
        reopen();
        EXPECT_EQ(defaults->value(AppSettings::Key::enabledLanguages).toStringList(), c.stored) << c.stored.join(' ').toStdString();
    }
}

TEST_F(AppSettingsTest, ReadsOnlyTheEightLanguagesInTheirOrderWithoutALimit)
{
    const struct {
        QString line;
        Languages read;
    } cases[] = {
        {"", {L::enUS}},
        {"enabledLanguages=auto", {L::enUS}},
        {"enabledLanguages=fr-FR, xx-YY, de-DE", {L::deDE, L::frFR}},
        {"enabledLanguages=pt-BR, auto, de-DE, pt-BR", {L::deDE, L::ptBR}},
        {"enabledLanguages=pt-BR, pl-PL, nb-NO, it-IT, fr-FR, es-ES, de-DE, en-US",
         {L::enUS, L::deDE, L::esES, L::frFR, L::itIT, L::nbNO, L::plPL, L::ptBR}},
        {"enabledLanguages=nb-NO", {L::nbNO}}, // a lone text is a list of one
        {"enabledLanguages=@Invalid()", {L::enUS}},
        {"enabledLanguages=de-de, DE-DE", {L::enUS}},
    };
    for (const auto& c : cases) {
        writeFile(c.line);
        EXPECT_EQ(AppSettings::enabledLanguages(*defaults), c.read) << c.line.toStdString();
    }
}

TEST_F(AppSettingsTest, SeedsTheLanguagesOnlyWhenTheKeyHoldsNothing)
{
    EXPECT_EQ(AppSettings::seedEnabledLanguages(*defaults, {"de-DE", "fr-CA", "nn-NO"}),
              (Languages{L::enUS, L::deDE, L::frFR, L::nbNO}));
    reopen();
    EXPECT_EQ(defaults->value(AppSettings::Key::enabledLanguages).toStringList(),
              (QStringList{"en-US", "de-DE", "fr-FR", "nb-NO"}));

    // An empty list is a value: the user's own choice, never seeded over. So is any other value.
    for (const QString line : {"enabledLanguages=@Invalid()", "enabledLanguages=fr-FR", "enabledLanguages="}) {
        writeFile(line);
        const QByteArray before = fileBytes();
        EXPECT_EQ(AppSettings::seedEnabledLanguages(*defaults, {"de-DE"}), std::nullopt) << line.toStdString();
        EXPECT_EQ(fileBytes(), before);
    }
    writeFile({});
    defaults->set(AppSettings::Key::enabledLanguages, QStringList{});
    reopen();
    EXPECT_EQ(AppSettings::seedEnabledLanguages(*defaults, {"de-DE"}), std::nullopt);
    EXPECT_EQ(AppSettings::enabledLanguages(*defaults), Languages{L::enUS});
}

TEST_F(AppSettingsTest, ReadsTheLanguageOfNewMeetingsAndTheUsualLanguage)
{
    const struct {
        QString value; // none: the key is absent
        L transcription;
        L usual;
    } cases[] = {
        {{}, L::automatic, L::enUS},
        {"auto", L::automatic, L::enUS},
        {"pl-PL", L::plPL, L::plPL},
        {"pl_PL", L::automatic, L::enUS},
        {"english", L::automatic, L::enUS},
        {"@Invalid()", L::automatic, L::enUS},
    };
    for (const auto& c : cases) {
        writeFile(c.value.isNull() ? QString()
                                   : "transcriptionLocale=" + c.value + "\nusualLanguage=" + c.value);
        EXPECT_EQ(AppSettings::transcriptionLocale(*defaults), c.transcription) << c.value.toStdString();
        EXPECT_EQ(AppSettings::usualLanguage(*defaults), c.usual) << c.value.toStdString();
    }

    AppSettings::setTranscriptionLocale(*defaults, L::nbNO);
    AppSettings::setUsualLanguage(*defaults, L::esES);
    reopen();
    EXPECT_EQ(defaults->stringValue(AppSettings::Key::transcriptionLocale), QString("nb-NO"));
    EXPECT_EQ(AppSettings::transcriptionLocale(*defaults), L::nbNO);
    EXPECT_EQ(AppSettings::usualLanguage(*defaults), L::esES);
}

TEST_F(AppSettingsTest, TheParakeetBaseAddressIsTheStoredURLOrThePublicHost)
{
    const struct {
        QString value; // none: the key is absent
        QString url;
    } cases[] = {
        {{}, "https://huggingface.co"},
        {"https://127.0.0.1:8443", "https://127.0.0.1:8443"},
        {"https://mirror.example.org/models/", "https://mirror.example.org/models/"},
        {"http://mirror.example.org", "http://mirror.example.org"},
        {"", "https://huggingface.co"},
        {"mirror.example.org", "https://huggingface.co"},
        {"/srv/models", "https://huggingface.co"},
        {"https://exa mple.org", "https://huggingface.co"},
        {"@Invalid()", "https://huggingface.co"},
    };
    for (const auto& c : cases) {
        writeFile(c.value.isNull() ? QString() : "parakeetModelsBaseURL=" + c.value);
        EXPECT_EQ(AppSettings::parakeetModelsBaseURL(*defaults).toString(), c.url) << c.value.toStdString();
    }
}

TEST_F(AppSettingsTest, OnlyAStoredFalseTurnsASwitchOff)
{
    using Read = bool (*)(const UserDefaults&);
    const struct {
        QLatin1StringView key;
        Read read;
    } switches[] = {
        {AppSettings::Key::recordingReminder, AppSettings::recordingReminder},
        {AppSettings::Key::callReminders, AppSettings::callReminders},
        {AppSettings::Key::calendarMatching, AppSettings::calendarMatching},
        {AppSettings::Key::speakerNames, AppSettings::speakerNames},
        {AppSettings::Key::autoRecord, AppSettings::autoRecord},
        {AppSettings::Key::mcpAttachmentsEnabled, AppSettings::mcpAttachmentsEnabled},
    };
    const struct {
        QString value; // none: the key is absent
        bool on;
    } values[] = {
        {{}, true}, {"true", true}, {"false", false}, {"NO", true}, {"0", true}, {"False", true}, {"", true},
    };
    for (const auto& s : switches) {
        for (const auto& v : values) {
            writeFile(v.value.isNull() ? QString() : QString(s.key) + "=" + v.value);
            EXPECT_EQ(s.read(*defaults), v.on) << QString(s.key).toStdString() << " = " << v.value.toStdString();
        }
        // As the coordinator's setters store them, in this run and after a reload.
        for (const bool on : {false, true}) {
            defaults->set(s.key, on);
            EXPECT_EQ(s.read(*defaults), on);
            reopen();
            EXPECT_EQ(s.read(*defaults), on);
        }
    }
}

// Each accessor reads its own key, and only that one: a file holding one key reads as stored through
// that key's accessor, and every other accessor keeps its reading of an absent key.
TEST_F(AppSettingsTest, EachAccessorReadsItsOwnKeyAndNoOther)
{
    using Read = std::function<QString(const UserDefaults&)>;
    const auto flag = [](bool (*read)(const UserDefaults&)) {
        return Read([read](const UserDefaults& d) { return QString(read(d) ? "true" : "false"); });
    };
    const auto text = [](std::optional<QString> (*read)(const UserDefaults&)) {
        return Read([read](const UserDefaults& d) { return read(d).value_or("none"); });
    };
    const auto list = [](QStringList (*read)(const UserDefaults&)) {
        return Read([read](const UserDefaults& d) { return read(d).join(u'|'); });
    };
    namespace Key = AppSettings::Key;
    const struct {
        QLatin1StringView key;
        QString stored; // the line's value in the file
        Read read;
        QString absent; // the reading without the key
        QString reads;  // the reading of the stored value
    } rows[] = {
        {Key::liveTranscription, "true", flag(AppSettings::liveTranscription), "false", "true"},
        {Key::visualSpeakers, "yes", flag(AppSettings::visualSpeakers), "false", "true"},
        {Key::summariesEnabled, "1", flag(AppSettings::summariesEnabled), "false", "true"},
        {Key::summariesOnBattery, "true", flag(AppSettings::summariesOnBattery), "false", "true"},
        {Key::mcpEnabled, "true", flag(AppSettings::mcpEnabled), "false", "true"},
        {Key::mcpCorrectionsEnabled, "true", flag(AppSettings::mcpCorrectionsEnabled), "false", "true"},
        {Key::showInDock, "true", flag(AppSettings::showInDock), "false", "true"},
        {Key::firstRunDone, "true", flag(AppSettings::firstRunDone), "false", "true"},
        {Key::setupShown, "true", flag(AppSettings::setupShown), "false", "true"},
        {Key::firstMeetingTipSeen, "true", flag(AppSettings::firstMeetingTipSeen), "false", "true"},
        {Key::transcriptEditHintSeen, "true", flag(AppSettings::transcriptEditHintSeen), "false", "true"},
        {Key::noTrayBannerDismissed, "true", flag(AppSettings::noTrayBannerDismissed), "false", "true"},
        {Key::recordingReminder, "false", flag(AppSettings::recordingReminder), "true", "false"},
        {Key::callReminders, "false", flag(AppSettings::callReminders), "true", "false"},
        {Key::calendarMatching, "false", flag(AppSettings::calendarMatching), "true", "false"},
        {Key::speakerNames, "false", flag(AppSettings::speakerNames), "true", "false"},
        {Key::autoRecord, "false", flag(AppSettings::autoRecord), "true", "false"},
        {Key::mcpAttachmentsEnabled, "false", flag(AppSettings::mcpAttachmentsEnabled), "true", "false"},
        {Key::summaryModel, "qwen3.5-9b", text(AppSettings::summaryModel), "none", "qwen3.5-9b"},
        {Key::summaryModelFallback, "gemma", text(AppSettings::summaryModelFallback), "none", "gemma"},
        {Key::summaryModelHintDismissed, "gemma", text(AppSettings::summaryModelHintDismissed), "none", "gemma"},
        {Key::lastLaunchedVersion, "1.4", text(AppSettings::lastLaunchedVersion), "none", "1.4"},
        {Key::whatsNewVersion, "1.5", text(AppSettings::whatsNewVersion), "none", "1.5"},
        {Key::whatsNewFromVersion, "1.3", text(AppSettings::whatsNewFromVersion), "none", "1.3"},
        {Key::calendarAccess, "granted", text(AppSettings::calendarAccess), "none", "granted"},
        {Key::setupFinishedSteps, "0,2", list(AppSettings::setupFinishedSteps), "", "0|2"},
        {Key::searchIndexPending, "a,b", list(AppSettings::searchIndexPending), "", "a|b"},
        {Key::icsCalendars, "\" a \",,b", list(AppSettings::icsCalendars), "", "a|b"},
        {Key::calendarAddresses, "me@example.org", list(AppSettings::calendarAddresses), "", "me@example.org"},
    };
    for (const auto& set : rows) {
        writeFile(QString(set.key) + "=" + set.stored);
        for (const auto& row : rows) {
            const QString expected = &row == &set ? row.reads : row.absent;
            EXPECT_EQ(row.read(*defaults), expected) << QString(set.key).toStdString() << " read as "
                                                     << QString(row.key).toStdString();
        }
    }
    // The posted call reminders: a map, as CallReminders stores it, and none for anything else.
    EXPECT_FALSE(AppSettings::callRemindersPosted(*defaults));
    defaults->set(AppSettings::Key::callRemindersPosted, QVariantMap{{"event", 1767225600}});
    reopen();
    ASSERT_TRUE(AppSettings::callRemindersPosted(*defaults));
    EXPECT_EQ(AppSettings::callRemindersPosted(*defaults)->value("event").toLongLong(), 1767225600);
    writeFile("callRemindersPosted=event");
    EXPECT_FALSE(AppSettings::callRemindersPosted(*defaults));
}

TEST_F(AppSettingsTest, TheUserNameFallsBackToTheAccountThenTheSystem)
{
    const QString system = platform::posix::fullUserName();
    ASSERT_FALSE(system.isEmpty());

    // An empty stored name is the user's choice and stays empty, account or not.
    AppSettings::setAccountName(*defaults, "  Ana Berg \n");
    AppSettings::setUserName(*defaults, " \t\n ");
    reopen();
    EXPECT_EQ(defaults->stringValue(AppSettings::Key::userName), QString(""));
    EXPECT_EQ(AppSettings::userName(*defaults), "");

    defaults->remove(AppSettings::Key::userName);
    reopen();
    EXPECT_EQ(AppSettings::userName(*defaults), "Ana Berg");

    AppSettings::setAccountName(*defaults, "   ");
    EXPECT_FALSE(defaults->contains(AppSettings::Key::accountName));
    EXPECT_EQ(AppSettings::userName(*defaults), system);

    AppSettings::setAccountName(*defaults, "Bo");
    AppSettings::setAccountName(*defaults, std::nullopt);
    EXPECT_FALSE(defaults->contains(AppSettings::Key::accountName));

    AppSettings::setUserName(*defaults, "\n Cleo Dunn\u2028 ");
    reopen();
    EXPECT_EQ(AppSettings::userName(*defaults), "Cleo Dunn");

    // A value that is no text is no name.
    writeFile("userName=@Invalid()\naccountName=Ana");
    EXPECT_EQ(AppSettings::userName(*defaults), "Ana");
}

TEST(AppSettingsGlossary, CanonicalLinesOfADictionaryText)
{
    const struct {
        QString text;
        QStringList lines;
    } cases[] = {
        {"Anna, anna = Ana; Bob = Rob | rob | bob", {"Anna = Ana", "Bob = Rob"}},
        {"file10\nfile9\nFile1", {"File1", "file9", "file10"}},
        {"b\r\nA\vc\fD\u0085e\u2028F\u2029g", {"A", "b", "c", "D", "e", "F", "g"}},
        {" \t, ;\n= x\na = b = c\n\t Zoe\t = \tZo | \t", {"Zoe = Zo"}},
        {"Anna = Ana\nanna = Anne | ana\nANNA", {"Anna = Ana | Anne"}},
        // Terms that collate alike keep the order they were written in.
        {"\u00e1x, b, a\u0301x", {"\u00e1x", "a\u0301x", "b"}},
        {"a\u0301x, b, \u00e1x", {"a\u0301x", "\u00e1x", "b"}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppSettings::glossaryLines(c.text), c.lines) << c.text.toStdString();
}

TEST(AppSettingsGlossary, SplitsTypedHeardForms)
{
    EXPECT_EQ(AppSettings::splitGlossaryAliases("Rob, Bobby|Robert = R\n  B\t ,,\u2029 Rob "),
              (QStringList{"Rob", "Bobby", "Robert", "R", "B", "Rob"}));
    EXPECT_TRUE(AppSettings::splitGlossaryAliases(" ,| = \n").isEmpty());
}

TEST_F(AppSettingsTest, AddingMergesIntoTheStoredDictionary)
{
    // Stored as a user typed it: not in the canonical form, so any write would show.
    defaults->set(AppSettings::Key::glossary, "bob = Rob, anna");
    const QByteArray before = fileBytes();
    QSignalSpy writes(defaults.get(), &UserDefaults::changed);
    EXPECT_EQ(AppSettings::addGlossaryEntries(*defaults, {"Bob = rob | BOB", "ANNA"}), 0);
    EXPECT_EQ(writes.count(), 0);
    EXPECT_EQ(fileBytes(), before);

    EXPECT_EQ(AppSettings::addGlossaryEntries(*defaults, {"Aaron = Erin"}), 1);
    reopen();
    EXPECT_EQ(defaults->stringValue(AppSettings::Key::glossary), QString("anna\nbob = Rob\nAaron = Erin"));

    // Read back, the held entries are in order again; what is new still goes last.
    EXPECT_EQ(AppSettings::addGlossaryEntries(*defaults, {"anna = Ana, BOB = Bobby; Cleo", "cleo = Klio"}), 3);
    EXPECT_EQ(defaults->stringValue(AppSettings::Key::glossary),
              QString("Aaron = Erin\nanna = Ana\nbob = Rob | Bobby\nCleo = Klio"));
}

TEST_F(AppSettingsTest, EditsOneEntry)
{
    const struct {
        QString oldText;
        QString newTerm;
        QStringList aliases;
        QString stored;
    } cases[] = {
        // Renaming onto another entry merges into it, without repeating its heard forms.
        {"Jon", "John", {"Jonny", "jon s", "john"}, "John = Jon S | Jonny"},
        {"jon = whatever", "JOHN", {"Jonny"}, "John = Jon S | Jonny"},
        {"Jon", "Jonathan", {"Jo"}, "John = Jon S\nJonathan = Jo"},
        {"Jon", "JON", {}, "John = Jon S\nJON"},
        {"Missing", "Zed", {"Z"}, "John = Jon S\nJon = Jonn\nZed = Z"},
        {"Missing", "John", {"Johnny"}, "John = Jon S | Johnny\nJon = Jonn"},
    };
    for (const auto& c : cases) {
        writeFile("glossary=\"John = Jon S\\nJon = Jonn\"");
        AppSettings::replaceGlossaryEntry(*defaults, c.oldText, c.newTerm, c.aliases);
        reopen();
        EXPECT_EQ(defaults->stringValue(AppSettings::Key::glossary), c.stored) << c.oldText.toStdString();
    }
}

TEST_F(AppSettingsTest, RemovesOneEntryAndAlwaysWrites)
{
    writeFile("glossary=\"Bob, anna = Ana\\nCleo\"");
    AppSettings::removeGlossaryEntry(*defaults, "ANNA = Anne");
    EXPECT_EQ(defaults->stringValue(AppSettings::Key::glossary), QString("Bob\nCleo"));

    // Nothing matches: the dictionary is still written back in its canonical form.
    writeFile("glossary=\"Cleo, Bob\"");
    AppSettings::removeGlossaryEntry(*defaults, "Dora");
    reopen();
    EXPECT_EQ(defaults->stringValue(AppSettings::Key::glossary), QString("Bob\nCleo"));
}

TEST(ReleaseTitle, NamesTheUnreleasedSectionOnlyInADevelopmentBuild)
{
    const struct {
        QString title;
        std::optional<QString> version;
        bool devBuild;
        QString shown;
    } cases[] = {
        {"Unreleased", "1.4", false, "Unreleased"},
        {"Unreleased", "1.4+nightly", true, "1.4+nightly (unreleased)"},
        {"Unreleased", std::nullopt, true, "Unreleased"},
        {"1.3", "1.4+nightly", true, "1.3"},
        {"unreleased", "1.4+nightly", true, "unreleased"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(releaseTitle(c.title, c.version, c.devBuild), c.shown) << c.title.toStdString();
}

} // namespace
