#include "nalto/system/app_settings.h"

#include "platform/defaults/user_defaults.h"
#include "platform/posix/user_account.h"
#include "platform/text/unicode_text.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>

namespace AppSettings {
namespace {

constexpr size_t mostEnabledLanguages = 5;

// A value that is a text, as the file or this run stored it; a list, a number or an absent key is none.
std::optional<QString> storedText(const platform::UserDefaults& defaults, QLatin1StringView key)
{
    const QVariant value = defaults.value(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

std::optional<TranscriptionLocale> storedLocale(const platform::UserDefaults& defaults, QLatin1StringView key)
{
    const auto text = storedText(defaults, key);
    return text ? transcriptionLocaleFromRaw(*text) : std::nullopt;
}

// The eight languages for which `contains` holds, in their order, each once.
template <typename Contains>
std::vector<TranscriptionLocale> inLanguageOrder(Contains contains)
{
    std::vector<TranscriptionLocale> out;
    for (TranscriptionLocale l : allTranscriptionLocales) {
        if (l != TranscriptionLocale::automatic && contains(l))
            out.push_back(l);
    }
    return out;
}

using GlossaryMatcher::pieces;

using Entry = GlossaryMatcher::Entry;

std::vector<Entry> entriesOf(const QString& text)
{
    return mergeGlossaryEntries(pieces(text, u",;"));
}

std::vector<Entry> storedEntries(const platform::UserDefaults& defaults)
{
    return entriesOf(storedText(defaults, Key::glossary).value_or(QString()));
}

void storeEntries(platform::UserDefaults& defaults, const std::vector<Entry>& entries)
{
    QStringList lines;
    for (const Entry& entry : entries)
        lines.append(entry.line());
    defaults.set(Key::glossary, lines.join(u'\n'));
}

// The key an edit or removal looks for: the term of the text read as a line, else the whole text.
QString entryKey(const QString& text)
{
    const auto entry = Entry::fromLine(text);
    return entry ? entry->term.toLower() : text.toLower();
}

std::vector<Entry>::iterator findTerm(std::vector<Entry>& entries, const QString& lowercased)
{
    return std::find_if(entries.begin(), entries.end(),
                        [&](const Entry& entry) { return entry.term.toLower() == lowercased; });
}

// An entry with the heard forms of `more` after its own (repeats and the term itself drop out).
Entry withAliases(const Entry& entry, const QStringList& more)
{
    return Entry(entry.term, entry.aliases + more);
}

} // namespace

// Qt compares plain code points in the C locale, numbers included, so a process started with LANG=C
// collates as English does (ICU's root order).
QCollator fileBrowserCollator()
{
    const QLocale locale;
    QCollator collator(locale.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

TranscriptionLocale transcriptionLocale(const platform::UserDefaults& defaults)
{
    return storedLocale(defaults, Key::transcriptionLocale).value_or(TranscriptionLocale::automatic);
}

void setTranscriptionLocale(platform::UserDefaults& defaults, TranscriptionLocale locale)
{
    defaults.set(Key::transcriptionLocale, rawValue(locale));
}

std::vector<TranscriptionLocale> enabledLanguages(const platform::UserDefaults& defaults)
{
    // A lone text reads back from the file as a one-element list.
    const QStringList stored = defaults.value(Key::enabledLanguages).toStringList();
    std::vector<TranscriptionLocale> languages =
        inLanguageOrder([&](TranscriptionLocale l) { return stored.contains(rawValue(l)); });
    if (languages.empty())
        languages.push_back(TranscriptionLocale::enUS);
    return languages;
}

void setEnabledLanguages(platform::UserDefaults& defaults, const std::vector<TranscriptionLocale>& languages)
{
    std::vector<TranscriptionLocale> kept = inLanguageOrder(
        [&](TranscriptionLocale l) { return std::find(languages.begin(), languages.end(), l) != languages.end(); });
    if (kept.size() > mostEnabledLanguages)
        kept.resize(mostEnabledLanguages);
    if (kept.empty())
        kept.push_back(TranscriptionLocale::enUS);
    QStringList raw;
    for (TranscriptionLocale l : kept)
        raw.append(rawValue(l));
    defaults.set(Key::enabledLanguages, raw);
}

std::optional<std::vector<TranscriptionLocale>> seedEnabledLanguages(platform::UserDefaults& defaults,
                                                                     const QStringList& preferred)
{
    if (defaults.contains(Key::enabledLanguages))
        return std::nullopt;
    const std::vector<TranscriptionLocale> languages = initialLanguages(preferred);
    setEnabledLanguages(defaults, languages);
    return languages;
}

TranscriptionLocale usualLanguage(const platform::UserDefaults& defaults)
{
    const auto locale = storedLocale(defaults, Key::usualLanguage);
    return locale && *locale != TranscriptionLocale::automatic ? *locale : TranscriptionLocale::enUS;
}

void setUsualLanguage(platform::UserDefaults& defaults, TranscriptionLocale locale)
{
    defaults.set(Key::usualLanguage, rawValue(locale));
}

const KeyRow* keyRow(QLatin1StringView name)
{
    for (const KeyRow& row : keyTable)
        if (row.name == name)
            return &row;
    return nullptr;
}

bool flagDefaultingToTrue(const platform::UserDefaults& defaults, QLatin1StringView key)
{
    return defaults.typedBoolValue(key).value_or(true);
}

bool recordingReminder(const platform::UserDefaults& defaults)
{
    return flagDefaultingToTrue(defaults, Key::recordingReminder);
}

bool callReminders(const platform::UserDefaults& defaults)
{
    return flagDefaultingToTrue(defaults, Key::callReminders);
}

bool calendarMatching(const platform::UserDefaults& defaults)
{
    return flagDefaultingToTrue(defaults, Key::calendarMatching);
}

bool speakerNames(const platform::UserDefaults& defaults)
{
    return flagDefaultingToTrue(defaults, Key::speakerNames);
}

bool autoRecord(const platform::UserDefaults& defaults)
{
    return flagDefaultingToTrue(defaults, Key::autoRecord);
}

bool mcpAttachmentsEnabled(const platform::UserDefaults& defaults)
{
    return flagDefaultingToTrue(defaults, Key::mcpAttachmentsEnabled);
}

bool mcpCorrectionsEnabled(const platform::UserDefaults& defaults)
{
    return defaults.boolValue(QString(Key::mcpCorrectionsEnabled));
}

bool liveTranscription(const platform::UserDefaults& defaults)
{
    return defaults.boolValue(Key::liveTranscription);
}

bool visualSpeakers(const platform::UserDefaults& defaults)
{
    return defaults.boolValue(Key::visualSpeakers);
}

bool summariesEnabled(const platform::UserDefaults& defaults)
{
    return defaults.boolValue(Key::summariesEnabled);
}

bool summariesOnBattery(const platform::UserDefaults& defaults)
{
    return defaults.boolValue(Key::summariesOnBattery);
}

bool mcpEnabled(const platform::UserDefaults& defaults)
{
    return defaults.boolValue(Key::mcpEnabled);
}

bool showInDock(const platform::UserDefaults& defaults)
{
    return defaults.boolValue(Key::showInDock);
}

bool firstRunDone(const platform::UserDefaults& defaults)
{
    return defaults.boolValue(Key::firstRunDone);
}

bool setupShown(const platform::UserDefaults& defaults)
{
    return defaults.boolValue(Key::setupShown);
}

bool firstMeetingTipSeen(const platform::UserDefaults& defaults)
{
    return defaults.boolValue(Key::firstMeetingTipSeen);
}

bool transcriptEditHintSeen(const platform::UserDefaults& defaults)
{
    return defaults.boolValue(Key::transcriptEditHintSeen);
}

bool noTrayBannerDismissed(const platform::UserDefaults& defaults)
{
    return defaults.boolValue(Key::noTrayBannerDismissed);
}

std::optional<QString> summaryModel(const platform::UserDefaults& defaults)
{
    return defaults.stringValue(Key::summaryModel);
}

std::optional<QString> summaryModelFallback(const platform::UserDefaults& defaults)
{
    return defaults.stringValue(Key::summaryModelFallback);
}

std::optional<QString> lastLaunchedVersion(const platform::UserDefaults& defaults)
{
    return defaults.stringValue(Key::lastLaunchedVersion);
}

std::optional<QString> whatsNewVersion(const platform::UserDefaults& defaults)
{
    return defaults.stringValue(Key::whatsNewVersion);
}

std::optional<QString> whatsNewFromVersion(const platform::UserDefaults& defaults)
{
    return defaults.stringValue(Key::whatsNewFromVersion);
}

std::optional<QString> calendarAccess(const platform::UserDefaults& defaults)
{
    return defaults.stringValue(Key::calendarAccess);
}

std::optional<QString> summaryModelHintDismissed(const platform::UserDefaults& defaults)
{
    return storedText(defaults, Key::summaryModelHintDismissed);
}

QStringList setupFinishedSteps(const platform::UserDefaults& defaults)
{
    return defaults.value(Key::setupFinishedSteps).toStringList();
}

QStringList searchIndexPending(const platform::UserDefaults& defaults)
{
    return defaults.value(Key::searchIndexPending).toStringList();
}

std::optional<QVariantMap> callRemindersPosted(const platform::UserDefaults& defaults)
{
    const QVariant stored = defaults.value(Key::callRemindersPosted);
    if (stored.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return stored.toMap();
}

namespace {
QStringList trimmedList(const platform::UserDefaults& defaults, QLatin1StringView key)
{
    QStringList values;
    for (const QString& value : defaults.value(key).toStringList())
        if (!value.trimmed().isEmpty())
            values.append(value.trimmed());
    return values;
}
} // namespace

QStringList icsCalendars(const platform::UserDefaults& defaults)
{
    return trimmedList(defaults, Key::icsCalendars);
}

QStringList calendarAddresses(const platform::UserDefaults& defaults)
{
    return trimmedList(defaults, Key::calendarAddresses);
}

namespace {
// The absolute address with a host stored under `key`; none otherwise.
std::optional<QUrl> storedBaseURL(const platform::UserDefaults& defaults, QLatin1StringView key)
{
    if (auto text = storedText(defaults, key)) {
        const QUrl url(*text, QUrl::StrictMode);
        if (url.isValid() && !url.isRelative() && !url.host().isEmpty())
            return url;
    }
    return std::nullopt;
}

// A models base address stored under `key`, or the public model hub.
QUrl modelsBaseURL(const platform::UserDefaults& defaults, QLatin1StringView key)
{
    return storedBaseURL(defaults, key).value_or(QUrl(QStringLiteral("https://huggingface.co")));
}
} // namespace

QUrl parakeetModelsBaseURL(const platform::UserDefaults& defaults)
{
    return modelsBaseURL(defaults, Key::parakeetModelsBaseURL);
}

QUrl whisperModelsBaseURL(const platform::UserDefaults& defaults)
{
    return modelsBaseURL(defaults, Key::whisperModelsBaseURL);
}

QUrl diarizationModelsBaseURL(const platform::UserDefaults& defaults)
{
    return modelsBaseURL(defaults, Key::diarizationModelsBaseURL);
}

QUrl summaryModelsBaseURL(const platform::UserDefaults& defaults)
{
    return modelsBaseURL(defaults, Key::summaryModelsBaseURL);
}

QUrl diagnosticsBaseURL(const platform::UserDefaults& defaults)
{
    return storedBaseURL(defaults, Key::diagnosticsBaseURL).value_or(QUrl(QStringLiteral("https://diagnostics.nalto.app/")));
}

std::optional<QUrl> accountServiceBaseURL(const platform::UserDefaults& defaults)
{
    return storedBaseURL(defaults, Key::accountServiceBaseURL);
}

QString userName(const platform::UserDefaults& defaults)
{
    if (auto name = storedText(defaults, Key::userName))
        return *name;
    if (auto name = storedText(defaults, Key::accountName))
        return *name;
    return platform::posix::fullUserName();
}

void setUserName(platform::UserDefaults& defaults, const QString& name)
{
    defaults.set(Key::userName, name.trimmed());
}

void setAccountName(platform::UserDefaults& defaults, const std::optional<QString>& name)
{
    const QString trimmed = name ? name->trimmed() : QString();
    if (trimmed.isEmpty())
        defaults.remove(Key::accountName);
    else
        defaults.set(Key::accountName, trimmed);
}

QStringList glossaryLines(const QString& text)
{
    QStringList lines;
    for (const Entry& entry : entriesOf(text))
        lines.append(entry.line());
    return lines;
}

QStringList dictionaryLines(const platform::UserDefaults& defaults)
{
    return glossaryLines(storedText(defaults, Key::glossary).value_or(QString()));
}

void saveDictionaryLines(platform::UserDefaults& defaults, const QStringList& lines)
{
    defaults.set(Key::glossary, lines.join(u'\n'));
}

std::vector<Entry> mergeGlossaryEntries(const QStringList& lines)
{
    std::vector<Entry> merged;
    for (const QString& line : lines) {
        const auto entry = Entry::fromLine(line);
        if (!entry)
            continue;
        const auto held = findTerm(merged, entry->term.toLower());
        if (held == merged.end())
            merged.push_back(*entry);
        else
            *held = withAliases(*held, entry->aliases);
    }
    const QCollator collator = fileBrowserCollator();
    std::stable_sort(merged.begin(), merged.end(),
                     [&](const Entry& a, const Entry& b) { return collator.compare(a.term, b.term) < 0; });
    return merged;
}

int addGlossaryEntries(platform::UserDefaults& defaults, const QStringList& lines)
{
    std::vector<Entry> held = storedEntries(defaults);
    int changed = 0;
    for (const Entry& entry : entriesOf(lines.join(u'\n'))) {
        const auto match = findTerm(held, entry.term.toLower());
        if (match == held.end()) {
            held.push_back(entry);
            ++changed;
            continue;
        }
        Entry merged = withAliases(*match, entry.aliases);
        if (merged == *match)
            continue;
        *match = std::move(merged);
        ++changed;
    }
    if (changed > 0)
        storeEntries(defaults, held);
    return changed;
}

void replaceGlossaryEntry(platform::UserDefaults& defaults, const QString& oldText, const QString& newTerm,
                          const QStringList& aliases)
{
    std::vector<Entry> entries = storedEntries(defaults);
    const auto edited = findTerm(entries, entryKey(oldText));
    if (edited == entries.end()) {
        addGlossaryEntries(defaults, {Entry(newTerm, aliases).line()});
        return;
    }
    const auto other = findTerm(entries, newTerm.toLower());
    if (other != entries.end() && other != edited) {
        *other = withAliases(*other, aliases);
        entries.erase(edited);
    } else {
        *edited = Entry(newTerm, aliases);
    }
    storeEntries(defaults, entries);
}

void removeGlossaryEntry(platform::UserDefaults& defaults, const QString& text)
{
    std::vector<Entry> entries = storedEntries(defaults);
    const QString key = entryKey(text);
    std::erase_if(entries, [&](const Entry& entry) { return entry.term.toLower() == key; });
    storeEntries(defaults, entries);
}

QStringList splitGlossaryAliases(const QString& text)
{
    return GlossaryMatcher::heardForms(text);
}

} // namespace AppSettings

QString releaseTitle(const QString& title, const std::optional<QString>& versionLabel, bool isDevBuild)
{
    if (title == u"Unreleased" && versionLabel && isDevBuild)
        return *versionLabel + QStringLiteral(" (unreleased)");
    return title;
}
