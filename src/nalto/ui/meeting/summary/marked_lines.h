#pragma once
// The lines of a pass card's result that the page's find marks (the summary's blocks, the On screen
// facts): each label kept with its line's styles and its number among the card's find blocks, so a
// new query or a new current match rewrites only the labels whose marks changed and lays nothing
// out anew. Main thread.

#include "nalto/search/search_highlight.h"
#include "nalto/summaries/summary_text.h"

#include <QPointer>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

class QLabel;

namespace nalto::ui {

class MarkedLines {
public:
    enum class Format {
        rich,        // always rich text
        plainUnless, // plain text unless the line has a style or a mark to draw (lays out faster)
    };
    explicit MarkedLines(Format format) : m_format(format) {}

    // Forgets the labels (a new result is being drawn) and keeps the query and match to mark with.
    void reset(const QString& query, const std::optional<SearchHighlight::Spot>& spot);
    // Gives `label` the line's text, marked for the query and match `reset` kept; `block` is the line's
    // number among the card's find blocks.
    void add(QLabel* label, StyledText line, std::int64_t block);
    // Marks another query or match in the labels added since `reset`; false when one of them is gone
    // (the card draws its result again).
    bool mark(const QString& query, const std::optional<SearchHighlight::Spot>& spot);

private:
    struct Line {
        QPointer<QLabel> label;
        StyledText text;
        std::int64_t block = 0;
    };
    void draw(const Line& line) const;

    const Format m_format;
    std::vector<Line> m_lines;
    QString m_query;
    std::optional<SearchHighlight::Spot> m_spot;
};

} // namespace nalto::ui
