#pragma once
// The commitments of a meeting as the summary model lists them, checked against the transcript it
// was given: only a commitment whose quote stands in a turn, word for word up to a small allowance,
// is kept. After the summary pass, the "## Action items" section of the reply is rebuilt from the
// model's numbered lines and that checked list. Pure functions over texts; nothing here fails, and
// a line that cannot be read is left out.

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <vector>

namespace Commitments {

// One checked commitment.
struct Item {
    QString owner; // "@ME", "@S<n>", or "@?" when the reply named no speaker token
    QString task;  // what they will do, as the model wrote it
    QString time;  // the time of the transcript turn that holds the quote ("12:05", no brackets)
    QString quote; // as the model wrote it, spaces and quote marks trimmed from its ends
    bool operator==(const Item&) const = default;
};

// One transcript line read for the check: its time and the normalised words of its text.
struct Turn {
    QString time;
    QStringList words;
};

// The turn that holds a quote, with the quote's word distance from it.
struct FoundTurn {
    std::size_t index = 0; // into the turns
    int distance = 0;
    bool operator==(const FoundTurn&) const = default;
};

// A piece of an action text and the owner token written in front of it (empty for the first piece).
struct OwnedPiece {
    QString owner;
    QString text;
    bool operator==(const OwnedPiece&) const = default;
};

// The checked commitments of a first reply, in the order of its lines. `transcript` is the transcript
// text exactly as the first prompt held it.
std::vector<Item> check(QStringView reply, QStringView transcript);

// The reply with its "## Action items" section rebuilt: task lines cite the numbers of `checked`
// (counted from 1) and take their owners from it, lines without numbers survive only when they match
// a checked item, and checked items the reply neither used nor called no task are added back. A
// reply without that exact heading comes back unchanged.
QString rewriteActionItems(const QString& reply, const std::vector<Item>& checked);

// ---- the steps, for the tests and the benchmark ----

// Lower-cased, diacritics folded as the dictionary folds its letters, cut into the runs of letters
// and numbers: "I'll SEND the Café-list" gives i, ll, send, the, cafe, list.
QStringList words(QStringView text);

// "mm:ss" (any number of minute digits) in seconds; anything that is not exactly two whole numbers
// between colons gives 0.
double seconds(QStringView time);

// The fewest word insertions, deletions and substitutions that turn `quote` into some contiguous run
// of `turn`; an empty turn gives the number of quote words.
int wordDistance(const QStringList& quote, const QStringList& turn);

// The transcript's turn lines ("[mm:ss] token: text"), in order; other lines are passed over.
std::vector<Turn> turns(QStringView transcript);

// The turn that holds a quote of at least four words best, within an allowance of three words in ten;
// the reply's time only decides between turns that hold it equally well (the nearest, else the first).
std::optional<FoundTurn> bestTurn(QStringView quote, const std::optional<QString>& time, const std::vector<Turn>& turns);

// An action text cut where another owner token and a colon begin a second task ("…, and @S3: …").
std::vector<OwnedPiece> splitByOwners(QStringView text);

// Whether the text holds at least two thirds of the words of the item's task, or else of its quote.
bool sharesWords(QStringView text, const Item& item);

// Whether `run` stands as a contiguous run in `words`; an empty run never does.
bool containsRun(const QStringList& words, const QStringList& run);

} // namespace Commitments
