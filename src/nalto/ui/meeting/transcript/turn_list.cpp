#include "nalto/ui/meeting/transcript/turn_list.h"

#include "nalto/ui/state/dashboard_state.h"
#include "nalto/ui/kit/symbol_icons.h"
#include "nalto/ui/kit/view_style.h"
#include "nalto/ui/dictionary/dictionary_marks.h"
#include "nalto/model/time_format.h"
#include "nalto/search/search_highlight.h"
#include "nalto/store/meeting_attachment.h"
#include "nalto/store/transcript_segment.h"
#include "nalto/ui/meeting/transcript/turn_list_accessible.h"
#include "nalto/ui/meeting/transcript/transcript_view.h"
#include "nalto/ui/meeting/transcript/turn_parts.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <QToolTip>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace nalto::ui {

using ui::Ink;
using SearchHighlight::characterBoundaries;

namespace {

// How long one idle slice may lay rows out.
constexpr qint64 sliceBudgetMs = 4;
// Turn rows' padding above and below; event rows'.
constexpr int turnPadding = 2;
constexpr int eventPadding = 6;
constexpr int headerTopGap = 12;
constexpr int symbolGap = 4;
// The gap between a turn's text and the parts under it.
constexpr int bodyGap = 3;

// The boundary of `bounds` nearest to `position`.
int nearestBoundary(const std::vector<qsizetype>& bounds, int position)
{
    const auto after = std::lower_bound(bounds.begin(), bounds.end(), qsizetype(position));
    if (after == bounds.end())
        return int(bounds.back());
    if (*after == position || after == bounds.begin())
        return int(*after);
    const auto before = after - 1;
    return int(position - *before <= *after - position ? *before : *after);
}

// The word around `position` by ICU's word rules; the grapheme there when ICU has no word.
std::pair<int, int> wordAround(const QString& text, int position)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> words(icu::BreakIterator::createWordInstance(icu::Locale::getDefault(), status));
    if (U_FAILURE(status) || text.isEmpty())
        return {position, position};
    const icu::UnicodeString unicode(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    words->setText(unicode);
    const int at = std::clamp(position, 0, int(text.size()) - 1);
    int32_t end = words->following(at);
    int32_t start = words->preceding(end);
    if (start == icu::BreakIterator::DONE)
        start = 0;
    if (end == icu::BreakIterator::DONE)
        end = int32_t(text.size());
    return {int(start), int(end)};
}

} // namespace

struct TurnList::Fonts {
    QFont body;
    QFont digits;
    QFont header;
    QFont callout;
    double digitsAscent = 0;
    double digitsHeight = 0;
    double headerHeight = 0;
    double headerAscent = 0;
    double calloutHeight = 0;
    double calloutAscent = 0;
    double bodyLine = 0;
    double bodyAscent = 0;
    double averageChar = 0;

    explicit Fonts(const QFont& base)
        : body(base), digits(ui::digitsFont(base)), header(ui::smallerFont(base, 1)),
          callout(ui::smallerFont(base, 1))
    {
        header.setWeight(QFont::DemiBold);
        const QFontMetricsF d(digits), h(header), c(callout), b(body);
        digitsAscent = d.ascent();
        digitsHeight = d.height();
        headerHeight = h.height();
        headerAscent = h.ascent();
        calloutHeight = c.height();
        calloutAscent = c.ascent();
        bodyLine = b.height();
        bodyAscent = b.ascent();
        averageChar = b.averageCharWidth();
    }
};

struct TurnList::TurnText {
    ui::MarkedLine line;
    QTextLayout layout;
    double width = -1;
    double height = 0;
};

TurnList::TurnList(TranscriptView& view, TranscriptRowsModel& model, QWidget* parent)
    : QWidget(parent), m_view(view), m_model(model), m_fonts(std::make_unique<Fonts>(font()))
{
    setObjectName(QStringLiteral("transcriptRows"));
    setAccessibleName(QStringLiteral("Transcript"));
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
    m_idle.setSingleShot(true);
    m_idle.setInterval(0);
    connect(&m_idle, &QTimer::timeout, this, &TurnList::idleSlice);
    ui::DictionaryHover::Hooks hooks;
    hooks.line = [this]() -> const ui::MarkedLine& {
        static const ui::MarkedLine none;
        if (m_hoverRow < 0 || m_hoverRow >= m_model.rowCount() || !std::holds_alternative<TurnRow>(m_model.row(m_hoverRow)))
            return none;
        return turnText(m_hoverRow).line;
    };
    hooks.markAt = [this](QPointF point) -> std::optional<int> {
        if (m_hoverRow < 0 || m_hoverRow >= m_model.rowCount() || !std::holds_alternative<TurnRow>(m_model.row(m_hoverRow)))
            return std::nullopt;
        TurnText& text = turnText(m_hoverRow);
        return ui::markAt(text.layout, text.line, point - textOrigin(m_hoverRow));
    };
    hooks.anchor = [this](GlossaryMatcher::Span range) -> QPointF {
        if (m_hoverRow < 0 || m_hoverRow >= m_model.rowCount() || !std::holds_alternative<TurnRow>(m_model.row(m_hoverRow)))
            return {};
        TurnText& text = turnText(m_hoverRow);
        return ui::markAnchor(text.layout, text.line, range) + textOrigin(m_hoverRow);
    };
    m_hover = new ui::DictionaryHover(this, std::move(hooks), this);
}

TurnList::~TurnList()
{
    // The parts go before the members their signals reach.
    delete m_editor;
    m_editor = nullptr;
    for (auto& [turn, footer] : m_footers)
        delete footer;
    m_footers.clear();
}

double TurnList::textWidth() const
{
    const Layout* layout = m_model.layout();
    const double gutter = layout ? layout->gutter : 0;
    return std::max(1.0, double(width() - 2 * inset) - gutter - 2 * columnGap - pencilWidth + 6);
}

int TurnList::textLeft() const
{
    const Layout* layout = m_model.layout();
    return inset + int(std::lround(layout ? layout->gutter : 0)) + columnGap;
}

void TurnList::reset()
{
    // Every save of the store brings a new layout. Were the rows above the view to fall back to their
    // estimated heights, everything in view would shift by what the estimates are off.
    const auto anchor = screenAnchor();
    for (auto it = m_texts.begin(); it != m_texts.end();) {
        const int row = m_model.rowOf(RowID::turnOf(it->first));
        const auto* turn = row >= 0 ? std::get_if<TurnRow>(&m_model.row(row)) : nullptr;
        const ui::MarkedLine& line = it->second->line;
        const Layout* layout = m_model.layout();
        const bool same = turn && line.text == turn->segment->text() && line.displayed == displayedText(*turn->segment) &&
                          line.italic == isUnclear(*turn->segment) && layout && line.marks == layout->marksOf(turn->id);
        it = same ? std::next(it) : m_texts.erase(it);
    }
    // Rows whose text stays are measured below with the footers wanted now.
    (void)refreshWantedFooters();
    m_hoverRow = -1;
    m_pencilPressed.reset();
    m_hover->leave();
    if (m_hoveredTurn && m_model.rowOf(RowID::turnOf(*m_hoveredTurn)) < 0)
        setHoveredTurn(std::nullopt); // its row is gone
    if (m_textSelection) {
        // A selection covers characters of the text it was made in: once that text changed, it would
        // cover other words.
        const int row = m_model.rowOf(RowID::turnOf(m_textSelection->turn));
        const auto* turn = row >= 0 ? std::get_if<TurnRow>(&m_model.row(row)) : nullptr;
        if (!turn || displayedText(*turn->segment) != m_selectedLine)
            m_textSelection.reset();
    }
    const int count = m_model.rowCount();
    m_heights.assign(std::size_t(count), 0);
    m_exact.assign(std::size_t(count), 0);
    m_ids.resize(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        m_ids[std::size_t(i)] = rowId(m_model.row(i));
        const auto* turn = std::get_if<TurnRow>(&m_model.row(i));
        const bool laidOut = turn && m_texts.contains(turn->id);
        m_heights[std::size_t(i)] = laidOut ? exactHeight(i) : estimatedHeight(i);
        m_exact[std::size_t(i)] = laidOut ? 1 : 0;
    }
    m_settledUpTo = 0;
    recomputeTops();
    const int anchorRow = anchor ? m_model.rowOf(anchor->first) : -1;
    double anchorTop = anchor ? anchor->second : 0;
    const auto hold = [&] {
        if (anchorRow < 0)
            return;
        applyHeight();
        keepInPlace(anchorRow, anchorTop);
        anchorTop = m_tops[std::size_t(anchorRow)];
    };
    hold();
    const auto [first, last] = visibleRows();
    layOutRange(first, last);
    recomputeTops();
    applyHeight();
    syncParts();
    hold();
    update();
    m_idle.start();
}

std::optional<std::pair<RowID, double>> TurnList::screenAnchor() const
{
    if (m_ids.empty() || m_ids.size() != m_heights.size() || visibleRegion().isEmpty())
        return std::nullopt;
    const auto [first, last] = visibleRows();
    if (first > last)
        return std::nullopt;
    std::optional<TurnId> working = m_view.editing();
    if (!working && m_view.wordFix())
        working = m_view.wordFix()->segment;
    if (!working && m_view.suggestions())
        working = m_view.suggestions()->turn;
    if (!working && m_view.pendingFix())
        working = m_view.pendingFix()->turn;
    if (!working)
        working = m_view.selected();
    if (!working && m_textSelection)
        working = m_textSelection->turn;
    if (working) {
        const RowID id = RowID::turnOf(*working);
        for (int row = first; row <= last; ++row)
            if (m_ids[std::size_t(row)] == id)
                return std::pair{id, m_tops[std::size_t(row)]};
    }
    return std::pair{m_ids[std::size_t(first)], m_tops[std::size_t(first)]};
}

void TurnList::takeKeyboardFrom(QWidget* part)
{
    QWidget* focused = QApplication::focusWidget();
    if (!focused || (focused != part && !part->isAncestorOf(focused)))
        return;
    if (focusPolicy() != Qt::NoFocus)
        setFocus(Qt::OtherFocusReason);
    else
        focused->clearFocus();
}

void TurnList::restyle()
{
    m_fonts = std::make_unique<Fonts>(font());
    m_texts.clear(); // laid out in the old fonts and colours
    reset();
}

TurnList::TurnText& TurnList::turnText(int row)
{
    const auto& turn = std::get<TurnRow>(m_model.row(row));
    auto& slot = m_texts[turn.id];
    if (!slot) {
        slot = std::make_unique<TurnText>();
        const TranscriptSegment& segment = *turn.segment;
        slot->line.text = segment.text();
        slot->line.displayed = displayedText(segment);
        slot->line.italic = isUnclear(segment);
        if (const Layout* layout = m_model.layout())
            slot->line.marks = layout->marksOf(turn.id);
    }
    const double width = textWidth();
    if (slot->width != width) {
        slot->layout.setFormats(ui::lineFormats(slot->line, palette()));
        slot->height = ui::layOutLine(slot->layout, slot->line, m_fonts->body, width);
        slot->width = width;
    }
    return *slot;
}

double TurnList::estimatedHeight(int row) const
{
    const Fonts& f = *m_fonts;
    const Row& r = m_model.row(row);
    if (const auto* header = std::get_if<HeaderRow>(&r))
        return (header->first ? 0 : headerTopGap) + f.headerHeight;
    if (const auto* turn = std::get_if<TurnRow>(&r)) {
        const double perLine = std::max(1.0, textWidth() / std::max(1.0, f.averageChar));
        const double characters = double(turn->segment->text().size()) * 1.08;
        const double lines = std::max(1.0, std::ceil(characters / perLine));
        return 2 * turnPadding + std::max(lines * f.bodyLine, f.digitsHeight);
    }
    return 2 * eventPadding + std::max(f.calloutHeight, f.digitsHeight);
}

double TurnList::contentHeight(int row)
{
    const auto& turn = std::get<TurnRow>(m_model.row(row));
    if (m_editor && m_editorTurn == turn.id)
        return m_editor->heightAt(int(textWidth()));
    return turnText(row).height;
}

double TurnList::footerHeight(int row)
{
    // Measured as the row takes its exact height: the footer is made then.
    TurnFooter* footer = madeFooter(std::get<TurnRow>(m_model.row(row)).id);
    return footer ? bodyGap + footer->heightAt(int(textWidth())) : 0;
}

double TurnList::exactHeight(int row)
{
    const Row& r = m_model.row(row);
    if (std::holds_alternative<TurnRow>(r))
        return 2 * turnPadding + std::max(contentHeight(row), m_fonts->digitsHeight) + footerHeight(row);
    return estimatedHeight(row); // headers and event rows take one line
}

void TurnList::layOutRange(int first, int last)
{
    for (int i = std::max(0, first); i <= last && i < int(m_heights.size()); ++i)
        if (!m_exact[std::size_t(i)]) {
            m_heights[std::size_t(i)] = exactHeight(i);
            m_exact[std::size_t(i)] = 1;
        }
}

void TurnList::recomputeTops()
{
    m_tops.resize(m_heights.size() + 1);
    double y = 0;
    for (std::size_t i = 0; i < m_heights.size(); ++i) {
        m_tops[i] = y;
        y += m_heights[i] + (i + 1 < m_heights.size() ? rowSpacing : 0);
    }
    m_tops[m_heights.size()] = y;
}

int TurnList::totalHeight() const
{
    return m_tops.empty() ? 0 : int(std::ceil(m_tops.back()));
}

void TurnList::applyHeight()
{
    const int height = totalHeight();
    if (minimumHeight() != height || maximumHeight() != height)
        setFixedHeight(height);
    placeParts();
}

// --- The editor and the footers.

TurnFooter* TurnList::footer(const TurnId& turn) const
{
    const auto found = m_footers.find(turn);
    return found == m_footers.end() ? nullptr : found->second;
}

void TurnList::watchHover(QWidget* widget)
{
    widget->installEventFilter(this);
    for (QWidget* child : widget->findChildren<QWidget*>())
        child->installEventFilter(this);
}

void TurnList::relayRow(const TurnId& turn)
{
    const int row = m_model.rowOf(RowID::turnOf(turn));
    if (row < 0 || row >= int(m_heights.size()))
        return;
    m_exact[std::size_t(row)] = 0;
    layOutRange(row, row);
}

void TurnList::syncParts()
{
    const Layout* layout = m_model.layout();
    std::vector<TurnId> changed;

    // The editor: one, on the turn being corrected.
    std::optional<TurnId> editing = m_view.editing();
    if (editing && (!layout || m_model.rowOf(RowID::turnOf(*editing)) < 0))
        editing.reset();
    if (m_editor && m_editorTurn != editing) {
        changed.push_back(*m_editorTurn);
        takeKeyboardFrom(m_editor);
        m_editor->hide();
        m_editor->disconnect(this);
        m_editor->deleteLater();
        m_editor = nullptr;
        m_editorTurn.reset();
    }
    if (editing && !m_editor) {
        m_editor = new CorrectionEditor(m_view.draft(), this);
        m_editorTurn = editing;
        const TurnId turn = *editing;
        connect(m_editor, &CorrectionEditor::draftChanged, this, [this](const QString& draft) { m_view.setDraft(draft); });
        connect(m_editor, &CorrectionEditor::saveRequested, this, [this] { m_view.saveCorrection(); });
        connect(m_editor, &CorrectionEditor::cancelRequested, this, [this] { m_view.cancelCorrection(); });
        connect(m_editor, &CorrectionEditor::heightChanged, this, [this] {
            if (m_editorTurn) {
                relayRow(*m_editorTurn);
                recomputeTops();
                applyHeight();
                update();
            }
        });
        watchHover(m_editor);
        m_editor->show();
        changed.push_back(turn);
    }

    // The footers: under every corrected turn and under the turns the offers belong to.
    for (const TurnId& turn : refreshWantedFooters())
        changed.push_back(turn);

    // A changed row in view, the editor's and the rows with offers take their exact heights at once,
    // so the parts never overlap the next row; the others are laid out again by the idle slices, their
    // footers made then.
    const auto [first, last] = visibleRows();
    bool laidOut = false;
    bool later = false;
    for (const TurnId& turn : changed) {
        const int row = m_model.rowOf(RowID::turnOf(turn));
        if (row < 0 || row >= int(m_heights.size()))
            continue;
        m_exact[std::size_t(row)] = 0;
        const bool now = (row >= first && row <= last) || m_editorTurn == turn ||
                         (m_view.suggestions() && m_view.suggestions()->turn == turn) ||
                         (m_view.pendingFix() && m_view.pendingFix()->turn == turn);
        if (now) {
            layOutRange(row, row);
            laidOut = true;
        } else {
            later = true;
        }
    }
    const auto ensureExact = [&](const TurnId& turn) {
        const int row = m_model.rowOf(RowID::turnOf(turn));
        if (row >= 0 && row < int(m_exact.size()) && !m_exact[std::size_t(row)]) {
            layOutRange(row, row);
            laidOut = true;
        }
    };
    if (m_editorTurn)
        ensureExact(*m_editorTurn);
    if (m_view.suggestions())
        ensureExact(m_view.suggestions()->turn);
    if (m_view.pendingFix())
        ensureExact(m_view.pendingFix()->turn);
    if (later) {
        m_settledUpTo = 0;
        m_idle.start();
    }
    if (!laidOut && changed.empty()) {
        announceParts();
        return;
    }
    recomputeTops();
    applyHeight();
    update();
    if (!changed.empty())
        m_partsChanged = true;
    announceParts();
}

void TurnList::announceParts()
{
    if (!std::exchange(m_partsChanged, false))
        return;
    if (auto* accessible = listAccessibility(this))
        accessible->rowsChanged();
}

std::vector<TurnId> TurnList::refreshWantedFooters()
{
    const Layout* layout = m_model.layout();
    std::optional<TurnId> editing = m_view.editing();
    std::unordered_map<TurnId, TurnFooter::Content, TurnIdHash> wanted;
    if (layout) {
        const auto& suggestions = m_view.suggestions();
        const auto& fix = m_view.pendingFix();
        for (const auto& segment : layout->segments) {
            const TurnId id = segment->persistentId();
            const bool offered = (suggestions && suggestions->turn == id) || (fix && fix->turn == id);
            if (!offered && !segment->editedAt())
                continue;
            auto content = TurnFooter::contentOf(
                *segment, editing == id,
                suggestions && suggestions->turn == id ? std::optional<QStringList>(suggestions->terms) : std::nullopt,
                fix && fix->turn == id ? std::optional<int>(fix->count) : std::nullopt);
            if (!content.isEmpty())
                wanted.emplace(id, std::move(content));
        }
    }
    std::vector<TurnId> changed;
    for (const auto& [id, content] : wanted) {
        const auto before = m_wantedFooters.find(id);
        if (before == m_wantedFooters.end() || !(before->second == content))
            changed.push_back(id);
    }
    for (const auto& [id, content] : m_wantedFooters)
        if (!wanted.contains(id))
            changed.push_back(id);
    // A footer no longer wanted, or wanted with other content, goes. A footer whose button is being
    // clicked goes once the click is over.
    for (auto it = m_footers.begin(); it != m_footers.end();) {
        const auto found = wanted.find(it->first);
        if (found != wanted.end() && it->second->content() == found->second) {
            ++it;
            continue;
        }
        TurnFooter* footer = it->second;
        takeKeyboardFrom(footer);
        footer->hide();
        footer->disconnect(this);
        footer->deleteLater();
        it = m_footers.erase(it);
    }
    m_wantedFooters = std::move(wanted);
    return changed;
}

TurnFooter* TurnList::madeFooter(const TurnId& turn)
{
    if (const auto found = m_footers.find(turn); found != m_footers.end())
        return found->second;
    const auto wanted = m_wantedFooters.find(turn);
    if (wanted == m_wantedFooters.end())
        return nullptr;
    const TurnId id = turn;
    auto* footer = new TurnFooter(wanted->second, this);
    connect(footer, &TurnFooter::restoreClicked, this, [this, id] { m_view.restoreTurn(id); });
    connect(footer, &TurnFooter::suggestionClicked, this, [this](const QString& line) { m_view.addSuggestion(line); });
    connect(footer, &TurnFooter::suggestionsDismissed, this, [this] { m_view.dismissSuggestions(); });
    connect(footer, &TurnFooter::fixClicked, this, [this] { m_view.applyFix(); });
    connect(footer, &TurnFooter::fixDismissed, this, [this] { m_view.dismissFix(); });
    watchHover(footer);
    footer->show();
    m_footers.emplace(id, footer);
    m_partsChanged = true;
    return footer;
}

void TurnList::placeParts()
{
    const double width = textWidth();
    const auto place = [&](const TurnId& turn, QWidget* part, bool footer) {
        const int row = m_model.rowOf(RowID::turnOf(turn));
        if (row < 0 || row >= int(m_heights.size())) {
            part->hide();
            return;
        }
        if (!m_exact[std::size_t(row)]) {
            // Placed once the row has its height; a footer waits hidden, so as not to stand over the
            // rows around an estimated one.
            if (footer && !part->isHidden()) {
                takeKeyboardFrom(part);
                part->hide();
                m_partsChanged = true;
            }
            return;
        }
        const double top = m_tops[std::size_t(row)] + turnPadding;
        if (!footer) {
            part->setGeometry(QRect(textLeft(), int(std::lround(top)), int(width), int(std::lround(contentHeight(row)))));
            return;
        }
        if (part->isHidden()) {
            part->show();
            m_partsChanged = true;
        }
        const double content = std::max(contentHeight(row), m_fonts->digitsHeight);
        const int height = static_cast<TurnFooter*>(part)->heightAt(int(width));
        part->setGeometry(QRect(textLeft(), int(std::lround(top + content + bodyGap)), int(width), height));
    };
    if (m_editor && m_editorTurn)
        place(*m_editorTurn, m_editor, false);
    for (const auto& [turn, footer] : m_footers)
        place(turn, footer, true);
}

void TurnList::setHoveredTurn(const std::optional<TurnId>& turn)
{
    if (turn == m_hoveredTurn)
        return;
    HoverTracker& tracker = m_view.hoverTracker();
    if (m_hoveredTurn)
        tracker.leave(*m_hoveredTurn);
    if (turn)
        tracker.enter(*turn);
    m_hoveredTurn = turn;
    update();
}

bool TurnList::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Enter && watched->isWidgetType()) {
        // The pointer came onto one of a turn's widgets: it is over that turn's row.
        for (auto* w = static_cast<QWidget*>(watched); w && w != this; w = w->parentWidget()) {
            if (w == m_editor && m_editorTurn) {
                setHoveredTurn(m_editorTurn);
                break;
            }
            const auto found = std::find_if(m_footers.begin(), m_footers.end(),
                                            [w](const auto& entry) { return entry.second == w; });
            if (found != m_footers.end()) {
                setHoveredTurn(found->first);
                break;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TurnList::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_view.listShown(true);
}

void TurnList::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_view.listShown(false);
}

QRect TurnList::pencilRect(int row)
{
    if (row < 0 || row >= m_model.rowCount() || !std::holds_alternative<TurnRow>(m_model.row(row)))
        return {};
    const TurnText& text = turnText(row);
    const QPointF origin = textOrigin(row);
    const double line = text.layout.lineCount() > 0 ? text.layout.lineAt(0).height() : m_fonts->bodyLine;
    return QRectF(width() - inset - pencilWidth, origin.y() + (line - pencilWidth) / 2, pencilWidth, pencilWidth)
        .toAlignedRect();
}

bool TurnList::pencilEnabled(int row) const
{
    if (row < 0 || row >= m_model.rowCount())
        return false;
    const auto* turn = std::get_if<TurnRow>(&m_model.row(row));
    return turn && m_view.isDone() && m_view.editing() != turn->id;
}

bool TurnList::pencilShown(int row) const
{
    if (!pencilEnabled(row))
        return false;
    const TurnId& id = std::get<TurnRow>(m_model.row(row)).id;
    return m_hoveredTurn == id || m_view.selected() == id;
}

QRect TurnList::visibleArea() const
{
    QRect area = visibleRegion().boundingRect();
    if (area.isEmpty() && !isVisible())
        area = QRect(0, 0, std::max(width(), 1), 1000); // not on screen yet: the top of the list
    return area;
}

std::pair<int, int> TurnList::visibleRows() const
{
    const QRect area = visibleArea();
    if (m_heights.empty() || area.isEmpty())
        return {0, -1};
    const auto top = std::upper_bound(m_tops.begin(), m_tops.end() - 1, double(area.top()));
    const int first = std::max(0, int(top - m_tops.begin()) - 1);
    const auto bottom = std::upper_bound(m_tops.begin(), m_tops.end() - 1, double(area.bottom()));
    const int last = std::min(int(m_heights.size()) - 1, int(bottom - m_tops.begin()) - 1);
    return {first, last};
}

bool TurnList::isSettled() const
{
    return std::all_of(m_exact.begin(), m_exact.end(), [](char exact) { return exact != 0; });
}

void TurnList::settle()
{
    while (!isSettled())
        idleSlice();
}

void TurnList::idleSlice()
{
    if (m_heights.empty())
        return;
    const auto [first, last] = visibleRows();
    const int anchor = std::clamp(first, 0, int(m_heights.size()) - 1);
    const double anchorTop = m_tops[std::size_t(anchor)];
    // The rows in view first (a resize may have brought new ones), then those after them, then
    // those before.
    layOutRange(first, last);
    QElapsedTimer clock;
    clock.start();
    const int count = int(m_heights.size());
    int i = m_settledUpTo;
    while (i < count && clock.elapsed() < sliceBudgetMs) {
        const int row = (last + 1 + i) % count;
        if (!m_exact[std::size_t(row)]) {
            m_heights[std::size_t(row)] = exactHeight(row);
            m_exact[std::size_t(row)] = 1;
        }
        ++i;
    }
    m_settledUpTo = i;
    recomputeTops();
    applyHeight();
    keepInPlace(anchor, anchorTop);
    update();
    announceParts();
    if (i < count)
        m_idle.start();
    else
        emit settled();
}

void TurnList::keepInPlace(int anchorRow, double anchorTop)
{
    const double moved = m_tops[std::size_t(anchorRow)] - anchorTop;
    if (std::abs(moved) < 0.5 || visibleRegion().isEmpty())
        return;
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(w)) {
            // The page's content takes the new height before the scroll bar moves with it.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QScrollBar* bar = area->verticalScrollBar();
            bar->setValue(bar->value() + int(std::lround(moved)));
            return;
        }
}

double TurnList::viewHeight() const
{
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(w))
            return area->viewport()->height();
    return window()->height();
}

QRect TurnList::rowRect(int row)
{
    if (row < 0 || row >= int(m_heights.size()))
        return {};
    // The rows above it fix its top, and a view's height of rows below it fixes how far one can
    // scroll to centre it: the idle slices that lay out the rest move neither.
    const auto [first, last] = visibleRows();
    const int anchor = std::clamp(first, 0, int(m_heights.size()) - 1);
    const double anchorTop = m_tops[std::size_t(anchor)];
    bool changed = false;
    const auto layOut = [&](int i) {
        if (!m_exact[std::size_t(i)]) {
            m_heights[std::size_t(i)] = exactHeight(i);
            m_exact[std::size_t(i)] = 1;
            changed = true;
        }
    };
    for (int i = 0; i <= row; ++i)
        layOut(i);
    const double reach = viewHeight();
    double below = 0;
    for (int i = row + 1; i < int(m_heights.size()) && below < reach; ++i) {
        layOut(i);
        below += m_heights[std::size_t(i)] + rowSpacing;
    }
    if (changed) {
        recomputeTops();
        applyHeight();
        keepInPlace(anchor, anchorTop);
        update();
    }
    const double top = m_tops[std::size_t(row)];
    return QRect(0, int(std::floor(top)), width(), int(std::ceil(m_heights[std::size_t(row)])));
}

int TurnList::rowAt(QPoint point) const
{
    if (m_heights.empty() || point.y() < 0)
        return -1;
    const auto after = std::upper_bound(m_tops.begin(), m_tops.end() - 1, double(point.y()));
    const int row = int(after - m_tops.begin()) - 1;
    if (row < 0 || row >= int(m_heights.size()))
        return -1;
    return point.y() < m_tops[std::size_t(row)] + m_heights[std::size_t(row)] ? row : -1;
}

QPointF TurnList::textOrigin(int row)
{
    const double top = m_tops[std::size_t(row)];
    const TurnText& text = turnText(row);
    const double firstAscent = text.layout.lineCount() > 0 ? text.layout.lineAt(0).ascent() : m_fonts->bodyAscent;
    const double shift = std::max(0.0, m_fonts->digitsAscent - firstAscent);
    return {double(textLeft()), top + turnPadding + shift};
}

const QTextLayout* TurnList::textLayout(int row)
{
    if (row < 0 || row >= m_model.rowCount() || !std::holds_alternative<TurnRow>(m_model.row(row)))
        return nullptr;
    return &turnText(row).layout;
}

QRect TurnList::attachmentButtonRect(int row)
{
    const auto* attachment = std::get_if<AttachmentRow>(&m_model.row(row));
    if (!attachment)
        return {};
    const double top = m_tops[std::size_t(row)];
    const QFontMetricsF metrics(m_fonts->callout);
    const double symbol = m_fonts->calloutHeight;
    const double label = metrics.horizontalAdvance(attachmentLabel(*attachment->attachment));
    return QRectF(textLeft(), top + eventPadding, symbol + symbolGap + label,
                  std::max(m_fonts->calloutHeight, m_fonts->digitsHeight))
        .toAlignedRect();
}

void TurnList::paintEvent(QPaintEvent* event)
{
    if (m_heights.empty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect exposed = event->rect();
    const auto top = std::upper_bound(m_tops.begin(), m_tops.end() - 1, double(exposed.top()));
    int first = std::max(0, int(top - m_tops.begin()) - 1);
    bool laidOut = false;
    for (int row = first; row < int(m_heights.size()) && m_tops[std::size_t(row)] <= exposed.bottom(); ++row)
        if (!m_exact[std::size_t(row)]) {
            layOutRange(row, row);
            laidOut = true;
        }
    if (laidOut) {
        // Rows drawn for the first time take their own height; the rest follow at the next slice.
        recomputeTops();
        applyHeight();
        if (!m_idle.isActive())
            m_idle.start();
    }
    for (int row = first; row < int(m_heights.size()) && m_tops[std::size_t(row)] <= exposed.bottom(); ++row)
        paintRow(painter, row,
                 QRectF(inset, m_tops[std::size_t(row)], width() - 2 * inset, m_heights[std::size_t(row)]));
}

void TurnList::paintRow(QPainter& painter, int row, const QRectF& frame)
{
    const Fonts& f = *m_fonts;
    const Layout* layout = m_model.layout();
    const double gutter = layout->gutter;
    const QPalette& pal = palette();
    const Row& r = m_model.row(row);
    const auto drawTime = [&](double seconds, double baseline) {
        painter.setFont(f.digits);
        painter.setPen(ui::inkColor(pal, Ink::secondary));
        const QString clock = formatClock(seconds);
        const double advance = QFontMetricsF(f.digits).horizontalAdvance(clock);
        painter.drawText(QPointF(frame.left() + gutter - advance, baseline), clock);
    };

    if (const auto* header = std::get_if<HeaderRow>(&r)) {
        painter.setFont(f.header);
        painter.setPen(header->paletteSlot ? ui::speakerColor(pal, *header->paletteSlot)
                                           : ui::inkColor(pal, Ink::primary));
        const double y = frame.top() + (header->first ? 0 : headerTopGap) + f.headerAscent;
        painter.drawText(QPointF(textLeft(), y), header->name);
        return;
    }
    if (const auto* turn = std::get_if<TurnRow>(&r)) {
        const bool editing = m_view.editing() == turn->id;
        const bool selected = m_view.selected() == turn->id && !editing;
        const bool hovered = m_hoveredTurn == turn->id && !editing && m_view.isDone();
        if (selected || hovered) {
            QColor fill = selected && hasFocus() ? ui::accentColor(pal) : ui::inkColor(pal, Ink::secondary);
            fill.setAlphaF(selected ? (hasFocus() ? 0.15 : 0.12) : 0.06);
            QPainterPath path;
            path.addRoundedRect(frame.adjusted(-inset, -turnPadding, inset, turnPadding), 6, 6);
            painter.fillPath(path, fill);
        }
        if (pencilShown(row)) {
            const QRect pencil = pencilRect(row);
            const int size = pencilWidth - 4;
            const QPixmap icon = ui::symbolPixmap(QStringLiteral("pencil"), ui::inkColor(pal, Ink::secondary),
                                                         size, devicePixelRatioF());
            painter.drawPixmap(QPointF(pencil.left() + (pencil.width() - size) / 2.0,
                                       pencil.top() + (pencil.height() - size) / 2.0),
                               icon);
        }
        TurnText& text = turnText(row);
        if (editing) {
            // The editor stands where the text was; only the time stays beside it.
            const double baseline = frame.top() + turnPadding + f.bodyAscent;
            drawTime(turn->segment->start(), baseline);
            return;
        }
        const QPointF origin = textOrigin(row);
        const double baseline = origin.y() + (text.layout.lineCount() > 0 ? text.layout.lineAt(0).ascent() : f.bodyAscent);
        drawTime(turn->segment->start(), baseline);

        QList<QTextLayout::FormatRange> selections;
        const auto hits = m_view.highlights().find(turn->id);
        if (hits != m_view.highlights().end()) {
            for (const Highlight& hit : appliedHighlights(hits->second, text.line.text.size())) {
                QTextCharFormat format;
                const bool current = m_view.currentMatch() && *m_view.currentMatch() == hit.match;
                format.setBackground(current ? ui::findCurrentColor(pal) : ui::findMatchColor(pal));
                if (current)
                    format.setForeground(QColor(Qt::black));
                selections.append({int(hit.range.start), int(hit.range.end - hit.range.start), format});
            }
        }
        if (m_textSelection && m_textSelection->turn == turn->id && !m_textSelection->isEmpty()) {
            QTextCharFormat format;
            format.setBackground(pal.color(hasFocus() ? QPalette::Active : QPalette::Inactive, QPalette::Highlight));
            format.setForeground(pal.color(hasFocus() ? QPalette::Active : QPalette::Inactive, QPalette::HighlightedText));
            selections.append({m_textSelection->start(), m_textSelection->end() - m_textSelection->start(), format});
        }
        painter.setPen(pal.color(QPalette::WindowText));
        text.layout.draw(&painter, origin, selections);
        return;
    }
    const double baseline = frame.top() + eventPadding + std::max(f.calloutAscent, f.digitsAscent);
    QString symbol;
    QString label;
    if (const auto* pause = std::get_if<PauseRow>(&r)) {
        drawTime(pause->span.start, baseline);
        symbol = QStringLiteral("pause.circle");
        label = pauseLabel(pause->span);
    } else {
        const auto& attachment = *std::get<AttachmentRow>(r).attachment;
        drawTime(attachment.offset().value_or(0), baseline);
        symbol = QStringLiteral("paperclip");
        label = attachmentLabel(attachment);
    }
    const QColor ink = ui::inkColor(pal, Ink::secondary);
    const int size = int(std::lround(f.calloutHeight * 0.85));
    const QPixmap icon = ui::symbolPixmap(symbol, ink, size, devicePixelRatioF());
    const double x = textLeft();
    painter.drawPixmap(QPointF(x, baseline - f.calloutAscent + (f.calloutHeight - size) / 2), icon);
    painter.setFont(f.callout);
    painter.setPen(ink);
    painter.drawText(QPointF(x + f.calloutHeight + symbolGap, baseline), label);
}

QRectF TurnList::timeRect(int row)
{
    if (row < 0 || row >= m_model.rowCount())
        return {};
    const Row& r = m_model.row(row);
    double seconds = 0;
    double baseline = 0;
    const double top = m_tops[std::size_t(row)];
    if (const auto* turn = std::get_if<TurnRow>(&r)) {
        const TurnText& text = turnText(row);
        seconds = turn->segment->start();
        baseline = textOrigin(row).y() + (text.layout.lineCount() > 0 ? text.layout.lineAt(0).ascent() : m_fonts->bodyAscent);
    } else if (const auto* pause = std::get_if<PauseRow>(&r)) {
        seconds = pause->span.start;
        baseline = top + eventPadding + std::max(m_fonts->calloutAscent, m_fonts->digitsAscent);
    } else if (const auto* attachment = std::get_if<AttachmentRow>(&r)) {
        seconds = attachment->attachment->offset().value_or(0);
        baseline = top + eventPadding + std::max(m_fonts->calloutAscent, m_fonts->digitsAscent);
    } else {
        return {};
    }
    const QFontMetricsF metrics(m_fonts->digits);
    const double advance = metrics.horizontalAdvance(formatClock(seconds));
    const double edge = inset + m_model.layout()->gutter;
    return QRectF(edge - advance, baseline - metrics.ascent(), advance, metrics.height());
}

std::optional<int> TurnList::cursorAt(int row, QPointF point, bool snap)
{
    if (row < 0 || row >= m_model.rowCount() || !std::holds_alternative<TurnRow>(m_model.row(row)))
        return std::nullopt;
    TurnText& text = turnText(row);
    const QPointF local = point - textOrigin(row);
    if (text.layout.lineCount() == 0)
        return 0;
    int position = 0;
    if (local.y() < 0) {
        position = 0;
    } else if (local.y() >= text.layout.lineAt(text.layout.lineCount() - 1).rect().bottom()) {
        position = int(text.line.displayed.size());
    } else {
        for (int i = 0; i < text.layout.lineCount(); ++i) {
            const QTextLine line = text.layout.lineAt(i);
            if (local.y() < line.rect().bottom()) {
                position = line.xToCursor(local.x(), QTextLine::CursorBetweenCharacters);
                break;
            }
        }
    }
    if (snap)
        position = nearestBoundary(characterBoundaries(text.line.displayed), position);
    return position;
}

void TurnList::setTextSelection(const std::optional<TextSelection>& selection)
{
    m_textSelection = selection;
    m_selectedLine.clear();
    if (selection) {
        const int row = m_model.rowOf(RowID::turnOf(selection->turn));
        if (const auto* turn = row >= 0 ? std::get_if<TurnRow>(&m_model.row(row)) : nullptr)
            m_selectedLine = displayedText(*turn->segment);
    }
    update();
}

QString TurnList::selectedText() const
{
    if (!m_textSelection || m_textSelection->isEmpty())
        return {};
    const auto found = m_texts.find(m_textSelection->turn);
    if (found == m_texts.end() || !found->second)
        return {};
    return found->second->line.displayed.mid(m_textSelection->start(), m_textSelection->end() - m_textSelection->start());
}

QString TurnList::selectionText() const
{
    if (!m_textSelection)
        return {};
    const int row = m_model.rowOf(RowID::turnOf(m_textSelection->turn));
    const auto* turn = row >= 0 ? std::get_if<TurnRow>(&m_model.row(row)) : nullptr;
    return turn ? displayedText(*turn->segment) : QString();
}

std::optional<WordFix::Range> TurnList::selectionRange() const
{
    if (!m_textSelection || m_textSelection->isEmpty() || m_model.rowOf(RowID::turnOf(m_textSelection->turn)) < 0)
        return std::nullopt;
    return WordFix::Range{m_textSelection->start(), m_textSelection->end() - m_textSelection->start()};
}

QRect TurnList::selectionArea() const
{
    if (!m_textSelection)
        return {};
    // Laying the row out changes no state anyone sees: the caches fill.
    return const_cast<TurnList*>(this)->rowRect(m_model.rowOf(RowID::turnOf(m_textSelection->turn)));
}

std::optional<qsizetype> TurnList::selectionIndexAt(QPoint point) const
{
    if (!m_textSelection)
        return std::nullopt;
    const int row = m_model.rowOf(RowID::turnOf(m_textSelection->turn));
    if (rowAt(point) != row)
        return std::nullopt;
    return const_cast<TurnList*>(this)->cursorAt(row, QPointF(point), false);
}

void TurnList::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPoint point = event->position().toPoint();
    const int row = rowAt(point);
    m_dragging = false;
    m_pencilPressed.reset();
    if (row >= 0) {
        if (const auto* turn = std::get_if<TurnRow>(&m_model.row(row))) {
            // The press itself selected the turn (the click watcher); the text starts a selection.
            if (pencilEnabled(row) && pencilRect(row).contains(point)) {
                m_pencilPressed = row;
                event->accept();
                return;
            }
            if (const auto at = cursorAt(row, event->position(), true)) {
                setTextSelection(TextSelection{turn->id, *at, *at});
                m_dragging = true;
            }
            event->accept();
            return;
        }
    }
    setTextSelection(std::nullopt);
    event->accept();
}

void TurnList::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    if (m_dragging && m_textSelection) {
        const int row = m_model.rowOf(RowID::turnOf(m_textSelection->turn));
        if (const auto at = cursorAt(row, event->position(), true)) {
            m_textSelection->position = *at;
            update();
        }
        return;
    }
    const int row = rowAt(point);
    if (row != m_hoverRow) {
        m_hover->leave();
        m_hoverRow = row;
    }
    const auto* hoveredTurn = row >= 0 ? std::get_if<TurnRow>(&m_model.row(row)) : nullptr;
    setHoveredTurn(hoveredTurn ? std::optional<TurnId>(hoveredTurn->id) : std::nullopt);
    bool overButton = false;
    if (row >= 0 && std::holds_alternative<TurnRow>(m_model.row(row)))
        m_hover->pointAt(event->position());
    else if (row >= 0 && std::holds_alternative<AttachmentRow>(m_model.row(row)))
        overButton = attachmentButtonRect(row).contains(point);
    setCursor(overButton ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void TurnList::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_pencilPressed) {
        const int row = *m_pencilPressed;
        m_pencilPressed.reset();
        if (rowAt(event->position().toPoint()) == row && pencilEnabled(row) &&
            pencilRect(row).contains(event->position().toPoint()))
            m_view.startCorrection(std::get<TurnRow>(m_model.row(row)).id);
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton && m_dragging && m_textSelection && !m_textSelection->isEmpty() &&
        focusPolicy() != Qt::NoFocus)
        setFocus(Qt::MouseFocusReason); // so that Ctrl+C copies what was selected
    if (event->button() == Qt::LeftButton && !m_dragging) {
        const QPoint point = event->position().toPoint();
        const int row = rowAt(point);
        if (row >= 0)
            if (const auto* attachment = std::get_if<AttachmentRow>(&m_model.row(row)))
                if (attachmentButtonRect(row).contains(point))
                    m_view.openAttachment(attachment->attachment);
    }
    m_dragging = false;
    QWidget::mouseReleaseEvent(event);
}

void TurnList::mouseDoubleClickEvent(QMouseEvent* event)
{
    const int row = rowAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && row >= 0)
        if (const auto* turn = std::get_if<TurnRow>(&m_model.row(row))) {
            if (const auto at = cursorAt(row, event->position(), false)) {
                const auto [start, end] = wordAround(turnText(row).line.displayed, *at);
                setTextSelection(TextSelection{turn->id, start, end});
            }
            m_dragging = false;
            event->accept();
            return;
        }
    QWidget::mouseDoubleClickEvent(event);
}

void TurnList::leaveEvent(QEvent* event)
{
    m_hover->leave();
    m_hoverRow = -1;
    setHoveredTurn(std::nullopt);
    QWidget::leaveEvent(event);
}

void TurnList::contextMenuEvent(QContextMenuEvent* event)
{
    const int row = rowAt(event->pos());
    if (row < 0)
        return;
    std::unique_ptr<QMenu> menu(turnMenu(row, this));
    if (menu)
        menu->exec(event->globalPos());
}

QMenu* TurnList::turnMenu(int row, QWidget* parent)
{
    const auto* turn = row >= 0 && row < m_model.rowCount() ? std::get_if<TurnRow>(&m_model.row(row)) : nullptr;
    if (!turn)
        return nullptr;
    const TurnId id = turn->id;
    auto* menu = new QMenu(parent);
    QAction* correct = menu->addAction(QStringLiteral("Correct Text…"), this, [this, id] { m_view.startCorrection(id); });
    correct->setEnabled(m_view.isDone());
    if (turn->segment->originalText())
        menu->addAction(QStringLiteral("Restore Original"), this, [this, id] { m_view.restoreTurn(id); });
    menu->addAction(QStringLiteral("Copy Turn"), this, [this, id] { m_view.copyTurn(id); });
    return menu;
}

void TurnList::keyPressEvent(QKeyEvent* event)
{
    const Layout* layout = m_model.layout();
    if (event->matches(QKeySequence::Copy) && !selectedText().isEmpty()) {
        m_view.copyText(selectedText());
        event->accept();
        return;
    }
    if (!layout) {
        QWidget::keyPressEvent(event);
        return;
    }
    Qt::KeyboardModifiers modifiers = event->modifiers();
    modifiers.setFlag(Qt::KeypadModifier, false);
    switch (event->key()) {
    case Qt::Key_Down:
    case Qt::Key_Up: {
        if (layout->order.empty() || modifiers != Qt::NoModifier)
            break;
        const int step = event->key() == Qt::Key_Down ? 1 : -1;
        std::optional<TurnId> target;
        if (const auto& selected = m_view.selected()) {
            const auto at = std::find(layout->order.begin(), layout->order.end(), *selected);
            if (at != layout->order.end()) {
                const auto p = std::clamp<std::ptrdiff_t>((at - layout->order.begin()) + step, 0,
                                                          std::ptrdiff_t(layout->order.size()) - 1);
                target = layout->order[std::size_t(p)];
            }
        }
        if (!target)
            target = step > 0 ? layout->order.front() : layout->order.back();
        m_view.select(*target);
        emit m_view.turnScrollRequested(*target);
        event->accept();
        return;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_E:
        if (modifiers == Qt::NoModifier && m_view.isDone() && m_view.selected() && !m_view.editing()) {
            m_view.startCorrection(*m_view.selected());
            event->accept();
            return;
        }
        break;
    case Qt::Key_Escape:
        if (m_view.wordFix()) {
            m_view.cancelWordFix();
            event->accept();
            return;
        }
        if (m_view.selected()) {
            m_view.select(std::nullopt);
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

bool TurnList::event(QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        // A selection in a turn is copied before the window's own Copy.
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Copy) && !selectedText().isEmpty()) {
            event->accept();
            return true;
        }
    }
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int row = rowAt(help->pos());
        QString tip;
        if (row >= 0) {
            if (std::holds_alternative<TurnRow>(m_model.row(row)) && pencilShown(row) &&
                pencilRect(row).contains(help->pos())) {
                tip = QStringLiteral("Correct this turn");
            } else if (const auto* pause = std::get_if<PauseRow>(&m_model.row(row))) {
                const QRect label(textLeft(), int(m_tops[std::size_t(row)]), width() - textLeft(),
                                  int(m_heights[std::size_t(row)]));
                if (label.contains(help->pos()))
                    tip = pauseToolTip(pause->span);
            } else if (const auto* attachment = std::get_if<AttachmentRow>(&m_model.row(row))) {
                if (attachmentButtonRect(row).contains(help->pos()))
                    tip = attachmentToolTip(*attachment->attachment);
            }
        }
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, this);
        return true;
    }
    return QWidget::event(event);
}

void TurnList::focusInEvent(QFocusEvent* event)
{
    update();
    QWidget::focusInEvent(event);
}

void TurnList::focusOutEvent(QFocusEvent* event)
{
    update();
    QWidget::focusOutEvent(event);
}

void TurnList::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        restyle();
}

void TurnList::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (width() == m_width)
        return;
    m_width = width();
    // Heights at the new width: the rows in view at once, the first of them kept in place, the rest
    // estimated until the idle slices reach them.
    const auto [first, last] = visibleRows();
    const int anchor = m_heights.empty() ? 0 : std::clamp(first, 0, int(m_heights.size()) - 1);
    const double anchorTop = m_heights.empty() ? 0 : m_tops[std::size_t(anchor)];
    for (std::size_t i = 0; i < m_heights.size(); ++i) {
        m_exact[i] = 0;
        m_heights[i] = estimatedHeight(int(i));
    }
    m_settledUpTo = 0;
    recomputeTops();
    layOutRange(first, last);
    syncParts();
    recomputeTops();
    applyHeight();
    if (!m_heights.empty())
        keepInPlace(anchor, anchorTop);
    if (!m_heights.empty())
        m_idle.start();
}

} // namespace nalto::ui
