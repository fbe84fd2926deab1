#include "nalto/ui/dictionary/dictionary_marks.h"

#include "nalto/ui/kit/view_style.h"
#include "nalto/search/search_highlight.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QTextCharFormat>
#include <QTextLine>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace nalto::ui {

using SearchHighlight::characterBoundaries;

namespace {

// The character whose UTF-16 stretch holds `position`.
int characterHolding(const std::vector<qsizetype>& bounds, qsizetype position)
{
    const auto after = std::upper_bound(bounds.begin(), bounds.end(), position);
    return int(std::max<std::ptrdiff_t>(0, (after - bounds.begin()) - 1));
}

qsizetype boundaryAt(const std::vector<qsizetype>& bounds, int character)
{
    return bounds[std::size_t(std::clamp<qsizetype>(character, 0, qsizetype(bounds.size()) - 1))];
}

} // namespace

QList<QTextLayout::FormatRange> lineFormats(const MarkedLine& line, const QPalette& palette)
{
    QList<QTextLayout::FormatRange> formats;
    if (!line.marks.empty()) {
        QTextCharFormat underline;
        underline.setUnderlineStyle(QTextCharFormat::DotLine);
        underline.setUnderlineColor(ui::inkColor(palette, ui::Ink::secondary));
        const std::vector<qsizetype> bounds = characterBoundaries(line.text);
        for (const Mark& mark : line.marks) {
            const qsizetype from = boundaryAt(bounds, mark.range.start);
            const qsizetype to = boundaryAt(bounds, mark.range.end);
            if (to > from)
                formats.append({int(from), int(to - from), underline});
        }
    }
    if (line.displayed.size() > line.text.size() && line.displayed.startsWith(line.text)) {
        QTextCharFormat suffix;
        suffix.setForeground(ui::inkColor(palette, ui::Ink::tertiary));
        formats.append({int(line.text.size()), int(line.displayed.size() - line.text.size()), suffix});
    }
    return formats;
}

qreal layOutLine(QTextLayout& layout, const MarkedLine& line, const QFont& font, qreal width)
{
    QFont drawn = font;
    if (line.italic)
        drawn.setItalic(true);
    layout.setText(line.displayed);
    layout.setFont(drawn);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    qreal y = 0;
    layout.beginLayout();
    for (;;) {
        QTextLine row = layout.createLine();
        if (!row.isValid())
            break;
        row.setLineWidth(std::max<qreal>(1, width));
        row.setPosition(QPointF(0, y));
        y += row.height();
    }
    layout.endLayout();
    return y;
}

std::optional<int> characterAt(const QTextLayout& layout, const MarkedLine& line, QPointF point)
{
    if (line.displayed.isEmpty())
        return std::nullopt;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine row = layout.lineAt(i);
        const QRectF frame = row.rect();
        if (point.y() < frame.top() || point.y() >= frame.bottom())
            continue;
        if (point.x() < row.x() || point.x() >= row.x() + row.naturalTextWidth())
            return std::nullopt;
        const int cursor = row.xToCursor(point.x(), QTextLine::CursorOnCharacter);
        const std::vector<qsizetype> bounds = characterBoundaries(line.displayed);
        // The character's own stretch on the row must hold the point; on the edge between two
        // characters the text system may name either.
        const int near = characterHolding(bounds, cursor);
        for (const int character : {near, near + 1, near - 1}) {
            if (character < 0 || std::size_t(character) + 1 >= bounds.size())
                continue;
            const qsizetype start = bounds[std::size_t(character)];
            if (start < row.textStart() || start >= row.textStart() + row.textLength())
                continue;
            const qreal from = row.cursorToX(int(start));
            const qreal to = row.cursorToX(int(bounds[std::size_t(character) + 1]));
            if (point.x() < std::min(from, to) || point.x() >= std::max(from, to))
                continue;
            if (start >= line.text.size())
                return std::nullopt; // the suffix
            return character;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<int> markAt(const QTextLayout& layout, const MarkedLine& line, QPointF point)
{
    if (line.marks.empty())
        return std::nullopt;
    const auto character = characterAt(layout, line, point);
    if (!character)
        return std::nullopt;
    for (std::size_t i = 0; i < line.marks.size(); ++i)
        if (line.marks[i].range.start <= *character && *character < line.marks[i].range.end)
            return int(i);
    return std::nullopt;
}

QPointF markAnchor(const QTextLayout& layout, const MarkedLine& line, GlossaryMatcher::Span range)
{
    const std::vector<qsizetype> textBounds = characterBoundaries(line.text);
    if (qsizetype(textBounds.size()) - 1 < range.end || range.start < 0)
        return {};
    const qsizetype position = boundaryAt(characterBoundaries(line.displayed), range.start);
    const QTextLine row = layout.lineForTextPosition(int(position));
    if (!row.isValid())
        return {};
    return QPointF(row.cursorToX(int(position)), row.y() + row.height());
}

// --- The bubble ---

DictionaryBubble::DictionaryBubble(QWidget* parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                          Qt::WindowDoesNotAcceptFocus | Qt::BypassWindowManagerHint)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    setFont(ui::smallerFont(font(), 1)); // the callout font
}

void DictionaryBubble::setText(const QString& text)
{
    m_text = text;
    resize(sizeHint());
    update();
}

QSize DictionaryBubble::sizeHint() const
{
    const QFontMetrics metrics(font());
    const QSize text = metrics.size(0, m_text);
    return QSize(text.width() + 2 * paddingX + 2 * shadowRoom, text.height() + 2 * paddingY + 2 * shadowRoom);
}

void DictionaryBubble::place(QPoint globalTopLeft)
{
    resize(sizeHint());
    move(globalTopLeft - QPoint(shadowRoom, shadowRoom));
    show();
}

QRect DictionaryBubble::panelGeometry() const
{
    return geometry().adjusted(shadowRoom, shadowRoom, -shadowRoom, -shadowRoom);
}

void DictionaryBubble::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF panel = QRectF(rect()).adjusted(shadowRoom, shadowRoom, -shadowRoom, -shadowRoom);
    // The shadow: black at 15 %, 3 px soft, 1 px down, drawn as rings fading outwards.
    for (int ring = 3; ring >= 1; --ring) {
        QPainterPath path;
        path.addRoundedRect(panel.translated(0, 1).adjusted(-ring, -ring, ring, ring), radius + ring, radius + ring);
        painter.fillPath(path, QColor(0, 0, 0, int(0.15 * 255 / (ring + 1))));
    }
    QPainterPath shape;
    shape.addRoundedRect(panel, radius, radius);
    painter.fillPath(shape, palette().color(QPalette::Window));
    // The 1-px border, drawn inside the shape's outline.
    QPainterPath border;
    border.addRoundedRect(panel.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    painter.setPen(QPen(ui::inkColor(palette(), ui::Ink::quaternary), 1));
    painter.drawPath(border);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(panel.adjusted(paddingX, paddingY, -paddingX, -paddingY), Qt::AlignLeft | Qt::AlignVCenter,
                     m_text);
}

// --- The hover ---

DictionaryHover::DictionaryHover(QWidget* host, Hooks hooks, QObject* parent)
    : QObject(parent), m_host(host), m_hooks(std::move(hooks))
{
    m_wait.setSingleShot(true);
    m_wait.setInterval(defaultWaitMs);
    connect(&m_wait, &QTimer::timeout, this, &DictionaryHover::rested);
}

DictionaryHover::~DictionaryHover()
{
    delete m_bubble.data();
}

void DictionaryHover::pointAt(QPointF point)
{
    const std::optional<int> mark = m_hooks.markAt(point);
    if (mark == m_pointed)
        return;
    setShown(std::nullopt);
    m_pointed = mark;
    m_wait.stop();
    if (m_pointed)
        m_wait.start();
}

void DictionaryHover::leave()
{
    m_wait.stop();
    m_pointed.reset();
    setShown(std::nullopt);
}

void DictionaryHover::rested()
{
    const MarkedLine& line = m_hooks.line();
    if (!m_pointed || std::size_t(*m_pointed) >= line.marks.size())
        return;
    setShown(std::pair{*m_pointed, m_hooks.anchor(line.marks[std::size_t(*m_pointed)].range)});
}

void DictionaryHover::setShown(std::optional<std::pair<int, QPointF>> shown)
{
    if (shown == m_shown)
        return;
    m_shown = shown;
    QString sentence;
    if (m_shown) {
        const MarkedLine& line = m_hooks.line();
        if (std::size_t(m_shown->first) < line.marks.size())
            sentence = GlossaryMatcher::hint(line.text, {line.marks[std::size_t(m_shown->first)]});
    }
    if (sentence.isEmpty()) {
        if (m_bubble)
            m_bubble->hide();
    } else {
        if (!m_bubble)
            m_bubble = new DictionaryBubble(m_host);
        m_bubble->setText(sentence);
        const QPointF anchor = m_shown->second + QPointF(0, bubbleGap);
        m_bubble->place(m_host->mapToGlobal(anchor.toPoint()));
    }
    emit shownChanged();
}

// --- The line ---

DictionaryMarkedLine::DictionaryMarkedLine(QWidget* parent) : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_hover = new DictionaryHover(this,
                                  {[this]() -> const MarkedLine& { return m_line; },
                                   [this](QPointF point) -> std::optional<int> {
                                       if (width() <= 0)
                                           return std::nullopt;
                                       QTextLayout layout;
                                       layOut(layout, width());
                                       return markAt(layout, m_line, point);
                                   },
                                   [this](GlossaryMatcher::Span range) {
                                       QTextLayout layout;
                                       layOut(layout, width());
                                       return markAnchor(layout, m_line, range);
                                   }},
                                  this);
}

void DictionaryMarkedLine::setLine(MarkedLine line)
{
    m_hover->leave();
    m_line = std::move(line);
    setMouseTracking(!m_line.marks.empty());
    setAccessibleName(m_line.displayed);
    setAccessibleDescription(GlossaryMatcher::hint(m_line.text, m_line.marks));
    updateGeometry();
    update();
}

void DictionaryMarkedLine::layOut(QTextLayout& layout, qreal width) const
{
    layout.setFormats(lineFormats(m_line, palette()));
    layOutLine(layout, m_line, font(), width);
}

int DictionaryMarkedLine::heightForWidth(int width) const
{
    QTextLayout layout;
    layOut(layout, width);
    return int(std::ceil(layout.boundingRect().height()));
}

QSize DictionaryMarkedLine::sizeHint() const
{
    QTextLayout layout;
    layOut(layout, QWIDGETSIZE_MAX);
    const int width = int(std::ceil(layout.lineCount() > 0 ? layout.lineAt(0).naturalTextWidth() : 0.0));
    return QSize(width, heightForWidth(std::max(1, width)));
}

QSize DictionaryMarkedLine::minimumSizeHint() const
{
    return QSize(fontMetrics().averageCharWidth() * 4, fontMetrics().height());
}

void DictionaryMarkedLine::paintEvent(QPaintEvent*)
{
    QTextLayout layout;
    layOut(layout, width());
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    layout.draw(&painter, QPointF(0, 0));
}

void DictionaryMarkedLine::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_line.marks.empty())
        m_hover->pointAt(event->position());
    QWidget::mouseMoveEvent(event);
}

void DictionaryMarkedLine::leaveEvent(QEvent* event)
{
    m_hover->leave();
    QWidget::leaveEvent(event);
}

void DictionaryMarkedLine::hideEvent(QHideEvent* event)
{
    m_hover->leave();
    QWidget::hideEvent(event);
}

void DictionaryMarkedLine::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) {
        updateGeometry();
        update();
    }
    QWidget::changeEvent(event);
}

void DictionaryMarkedLine::resizeEvent(QResizeEvent* event)
{
    m_hover->leave();
    QWidget::resizeEvent(event);
}

} // namespace nalto::ui
