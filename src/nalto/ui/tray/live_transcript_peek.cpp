#include "nalto/ui/tray/live_transcript_peek.h"

#include "base/log.h"
#include "nalto/ui/kit/view_style.h"
#include "nalto/live/live_preview.h"

#include <QAbstractTextDocumentLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QTextDocument>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace nalto::ui {

using ui::Ink;

namespace {

const QColor blue(0x0a, 0x84, 0xff);
const QColor orange(0xff, 0x95, 0x00);

// The row's text as rich text in the view's palette: label, one space, words.
QString lineHtml(const QModelIndex& index, const QPalette& palette)
{
    const bool remote = index.data(LiveLinesModel::remoteRole).toBool();
    const bool provisional = index.data(LiveLinesModel::provisionalRole).toBool();
    const QColor labelColor = remote ? blue : ui::inkColor(palette, Ink::primary);
    const QColor wordsColor = ui::inkColor(palette, provisional ? Ink::secondary : Ink::primary);
    const auto css = [](const QColor& c) {
        return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
    };
    return QStringLiteral("<span style=\"font-weight:600; color:%1\">%2</span> <span style=\"color:%3\">%4</span>")
        .arg(css(labelColor), index.data(LiveLinesModel::speakerRole).toString().toHtmlEscaped(), css(wordsColor),
             index.data(LiveLinesModel::textRole).toString().toHtmlEscaped());
}

void layOut(QTextDocument& document, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    document.setDocumentMargin(0);
    document.setDefaultFont(option.font);
    document.setHtml(lineHtml(index, option.palette));
    document.setTextWidth(option.rect.width() > 0 ? option.rect.width() : 300);
}

// The vertical space between rows.
constexpr int rowSpacing = 6;

} // namespace

void LiveLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QTextDocument document;
    layOut(document, option, index);
    painter->save();
    painter->translate(option.rect.topLeft());
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = option.palette;
    document.documentLayout()->draw(painter, context);
    painter->restore();
}

QSize LiveLineDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem sized = option;
    if (const auto* view = qobject_cast<const QListView*>(option.widget))
        sized.rect.setWidth(view->viewport()->width() - 2 * view->spacing());
    QTextDocument document;
    layOut(document, sized, index);
    return {static_cast<int>(document.idealWidth()), static_cast<int>(std::ceil(document.size().height()))};
}

LiveTranscriptPeek::LiveTranscriptPeek(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    m_heading = new QLabel(QStringLiteral("Live transcript"), this);
    m_heading->setFont(ui::smallerFont(font(), 2));
    ui::setInk(m_heading, Ink::secondary);
    layout->addWidget(m_heading);

    m_note = new QLabel(this);
    m_note->setWordWrap(true);
    m_note->setTextFormat(Qt::PlainText);
    m_note->setFont(ui::smallerFont(font(), 2));
    QPalette notePalette = m_note->palette();
    notePalette.setColor(QPalette::WindowText, orange);
    m_note->setPalette(notePalette);
    layout->addWidget(m_note);

    m_model = new LiveLinesModel(this);
    m_lines = new QListView(this);
    m_lines->setModel(m_model);
    m_lines->setItemDelegate(new LiveLineDelegate(m_lines));
    m_lines->setFixedHeight(linesHeight);
    m_lines->setFrameShape(QFrame::NoFrame);
    m_lines->setSelectionMode(QAbstractItemView::NoSelection);
    m_lines->setFocusPolicy(Qt::NoFocus);
    m_lines->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_lines->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_lines->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_lines->setResizeMode(QListView::Adjust);
    m_lines->setWordWrap(true);
    m_lines->setSpacing(rowSpacing / 2);
    m_lines->setFont(ui::smallerFont(font(), 1));
    m_lines->viewport()->setAutoFillBackground(false);
    m_lines->setAccessibleName(QStringLiteral("Live transcript"));
    layout->addWidget(m_lines);

    m_placeholder = new QLabel(this);
    m_placeholder->setWordWrap(true);
    m_placeholder->setTextFormat(Qt::PlainText);
    m_placeholder->setFont(ui::smallerFont(font(), 1));
    ui::setInk(m_placeholder, Ink::tertiary);
    layout->addWidget(m_placeholder);

    // The view opens at the newest line and follows new lines while it is scrolled to the bottom.
    QScrollBar* bar = m_lines->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) { m_atBottom = value >= bar->maximum(); });
    connect(bar, &QScrollBar::rangeChanged, this, [this](int, int max) {
        if (m_atBottom)
            m_lines->verticalScrollBar()->setValue(max);
    });
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &LiveTranscriptPeek::refresh);
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        m_atBottom = true;
        refresh();
    });
    connect(m_model, &QAbstractItemModel::dataChanged, this, [this] {
        // A provisional line that grew may need another height.
        m_lines->doItemsLayout();
    });
    refresh();
}

void LiveTranscriptPeek::setPreview(LivePreviewState* preview, bool liveEnabled)
{
    if (m_preview != preview) {
        if (m_preview)
            disconnect(m_preview, nullptr, this, nullptr);
        m_preview = preview;
        if (preview) {
            connect(preview, &LivePreviewState::detectingChanged, this, &LiveTranscriptPeek::refresh);
            connect(preview, &LivePreviewState::transcriptChanged, this, [this] {
                if (m_preview && m_preview->transcript())
                    connect(m_preview->transcript(), &LiveTranscript::noteChanged, this, &LiveTranscriptPeek::refresh,
                            Qt::UniqueConnection);
                refresh();
            });
            if (preview->transcript())
                connect(preview->transcript(), &LiveTranscript::noteChanged, this, &LiveTranscriptPeek::refresh,
                        Qt::UniqueConnection);
        }
        m_atBottom = true;
        m_firstLineLogged = false;
        m_model->setPreview(preview);
    }
    m_liveEnabled = liveEnabled;
    refresh();
}

QString LiveTranscriptPeek::noteText() const
{
    return m_note->isVisibleTo(this) ? m_note->text() : QString();
}

QString LiveTranscriptPeek::placeholderText() const
{
    return m_placeholder->isVisibleTo(this) ? m_placeholder->text() : QString();
}

void LiveTranscriptPeek::refresh()
{
    LiveTranscript* transcript = m_preview ? m_preview->transcript() : nullptr;
    const std::optional<QString> note = transcript ? transcript->note() : std::nullopt;
    m_note->setText(note.value_or(QString()));
    m_note->setVisible(note.has_value());

    const bool hasLines = m_model->rowCount() > 0;
    m_lines->setVisible(m_preview && hasLines);
    if (m_preview && hasLines && !std::exchange(m_firstLineLogged, true))
        qCInfo(Log::session(), "Live transcript: the panel shows its first line");
    if (m_preview) {
        m_placeholder->setText(m_preview->detecting() ? QStringLiteral("Listening for the call's language…")
                                                      : QStringLiteral("Listening…"));
        // A preview that is off says so in its note alone: it listens for nothing.
        m_placeholder->setVisible(!hasLines && !note);
    } else {
        m_placeholder->setText(
            m_liveEnabled
                ? QStringLiteral("No live preview for this call's language. The full transcript is made after the call.")
                : QStringLiteral(
                      "Live transcription is off in Settings → Transcription. The full transcript is made after the call."));
        m_placeholder->setVisible(true);
    }
    if (m_atBottom)
        m_lines->scrollToBottom();
}

} // namespace nalto::ui
