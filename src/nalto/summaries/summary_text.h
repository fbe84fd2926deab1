#pragma once
// Reading a stored summary: its sections (paragraphs and bullets under "## " headings) and the inline
// rendering of one line, as the summary and on-screen cards show it. The search index, the meeting
// search and the find in a meeting read the same characters, so what is found is what is shown.

#include <QString>
#include <QStringList>
#include <QStringView>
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

} // namespace SummaryText
} // namespace nalto::summaries
