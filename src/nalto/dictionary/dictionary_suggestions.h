#pragma once
// The dictionary's two helpers for changes made from outside the Dictionary page: checking and
// applying the terms AI apps send through the dictionary tools, and the lines to offer after the
// user corrects a turn. Pure functions, safe on any thread.

#include "base/result.h"
#include "nalto/dictionary/glossary_matcher.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <vector>

namespace DictionarySuggestions {

using Entry = GlossaryMatcher::Entry;

// Why a tool's request was refused: one whole sentence for the AI app; nothing was changed.
struct RequestError {
    QString message;
};

// One change between two word lists: the old words replaced and the new words put in their place.
struct Hunk {
    QStringList removed;
    QStringList inserted;
    friend bool operator==(const Hunk&, const Hunk&) = default;
};

struct AddReport {
    QStringList added;         // lines of entries new to the dictionary
    QStringList extended;      // lines of entries that gained heard forms, as they now are
    QStringList alreadyListed; // lines of entries nothing was added to
    int total = 0;             // the number of lines afterwards
    QJsonObject toJson() const;
    friend bool operator==(const AddReport&, const AddReport&) = default;
};

struct RemoveReport {
    QStringList removed;   // for each removal, the line of what was removed
    QStringList notListed; // the requested lines that matched nothing
    int total = 0;
    QJsonObject toJson() const;
    friend bool operator==(const RemoveReport&, const RemoveReport&) = default;
};

template <typename Report>
struct Change {
    Report report;
    QStringList lines; // the dictionary lines afterwards
};

// The entries a tool's `terms` argument asks for, checked item by item; the first failure ends it.
brisko::Result<std::vector<Entry>, RequestError> requestedEntries(const QJsonObject& arguments);
brisko::Result<Change<AddReport>, RequestError> addTerms(const QJsonObject& arguments, const QStringList& lines);
brisko::Result<Change<RemoveReport>, RequestError> removeTerms(const QJsonObject& arguments,
                                                                 const QStringList& lines);

// The entries of the lines that parse, in order.
std::vector<Entry> entries(const QStringList& lines);
// The words of a text: split at white space, trimmed of punctuation at both ends, empty ones dropped.
QStringList words(QStringView text);
// The heard form `words` make for `term`: one to four words, not only common words, with folded
// letters that differ from the term's and a similarity to them of at least 0.3. None otherwise.
std::optional<QString> heardForm(const QStringList& words, QStringView term);
// The changes from `before` to `after`, comparing words ignoring case, in text order.
std::vector<Hunk> diff(const QStringList& before, const QStringList& after);
// Whether a word looks like a name or a term: "Kubectl", "NASA", "AWS2", "e-mail"; not "API", "the".
bool isTermLike(QStringView word);
// The dictionary lines to offer after a turn's text was corrected from `before` to `after`.
QStringList suggestions(QStringView before, QStringView after, const QStringList& dictionary);
// The index and repaired text of each text that the one dictionary line would change.
std::map<int, QString> repairedLines(const QStringList& texts, const QString& line);

} // namespace DictionarySuggestions
