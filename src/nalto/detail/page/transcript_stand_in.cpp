#include "nalto/detail/page/transcript_stand_in.h"

#include "nalto/dashboard/view_style.h"
#include "nalto/store/meeting_attachment.h"
#include "nalto/store/meeting_session.h"
#include "nalto/store/transcript_segment.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace nalto::detail {

// The rows' text with the find's marks drawn under it. The marks are painted for the paragraphs in
// view only, so a find with thousands of matches costs what is on screen, not the whole transcript.
class MarkedText : public QTextEdit {
public:
    struct Mark {
        int start = 0; // offsets within the paragraph
        int end = 0;
        bool current = false;
    };

    explicit MarkedText(QWidget* parent) : QTextEdit(parent) {}

    void setMarks(QHash<int, std::vector<Mark>> marks)
    {
        m_marks = std::move(marks);
        viewport()->update();
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        if (!m_marks.isEmpty()) {
            QPainter painter(viewport());
            paintMarks(painter, event->rect());
        }
        QTextEdit::paintEvent(event);
    }

private:
    void paintMarks(QPainter& painter, const QRect& exposed)
    {
        QTextDocument* document = this->document();
        QAbstractTextDocumentLayout* layout = document->documentLayout();
        const QPointF offset(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
        // The first paragraph in view, by halving (paragraphs are laid out top to bottom).
        int low = 0;
        int high = document->blockCount() - 1;
        while (low < high) {
            const int middle = (low + high) / 2;
            if (layout->blockBoundingRect(document->findBlockByNumber(middle)).translated(offset).bottom() < exposed.top())
                low = middle + 1;
            else
                high = middle;
        }
        const QColor match(255, 214, 10, 110); // a light yellow that keeps light text readable too
        QColor current = palette().color(QPalette::Highlight);
        current.setAlpha(150);
        for (QTextBlock block = document->findBlockByNumber(low); block.isValid(); block = block.next()) {
            const QRectF area = layout->blockBoundingRect(block).translated(offset);
            if (area.top() > exposed.bottom())
                break;
            const auto marks = m_marks.constFind(block.blockNumber());
            if (marks == m_marks.cend() || !block.layout())
                continue;
            const QTextLayout* lines = block.layout();
            for (const Mark& mark : *marks)
                for (int i = 0; i < lines->lineCount(); ++i) {
                    const QTextLine line = lines->lineAt(i);
                    const int from = std::max(mark.start, line.textStart());
                    const int to = std::min(mark.end, line.textStart() + line.textLength());
                    if (from >= to)
                        continue;
                    const qreal left = line.cursorToX(from);
                    const qreal right = line.cursorToX(to);
                    painter.fillRect(QRectF(left, line.y(), right - left, line.height()).translated(area.topLeft()),
                                     mark.current ? current : match);
                }
        }
    }

    QHash<int, std::vector<Mark>> m_marks;
};

TranscriptStandIn::TranscriptStandIn(std::function<QString()> userName, QWidget* parent)
    : TranscriptPane(parent), m_userName(std::move(userName))
{
    setObjectName(QStringLiteral("transcript"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* head = new QHBoxLayout;
    head->setSpacing(6);
    m_toggle = new QToolButton(this);
    m_toggle->setAutoRaise(true);
    m_toggle->setAccessibleName(QStringLiteral("Transcript"));
    head->addWidget(m_toggle);
    m_heading = new QLabel(QStringLiteral("Transcript"), this);
    m_heading->setTextFormat(Qt::PlainText);
    m_heading->setFont(dashboard::largerFont(font(), 2, QFont::DemiBold));
    head->addWidget(m_heading);
    head->addStretch(1);
    layout->addLayout(head);
    m_text = new MarkedText(this);
    m_text->setReadOnly(true);
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_text->setAcceptRichText(false);
    m_text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_text->viewport()->setAutoFillBackground(false);
    m_text->document()->setDocumentMargin(0);
    layout->addWidget(m_text);
    connect(m_toggle, &QToolButton::clicked, this, [this] {
        setExpanded(!m_expanded);
        emit expansionToggled(m_expanded);
    });
    applyShown();
}

void TranscriptStandIn::setMeeting(const std::shared_ptr<MeetingSession>& meeting)
{
    m_meeting = meeting;
    m_rows.clear();
    m_built = false;
    m_highlights.clear();
    m_current.reset();
    m_text->clear();
    refresh();
}

std::vector<TranscriptStandIn::Row> TranscriptStandIn::readRows() const
{
    std::vector<Row> rows;
    if (!m_meeting || m_meeting->isDeleted() || !m_meeting->context())
        return rows;
    const auto names = m_meeting->speakerNames();
    const QString me = m_userName ? m_userName() : QString();
    auto attachments = m_meeting->attachmentsSorted();
    // Attachments with a time in the call sit before the first turn that starts after it.
    std::stable_sort(attachments.begin(), attachments.end(), [](const auto& a, const auto& b) {
        return a->offset().value_or(1e300) < b->offset().value_or(1e300);
    });
    std::size_t next = 0;
    const auto attachmentsBefore = [&](double start) {
        while (next < attachments.size() && attachments[next]->offset().value_or(1e300) < start) {
            rows.push_back({TranscriptRow::attachment(attachments[next]->id()), QStringLiteral("Attachment"),
                            attachments[next]->fileName()});
            ++next;
        }
    };
    for (const auto& turn : m_meeting->sortedSegments()) {
        attachmentsBefore(turn->start());
        const QString speaker = turn->track() == AudioTrack::Mic ? me : names.value(turn->speaker(), turn->speaker());
        rows.push_back({TranscriptRow::turn(turn->persistentId()), speaker, turn->text()});
    }
    attachmentsBefore(1e301);
    return rows;
}

void TranscriptStandIn::refresh()
{
    std::vector<Row> rows = readRows();
    if (rows == m_rows && (m_built || !showsRows()))
        return;
    m_rows = std::move(rows);
    m_built = false;
    applyShown();
}

void TranscriptStandIn::build()
{
    m_turnBlocks.clear();
    m_attachmentBlocks.clear();
    QTextDocument* document = m_text->document();
    document->clear();
    QTextCursor cursor(document);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::DemiBold);
    QTextCharFormat plain;
    QTextBlockFormat paragraph;
    paragraph.setBottomMargin(6);
    cursor.beginEditBlock();
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        const Row& row = m_rows[i];
        if (i == 0)
            cursor.setBlockFormat(paragraph);
        else
            cursor.insertBlock(paragraph);
        const int block = int(i);
        if (const auto* record = std::get_if<objectstore::PersistentId>(&row.id.id))
            m_turnBlocks.insert(record->row, block);
        else
            m_attachmentBlocks.insert(std::get<QUuid>(row.id.id), block);
        if (!row.label.isEmpty())
            cursor.insertText(row.label + QStringLiteral(": "), bold);
        cursor.insertText(row.text, plain);
    }
    cursor.endEditBlock();
    m_built = true;
    fitHeight();
    mark();
}

void TranscriptStandIn::setExpanded(bool expanded)
{
    m_expanded = expanded;
    applyShown();
}

void TranscriptStandIn::setCollapsible(bool collapsible)
{
    m_collapsible = collapsible;
    applyShown();
}

bool TranscriptStandIn::showsRows() const
{
    return m_expanded || !m_collapsible;
}

void TranscriptStandIn::applyShown()
{
    m_toggle->setVisible(m_collapsible);
    m_toggle->setArrowType(showsRows() ? Qt::DownArrow : Qt::RightArrow);
    m_toggle->setToolTip(showsRows() ? QStringLiteral("Hide the transcript") : QStringLiteral("Show the transcript"));
    const bool shown = showsRows() && !m_rows.empty();
    if (shown && !m_built)
        build();
    m_text->setVisible(shown);
}

void TranscriptStandIn::setHighlights(const TranscriptHighlights& highlights, std::optional<std::int64_t> currentMatch)
{
    if (highlights == m_highlights && currentMatch == m_current)
        return;
    m_highlights = highlights;
    m_current = currentMatch;
    if (m_built)
        mark();
}

void TranscriptStandIn::mark()
{
    QHash<int, std::vector<MarkedText::Mark>> marks;
    for (const auto& [record, pieces] : m_highlights) {
        const auto block = m_turnBlocks.constFind(record.row);
        if (block == m_turnBlocks.cend())
            continue;
        const Row& row = m_rows[std::size_t(*block)];
        const int textStart = int(row.label.isEmpty() ? 0 : row.label.size() + 2);
        auto& inBlock = marks[*block];
        for (const TranscriptHighlight& each : pieces)
            inBlock.push_back({textStart + int(each.range.start), textStart + int(each.range.end),
                               m_current && *m_current == each.match});
    }
    m_text->setMarks(std::move(marks));
}

std::optional<QRect> TranscriptStandIn::rowRect(const TranscriptRow& row) const
{
    if (!m_built || !m_text->isVisibleTo(this))
        return std::nullopt;
    const auto* record = std::get_if<objectstore::PersistentId>(&row.id);
    const int block = record ? m_turnBlocks.value(record->row, -1) : m_attachmentBlocks.value(std::get<QUuid>(row.id), -1);
    if (block < 0)
        return std::nullopt;
    QTextDocument* document = m_text->document();
    const QRectF inDocument = document->documentLayout()->blockBoundingRect(document->findBlockByNumber(block));
    const QPoint origin = m_text->viewport()->mapTo(this, QPoint(0, 0));
    return inDocument.toAlignedRect().translated(origin);
}

QString TranscriptStandIn::rowsText() const
{
    return m_built ? m_text->document()->toPlainText() : QString();
}

void TranscriptStandIn::resizeEvent(QResizeEvent* event)
{
    TranscriptPane::resizeEvent(event);
    fitHeight();
}

void TranscriptStandIn::fitHeight()
{
    if (!m_built)
        return;
    const int width = m_text->viewport()->width() > 0 ? m_text->viewport()->width() : this->width();
    QTextDocument* document = m_text->document();
    if (width > 0 && !qFuzzyCompare(document->textWidth(), qreal(width)))
        document->setTextWidth(width);
    const int height = int(std::ceil(document->size().height()));
    if (m_text->height() != height)
        m_text->setFixedHeight(height);
}

} // namespace nalto::detail
