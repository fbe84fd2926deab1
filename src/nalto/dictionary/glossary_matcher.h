#pragma once
// The user's dictionary at work on transcript text. An entry is one term with the other forms it is
// heard as; a repair is one place where a dictionary term replaced what the recogniser heard; turns
// keep their repairs as a JSON array of such objects.
//
// Every function here is pure and safe on any thread: the transcription pipeline, the live preview,
// the AI-app dictionary tools and the transcript view all call them. Offsets and lengths count
// user-perceived characters (grapheme clusters); texts compared as written are equal when they are
// canonically equivalent.

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>
#include <utility>
#include <vector>

namespace GlossaryMatcher {

// One dictionary entry. Its line form is the term alone, or the term, " = " and the heard forms
// joined with " | " ("Anna = Ana | Anne").
struct Entry {
    QString term;
    QStringList aliases; // the other forms the term is heard as

    // Keeps, in order, each alias that is not empty and whose lowercased form differs from the
    // lowercased term and from every alias kept before it. The term is taken as given.
    Entry(QString term, const QStringList& aliases);

    // A line cut at every "=": the first piece trimmed of spaces and tabs is the term, the second,
    // cut at every "|", gives the aliases, each trimmed. None for an empty term or more than one "=".
    static std::optional<Entry> fromLine(QStringView line);
    // The entry the dictionary page's two fields make: every "=", "|", "," and ";" taken out of the
    // term, which is then trimmed of spaces and tabs (none when nothing is left); the heard text
    // split with heardForms().
    static std::optional<Entry> fromFields(QStringView termText, QStringView heardText);
    // What the page writes for its two fields. With the heard field empty, a whole line typed into
    // the term field ("Worcester = Wooster | Wuster") is read as its term and its heard part, that
    // part split as the heard field is ("A = b, c": A heard as b and c); anything else is
    // fromFields(). Heard forms are cut at ";" as well, so the stored text never holds a term nobody
    // typed.
    static std::optional<Entry> fromEditor(QStringView termText, QStringView heardText);
    QString line() const;

    friend bool operator==(const Entry&, const Entry&) = default;
};

// The number of user-perceived characters (grapheme clusters) of a text.
qsizetype characterCount(QStringView text);

// U+000A to U+000D, U+0085, U+2028 and U+2029.
bool isLineBreak(QChar c);

// `text` cut at every line break and every character of `separators`, each piece trimmed of spaces
// and tabs; empty pieces are dropped.
QStringList pieces(QStringView text, QStringView separators);

// Heard forms as the user types them: the text cut at commas, "|", "=" and line breaks.
QStringList heardForms(QStringView text);

// The lines of a dictionary page whose term or heard forms hold `search`, compared with `fold` (the
// app's search folding: case and diacritics). A line that does not parse counts as a bare term.
// Blank searches keep every line; a search that folds to nothing keeps none.
QStringList linesMatching(const QStringList& lines, QStringView search, QString (*fold)(QStringView));

// The dictionary lines in force for a repair, and where each comes from. The first `fromUser` lines
// are the user's own; the lines after them are the names of the meeting's people, which only ever
// replace words that begin with a capital letter: the names are chosen by invitees and may be
// ordinary words ("Will", "Mark", "The Team"). A plain list of lines is all the user's.
struct Lines {
    QStringList lines;
    qsizetype fromUser = 0;

    Lines() = default;
    Lines(QStringList userLines) : lines(std::move(userLines)), fromUser(lines.size()) {}
    Lines(QStringList all, qsizetype userCount) : lines(std::move(all)), fromUser(userCount) {}

    friend bool operator==(const Lines&, const Lines&) = default;
};

struct Repair {
    QString term;       // the dictionary term written into the text
    QString heard;      // what the recogniser had written
    int occurrence = 0; // which occurrence of `term` in the text, from 0

    friend bool operator==(const Repair&, const Repair&) = default;

    QJsonObject toJson() const
    {
        return QJsonObject{{QStringLiteral("term"), term},
                           {QStringLiteral("heard"), heard},
                           {QStringLiteral("occurrence"), occurrence}};
    }
    // Exactly the three keys with their types; anything else is not a repair.
    static std::optional<Repair> fromJson(const QJsonObject& object)
    {
        const auto term = object.value(QStringLiteral("term"));
        const auto heard = object.value(QStringLiteral("heard"));
        const auto occurrence = object.value(QStringLiteral("occurrence"));
        if (!term.isString() || !heard.isString() || !occurrence.isDouble())
            return std::nullopt;
        const double n = occurrence.toDouble();
        if (n != static_cast<double>(static_cast<int>(n)))
            return std::nullopt;
        return Repair{term.toString(), heard.toString(), static_cast<int>(n)};
    }

    // The stored form of a list: a compact JSON array of objects whose keys stand in the order
    // "term", "heard", "occurrence"; none for an empty list.
    static std::optional<QByteArray> encode(const std::vector<Repair>& repairs);
    // Any key order is read. Data that is not an array of repairs reads as an empty list, with `ok`
    // false.
    static std::vector<Repair> decode(const QByteArray& data, bool* ok = nullptr);
};

// A whole-word occurrence: [start, end) in user-perceived characters.
struct Span {
    int start = 0;
    int end = 0;
    friend bool operator==(const Span&, const Span&) = default;
};
// Every place where `needle` stands as a whole word (no letter or number right before or after),
// compared character by character as written (canonically equivalent forms are equal), never
// overlapping.
std::vector<Span> occurrences(QStringView needle, QStringView text);

// Carries a turn's repairs across an edit of its text: a repair keeps its place when it lies
// wholly before the edited stretch, or wholly after it (shifted), and gets the occurrence number
// its place has in the new text; repairs the edit touches are dropped.
std::vector<Repair> rebase(const std::vector<Repair>& repairs, QStringView from, QStringView to);

// A marked stretch of a repaired text: the characters the term stands on and what was heard there.
struct Mark {
    Span range;
    QString heard;
    friend bool operator==(const Mark&, const Mark&) = default;
};
// The marks of a text's repairs: one per distinct range (the first repair's heard text), ordered by
// start; repairs whose occurrence no longer stands in the text give none.
std::vector<Mark> marks(const std::vector<Repair>& repairs, QStringView text);
// What the marks of `text` tell a reader: per mark, in order, "Dictionary changed “<heard>” to " and
// the characters the mark stands on, the sentences joined by "\n"; empty without marks. A range
// reaching past the text takes what is there.
QString hint(QStringView text, const std::vector<Mark>& marks);

// --- The sound-alike matcher ---

// The 82 lowercase English words a sound-alike match never spans.
bool isCommonWord(QStringView lowercased);

// Lowercased (root locale), diacritics folded, only letters and numbers kept: "Zoë-Ann" → "zoeann".
QString letters(QStringView text);
// The sound key of folded letters: "philips" → "flps", "katie" and "kady" → "kt".
QString soundKey(QStringView letters);
// 1 − Levenshtein distance ÷ the longer length, over characters as written; 0 when either is empty.
double similarity(QStringView a, QStringView b);
// Single capital letters written as their spoken names: "J K Rowling" → "jay kay Rowling".
QString spelledOut(QStringView text);

struct Repaired {
    QString text;
    std::vector<Repair> repairs;
    friend bool operator==(const Repaired&, const Repaired&) = default;
};

// Repairs misheard names and terms in `text` with the dictionary lines in force.
Repaired repair(QStringView text, const Lines& lines);

// Repairs many texts with the same lines, preparing the lines once; the results are those of
// repair() on each text alone.
std::vector<Repaired> repair(const std::vector<QString>& texts, const Lines& lines);

// Every turn (anything with `text` and `repairs`) with its text repaired and its repairs replaced;
// a turn without repairs gets an empty list. Other fields stay as they are.
template <typename Segment>
std::vector<Segment> repair(std::vector<Segment> segments, const Lines& lines)
{
    std::vector<QString> texts;
    texts.reserve(segments.size());
    for (const Segment& segment : segments)
        texts.push_back(segment.text);
    std::vector<Repaired> repaired = repair(texts, lines);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        segments[i].text = std::move(repaired[i].text);
        segments[i].repairs = std::move(repaired[i].repairs);
    }
    return segments;
}

} // namespace GlossaryMatcher
