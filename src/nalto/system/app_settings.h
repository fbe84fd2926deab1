#pragma once
// The app's settings in the user defaults, read and written through stateless functions: nothing is
// kept here, every read asks the defaults at the moment of the call and every write goes there at
// once. A value of the wrong kind reads as the setting's default; nothing here fails. Safe on any
// thread that may use the defaults object it is given.
//
// The build's own values (development build, version label) are base's isDevBuild() and versionLabel().

#include "nalto/dictionary/glossary_matcher.h"
#include "nalto/model/transcription_locale.h"

#include <QCollator>
#include <QLatin1StringView>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <optional>
#include <vector>

namespace platform {
class UserDefaults;
}

namespace AppSettings {

// The keys, exactly as the settings file holds them.
namespace Key {
inline constexpr QLatin1StringView transcriptionLocale{"transcriptionLocale"};
inline constexpr QLatin1StringView enabledLanguages{"enabledLanguages"};
inline constexpr QLatin1StringView usualLanguage{"usualLanguage"};
inline constexpr QLatin1StringView recordingReminder{"recordingReminder"};
inline constexpr QLatin1StringView callReminders{"callReminders"};
inline constexpr QLatin1StringView calendarMatching{"calendarMatching"};
inline constexpr QLatin1StringView speakerNames{"speakerNames"};
inline constexpr QLatin1StringView autoRecord{"autoRecord"};
inline constexpr QLatin1StringView mcpAttachmentsEnabled{"mcpAttachmentsEnabled"};
inline constexpr QLatin1StringView mcpCorrectionsEnabled{"mcpCorrectionsEnabled"};
inline constexpr QLatin1StringView userName{"userName"};
inline constexpr QLatin1StringView accountName{"accountName"};
inline constexpr QLatin1StringView glossary{"glossary"};
inline constexpr QLatin1StringView parakeetModelsBaseURL{"parakeetModelsBaseURL"};
inline constexpr QLatin1StringView whisperModelsBaseURL{"whisperModelsBaseURL"};
inline constexpr QLatin1StringView diarizationModelsBaseURL{"diarizationModelsBaseURL"};
inline constexpr QLatin1StringView summaryModelsBaseURL{"summaryModelsBaseURL"};
inline constexpr QLatin1StringView diagnosticsBaseURL{"diagnosticsBaseURL"};
inline constexpr QLatin1StringView accountServiceBaseURL{"accountServiceBaseURL"};
inline constexpr QLatin1StringView showInDock{"showInDock"};
inline constexpr QLatin1StringView whatsNewVersion{"whatsNewVersion"};
inline constexpr QLatin1StringView whatsNewFromVersion{"whatsNewFromVersion"};
inline constexpr QLatin1StringView liveTranscription{"liveTranscription"};
inline constexpr QLatin1StringView visualSpeakers{"visualSpeakers"};
inline constexpr QLatin1StringView summariesEnabled{"summariesEnabled"};
inline constexpr QLatin1StringView summariesOnBattery{"summariesOnBattery"};
inline constexpr QLatin1StringView summaryModel{"summaryModel"};
inline constexpr QLatin1StringView summaryModelFallback{"summaryModelFallback"};
inline constexpr QLatin1StringView summaryModelHintDismissed{"summaryModelHintDismissed"};
inline constexpr QLatin1StringView mcpEnabled{"mcpEnabled"};
inline constexpr QLatin1StringView firstRunDone{"firstRunDone"};
inline constexpr QLatin1StringView setupShown{"setupShown"};
inline constexpr QLatin1StringView setupFinishedSteps{"setupFinishedSteps"};
inline constexpr QLatin1StringView lastLaunchedVersion{"lastLaunchedVersion"};
inline constexpr QLatin1StringView callRemindersPosted{"callRemindersPosted"};
inline constexpr QLatin1StringView searchIndexPending{"searchIndexPending"};
inline constexpr QLatin1StringView firstMeetingTipSeen{"firstMeetingTipSeen"};
inline constexpr QLatin1StringView transcriptEditHintSeen{"transcriptEditHintSeen"};
inline constexpr QLatin1StringView noTrayBannerDismissed{"noTrayBannerDismissed"};
inline constexpr QLatin1StringView calendarAccess{"calendarAccess"};
inline constexpr QLatin1StringView icsCalendars{"icsCalendars"};
inline constexpr QLatin1StringView calendarAddresses{"calendarAddresses"};
// The organisation's switch: read only from the system-wide settings file (brisko's diagnostics
// policy), never from the user's own, which may hold it without effect.
inline constexpr QLatin1StringView diagnosticsDisabled{"DiagnosticsDisabled"};
} // namespace Key

// The app's own keys, one row each: what a key holds, how it reads when absent (or, for the switches
// that are on by default, when it holds no Boolean), who writes it and where the user meets it. Every
// reader reads through the accessors below, one per key; this is the one list of what they read.
// Keys the support modules keep under a prefix of their own (diagnostics consent, install
// identifier, relay state) are theirs.
enum class KeyType { boolean, text, textList, integerList, textToNumberMap };

struct KeyRow {
    QLatin1StringView name;
    KeyType type;
    const char* whenAbsent; // the reading of an absent key, as words
    const char* writtenBy;
    const char* shownOn;
};

inline constexpr KeyRow keyTable[] = {
    {Key::autoRecord, KeyType::boolean, "true", "SessionOrchestrator::autoRecordEnabled", "Transcription page; setup choices"},
    {Key::recordingReminder, KeyType::boolean, "true", "SessionOrchestrator::recordingReminderEnabled", "Transcription page"},
    {Key::liveTranscription, KeyType::boolean, "false", "SessionOrchestrator::liveTranscriptionEnabled", "Transcription page"},
    {Key::calendarMatching, KeyType::boolean, "true", "SessionOrchestrator::calendarMatchingEnabled", "Transcription page; setup choices"},
    {Key::callReminders, KeyType::boolean, "true", "SessionOrchestrator::callRemindersEnabled", "Transcription page"},
    {Key::enabledLanguages, KeyType::textList, "seeded at the first run from the preferred languages; unseeded: en-US",
     "SessionOrchestrator::enabledLanguages", "Transcription page"},
    {Key::transcriptionLocale, KeyType::text, "auto, also for an unknown value", "SessionOrchestrator::selectedLocale",
     "Transcription page (Default language), menu bar"},
    {Key::usualLanguage, KeyType::text, "en-US, also for auto or an unknown value", "SessionOrchestrator::usualLanguage",
     "Transcription page (Fallback when unsure)"},
    {Key::userName, KeyType::text, "accountName, else the user's full name", "MCPService::userName", "Transcription page (Your name)"},
    {Key::accountName, KeyType::text, "none", "the account", "nowhere"},
    {Key::speakerNames, KeyType::boolean, "true", "SessionOrchestrator::speakerNamesEnabled", "Transcription page; setup choices"},
    {Key::visualSpeakers, KeyType::boolean, "false", "SessionOrchestrator::visualSpeakersEnabled", "Transcription page"},
    {Key::summariesEnabled, KeyType::boolean, "false", "SessionOrchestrator::summariesEnabled", "Summaries page; setup choices"},
    {Key::summariesOnBattery, KeyType::boolean, "false", "SessionOrchestrator::summariesOnBattery", "Summaries page"},
    {Key::summaryModel, KeyType::text, "the model recommended for the memory", "SummaryModel (download, select)",
     "Summaries page and the model picker; setup choices"},
    {Key::summaryModelFallback, KeyType::text, "none", "SummaryModel::select", "Summaries page (in use until)"},
    {Key::summaryModelHintDismissed, KeyType::text, "none", "the Summaries page", "Summaries page"},
    {Key::mcpEnabled, KeyType::boolean, "false", "MCPService::mcpEnabled", "MCP page"},
    {Key::mcpAttachmentsEnabled, KeyType::boolean, "true", "MCPService::mcpAttachmentsEnabled", "MCP page"},
    {Key::mcpCorrectionsEnabled, KeyType::boolean, "false", "MCPService::mcpCorrectionsEnabled", "MCP page"},
    {Key::showInDock, KeyType::boolean, "false", "DashboardState::showInDock", "General page; setup choices"},
    {Key::firstRunDone, KeyType::boolean, "false", "the app shell at launch", "nowhere"},
    {Key::setupShown, KeyType::boolean, "false", "the app shell at launch", "read by the menu bar and the meeting page"},
    {Key::setupFinishedSteps, KeyType::integerList, "empty", "FirstRun::saveFinishedSteps", "setup wizard"},
    {Key::lastLaunchedVersion, KeyType::text, "none", "What's New bookkeeping", "nowhere"},
    {Key::whatsNewVersion, KeyType::text, "none", "What's New bookkeeping", "menu bar and dashboard offer"},
    {Key::whatsNewFromVersion, KeyType::text, "none", "What's New bookkeeping", "What's New subtitle"},
    {Key::glossary, KeyType::text, "none (an empty dictionary)", "the dictionary page and the MCP dictionary tools",
     "Dictionary page"},
    {Key::callRemindersPosted, KeyType::textToNumberMap, "empty", "CallReminders", "nowhere"},
    {Key::searchIndexPending, KeyType::textList, "empty", "SearchIndexClient", "nowhere"},
    {Key::firstMeetingTipSeen, KeyType::boolean, "false", "the meeting page", "meeting page"},
    {Key::transcriptEditHintSeen, KeyType::boolean, "false", "the transcript view and the meeting page", "transcript view"},
    {Key::noTrayBannerDismissed, KeyType::boolean, "false", "the dashboard's no-tray banner", "dashboard window"},
    {Key::calendarAccess, KeyType::text, "none (not asked yet); \"granted\" or \"denied\"", "CalendarService",
     "calendar access question, Transcription page"},
    {Key::icsCalendars, KeyType::textList, "empty", "never the app (the user, by hand)", "nowhere"},
    {Key::calendarAddresses, KeyType::textList, "empty", "never the app (the user, by hand)", "nowhere"},
    {Key::diagnosticsDisabled, KeyType::boolean, "false", "never the app (the system-wide settings file)", "General page"},
};

// The row of `name`; none for a key that is not the app's own.
const KeyRow* keyRow(QLatin1StringView name);

// --- Languages. "The eight" are the languages of TranscriptionLocale without automatic, in its order.

// The language of new meetings; automatic when unset or not a language's raw text.
TranscriptionLocale transcriptionLocale(const platform::UserDefaults& defaults);
void setTranscriptionLocale(platform::UserDefaults& defaults, TranscriptionLocale locale);

// The languages offered for meetings: those of the stored list that are among the eight, in the order
// of the eight, each once; English alone when none is. No upper limit on reading.
std::vector<TranscriptionLocale> enabledLanguages(const platform::UserDefaults& defaults);
// Stores the eight that occur in `languages`, in their order, at most the first five; English alone
// when none does.
void setEnabledLanguages(platform::UserDefaults& defaults, const std::vector<TranscriptionLocale>& languages);
// At a first launch: when the key holds no value at all (an empty list is a value), stores
// initialLanguages() of the system's preferred languages and returns them; otherwise changes nothing.
std::optional<std::vector<TranscriptionLocale>> seedEnabledLanguages(platform::UserDefaults& defaults,
                                                                     const QStringList& preferred);

// The language to fall back on when detection is unsure; English when unset, automatic or unknown.
TranscriptionLocale usualLanguage(const platform::UserDefaults& defaults);
void setUsualLanguage(platform::UserDefaults& defaults, TranscriptionLocale locale);

// --- Switches that are on unless turned off: only a stored "false" turns one off; an absent key or a
// value that is no Boolean ("NO") reads as on.
bool flagDefaultingToTrue(const platform::UserDefaults& defaults, QLatin1StringView key);
bool recordingReminder(const platform::UserDefaults& defaults);
bool callReminders(const platform::UserDefaults& defaults);
bool calendarMatching(const platform::UserDefaults& defaults);
bool speakerNames(const platform::UserDefaults& defaults);
bool autoRecord(const platform::UserDefaults& defaults);
bool mcpAttachmentsEnabled(const platform::UserDefaults& defaults);
// Whether AI apps may correct meetings (speakers, turns, summaries, On screen): off unless turned on.
bool mcpCorrectionsEnabled(const platform::UserDefaults& defaults);

// --- Switches that are off unless turned on: an absent key reads false, and so does any value that
// is not "true", "yes" or a number other than 0 (UserDefaults::boolValue).
bool liveTranscription(const platform::UserDefaults& defaults);
bool visualSpeakers(const platform::UserDefaults& defaults);
bool summariesEnabled(const platform::UserDefaults& defaults);
bool summariesOnBattery(const platform::UserDefaults& defaults);
bool mcpEnabled(const platform::UserDefaults& defaults);
bool showInDock(const platform::UserDefaults& defaults);
bool firstRunDone(const platform::UserDefaults& defaults);
bool setupShown(const platform::UserDefaults& defaults);
bool firstMeetingTipSeen(const platform::UserDefaults& defaults);
bool transcriptEditHintSeen(const platform::UserDefaults& defaults);
bool noTrayBannerDismissed(const platform::UserDefaults& defaults);

// --- Texts as stored: whatever the key holds, read as text (UserDefaults::stringValue); none when
// the key is absent.
std::optional<QString> summaryModel(const platform::UserDefaults& defaults);
std::optional<QString> summaryModelFallback(const platform::UserDefaults& defaults);
std::optional<QString> lastLaunchedVersion(const platform::UserDefaults& defaults);
std::optional<QString> whatsNewVersion(const platform::UserDefaults& defaults);
std::optional<QString> whatsNewFromVersion(const platform::UserDefaults& defaults);
std::optional<QString> calendarAccess(const platform::UserDefaults& defaults);
// The summary model whose hint the user dismissed: only a stored text; a list or an absent key is none.
std::optional<QString> summaryModelHintDismissed(const platform::UserDefaults& defaults);

// --- Lists as stored: a lone text reads back from the file as a list of one; anything else that is
// no list reads as an empty one.
QStringList setupFinishedSteps(const platform::UserDefaults& defaults);
QStringList searchIndexPending(const platform::UserDefaults& defaults);
// The call reminders already posted, a meeting's key to the moment its reminder ends (seconds since
// the epoch, as stored); none when the key holds no map.
std::optional<QVariantMap> callRemindersPosted(const platform::UserDefaults& defaults);
// The calendar files, folders and addresses the user added, and the user's own e-mail addresses:
// each element trimmed, the empty ones dropped.
QStringList icsCalendars(const platform::UserDefaults& defaults);
QStringList calendarAddresses(const platform::UserDefaults& defaults);

// --- Names.

// The user's name in exports, copies, summaries and for AI apps: the stored user name when there is
// one, also when empty (the user's turns are then called Me); else the signed-in account's name; else
// the system's full user name.
QString userName(const platform::UserDefaults& defaults);
// Stores the name trimmed of white space and line breaks; an empty result is stored as empty.
void setUserName(platform::UserDefaults& defaults, const QString& name);
// Stores the account's name trimmed; none or an empty result removes it.
void setAccountName(platform::UserDefaults& defaults, const std::optional<QString>& name);

// --- Model downloads.

// Where the Parakeet speech model's files are fetched from (the model names its paths below it): the
// stored address when it is an absolute URL with a host, else "https://huggingface.co". Any scheme
// is taken as stored; the downloader refuses what is not https with its own sentence.
QUrl parakeetModelsBaseURL(const platform::UserDefaults& defaults);
// The same for the Whisper speech models.
QUrl whisperModelsBaseURL(const platform::UserDefaults& defaults);
// The same for the two diarization networks.
QUrl diarizationModelsBaseURL(const platform::UserDefaults& defaults);
// The same for the summary models: the model hub that serves their repositories.
QUrl summaryModelsBaseURL(const platform::UserDefaults& defaults);
// The diagnostics service's base address: the stored absolute URL with a host, else the built-in
// "https://diagnostics.nalto.app/". The uploader sends nothing to an address that is not https.
QUrl diagnosticsBaseURL(const platform::UserDefaults& defaults);

// --- The account service.

// A developer's own account service (and relay) in place of the build's: the stored address when it
// is an absolute URL with a host; none otherwise. Only development builds heed it.
std::optional<QUrl> accountServiceBaseURL(const platform::UserDefaults& defaults);

// --- The dictionary: one entry per line in the entry's line form, joined with line feeds. Entries are
// told apart by their term lowercased, never by their heard forms.

// The canonical lines of a typed or stored dictionary text: cut at ",", ";" and every line break,
// each piece trimmed of spaces and tabs, then merged and sorted as mergeGlossaryEntries() does.
QStringList glossaryLines(const QString& text);
// The stored dictionary's canonical lines, as the AI apps' dictionary tools read them.
QStringList dictionaryLines(const platform::UserDefaults& defaults);
// Stores the lines as the whole dictionary text, joined with line feeds.
void saveDictionaryLines(platform::UserDefaults& defaults, const QStringList& lines);
// The order a file browser gives names in the current locale: case-insensitive, runs of digits
// compared by their value. The dictionary's entries are kept in it.
QCollator fileBrowserCollator();
// Parses each line (dropping those that do not parse); an entry whose term matches one before it is
// merged into that one (its term as first written, the heard forms of both); then a stable sort by
// term in the order a file browser gives names (case-insensitive, digits as numbers).
std::vector<GlossaryMatcher::Entry> mergeGlossaryEntries(const QStringList& lines);
// Merges the lines into the stored dictionary: a known term gains the new heard forms, a new term
// goes last. Returns how many entries were added or changed; with none, nothing is written.
int addGlossaryEntries(platform::UserDefaults& defaults, const QStringList& lines);
// Edits the entry that `oldText` (a line or a term) names: renaming it onto another entry's term
// merges the two into that entry; an entry that is not there is added instead. Always writes.
void replaceGlossaryEntry(platform::UserDefaults& defaults, const QString& oldText, const QString& newTerm,
                          const QStringList& aliases);
// Removes the entry that `text` (a line or a term) names. Always writes.
void removeGlossaryEntry(platform::UserDefaults& defaults, const QString& text);
// The heard forms typed into one field: cut at ",", "|", "=" and every line break, trimmed of spaces
// and tabs, empty pieces dropped.
QStringList splitGlossaryAliases(const QString& text);

} // namespace AppSettings

// A changelog section's title as shown: "Unreleased" in a development build with a version label
// becomes "<label> (unreleased)"; every other title stays as it is.
QString releaseTitle(const QString& title, const std::optional<QString>& versionLabel, bool isDevBuild);
