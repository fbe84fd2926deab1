#include "nalto/ui/meeting/summary/summary_card_text.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace nalto::ui::SummaryCardText {

std::optional<QString> actionUnavailable(bool summariesEnabled, SessionState state)
{
    if (!summariesEnabled)
        return QStringLiteral("Summaries are turned off in Settings \u2192 Summaries.");
    switch (state) {
    case SessionState::recording:
    case SessionState::processing:
        return QStringLiteral("Available once the transcript is ready.");
    case SessionState::failed:
        return QStringLiteral("This meeting has no transcript to work from.");
    case SessionState::done:
        break;
    }
    return std::nullopt;
}

QString waitingReason(bool recording, bool modelInUse, const SummaryModel::State& state)
{
    using Kind = SummaryModel::State::Kind;
    const QString waiting = recording ? QStringLiteral("Waiting until the current recording ends…")
                                      : QStringLiteral("Waiting for other meetings…");
    if (modelInUse)
        return waiting;
    switch (state.kind) {
    case Kind::downloading: {
        const double percent = std::trunc(std::clamp(state.fraction, 0.0, 1.0) * 100);
        return QStringLiteral("Waiting for the summary model to download (%1 %)…").arg(qint64(percent));
    }
    case Kind::ready:
        return waiting;
    case Kind::absent:
    case Kind::failed:
        break;
    }
    return QStringLiteral("Waiting for the summary model; see Settings → Summaries.");
}

QColor matchColor()
{
    return QColor(0xFF, 0xF1, 0x76);
}

QColor currentMatchColor()
{
    return QColor(0xFF, 0x9F, 0x0A);
}

QString html(const StyledText& line, const std::vector<SearchHighlight::Highlight>& highlights)
{
    using Highlight = SearchHighlight::Highlight;
    std::set<qsizetype> cuts{0, line.text.size()};
    for (const auto& run : line.runs) {
        cuts.insert(run.start);
        cuts.insert(run.end);
    }
    for (const auto& h : highlights) {
        cuts.insert(h.range.start);
        cuts.insert(h.range.end);
    }
    QString out;
    for (auto it = cuts.begin(); it != cuts.end() && std::next(it) != cuts.end(); ++it) {
        const qsizetype start = *it;
        const qsizetype end = *std::next(it);
        if (start < 0 || end > line.text.size() || start >= end)
            continue;
        unsigned styles = 0;
        for (const auto& run : line.runs)
            if (run.start <= start && end <= run.end)
                styles |= run.styles;
        const Highlight* mark = nullptr;
        for (const auto& h : highlights)
            if (h.range.start <= start && end <= h.range.end)
                mark = &h;
        QString piece = line.text.mid(start, end - start).toHtmlEscaped();
        if (styles & StyledText::Code)
            piece = QStringLiteral("<code>") + piece + QStringLiteral("</code>");
        if (styles & StyledText::Emphasis)
            piece = QStringLiteral("<i>") + piece + QStringLiteral("</i>");
        if (styles & StyledText::Strong)
            piece = QStringLiteral("<b>") + piece + QStringLiteral("</b>");
        if (mark) {
            const QColor fill = mark->style == Highlight::Style::current ? currentMatchColor() : matchColor();
            piece = QStringLiteral("<span style=\"background-color:%1; color:#000000\">%2</span>")
                        .arg(fill.name(), piece);
        }
        out += piece;
    }
    return QStringLiteral("<span style=\"white-space:pre-wrap\">") + out + QStringLiteral("</span>");
}

} // namespace nalto::ui::SummaryCardText
