#pragma once
// The text rules of the per-screen fact step: the candidate facts of a model's "ADDED:" reply, the
// tokens, key words and content words of a text, the "Add …" placeholders of a screen, and the check
// that drops a candidate repeating a fact already noted. Pure functions, safe on any thread.

#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace OnScreenText {

// Facts taken from one reply; a fact needs more than `minimumFactWords` words, and one longer than
// `maxFactCharacters` is cut to one character fewer and "…".
constexpr int maxRepliedFacts = 4;
constexpr int minimumFactWords = 5;
constexpr int maxFactCharacters = 300;

// The 40 lower-case words that never count as names.
const QSet<QString>& commonWords();

// The cleaned items of the reply's "ADDED:" list, at most four, in reply order. Reasoning blocks go
// first (an unclosed one to the end); "- None", short items and a reply without the list give none.
QStringList addedFacts(QStringView reply);
// Whether the whole text is "none", "nothing", "n/a" or "brak", any case, with an optional full stop.
bool isNone(QStringView text);
// Whether the text holds a number character (a digit or any other Unicode number).
bool containsNumber(QStringView text);
// The pieces between white space with punctuation trimmed from both ends; case kept.
QStringList tokens(QStringView text);
// The numbers (tokens holding a number character) and names (capitalised tokens of two or more
// characters after the first token, common words excepted), lower-cased, in order, repeats kept.
QStringList keyWords(QStringView text);
// The lower-cased pieces between characters that are neither letters nor numbers, kept when longer
// than two characters or made of number characters only.
QStringList contentWords(QStringView text);
// The screen's "label: Add label" phrases ("add a task", "add comment"), lower-cased.
QSet<QString> placeholderPhrases(QStringView screen);
// The candidates that repeat neither a noted fact nor a candidate kept before them, in order.
QStringList newFacts(const QStringList& candidates, const QStringList& notedBefore);

} // namespace OnScreenText
