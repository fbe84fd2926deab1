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
} // namespace Key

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
