#pragma once
// Reading model text and stored summaries: whether a reply is a summary, the cleaned title, a
// summary's sections (paragraphs and bullets under "## " headings) and the inline rendering of one
// line, as the summary and on-screen cards show it, and speaker tokens turned into names and back.
// The search index, the meeting search and the find in a meeting read the same characters, so what
// is found is what is shown.

#include "base/result.h"
#include "nalto/summaries/commitments.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>
#include <optional>
#include <vector>

// Styled text without a toolkit: the characters shown plus the inline styles over them. Links lose
// their link and keep their text, so nothing in a summary is clickable.
struct StyledText {
    enum Style : unsigned { Emphasis = 1, Strong = 2, Code = 4 };
    struct Run {
        qsizetype start = 0; // UTF-16 offsets into text, half-open
        qsizetype end = 0;
        unsigned styles = 0;
        bool operator==(const Run&) const = default;
    };
    QString text;
    std::vector<Run> runs; // only the styled stretches, in order

    bool operator==(const StyledText&) const = default;
};

namespace SummaryText {

// A second reply that is not a summary.
enum class OutputError { unexpectedFormat };

// The sentence stored in the meeting's summary error.
QString message(OutputError error);

// The text without its "<think>…</think>" blocks (each up to the first closing tag after it).
QString withoutThinking(QStringView text);

// The summary a second reply holds: thinking removed, the text from the first "## Overview" on,
// trimmed, with its action items rebuilt from the checked commitments. A reply without that exact
// heading is not a summary.
brisko::Result<QString, OutputError> summary(QStringView reply, const std::vector<Commitments::Item>& checked);

// The title a title reply holds: its first line without thinking, heading marks, "**", a "Title:"
// label, quotes and final full stops, with its first character in upper case. None when nothing is
// left, or when it is longer than 80 characters, has more than 10 words or holds "@".
std::optional<QString> title(QStringView reply);

struct Section {
    QString title; // empty for text before the first heading
    QStringList paragraphs;
    QStringList bullets;
    bool operator==(const Section&) const = default;
};

// The sections of a summary in text order; an empty text gives none. Bullets that only say there is
// nothing ("None", "N/A", "brak", "nie ma", also after a short lead-in and a colon) are dropped.
std::vector<Section> sections(QStringView markdown);

// One line of a summary or on-screen text read as inline Markdown only (emphasis, strong, code
// spans, links, backslash escapes); white space is kept and block syntax ("# ", "- ") stays text.
StyledText attributed(QStringView line);

// Speaker tokens in model text: "@ME" (the user), "@S1", "@S2", … (the other participants) and "@?"
// (a speaker the model could not tell). A token counts only when no letter, digit or "_" follows
// it, so a handle such as "@MEETING" or "@S1deck" is left alone. Every reader and writer of tokens
// (the store's views, search documents, summaries) uses this one rule.
struct TokenMatch {
    qsizetype position = 0; // in UTF-16 units of the text
    qsizetype length = 0;
    QString token;          // "@ME", "@S12", "@?"
};

// Every speaker token in the text, left to right, without overlaps.
std::vector<TokenMatch> speakerTokens(const QString& text);
// The text with each speaker token replaced by what `replacement` gives for it.
QString replacingSpeakerTokens(const QString& text, const std::function<QString(const QString& token)>& replacement);

// The replacement for one token: "@ME" gives `me`; a token the map holds with at least one label
// gives its labels, each by its name in `speakerNames` when it has one, duplicates dropped (the
// first kept), joined with " / " (that joined text is added to `joined`); anything else gives
// `unknownSpeaker`.
QString nameForToken(const QString& token, const QString& me, const QMap<QString, QStringList>& tokens,
                     const QMap<QString, QString>& speakerNames, const QString& unknownSpeaker, QSet<QString>& joined);

// Replaces, again and again until nothing changes, the name, then "," / ", and" / " and" / " &" or
// the word for "and" of another language a summary is written in (" und", " y", " e", " et", " og",
// " i", " oraz"), a space and the name again, standing as whole words, by the name once ("Ana, Ana"
// -> "Ana", "Ana und Ana" -> "Ana").
// Case-sensitive; a whole word has no letter or number right before or after it. A name holding a
// broken character (an unpaired surrogate) leaves the text unchanged.
QString collapsingRepeatedName(const QString& name, const QString& text);

// The text with each speaker token that stands for someone replaced by the name or names it stands
// for ("@ME" by `userName`, a mapped token by its labels' names) and repeated names collapsed; a
// token the map does not hold becomes `unknownSpeaker`, or stays as written without one (so an edited
// text is stored with names and keeps what it cannot name).
QString naming(const QString& text, const QMap<QString, QStringList>& tokens, const QMap<QString, QString>& speakerNames,
               const QString& userName, const std::optional<QString>& unknownSpeaker = std::nullopt);

// The other way: in a text that names speakers, each token's name (as naming() shows it) becomes the
// token again, and "Me" and the user's name become "@ME" (over a participant of the same name).
// Longer names go first, and a name inside a word or right after "@" stays; other names stay too.
QString tokenizing(const QString& text, const QMap<QString, QStringList>& tokens,
                   const QMap<QString, QString>& speakerNames, const QString& userName);

} // namespace SummaryText
