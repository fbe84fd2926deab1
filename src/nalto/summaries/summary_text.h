#pragma once
// Reading a stored summary: its sections (paragraphs and bullets under "## " headings) and the inline
// rendering of one line, as the summary and on-screen cards show it. The search index, the meeting
// search and the find in a meeting read the same characters, so what is found is what is shown.

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>
#include <vector>

namespace nalto::summaries {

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

// Replaces, again and again until nothing changes, the name, then "," / " and" / " i" / " oraz",
// a space and the name again, standing as whole words, by the name once ("Ana, Ana" -> "Ana").
// Case-sensitive. A name for which no pattern can be made leaves the text unchanged.
QString collapsingRepeatedName(const QString& name, const QString& text);

// The text with each speaker token that stands for someone replaced by the name or names it stands
// for ("@ME" by `userName`, a mapped token by its labels' names) and repeated names collapsed; a
// token the map does not hold stays as written. Used when an edited text is stored with names.
QString naming(const QString& text, const QMap<QString, QStringList>& tokens, const QMap<QString, QString>& speakerNames,
               const QString& userName);

} // namespace SummaryText
} // namespace nalto::summaries
