#include "nalto/ui/meeting/summary/marked_lines.h"

#include "nalto/ui/meeting/summary/summary_card_text.h"

#include <QLabel>

#include <algorithm>
#include <utility>

namespace nalto::ui {

void MarkedLines::reset(const QString& query, const std::optional<SearchHighlight::Spot>& spot)
{
    m_lines.clear();
    m_query = query;
    m_spot = spot;
}

void MarkedLines::add(QLabel* label, StyledText line, std::int64_t block)
{
    m_lines.push_back({label, std::move(line), block});
    draw(m_lines.back());
}

bool MarkedLines::mark(const QString& query, const std::optional<SearchHighlight::Spot>& spot)
{
    if (std::ranges::any_of(m_lines, [](const Line& line) { return line.label.isNull(); }))
        return false;
    const bool sameQuery = query == m_query;
    const std::optional<SearchHighlight::Spot> before = m_spot;
    m_query = query;
    m_spot = spot;
    for (const Line& line : m_lines) {
        // With the same query only the blocks the current match left or reached change.
        const auto holds = [&line](const std::optional<SearchHighlight::Spot>& s) { return s && s->block == line.block; };
        if (sameQuery && !holds(before) && !holds(spot))
            continue;
        draw(line);
    }
    return true;
}

void MarkedLines::draw(const Line& line) const
{
    const std::optional<std::int64_t> current =
        m_spot && m_spot->block == line.block ? std::optional<std::int64_t>(m_spot->occurrence) : std::nullopt;
    const auto highlights = SearchHighlight::highlighted(line.text.text, m_query, current);
    const bool plain = m_format == Format::plainUnless && line.text.runs.empty() && highlights.empty();
    const Qt::TextFormat format = plain ? Qt::PlainText : Qt::RichText;
    const QString text = plain ? line.text.text : SummaryCardText::html(line.text, highlights);
    // An unchanged label is left alone: a new text lays the label out again.
    if (line.label->textFormat() == format && line.label->text() == text)
        return;
    line.label->setTextFormat(format);
    line.label->setText(text);
}

} // namespace nalto::ui
